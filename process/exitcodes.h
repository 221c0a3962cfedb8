#pragma once

// What the program's exit code tells whoever started it. A script running
// `korvel-updater --headless` reads 0 to 7, which --help and the README list,
// so they never change meaning.
enum class ProgramExit : int {
    Success = 0,       // the game folder is up to date (updated, or nothing to do); the window closed
    Failure = 1,       // anything else: the copy started after a self-update ended abnormally
    BadArguments = 2,  // unknown or malformed arguments, a missing game folder
    Network = 3,       // the server could not be reached or gave no usable answer
    RefusedData = 4,   // options, lists or archives refused: signature, CRC, corrupt archive
    Disk = 5,          // a file or folder could not be written, removed or reached
    AnotherCopy = 6,   // another copy of the updater runs
    FileInUse = 7,     // a game file is held open by another program (the game runs): close it and repeat
    // A new copy was started to take over: after a self-update or a language
    // switch. The headless command ends with the new copy's code instead.
    Restarted = 12,
};
