#pragma once

#include "buildconfig.h"

// The updater's own version, shown in the window and compared by the
// self-update: the project version of CMakeLists.txt.
constexpr double UpdaterVersion = KORVEL_BUILD_VERSION_NUMBER;
