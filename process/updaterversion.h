#pragma once

#include "buildconfig.h"

// The updater's own version, shown in the window and compared by the
// self-update: the project version of CMakeLists.txt.
constexpr double UpdaterVersion = KORVEL_BUILD_VERSION_NUMBER;

// The program file carries its version after this text, up to a NUL, so that
// korvel-publish reads which version a program is from the file itself (the
// same on every system: plain bytes of a constant the program uses).
#define KORVEL_VERSION_MARKER "korvel-updater-version:"
