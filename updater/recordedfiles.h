#pragma once

#include <QString>
#include <QStringList>

// What became of the recorded game files.
struct RecordedFilesRemoval
{
    int removed = 0;
    QStringList kept; // recorded files the system would not remove (the game runs, no rights)
};

// The names "pathlist.xml" records that a removal may take: names a list
// could carry, none of the updater's own.
QStringList recordedGameFiles();
// The updater's records, logs and kept options present in the game folder
// (plain files), which go once the recorded game files are gone.
QStringList presentOwnFiles();

// The uninstaller's "remove the game files too": every file the local list
// "pathlist.xml" records (installed by the updater, or found up to date by
// it) goes, each only as a plain file of the game folder reached without a
// link, and then the folders that left empty. A file the list does not
// record (a player's saves, screenshots, settings) stays, and so does a
// name no list could carry or one of the updater's own. Once every recorded
// file is gone, so are the updater's records (list, settings, news cache,
// logs, the last options); while one is kept, they stay for the next
// attempt.
RecordedFilesRemoval removeRecordedGameFiles();

// The folders a removal left empty, from `folder` up to (not including) the
// game folder. Only an empty folder goes, and never one behind a link: a
// folder holding anything stays.
void removeEmptiedFolders(QString folder);
