#pragma once

#include "updater/patchentry.h"

#include <QList>
#include <QStringList>

struct RemoteOptions;

// What a run that holds the whole lists knows of the client.
struct ListedClient
{
    QStringList listUrls;      // the lists of the run
    QList<PatchEntry> entries; // every file they name
};

// A file an earlier run installed that no list names any more is left over
// from an older client, and a stale library can break the game: it goes.
// Nothing else ever does: not a file the local list does not record, not
// one on the skip list (a player's own settings), not the updater's own
// files, nothing through a link. A list that names no file at all is taken
// for a publishing mistake, never for a client without files. Names compare
// without case: on Windows a file renamed only in case is the one just
// installed. Returns the recorded names whose records go (removed, or
// already absent); folders a removal emptied go too.
QStringList removeUnlistedFiles(const ListedClient& client, const QList<PatchEntry>& records,
                                const RemoteOptions& options);
