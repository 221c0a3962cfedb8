#pragma once

#include <QString>

namespace platform {

// True for a folder that belongs to the system and its package manager
// (and, for the trees they own, everything under it), never to a player's
// game or to a program that may replace itself: on Windows the Windows
// folder, Program Files and ProgramData, elsewhere /usr, /etc, /var and the
// like. `absolutePath` is clean (QDir::cleanPath) and uses "/".
bool isSystemFolder(const QString& absolutePath);

// Where a game folder is offered on a first start: the user's data folder
// (XDG_DATA_HOME, else ~/.local/share) on Linux, a "Games" folder in the
// user's profile on Windows, each with `name` at its end.
QString defaultGameFolder(const QString& name);

} // namespace platform
