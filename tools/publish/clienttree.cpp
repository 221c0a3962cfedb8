/*
 * Checks that every file below a client folder can travel in a patch list and be installed by the
 * player's updater, and lists the files that pass. componentProblem judges one path component and
 * unpublishableReason applies it to each component of a "/"-separated path. scanFolder walks the
 * whole tree, gathers every problem before throwing a single PublishError, and returns the files
 * sorted by their backslash-separated list names. archivePathOf turns such a name back into the
 * archive's "/"-separated path.
 */
#include "tools/publish/clienttree.h"

#include "tools/publish/publisherror.h"
#include "updater/patchentry.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

// The list stores the size as a signed 32-bit number.
constexpr qint64 MaximumFileSize = 2147483647;

// Characters the player's updater cannot carry: "\" is the list's separator;
// "%", "#" and "?" would change the archive URL; the rest cannot be a file
// name on the players' Windows machines.
const QString forbiddenCharacters = QStringLiteral("\\%#?:*\"<>|");

// Returns the first problem found, so a name with several faults is reported for only one of them.
QString componentProblem(const QString& component)
{
    for (const QChar c : component) {
        // Characters below 0x20 and DEL are refused here, before the forbidden-character test.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("it contains a control character");
        if (forbiddenCharacters.contains(c))
            return QStringLiteral("it contains \"%1\"").arg(c);
        // The loop goes one UTF-16 unit at a time, so a character outside the Basic Multilingual
        // Plane also shows up as surrogates and is refused.
        if (c.isSurrogate() || c == QChar::ReplacementCharacter)
            return QStringLiteral("it is not valid UTF-8");
    }
    if (component.endsWith(QLatin1Char('.')) || component.endsWith(QLatin1Char(' ')))
        return QStringLiteral("a name ending in a dot or a space cannot exist on Windows");
    // The rest of what the updater skips: Windows device names.
    if (!isSafeFileName(component))
        return QStringLiteral("\"%1\" is a reserved device name on Windows").arg(component);
    return {};
}

} // namespace

QString unpublishableReason(const QString& relativePath)
{
    const QStringList components = relativePath.split(QLatin1Char('/'));
    for (const QString& component : components) {
        // An empty component comes from "a//b" or from a leading or trailing "/"; "." and ".."
        // would step outside the published layout.
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return QStringLiteral("it is not a plain relative path");
        const QString problem = componentProblem(component);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

QVector<SourceFile> scanFolder(const QString& folder)
{
    const QFileInfo root(folder);
    if (!root.exists())
        throw PublishError(QStringLiteral("folder %1 does not exist").arg(folder));
    if (!root.isDir())
        throw PublishError(QStringLiteral("%1 is not a folder").arg(folder));
    if (!root.isReadable())
        throw PublishError(QStringLiteral("folder %1 cannot be read").arg(folder));

    const QDir base(root.absoluteFilePath());
    QVector<SourceFile> files;
    QStringList problems;
    // Hidden and system entries are listed too, so they are checked and published like any other
    // file.
    QDirIterator it(base.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Qt gives "/" separators here, which is the form unpublishableReason expects.
        const QString relative = base.relativeFilePath(info.absoluteFilePath());
        // QFileInfo follows links, so a link to a folder reports isDir; it is refused before the
        // folder branch below.
        if (info.isDir() && info.isSymLink()) {
            problems << QStringLiteral("%1: a link to a folder; copy the folder in instead").arg(relative);
            continue;
        }
        if (info.isDir()) {
            // Listing a folder needs read permission and entering it needs execute, so both are
            // checked.
            if (!info.isReadable() || !info.isExecutable())
                problems << QStringLiteral("%1: the folder cannot be read").arg(relative);
            continue; // the iterator enters it
        }
        // A link whose target is gone is neither a folder nor a file, so it lands here.
        if (!info.isFile()) {
            problems << QStringLiteral("%1: not a regular file (a broken link, a device or a pipe)")
                            .arg(relative);
            continue;
        }
        const QString reason = unpublishableReason(relative);
        if (!reason.isEmpty()) {
            problems << QStringLiteral("%1: cannot be published: %2").arg(relative, reason);
            continue;
        }
        if (!info.isReadable()) {
            problems << QStringLiteral("%1: the file cannot be read").arg(relative);
            continue;
        }
        // The limit is 2^31 - 1: a file of 2147483647 bytes passes and one of 2147483648 is
        // refused.
        if (info.size() > MaximumFileSize) {
            problems << QStringLiteral("%1: larger than 2 GiB, which the patch list cannot describe")
                            .arg(relative);
            continue;
        }
        SourceFile file;
        // For example "maps/a.pak" becomes "maps\a.pak".
        file.name = QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
        file.path = info.absoluteFilePath();
        file.size = info.size();
        files.append(file);
    }
    if (!problems.isEmpty()) {
        // Sorting makes the report independent of the order in which the file system returns
        // entries.
        problems.sort();
        throw PublishError(QStringLiteral("in %1:\n  %2").arg(folder, problems.join(QStringLiteral("\n  "))));
    }
    // QString's operator< compares UTF-16 code units, so the order is case-sensitive: "B.dat"
    // comes before "a.dat".
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

QString archivePathOf(const QString& name)
{
    // For example "maps\a.pak" becomes "maps/a.pak.lzma".
    return QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')) + QStringLiteral(".lzma");
}
