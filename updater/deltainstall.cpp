/*
 * Finds and applies a binary delta that turns the client's current file into the listed one.
 * matchingDelta picks the delta whose base is the file on disk, and deltaMatchesRecord checks the
 * downloaded delta against the list. installDelta takes that verified delta, patches into a file
 * beside the target, verifies the result and swaps it in. All three use FileCheck, whose cancel
 * flag stops each one early.
 */
#include "updater/deltainstall.h"
#include "updater/updaterlog.h"

#include "delta/deltapatch.h"
#include "platform/atomicfile.h"
#include "platform/gamepath.h"
#include "trust/updatesignature.h"
#include "updater/filecheck.h"
#include "updater/stagingpaths.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

int matchingDelta(const PatchEntry& entry, FileCheck& check)
{
    QFile file(diskPath(entry.filename));
    if (!openNoFollow(file, QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    const auto& deltas = entry.deltas;
    // Sizes are compared first, so a file that no delta starts from is rejected without being
    // read.
    if (std::none_of(deltas.cbegin(), deltas.cend(), [size](const DeltaRecord& d) { return d.baseSize == size; }))
        return -1;
    UpdateSignature::Sha256 sha256;
    // One pass yields both CRC and SHA-256; a base must match size, CRC and hash, and the first
    // delta that does wins.
    const quint32 crc = check.fileCrc(file, &sha256);
    // A cancelled check returns 0 as its CRC, which could match a record by chance, so
    // cancellation is tested before comparing.
    if (check.cancelled())
        return -1;
    const QByteArray hash = sha256.hex();
    for (int i = 0; i < deltas.size(); ++i) {
        const DeltaRecord& delta = deltas.at(i);
        if (delta.baseSize == size && delta.baseCrc == crc && delta.baseSha256 == hash)
            return i;
    }
    return -1;
}

bool deltaMatchesRecord(const PatchEntry& entry, const DeltaRecord& delta, FileCheck& check)
{
    QFile file(deltaPath(entry));
    if (!openNoFollow(file, QIODevice::ReadOnly) || file.size() != delta.length)
        return false;
    UpdateSignature::Sha256 sha256;
    // The CRC is only a by-product of the pass; the delta is judged by length and SHA-256 alone.
    check.fileCrc(file, &sha256);
    if (check.cancelled())
        return false;
    if (sha256.hex() == delta.sha256)
        return true;
    qCWarning(updaterLog) << "Delta SHA-256 differs from the list's:" << entry.filename;
    return false;
}

InstallOutcome installDelta(const PatchEntry& entry, const DeltaRecord& delta, FileCheck& check,
                            const std::atomic_bool& cancelled, const std::function<void(float)>& reportProgress)
{
    const QString targetPath = diskPath(entry.filename);
    if (pathCrossesLink(targetPath)) {
        qCWarning(updaterLog) << "Refusing to write through a link:" << targetPath;
        return {InstallOutcome::LinkRefused};
    }
    QFile base(targetPath);
    QFile deltaFile(deltaPath(entry));
    if (!openNoFollow(base, QIODevice::ReadOnly) || !openNoFollow(deltaFile, QIODevice::ReadOnly))
        return {InstallOutcome::UnpackFailed};
    AtomicFile patched(targetPath);
    if (!patched.open(QIODevice::ReadWrite)) {
        qCWarning(updaterLog) << "Cannot create a file beside" << targetPath;
        return {InstallOutcome::RenameFailed, int(QFileDevice::OpenError)};
    }
    const DeltaApplyResult applied = applyDelta(base, deltaFile, patched.device(), entry.size, cancelled, reportProgress);
    base.close();
    deltaFile.close();
    // A cancel that FileCheck notices after a successful apply still counts as Cancelled, and no
    // verification runs.
    if (applied == DeltaApplyResult::Cancelled || check.cancelled())
        return {InstallOutcome::Cancelled};
    if (applied != DeltaApplyResult::Applied) {
        qCWarning(updaterLog) << "Delta does not apply to" << entry.filename << "result" << int(applied);
        return {InstallOutcome::UnpackFailed};
    }
    UpdateSignature::Sha256 sha256;
    // A false result may come from cancellation rather than a wrong file, so the flag decides the
    // outcome.
    if (!check.unpackedMatchesRecord(patched.device(), entry, &sha256))
        return {check.cancelled() ? InstallOutcome::Cancelled : InstallOutcome::ContentMismatch};
    if (sha256.hex() != delta.targetSha256) {
        qCWarning(updaterLog) << "Patched file SHA-256 differs from the list's:" << entry.filename;
        return {InstallOutcome::ContentMismatch};
    }
    if (!patched.commit()) {
        qCWarning(updaterLog) << "Cannot put the new file in place:" << targetPath;
        return {InstallOutcome::RenameFailed, int(QFileDevice::RemoveError)};
    }
    // The delta is removed only once the new file is in place; every earlier failure keeps it.
    QFile::remove(deltaPath(entry));
    return {InstallOutcome::Installed};
}
