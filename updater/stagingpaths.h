#pragma once

#include "updater/patchentry.h"

#include <QString>

// Where an archive waits between its download and its installation.

// The folder of downloaded archives, in the game folder.
extern const QString StagingFolder;

// tmp/<file>.lzma: the archive of the entry as it arrives.
QString archivePath(const PatchEntry& entry);

// The most an archive of this entry may take: LZMA grows data it cannot
// compress by a fraction of a bit per byte, so an eighth more plus the header
// room is generous; anything longer is no archive of this file.
qint64 archiveByteLimit(const PatchEntry& entry);

// tmp/<file>.delta: the delta the entry is being fetched as.
QString deltaPath(const PatchEntry& entry);

// What one transfer fetches into tmp/: where it lies below the list's
// folder, where it goes, and the most it may take.
struct TransferFile
{
    QString remotePath;
    QString localPath;
    qint64 byteLimit = 0;
};
TransferFile archiveTransferFile(const PatchEntry& entry);
// A delta's length is signed: nothing longer is its.
TransferFile deltaTransferFile(const PatchEntry& entry, const DeltaRecord& delta);
