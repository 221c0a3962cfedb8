#pragma once

#include <QByteArray>
#include <QStringList>

struct RemoteOptions;

// The last options file the updater verified and took, kept with its
// signature in the game folder ("options.last.xml" and
// "options.last.xml.sig"), so that the game can be started the way the
// server last said when the server cannot be reached.
namespace LastOptions {

// Keeps the file and its signature file as they arrived (an empty
// signature for a build without keys, which takes unsigned options).
void keep(const QByteArray& document, const QByteArray& signatureFile);

// For a start without the server: reads the kept file back, verifies it
// again with `publicKeys` (none: the build takes unsigned options) and takes
// from it the window title and the game program with its closing flag,
// nothing else: no patch list, mask or updater is acted on offline. False,
// and `options` untouched, when nothing verified is kept.
bool restoreForOfflinePlay(RemoteOptions& options, const QStringList& publicKeys);

} // namespace LastOptions
