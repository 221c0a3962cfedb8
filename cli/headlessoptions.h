#pragma once

#include "updater/updater.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the headless command was asked to do.
struct HeadlessOptions
{
    QString gameFolder;                      // empty: the current folder
    std::optional<Updater::CheckMode> check; // empty: the run controller decides
    bool selfUpdate = true;
    qint64 maxBytesPerSecond = 0; // 0: no limit
    bool quiet = false;
    bool json = false;
    // The uninstaller's request: remove the recorded game files, update nothing.
    bool removeGameFiles = false;
    // A folder that holds files but no records of the updater may become
    // the game folder (the game's files replace those of the same name).
    bool adoptFolder = false;

    bool operator==(const HeadlessOptions& other) const;
};

// The arguments parsed, or why they cannot be.
struct HeadlessArguments
{
    HeadlessOptions options;
    QString error; // empty when the arguments are good
};

// The flag that selects the headless command.
constexpr char HeadlessFlag[] = "--headless";

// Parses the arguments after the program name. Options take their value as
// the next argument or after "=" (--check=full); "--headless" itself may
// stand anywhere. --help and --version are answered before this is reached.
HeadlessArguments parseHeadlessArguments(const QStringList& arguments);

// The first of the arguments that is an option of the headless command
// alone (such as --game-dir or --json, also with "=value"), for a start
// without --headless; empty when there is none.
QString headlessOnlyOption(const QStringList& arguments);

// The value of --game-dir (also "--game-dir=DIR") among the window's
// arguments; empty when it is not given.
QString gameFolderArgument(const QStringList& arguments);

// The arguments that ask for the same run from inside the game folder: what
// a copy started after a self-update is given.
QStringList restartArguments(const HeadlessOptions& options);
