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
