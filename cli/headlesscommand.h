#pragma once

// Whether the arguments ask for the headless command (--headless).
bool isHeadlessRequest(int argc, const char* const* argv);

#include <optional>

// A start of the window given options of the headless command alone: they
// would be ignored (and the window needs a display the caller may not
// have), so the start is refused with exit code 2 and the reason. Empty
// when the arguments are fine for the window.
std::optional<int> refuseHeadlessOptionsWithoutFlag(int argc, const char* const* argv);

// The headless command: updates the game folder without a window and
// returns the exit code (see ProgramExit). Makes its own QCoreApplication.
int runHeadless(int argc, char** argv);
