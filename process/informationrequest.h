#pragma once

#include <optional>

// The requests the program answers on the terminal alone: --version, and
// --help or -h. They are answered before anything else starts, so that
// asking them in a game folder writes nothing there, takes no
// single-instance key and contacts no server.
//
// Returns the exit status when argv holds such a request (after printing
// the answer to standard output), nothing otherwise. Other arguments are
// left to Qt (-platform and the like).
std::optional<int> answerInformationRequest(int argc, const char* const* argv);
