#pragma once

#include <QString>
#include <QStringList>

// What became of the recorded game files.
struct RecordedFilesRemoval
{
    int removed = 0;
    QStringList kept; // recorded files the system would not remove (the game runs, no rights)
};

// The uninstaller's "remove the game files too": every file the local list
// "pathlist.xml" records (installed by the updater, or found up to date by
// it) goes, each only as a plain file of the game folder reached without a
// link, and then the folders that left empty. A file the list does not
// record (a player's saves, screenshots, settings) stays, and so does a
// name no list could carry or one of the updater's own. Once every recorded
// file is gone, so are the updater's records (list, settings, news cache,
// logs); while one is kept, they stay for the next attempt.
RecordedFilesRemoval removeRecordedGameFiles();

// The folders a removal left empty, from `folder` up to (not including) the
// game folder. Only an empty folder goes, and never one behind a link: a
// folder holding anything stays.
void removeEmptiedFolders(QString folder);
