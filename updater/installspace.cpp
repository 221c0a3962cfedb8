/*
 * Sums, for each entry, the archive bytes still to download (recorded length, else unpacked size,
 * less what tmp already holds) and the unpacked bytes, then passes both totals with their target
 * folders to missingSpace().
 */
#include "updater/installspace.h"

#include "updater/diskspace.h"
#include "updater/stagingpaths.h"

#include <QFileInfo>

#include <algorithm>

InstallSpace installSpaceFor(const QList<PatchEntry>& files)
{
    InstallSpace space;
    for (const PatchEntry& entry : files) {
        const qint64 archive = entry.archiveLength >= 0 ? entry.archiveLength : qint64(entry.size);
        // Clamped so a partial archive already at or past its length counts nothing: a length of
        // 1000 with 1200 bytes on disk gives max(0, -200) = 0.
        space.archiveBytes += std::max<qint64>(0, archive - QFileInfo(archivePath(entry)).size());
        space.fileBytes += entry.size;
    }
    const QString gameFolder = QStringLiteral(".");
    // A "tmp" yet to be made lies on the game folder's filesystem.
    const QString archiveFolder = QFileInfo(StagingFolder).isDir() ? StagingFolder : gameFolder;
    space.missing = missingSpace({{archiveFolder, space.archiveBytes}, {gameFolder, space.fileBytes}});
    return space;
}
