#pragma once

#include "updater/patchentry.h"

#include <QList>

// The engine's own temporary files. Only names the engine gives are
// touched, and only through the link-safe game paths: "tmp" and the game's
// folders may hold what is not ours (a player's files, a folder started
// from elsewhere).

// The new files a run killed while unpacking or patching left beside their
// targets (pack-sized for a pack): those in the folders of the listed files
// and in the game folder itself. Removed before anything is counted or
// written, so that the free-space check sees their room. Returns how many went.
int removeLeftoverTemporaries(const QList<PatchEntry>& listed);

// The archives and deltas of these files in "tmp" (those of a finished run,
// or of files found current), then every folder of "tmp" that is empty,
// and "tmp" itself when it is.
void removeStagedFiles(const QList<PatchEntry>& files);
