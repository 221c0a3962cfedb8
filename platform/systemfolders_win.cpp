/*
 * Decides on Windows whether a path is a system folder by asking the shell for known folders and
 * comparing case-insensitively with "/" separators. It also builds the default game folder under
 * the user's profile.
 */
#include "platform/systemfolders.h"

#include <QDir>

#include <windows.h>
#include <shlobj.h>

namespace platform {
namespace {

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString result;
    // On failure the result stays empty, and isWithin then matches nothing.
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        result = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
    CoTaskMemFree(path);
    return result;
}

bool isWithin(const QString& path, const QString& folder)
{
    // The appended "/" keeps "C:/Program Files" from matching "C:/Program Files Extra".
    return !folder.isEmpty()
           && (path.compare(folder, Qt::CaseInsensitive) == 0
               || path.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive));
}

} // namespace

bool isSystemFolder(const QString& absolutePath)
{
    for (REFKNOWNFOLDERID id : {FOLDERID_Windows, FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86,
                                FOLDERID_ProgramFilesX64, FOLDERID_ProgramData}) {
        if (isWithin(absolutePath, knownFolder(id)))
            return true;
    }
    // The folder of all profiles: one profile below it is the user's own.
    return absolutePath.compare(knownFolder(FOLDERID_UserProfiles), Qt::CaseInsensitive) == 0;
}

QString defaultGameFolder(const QString& name)
{
    return QDir(knownFolder(FOLDERID_Profile)).filePath(QStringLiteral("Games/") + name);
}

} // namespace platform
