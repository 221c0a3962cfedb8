#pragma once

// What the windowed program's exit code tells whoever started it; the
// headless command has a table of its own (cli/exitcode.h).
enum class ProgramExit : int {
    Normal = 0,
    // A new copy was started to take over: after a self-update or a
    // language switch.
    Restarted = 12,
};
