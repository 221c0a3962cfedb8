#include "platform/commandline.h"

namespace platform {

QStringList commandLineArguments(int argc, const char* const* argv)
{
    // Decodes each argument after the program name with the local 8-bit encoding.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace platform
