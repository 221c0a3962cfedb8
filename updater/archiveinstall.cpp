#include "updater/archiveinstall.h"

#include "lzma/lzmautil.h"
#include "updater/filecheck.h"
#include "updater/gamepath.h"
#include "updater/stagingpaths.h"

#include <QDebug>
#include <QFile>

#include <exception>

InstallOutcome installArchive(const PatchEntry& entry, FileCheck& check,
                              const std::function<void(float)>& reportProgress)
{
    const QString archive = archivePath(entry);
    const QString unpacked = unpackPath(entry);
    const QString targetPath = diskPath(entry.filename);
    if (!makeWritableGamePath(unpacked) || !makeWritableGamePath(targetPath)) {
        qDebug() << "Refusing to write through a link:" << targetPath;
        return {InstallOutcome::LinkRefused};
    }
    QFile::remove(unpacked);
    {
        LzmaUtil lzma(nullptr);
        QObject::connect(&lzma, &LzmaUtil::decompressionProgress, [&](float progress) {
            if (check.cancelled())
                lzma.cancel();
            reportProgress(progress);
        });
        try {
            // The decoder stops at the recorded size: an archive cannot fill the disk.
            lzma.decompress(archive, unpacked, entry.size);
        } catch (const std::exception&) {
            QFile::remove(unpacked);
            return {InstallOutcome::UnpackFailed};
        }
    }
    if (check.cancelled()) {
        QFile::remove(unpacked);
        QFile::remove(archive);
        return {InstallOutcome::Cancelled};
    }
    if (!check.unpackedMatchesRecord(unpacked, entry)) {
        QFile::remove(unpacked);
        return {check.cancelled() ? InstallOutcome::Cancelled : InstallOutcome::ContentMismatch};
    }

    QFile target(targetPath);
    if (target.exists()) {
        target.setPermissions(target.permissions() | QFile::ReadOwner | QFile::WriteOwner
                              | QFile::ReadUser | QFile::WriteUser);
        if (!target.remove()) {
            QFile::remove(unpacked);
            return {InstallOutcome::RemoveFailed, int(target.error())};
        }
    }
    QFile unpackedFile(unpacked);
    // The rename replaces a link at the name itself; one on the way would
    // carry the file elsewhere.
    if (pathCrossesLink(targetPath) || !unpackedFile.rename(targetPath))
        return {InstallOutcome::RenameFailed, int(unpackedFile.error())};
    QFile::remove(archive);
    return {InstallOutcome::Installed};
}
