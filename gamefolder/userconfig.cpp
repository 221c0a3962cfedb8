/*
 * Keeps the user's settings as one JSON object. It is loaded once at construction and written
 * whole by store() after each change. store() enters the configuration folder and writes by
 * relative name.
 */
#include "gamefolder/userconfig.h"

#include "gamefolder/gamefolderlog.h"
#include "gamefolder/workingfolder.h"
#include "platform/atomicfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

const QString GameFolderKey = QStringLiteral("game_folder");
const QString NotedUpdaterKey = QStringLiteral("noted_updater_version");

// A file of a few paths; anything larger is not ours.
constexpr qint64 MaxFileBytes = 64 * 1024;

} // namespace

UserConfig::UserConfig()
{
    QFile file(filePath());
    // A missing or unreadable file, or one above 64 KiB, leaves the values empty, and so does text
    // that is not a JSON object.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes)
        return;
    values = QJsonDocument::fromJson(file.read(MaxFileBytes)).object();
}

QString UserConfig::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Korvel/korvel-updater.json"));
}

QString UserConfig::gameFolder() const
{
    return values.value(GameFolderKey).toString();
}

bool UserConfig::rememberGameFolder(const QString& folder)
{
    values.insert(GameFolderKey, folder);
    return store();
}

bool UserConfig::noteNewerUpdater(const QString& version)
{
    // An already noted version returns false without writing. The result is true even when store()
    // fails, so the note is shown but may come again at a later start.
    if (values.value(NotedUpdaterKey).toString() == version)
        return false;
    values.insert(NotedUpdaterKey, version);
    store();
    return true;
}

// As the game folder's files are written: a new file takes the name, never
// written through a link there.
bool UserConfig::store()
{
    const QFileInfo path(filePath());
    // mkpath also makes the Korvel folder when it is missing.
    if (!QDir().mkpath(path.path())) {
        qCWarning(gameFolderLog) << "Failed to make" << path.path();
        return false;
    }
    const WorkingFolderSwitch configFolder(path.path());
    // The write is tried only once the working folder has been entered; the switch restores it
    // when this scope ends.
    const bool written = configFolder.entered() && writeFileAtomically(path.fileName(), QJsonDocument(values).toJson());
    if (!written)
        qCWarning(gameFolderLog) << "Failed to write" << path.filePath();
    return written;
}
