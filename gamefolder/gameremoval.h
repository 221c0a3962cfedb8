#pragma once

#include <QString>
#include <QStringList>

// Removing the game from the game folder (the working folder), for the
// window's menu and `--headless --remove-game-files`: the files
// "pathlist.xml" records, the folders that leaves empty and, once those are
// gone, the updater's own records, kept options and waiting archives.
// Never a file the list does not record, nothing through a link.

// What a removal would take, for the question asked before it.
struct GameRemovalPlan
{
    QString folder;       // the game folder, absolute
    int gameFiles = 0;    // recorded files on disk now
    int updaterFiles = 0; // the updater's own files on disk now
};
GameRemovalPlan planGameRemoval();

struct GameRemovalOutcome
{
    int removed = 0;
    QStringList kept; // recorded files the system would not remove (the game runs, no rights)
};
// Removes as planned. When every recorded file is gone the folder lock goes
// too: the folder is nobody's any more, and the program ends next.
GameRemovalOutcome removeGame();
