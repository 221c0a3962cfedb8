#pragma once

#include <QString>

namespace platform {

// How a start of another program ended, as far as the player can act on it.
struct ProgramStart
{
    enum class Outcome {
        Started,
        NotFound,     // no such file, or a folder on its way is missing
        NotPermitted, // the file may not be run (or is a folder)
        NotAProgram,  // the file is no program this system can run
        Other,        // see code
    };

    Outcome outcome = Outcome::Other;
    // The system's own code: the shell's result on Windows, errno elsewhere.
    int code = 0;
};

// Starts the program at `path` (relative to the working folder, "/"
// separators, already known to stay inside it) detached, with one argument;
// it inherits the working folder. On Windows a program that asks for
// administrator rights is started again with "runas", where the system asks
// the player; elsewhere a refusal is reported as it is, never retried as
// root: the program came from the network.
ProgramStart startInWorkingFolder(const QString& path, const QString& argument);

// The code reported for a path that was refused before any start.
int refusedPathCode();

} // namespace platform
