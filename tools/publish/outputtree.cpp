/*
 * Resolves paths through symbolic links for containment tests. It also swaps a freshly built
 * folder in place of the published one, atomically where exchangePaths manages it and by three
 * renames otherwise.
 */
#include "tools/publish/outputtree.h"

#include "platform/publishfiles.h"
#include "tools/publish/publisherror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString resolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // Walks up until an existing ancestor is found. For "/a/b/c" where only "/a" exists, rest
    // becomes "/b/c" and the result is the canonical "/a" followed by "/b/c".
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + rest);
}

bool isInside(const QString& path, const QString& folder)
{
    const QString inner = resolvedPath(path);
    const QString outer = resolvedPath(folder);
    // The added separator keeps "/out2" from counting as inside "/out". A folder that already ends
    // in "/", such as the root, is used as it is.
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

namespace {

QString systemError()
{
    // Read right after the failed rename, before other calls can change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

void renameOrThrow(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw PublishError(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, systemError()));
}

} // namespace

void replaceFolder(const QString& target, const QString& replacement)
{
    // A first publication has nothing to swap or remove, so the replacement is simply moved into
    // place.
    if (!QFileInfo::exists(target)) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        renameOrThrow(replacement, target);
        return;
    }
    bool supported = true;
    QString error;
    if (!exchangePaths(replacement, target, supported, error)) {
        if (supported)
            throw PublishError(QStringLiteral("cannot replace %1: %2").arg(target, error));
        // No atomic exchange here: a short moment without the folder, never a
        // mixed one.
        const QString aside = replacement + QStringLiteral(".old");
        renameOrThrow(target, aside);
        renameOrThrow(replacement, target);
        renameOrThrow(aside, replacement);
    }
    if (!QDir(replacement).removeRecursively())
        throw PublishError(QStringLiteral("cannot remove the previous content %1").arg(replacement));
}
