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

// What tmp/ holds now, from one walk that follows no link: most entries
// have nothing staged, and asking for each by name cost a dozen system
// calls per file of a large client at every full check.
struct StagingContent
{
    QSet<QString> files;
    QStringList folders;
};

StagingContent stagingContent()
{
    StagingContent content;
    if (pathCrossesLink(StagingFolder))
        return content;
    QDirIterator it(StagingFolder,
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir())
            content.folders << path;
        else
            content.files.insert(path);
    }
    return content;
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
    StagingContent staged = stagingContent();
    for (const PatchEntry& entry : files) {
        const QString archive = archivePath(entry);
        const QString delta = deltaPath(entry);
        if ((!staged.files.contains(archive) && !staged.files.contains(delta)) || pathCrossesLink(archive))
            continue;
        removeGameFile(archive);
        removeGameFile(delta);
    }
    // The folders the removed files leave empty, and those a killed run or one
    // whose files a later run installed left; the deepest first, so that a
    // folder holding only empty ones goes too.
    std::sort(staged.folders.begin(), staged.folders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    QDir workDir;
    for (const QString& folder : qAsConst(staged.folders))
        workDir.rmdir(folder);
    workDir.rmdir(StagingFolder);
}
