#pragma once

#include <QString>

// The name of the game's folder where the updater offers one.
inline const QString GameFolderName = QStringLiteral("Korvel");

// Why `folder` cannot be a game folder; empty when it can. A game folder is
// never the user's home folder, a filesystem root or a folder of the system:
// the game's files would replace the player's own of the same name there.
QString gameFolderRefusal(const QString& folder);

// True when this process can make files in the folder.
bool canWriteIn(const QString& folder);

// True when the folder holds the updater's records ("pathlist.xml" or
// "updater.ini"): a game folder as the updater left it.
bool holdsUpdaterRecords(const QString& folder);

// True when the folder holds anything but the updater's own files (and the
// program, `programName`, which may lie in it): files the first install
// could replace.
bool holdsOtherFiles(const QString& folder, const QString& programName);

// Where this start works, and why.
struct GameFolderChoice
{
    enum class Source {
        Argument,      // --game-dir
        WorkingFolder, // the folder the updater was started in
        Remembered,    // the folder chosen at an earlier first start
        None,          // none yet: the window asks, the headless command refuses
        Refused,       // --game-dir named a folder that cannot be one
    };
    Source source = Source::None;
    QString folder; // absolute and clean; empty for None
    QString refusal; // for Refused: why
};

// --game-dir first (`argument`, empty when not given); else the working
// folder, unless it is refused (the home folder, where a menu starts the
// program); else the remembered folder when it exists and is no refused one.
GameFolderChoice chooseGameFolder(const QString& argument, const QString& workingFolder,
                                  const QString& remembered);

// What the first-start chooser shows of a folder it offers.
struct FolderCandidate
{
    QString folder;    // absolute and clean
    qint64 bytesFree = -1; // on its filesystem; -1 when unknown
    QString problem;   // why it cannot be taken; empty when it can
};

// A folder need not exist yet: the nearest folder on its way that does
// tells the filesystem and whether the folder can be made and written.
FolderCandidate examineGameFolder(const QString& folder);
