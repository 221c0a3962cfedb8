#include "updater/recordedfiles.h"
#include "updater/updaterlog.h"

#include "options/remoteoptions.h"
#include "platform/gamepath.h"
#include "updater/localfilelist.h"
#include "updater/patchentry.h"
#include "updater/patchlistfetch.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

RecordedFilesRemoval removeRecordedGameFiles()
{
    RecordedFilesRemoval removal;
    const QString listName = QStringLiteral("pathlist.xml");
    LocalFileList list(listName);
    list.readFile();
    const QStringList reserved = reservedNames(RemoteOptions());
    for (const PatchEntry& record : list.recordedEntries()) {
        if (!isSafeFileName(record.filename) || isReservedName(record.filename, reserved))
            continue;
        const QString path = diskPath(record.filename);
        switch (removeGameFile(path)) {
        case GameFileRemoval::Removed:
            ++removal.removed;
            removeEmptiedFolders(QFileInfo(path).path());
            break;
        case GameFileRemoval::Absent:
            break;
        case GameFileRemoval::Refused:
            qCDebug(updaterLog) << "Kept, it is no plain file of the game folder:" << record.filename;
            break;
        case GameFileRemoval::Failed:
            qCWarning(updaterLog) << "Failed to remove recorded file:" << record.filename;
            removal.kept << record.filename;
            break;
        }
    }
    if (removal.kept.isEmpty()) {
        for (const QString& own : {QStringLiteral("updater.ini"), QStringLiteral("cache.dat"),
                                   QStringLiteral("updater.log"), QStringLiteral("updater.log.1"), listName})
            removeGameFile(own);
    }
    return removal;
}

void removeEmptiedFolders(QString folder)
{
    QDir workDir;
    while (!folder.isEmpty() && folder != QLatin1String(".") && !pathCrossesLink(folder)
           && workDir.rmdir(folder))
        folder = QFileInfo(folder).path();
}
