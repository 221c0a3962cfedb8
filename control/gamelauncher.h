#pragma once

#include <QString>

// Outcome of starting the game client. errorCode is the platform's own:
// the shell's result code on Windows, an errno value elsewhere.
struct GameLaunchResult
{
    // Why a start failed, as far as the player can act on it.
    enum class Refusal {
        None,
        NotFound,          // no such file, or a folder on its way is missing
        NotPermitted,      // the file may not be run (or is a folder)
        NotAProgram,       // the file is no program this system can run
        OutsideGameFolder, // the options name a path that leaves the game folder
        Other,             // see errorCode
    };

    bool started = false;
    int errorCode = 0;
    Refusal refusal = Refusal::None;
};

// Starts the game program detached, with one argument, in the current working
// folder (the game folder), which the program inherits. `program` is a path
// relative to that folder as the options file writes it, with backslashes.
// On Windows a program that asks for administrator rights is started again
// with "runas", where the system asks the user; elsewhere a refusal is
// reported as it is.
// A path that would leave the game folder is refused without starting anything.
GameLaunchResult startGameProgram(const QString& program, const QString& argument);
