#pragma once

// The updater's own version, shown in the window and compared by the self-update.
constexpr double UpdaterVersion = 2.14;
