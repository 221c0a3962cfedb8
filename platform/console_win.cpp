#include "platform/console.h"

#include <io.h>
#include <windows.h>

namespace platform {
namespace {

bool hasOwnHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

void useParentConsole()
{
    // Redirected output (a file, a pipe of a script) is kept as it is.
    const bool outputRedirected = hasOwnHandle(STD_OUTPUT_HANDLE);
    const bool errorRedirected = hasOwnHandle(STD_ERROR_HANDLE);
    if ((outputRedirected && errorRedirected) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The texts are written as UTF-8 (the headless run's local 8-bit), while
    // a console shows the OEM code page unless told.
    SetConsoleOutputCP(CP_UTF8);
    if (!outputRedirected)
        std::freopen("CONOUT$", "w", stdout);
    if (!errorRedirected)
        std::freopen("CONOUT$", "w", stderr);
}

bool isTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

} // namespace platform
