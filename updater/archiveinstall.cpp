#include "updater/archiveinstall.h"

#include "lzma/lzmautil.h"
#include "platform/atomicfile.h"
#include "platform/gamepath.h"
#include "updater/filecheck.h"
#include "updater/stagingpaths.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QFile>

#include <exception>

InstallOutcome installArchive(const PatchEntry& entry, FileCheck& check,
                              const std::function<void(float)>& reportProgress)
{
    const QString archive = archivePath(entry);
    const QString targetPath = diskPath(entry.filename);
    // A link at the target's own name is replaced like a file; one on the
    // way would carry the file elsewhere.
    if (pathCrossesLink(targetPath)) {
        qCWarning(updaterLog) << "Refusing to write through a link:" << targetPath;
        return {InstallOutcome::LinkRefused};
    }
    // A new file of a fresh name: nothing already there, a link swapped in
    // included, is ever opened, and the old file stays whole until the new
    // one has been checked.
    AtomicFile unpacked(targetPath);
    if (!unpacked.open(QIODevice::ReadWrite)) {
        qCWarning(updaterLog) << "Cannot create a file beside" << targetPath;
        return {InstallOutcome::RenameFailed, int(QFileDevice::OpenError)};
    }
    {
        LzmaUtil lzma(nullptr);
        QObject::connect(&lzma, &LzmaUtil::decompressionProgress, [&](float progress) {
            if (check.cancelled())
                lzma.cancel();
            reportProgress(progress);
        });
        try {
            // The decoder stops at the recorded size: an archive cannot fill the disk.
            lzma.decompress(archive, unpacked.device(), entry.size);
        } catch (const std::exception&) {
            return {InstallOutcome::UnpackFailed};
        }
    }
    if (check.cancelled()) {
        QFile::remove(archive);
        return {InstallOutcome::Cancelled};
    }
    if (!check.unpackedMatchesRecord(unpacked.device(), entry))
        return {check.cancelled() ? InstallOutcome::Cancelled : InstallOutcome::ContentMismatch};
    // The new file takes the name in one step, whatever the old one's
    // permissions or other names: it is replaced, never written or chmodded.
    if (!unpacked.commit()) {
        qCWarning(updaterLog) << "Cannot put the new file in place:" << targetPath;
        if (unpacked.finalNameInUse())
            return {InstallOutcome::InUse};
        return {InstallOutcome::RenameFailed, int(QFileDevice::RemoveError)}; // the old file stays
    }
    QFile::remove(archive);
    return {InstallOutcome::Installed};
}
