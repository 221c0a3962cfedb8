#pragma once

#include "updater/patchentry.h"

#include <QList>

// What installing a set of files takes on disk, and what the disk lacks.
struct InstallSpace
{
    qint64 archiveBytes = 0; // still to arrive in "tmp"
    qint64 fileBytes = 0;    // the unpacked files in the game folder
    qint64 missing = 0;      // 0: everything fits
};

// Decided before the first byte is written: a disk that fills up half way
// through leaves a client that is neither the old one nor the new one. The
// archives (as the list gives their length, else the file's: LZMA barely
// grows what it cannot compress), less what earlier runs left of them, go
// to "tmp"; the unpacked files to the game folder. Each new file is written
// beside the old one before it takes its place, so the old files' space is
// never counted as coming free.
InstallSpace installSpaceFor(const QList<PatchEntry>& files);
