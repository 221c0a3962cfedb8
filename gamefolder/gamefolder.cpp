/*
 * Decides which folder the updater works in and whether a folder may be one. Root, home and system
 * folders are refused, writability is probed, and updater records and foreign files are detected.
 * A chosen folder that does not exist yet is examined for the first-start chooser.
 * chooseGameFolder and examineGameFolder both rest on gameFolderRefusal.
 */
#include "gamefolder/gamefolder.h"

#include "platform/atomicfile.h"
#include "platform/systemfolders.h"
#include "updater/patchlistfetch.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

namespace {

// Absolute against the current folder, with forward slashes and without "." or ".."; the path need
// not exist.
QString cleanAbsolute(const QString& folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(folder).absoluteFilePath()));
}

// canonicalFilePath is empty for a path that does not exist, so two missing paths never compare
// equal.
bool sameFolder(const QString& first, const QString& second)
{
    const QString a = QFileInfo(first).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(second).canonicalFilePath();
}

} // namespace

QString gameFolderRefusal(const QString& folder)
{
    const QString path = cleanAbsolute(folder);
    if (QDir(path).isRoot())
        return QStringLiteral("it is the root of a filesystem");
    // The plain comparison also catches the home folder's path when it cannot be resolved.
    if (sameFolder(path, QDir::homePath()) || path == QDir::cleanPath(QDir::homePath()))
        return QStringLiteral("it is the home folder");
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Checked as given and as resolved, so a link leading into a system folder is refused as well.
    if (platform::isSystemFolder(path) || (!canonical.isEmpty() && platform::isSystemFolder(canonical)))
        return QStringLiteral("it is a system folder");
    return QString();
}

bool canWriteIn(const QString& folder)
{
    // A file made and removed at once says more than any permission bits:
    // a read-only mount, an access list, another owner all show here.
    QTemporaryFile probe(QDir(folder).filePath(TemporaryNamePrefix + QStringLiteral("XXXXXX")));
    return probe.open();
}

bool holdsUpdaterRecords(const QString& folder)
{
    const QDir dir(folder);
    return dir.exists(QStringLiteral("pathlist.xml")) || dir.exists(QStringLiteral("updater.ini"));
}

bool holdsOtherFiles(const QString& folder, const QString& programName)
{
    // Matched case-insensitively. Temporary names and anything starting with "updater.log" also
    // count as the updater's own; hidden and system entries count as other files.
    const QStringList own = updaterDataFiles() << programName;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!own.contains(entry, Qt::CaseInsensitive) && !isTemporaryName(entry)
            && !entry.startsWith(QLatin1String("updater.log")))
            return true;
    }
    return false;
}

GameFolderChoice chooseGameFolder(const QString& argument, const QString& workingFolder, const QString& remembered)
{
    GameFolderChoice choice;
    // A given argument is never replaced by another folder: when it is refused, the choice says
    // Refused and why.
    if (!argument.isEmpty()) {
        choice.folder = cleanAbsolute(argument);
        choice.refusal = gameFolderRefusal(choice.folder);
        choice.source = choice.refusal.isEmpty() ? GameFolderChoice::Source::Argument
                                                 : GameFolderChoice::Source::Refused;
        return choice;
    }
    if (gameFolderRefusal(workingFolder).isEmpty()) {
        choice.source = GameFolderChoice::Source::WorkingFolder;
        choice.folder = cleanAbsolute(workingFolder);
    } else if (!remembered.isEmpty() && QFileInfo(remembered).isDir() && gameFolderRefusal(remembered).isEmpty()) {
        choice.source = GameFolderChoice::Source::Remembered;
        choice.folder = cleanAbsolute(remembered);
    }
    return choice;
}

FolderCandidate examineGameFolder(const QString& folder)
{
    FolderCandidate candidate;
    candidate.folder = cleanAbsolute(folder);
    QString existing = candidate.folder;
    // Walks up to the nearest folder that exists, stopping at a root. For /data/games/Korvel where
    // only /data exists, free space and writability are taken from /data.
    while (!QFileInfo(existing).isDir() && !QDir(existing).isRoot())
        existing = QFileInfo(existing).path();
    const QStorageInfo storage(existing);
    if (storage.isValid())
        candidate.bytesFree = storage.bytesAvailable();
    candidate.problem = gameFolderRefusal(candidate.folder);
    if (!candidate.problem.isEmpty())
        return candidate;
    // Writability is probed in the existing ancestor, since the folder itself may not exist yet.
    if (!canWriteIn(existing))
        candidate.problem = QStringLiteral("it cannot be written");
    return candidate;
}
