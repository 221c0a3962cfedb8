#include "platform/executable.h"

namespace platform {

// Windows runs a file by its name; there is no bit to set.
bool makeExecutable(const QString&)
{
    return true;
}

bool makeExecutable(QFile&)
{
    return true;
}

} // namespace platform
