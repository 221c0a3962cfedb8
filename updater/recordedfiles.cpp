#include "updater/recordedfiles.h"
#include "updater/updaterlog.h"

#include "options/remoteoptions.h"
#include "platform/gamepath.h"
#include "updater/localfilelist.h"
#include "updater/patchentry.h"
#include "updater/patchlistfetch.h"
#include "updater/stagingpaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString ListName = QStringLiteral("pathlist.xml");

// The updater's own files in the game folder that go with the game: its
// records and logs, the last options kept for offline play and the
// self-update's working files an older updater left here. Not the folder
// lock (the running updater holds it), nor "tmp": what lies there is no
// record's.
QStringList ownFilesOfRemoval()
{
    QStringList files = updaterDataFiles();
    files.removeAll(QStringLiteral("updater.lock"));
    files.removeAll(StagingFolder);
    return files;
}

} // namespace

QStringList recordedGameFiles()
{
    LocalFileList list(ListName);
    list.readFile();
    const QStringList reserved = reservedNames(RemoteOptions());
    QStringList files;
    for (const PatchEntry& record : list.recordedEntries()) {
        if (isSafeFileName(record.filename) && !isReservedName(record.filename, reserved))
            files << record.filename;
    }
    return files;
}

QStringList presentOwnFiles()
{
    QStringList present;
    for (const QString& own : ownFilesOfRemoval()) {
        const QFileInfo file(own);
        if (file.isFile() && !file.isSymLink())
            present << own;
    }
    return present;
}

RecordedFilesRemoval removeRecordedGameFiles()
{
    RecordedFilesRemoval removal;
    for (const QString& filename : recordedGameFiles()) {
        const QString path = diskPath(filename);
        switch (removeGameFile(path)) {
        case GameFileRemoval::Removed:
            ++removal.removed;
            removeEmptiedFolders(QFileInfo(path).path());
            break;
        case GameFileRemoval::Absent:
            break;
        case GameFileRemoval::Refused:
            qCDebug(updaterLog) << "Kept, it is no plain file of the game folder:" << filename;
            break;
        case GameFileRemoval::Failed:
            qCWarning(updaterLog) << "Failed to remove recorded file:" << filename;
            removal.kept << filename;
            break;
        }
    }
    if (removal.kept.isEmpty()) {
        // The list last: while it exists, a failed removal can be repeated.
        QStringList own = ownFilesOfRemoval();
        own.removeAll(ListName);
        for (const QString& file : own << ListName)
            removeGameFile(file);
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
