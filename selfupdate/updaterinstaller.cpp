#include "selfupdate/updaterinstaller.h"

#include "lzma/lzmautil.h"
#include "platform/atomicfile.h"
#include "platform/executable.h"
#include "selfupdate/selfupdatelog.h"
#include "trust/updatesignature.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

// Whether two files hold the same bytes, read a block at a time.
bool sameBytes(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 BlockBytes = 1024 * 1024;
    while (!a.atEnd()) {
        const QByteArray block = a.read(BlockBytes);
        if (block.isEmpty() || block != b.read(BlockBytes))
            return false;
    }
    return true;
}

} // namespace

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // ':' would name a drive or a data stream on Windows.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

UpdaterInstaller::Result UpdaterInstaller::install(const QByteArray& archive, const UpdaterRelease& release,
                                                   const QStringList& publicKeys, const UpdaterPaths& paths)
{
    const QByteArray message = UpdateSignature::releaseMessage(archive, release.versionText, release.localName);
    if (!UpdateSignature::verifyAny(message, release.signature, publicKeys)) {
        qCWarning(selfUpdateLog) << "Updater archive rejected: its release signature does not match the archive, version"
                 << release.versionText << "and name" << release.localName << "under the build's keys";
        return SignatureRejected;
    }
    if (!saveArchive(archive, paths.archive))
        return ArchiveNotSaved;
    const bool unpacked = unpack(paths);
    QFile::remove(paths.archive);
    if (!unpacked)
        return ArchiveCorrupted;
    if (sameBytes(paths.unpacked, paths.running)) {
        QFile::remove(paths.unpacked);
        return SameAsRunning;
    }
    return replaceRunning(paths) ? Installed : NotReplaced;
}

// Like every file the updater writes: a new file that replaces whatever is
// at the name, never written through a link there.
bool UpdaterInstaller::saveArchive(const QByteArray& archive, const QString& path)
{
    if (writeFileAtomically(path, archive))
        return true;
    qCWarning(selfUpdateLog) << "Failed to write" << path;
    return false;
}

bool UpdaterInstaller::unpack(const UpdaterPaths& paths)
{
    qCDebug(selfUpdateLog) << "Extracting to" << paths.unpacked;
    AtomicFile unpacked(paths.unpacked);
    if (!unpacked.open()) {
        qCWarning(selfUpdateLog) << "Cannot create" << paths.unpacked;
        return false;
    }
    try {
        LzmaUtil util(nullptr);
        connect(&util, &LzmaUtil::decompressionProgress, this, &UpdaterInstaller::decompressionProgress);
        util.decompress(paths.archive, unpacked.device());
    } catch (const std::exception& error) {
        qCWarning(selfUpdateLog) << "Failed to unpack the updater archive:" << error.what();
        return false;
    }
    if (unpacked.device().size() == 0) {
        qCWarning(selfUpdateLog) << "The updater archive holds an empty file";
        return false;
    }
    // On the new file itself, before it has a name a link could take.
    if (!platform::makeExecutable(unpacked.device())) {
        qCWarning(selfUpdateLog) << "Failed to make" << paths.unpacked << "executable";
        return false;
    }
    return unpacked.commit();
}

bool UpdaterInstaller::replaceRunning(const UpdaterPaths& paths)
{
    QFile unpacked(paths.unpacked);
    QFile::remove(paths.movedAside);
    if (!QFile::rename(paths.running, paths.movedAside)) {
        qCWarning(selfUpdateLog) << "Failed to move" << paths.running << "aside to" << paths.movedAside;
        unpacked.remove();
        return false;
    }
    // The target is normally the running executable, now moved aside; any
    // other file of that name is an older copy that the new one replaces.
    if ((QFileInfo::exists(paths.target) && !QFile::remove(paths.target))
        || !unpacked.rename(paths.target)) {
        qCWarning(selfUpdateLog) << "Failed to put the new updater at" << paths.target << "- moving the old one back";
        unpacked.remove();
        QFile::rename(paths.movedAside, paths.running);
        return false;
    }
    // Systems that lock running executables refuse this until we have ended;
    // the next start removes it then.
    QFile::remove(paths.movedAside);
    return true;
}
