#pragma once

#include <QString>

// Names of the published tree, relative to the output folder; the same
// layout below the base URL on the server.
namespace OutputTree {

inline const QString optionsFile = QStringLiteral("updater/options.v2.xml");
inline const QString updaterFolder = QStringLiteral("updater");
inline const QString patchListFile = QStringLiteral("patchlist.xml");
inline const QString commonListFolder = QStringLiteral("client");
// Appended to a metadata file's name for its detached signature.
inline const QString signatureSuffix = QStringLiteral(".sig");
// Scratch space of a run in progress; removed when the run ends.
inline const QString workFolder = QStringLiteral(".publish");
// The archives of older versions that later deltas start from: the
// publisher's own, never read by players.
inline const QString keptBasesFolder = QStringLiteral(".bases");

inline QString languageListFolder(const QString& code)
{
    return QStringLiteral("lang/") + code;
}

} // namespace OutputTree

// Absolute, clean path with every symbolic link of its existing part
// resolved, also for a path that does not exist yet.
QString resolvedPath(const QString& path);

// Whether `path` is `folder` or lies below it (both resolved).
bool isInside(const QString& path, const QString& folder);

// Replaces the folder `target` with `replacement` (a sibling on the same file
// system). Where the system can, both are exchanged in one step, so a reader
// always finds one complete folder; the old content ends up at
// `replacement` and is then removed. Throws PublishError.
void replaceFolder(const QString& target, const QString& replacement);
