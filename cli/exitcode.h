#pragma once

// The exit codes of `korvel-updater --headless`, for scripts: listed in
// --help and the README, so they never change meaning.
enum class ExitCode {
    Success = 0,       // the game folder is up to date (updated, or nothing to do)
    Failure = 1,       // anything else: the copy started after a self-update ended abnormally
    BadArguments = 2,  // unknown or malformed arguments, a missing game folder
    Network = 3,       // the server could not be reached or gave no usable answer
    RefusedData = 4,   // options, lists or archives refused: signature, CRC, corrupt archive
    Disk = 5,          // a file or folder could not be written, removed or reached
    AnotherCopy = 6,   // another copy of the updater runs
    FileInUse = 7,     // a game file is held open by another program (the game runs): close it and repeat
};
