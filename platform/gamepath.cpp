#include "platform/gamepath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// isSymbolicLink(), unlike isSymLink(), leaves out Windows shortcuts (.lnk
// files), which the system never follows; isJunction() is false elsewhere.
bool isLink(const QFileInfo& info)
{
    return info.isSymbolicLink() || info.isJunction();
}

} // namespace

bool pathCrossesLink(const QString& relativePath)
{
    if (QDir::isAbsolutePath(relativePath))
        return true;
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        folder += parts.at(i);
        if (isLink(QFileInfo(folder)))
            return true;
        folder += QLatin1Char('/');
    }
    return false;
}

bool makeWritableGamePath(const QString& relativePath)
{
    if (pathCrossesLink(relativePath))
        return false;
    return !isLink(QFileInfo(relativePath)) || removeLinkEntry(relativePath);
}
