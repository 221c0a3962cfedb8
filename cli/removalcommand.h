#pragma once

class ProgressReport;

// `--headless --remove-game-files`, run in the game folder under the
// single-instance guard: removes the recorded game files (what the
// uninstaller asks for when the player ticks it) and reports it. 0 when every
// recorded file is gone, 5 when the system refused one (no rights, or the
// game still holds it open).
int removeGameFiles(ProgressReport& report);
