#pragma once

// Whether the arguments ask for the headless command (--headless).
bool isHeadlessRequest(int argc, const char* const* argv);

// The headless command: updates the game folder without a window and
// returns the exit code (see ExitCode). Makes its own QCoreApplication.
int runHeadless(int argc, char** argv);
