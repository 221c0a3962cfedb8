#pragma once

#include <cstdio>

namespace platform {

// A Windows GUI program has no standard output of its own when started from
// a console: it writes to the console it was started from, unless its
// output is redirected (then that stays). Nothing elsewhere.
void useParentConsole();

// Whether the stream is a terminal, where a progress line is redrawn in place.
bool isTerminal(std::FILE* stream);

} // namespace platform
