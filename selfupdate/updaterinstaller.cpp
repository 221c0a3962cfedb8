#include "selfupdate/updaterinstaller.h"

#include "lzma/lzmautil.h"
#include "platform/executable.h"
#include "selfupdate/updatesignature.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <exception>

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
        qDebug() << "Updater archive rejected: its release signature does not match the archive, version"
                 << release.versionText << "and name" << release.localName << "under the build's keys";
        return SignatureRejected;
    }
    if (!saveArchive(archive, paths.archive))
        return ArchiveNotSaved;
    const bool unpacked = unpack(paths);
    QFile::remove(paths.archive);
    if (!unpacked)
        return ArchiveCorrupted;
    return replaceRunning(paths) ? Installed : NotReplaced;
}

bool UpdaterInstaller::saveArchive(const QByteArray& archive, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(archive) == archive.size() && file.flush())
        return true;
    qDebug() << "Failed to write" << path << file.errorString();
    file.close();
    file.remove();
    return false;
}

bool UpdaterInstaller::unpack(const UpdaterPaths& paths)
{
    QFile::remove(paths.unpacked);
    qDebug() << "Extracting to" << paths.unpacked;
    try {
        LzmaUtil util(nullptr);
        connect(&util, &LzmaUtil::decompressionProgress, this, &UpdaterInstaller::decompressionProgress);
        util.decompress(paths.archive, paths.unpacked);
    } catch (const std::exception& error) {
        qDebug() << "Failed to unpack the updater archive:" << error.what();
        QFile::remove(paths.unpacked);
        return false;
    }
    if (QFileInfo(paths.unpacked).size() > 0)
        return true;
    qDebug() << "The updater archive holds an empty file";
    QFile::remove(paths.unpacked);
    return false;
}

bool UpdaterInstaller::replaceRunning(const UpdaterPaths& paths)
{
    QFile unpacked(paths.unpacked);
    if (!platform::makeExecutable(paths.unpacked)) {
        qDebug() << "Failed to make" << paths.unpacked << "executable";
        unpacked.remove();
        return false;
    }

    QFile::remove(paths.movedAside);
    if (!QFile::rename(paths.running, paths.movedAside)) {
        qDebug() << "Failed to move" << paths.running << "aside to" << paths.movedAside;
        unpacked.remove();
        return false;
    }
    // The target is normally the running executable, now moved aside; any
    // other file of that name is an older copy that the new one replaces.
    if ((QFileInfo::exists(paths.target) && !QFile::remove(paths.target))
        || !unpacked.rename(paths.target)) {
        qDebug() << "Failed to put the new updater at" << paths.target << "- moving the old one back";
        unpacked.remove();
        QFile::rename(paths.movedAside, paths.running);
        return false;
    }
    // Systems that lock running executables refuse this until we have ended;
    // the next start removes it then.
    QFile::remove(paths.movedAside);
    return true;
}
