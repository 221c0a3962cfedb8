/*
 * Tells whether the running program may replace itself in its folder, returning the reason it may
 * not.
 */
#include "selfupdate/programfolder.h"

#include "gamefolder/gamefolder.h"
#include "platform/systemfolders.h"

#include <QDir>

QString selfReplacementRefusal(const QString& folder)
{
    // cleanPath drops doubled separators and dot segments before the comparison.
    if (platform::isSystemFolder(QDir::cleanPath(folder)))
        return QStringLiteral("it is installed in a system folder, which its package manager keeps");
    if (!canWriteIn(folder))
        return QStringLiteral("its folder cannot be written");
    return QString();
}
