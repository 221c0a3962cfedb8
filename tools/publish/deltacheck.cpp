/*
 * Verifies a published delta against its record in the patch list: first its length and SHA-256,
 * then that it is listed to make the listed file. When the base it was made from is kept,
 * checkDelta unpacks that base into the scratch folder and appliedProblem applies the delta to it,
 * as an updater would. digestMismatch compares what is made with the target, and applyProblem
 * turns the apply result into a message. The fixed scratch names "base" and "made" are removed
 * after each check, so one scratch folder serves check after check.
 */
#include "tools/publish/deltacheck.h"

#include "delta/deltapatch.h"
#include "tools/publish/deltapublish.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

QString digestMismatch(const QString& what, const FileDigest& found, const FileDigest& listed)
{
    // Size is compared first, then CRC, so only the first disagreement is reported.
    if (found.size != listed.size)
        return QStringLiteral("%1 %2 bytes, the patch list says %3").arg(what).arg(found.size).arg(listed.size);
    if (found.crc != listed.crc)
        return QStringLiteral("%1 CRC %2, the patch list says %3")
            .arg(what, formatCrcText(found.crc), formatCrcText(listed.crc));
    // SHA-256 is compared only when the list carries one.
    if (!listed.sha256.isEmpty() && found.sha256 != listed.sha256)
        return QStringLiteral("%1 SHA-256 %2, the patch list says %3")
            .arg(what, QString::fromLatin1(found.sha256), QString::fromLatin1(listed.sha256));
    return {};
}

QString applyProblem(DeltaApplyResult result)
{
    switch (result) {
    case DeltaApplyResult::Applied:
        return {};
    case DeltaApplyResult::Corrupt:
        return QStringLiteral("does not apply to its base: corrupt or made for another file");
    case DeltaApplyResult::ReadFailed:
        return QStringLiteral("its unpacked base cannot be read");
    case DeltaApplyResult::WriteFailed:
        return QStringLiteral("what it makes cannot be written to the scratch folder");
    case DeltaApplyResult::Cancelled:
        // Cancelled shares the closing message, which also covers any result the switch does not
        // name.
        break;
    }
    return QStringLiteral("applying it stopped");
}

// Applies the delta to the unpacked base at `basePath`; empty when it makes
// exactly `target`.
QString appliedProblem(const QString& deltaPath, const QString& basePath, const FileDigest& target,
                       const QString& outputPath)
{
    QFile base(basePath);
    QFile delta(deltaPath);
    QFile output(outputPath);
    // Both inputs must open before the output is created or truncated.
    for (QFile* input : {&base, &delta}) {
        if (!input->open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(input->fileName(), input->errorString());
    }
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(outputPath, output.errorString());
    // The flag stays false, so nothing asks the apply to stop.
    const std::atomic_bool never{false};
    const QString problem = applyProblem(applyDelta(base, delta, output, target.size, never));
    // Closing flushes the written data before digestFile reads the file again by its path.
    output.close();
    if (!problem.isEmpty())
        return problem;
    return digestMismatch(QStringLiteral("applied to its base, makes"), digestFile(outputPath, {}, StrongHash::Sha256),
                          target);
}

} // namespace

DeltaVerdict checkDelta(const DeltaCheck& check, const FileDigest& target, const QString& scratchFolder)
{
    const DeltaRecord& record = check.record;
    if (check.file.isEmpty())
        return {QStringLiteral("its address does not lead into this tree")};
    if (!QFileInfo(check.file).isFile())
        return {QStringLiteral("is missing")};
    // The delta is hashed once, and both its length and its SHA-256 are taken from that one
    // digest.
    const FileDigest found = digestFile(check.file, {}, StrongHash::Sha256);
    if (found.size != record.length)
        return {QStringLiteral("of %1 bytes, the patch list says %2").arg(found.size).arg(record.length)};
    if (found.sha256 != record.sha256)
        return {QStringLiteral("SHA-256 %1, the patch list says %2")
                    .arg(QString::fromLatin1(found.sha256), QString::fromLatin1(record.sha256))};
    if (!target.sha256.isEmpty() && record.targetSha256 != target.sha256)
        return {QStringLiteral("is listed to make SHA-256 %1, the file is %2")
                    .arg(QString::fromLatin1(record.targetSha256), QString::fromLatin1(target.sha256))};
    // Without a kept base, the length and SHA-256 checks are the whole verdict, and applied stays
    // false.
    if (!QFileInfo::exists(check.keptBase))
        return {};

    const QString base = QDir(scratchFolder).filePath(QStringLiteral("base"));
    const QString output = QDir(scratchFolder).filePath(QStringLiteral("made"));
    FileDigest unpacked;
    // unpackBase also checks that the kept archive still unpacks into the base the record names.
    const bool baseAtHand = unpackBase({{record.baseSize, record.baseCrc, record.baseSha256}, check.keptBase},
                                       base, unpacked);
    DeltaVerdict verdict;
    // If the base does not unpack as recorded, the verdict keeps an empty problem with applied
    // false.
    if (baseAtHand) {
        FileDigest made = target;
        // The target's size and CRC are kept, but the SHA-256 comes from the record, so what is
        // made is checked against it even when the listed file has no SHA-256.
        made.sha256 = record.targetSha256;
        verdict = {appliedProblem(check.file, base, made, output), true};
    }
    // Both scratch files are removed whichever way the check went.
    QFile::remove(base);
    QFile::remove(output);
    return verdict;
}
