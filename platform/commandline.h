#pragma once

#include <QStringList>

namespace platform {

// The program's arguments without its name, before any QCoreApplication.
// Windows hands main() its arguments in the system's code page, which loses
// what it cannot show (a game folder in Cyrillic on an English system): the
// UTF-16 command line is read instead there.
QStringList commandLineArguments(int argc, const char* const* argv);

} // namespace platform
