#include "updater/temporaryfiles.h"

#include "platform/atomicfile.h"
#include "platform/gamepath.h"
#include "updater/stagingpaths.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// A folder's own entries, not through a link to elsewhere.
bool folderIsReachable(const QString& folder)
{
    return folder == QLatin1String(".") || !pathCrossesLink(folder + QStringLiteral("/-"));
}

QString inFolder(const QString& folder, const QString& name)
{
    return folder == QLatin1String(".") ? name : folder + QLatin1Char('/') + name;
}

} // namespace

int removeLeftoverTemporaries(const QList<PatchEntry>& listed)
{
    QSet<QString> folders{QStringLiteral(".")};
    for (const PatchEntry& entry : listed)
        folders.insert(QFileInfo(diskPath(entry.filename)).path());
    int removed = 0;
    for (const QString& folder : qAsConst(folders)) {
        if (!folderIsReachable(folder))
            continue;
        const QStringList names = QDir(folder).entryList({TemporaryNamePrefix + QLatin1Char('*')},
                                                         QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (!isAtomicFileTemporaryName(name))
                continue;
            const QString path = inFolder(folder, name);
            const qint64 bytes = QFileInfo(path).size();
            switch (removeGameFile(path)) {
            case GameFileRemoval::Removed:
                qCInfo(updaterLog) << "Removed a file a stopped run left:" << path << bytes << "bytes";
                ++removed;
                break;
            case GameFileRemoval::Failed:
                qCWarning(updaterLog) << "Failed to remove a file a stopped run left:" << path;
                break;
            case GameFileRemoval::Absent:
            case GameFileRemoval::Refused:
                break;
            }
        }
    }
    return removed;
}

void removeStagedFiles(const QList<PatchEntry>& files)
{
    QDir workDir;
    for (const PatchEntry& entry : files) {
        const QString archive = archivePath(entry);
        if (pathCrossesLink(archive))
            continue;
        removeGameFile(archive);
        removeGameFile(deltaPath(entry));
        QString folder = QFileInfo(archive).path();
        while (folder != StagingFolder && folder.startsWith(StagingFolder + QLatin1Char('/'))
               && workDir.rmdir(folder))
            folder = QFileInfo(folder).path();
    }
    // A run that was killed, or one whose files a later run installed, left
    // empty folders that no archive of this run names.
    if (!pathCrossesLink(StagingFolder)) {
        QStringList folders;
        QDirIterator it(StagingFolder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
        // The deepest first, so that a folder holding only empty ones goes too.
        std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
            return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
        });
        for (const QString& folder : qAsConst(folders))
            workDir.rmdir(folder);
    }
    workDir.rmdir(StagingFolder);
}
