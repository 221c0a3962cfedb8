/*
 * POSIX needs no console attaching; terminal detection is isatty on the descriptor.
 */
#include "platform/console.h"

#include <unistd.h>

namespace platform {

void useParentConsole() {}

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

} // namespace platform
