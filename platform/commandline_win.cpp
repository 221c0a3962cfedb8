/*
 * Rebuilds the arguments from the UTF-16 command line, skipping the program name; a parse failure
 * yields an empty list.
 */
#include "platform/commandline.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

QStringList commandLineArguments(int, const char* const*)
{
    QStringList arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
    return arguments;
}

} // namespace platform
