/*
 * Counts and removes the game files that pathlist.xml records in the working folder. Counting
 * takes only regular files reached without any link.
 */
#include "gamefolder/gameremoval.h"

#include "gamefolder/folderlock.h"
#include "gamefolder/gamefolderlog.h"
#include "platform/gamepath.h"
#include "updater/patchentry.h"
#include "updater/recordedfiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

GameRemovalPlan planGameRemoval()
{
    GameRemovalPlan plan;
    plan.folder = QDir::currentPath();
    for (const QString& filename : recordedGameFiles()) {
        const QString path = diskPath(filename);
        const QFileInfo file(path);
        // A link, or a path that passes through one, is left out of the count.
        if (file.isFile() && !file.isSymLink() && !pathCrossesLink(path))
            ++plan.gameFiles;
    }
    plan.updaterFiles = presentOwnFiles().size();
    return plan;
}

GameRemovalOutcome removeGame()
{
    qCInfo(gameFolderLog) << "Removing the game from" << QDir::currentPath();
    const RecordedFilesRemoval removal = removeRecordedGameFiles();
    qCInfo(gameFolderLog) << "Removed game files:" << removal.removed << "kept:" << removal.kept.size();
    // Only when nothing was kept are the lock released and its file removed; otherwise this
    // process still holds the folder.
    if (removal.kept.isEmpty()) {
        GameFolderLock::releaseForSuccessor();
        removeGameFile(QStringLiteral("updater.lock"));
    }
    return {removal.removed, removal.kept};
}
