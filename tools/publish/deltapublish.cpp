/*
 * Makes and names the deltas that turn a kept earlier version of a file into the one being
 * published. A kept base is an LZMA archive in the keep folder, named by keptBasePath. unpackBase
 * restores it and proves it intact. makePublishedDelta builds a delta from that base, keeps it
 * only when it is small enough, and moves it into the staging tree under the name deltaPathOf
 * gives. publishedDeltaOf and keptBaseOf rebuild the same information from a delta record already
 * in the list.
 */
#include "tools/publish/deltapublish.h"

#include "delta/deltaencoder.h"
#include "lzma/lzmautil.h"
#include "tools/publish/clienttree.h"
#include "tools/publish/publisherror.h"
#include "updater/patchentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

QString withoutArchiveSuffix(const QString& name)
{
    QString path = archivePathOf(name);
    // Adding ".lzma" and chopping those five characters again leaves only the change of
    // separators.
    path.chop(int(qstrlen(".lzma")));
    return path;
}

} // namespace

bool unpackBase(const DeltaBase& base, const QString& path, FileDigest& digest)
{
    // Any exception from unpacking or hashing counts as a base that is not at hand, not as an
    // error.
    try {
        LzmaUtil decoder(nullptr);
        decoder.decompress(base.archive, path, base.digest.size);
        digest = digestFile(path, {}, StrongHash::Sha256);
    } catch (const std::exception&) {
        return false;
    }
    // SHA-256 is compared only when the base's digest carries one.
    return digest.size == base.digest.size && digest.crc == base.digest.crc
           && (base.digest.sha256.isEmpty() || digest.sha256 == base.digest.sha256);
}

QString deltaPathOf(const QString& name, quint32 targetCrc, quint32 baseCrc)
{
    // For example "maps\a.pak" gives "maps/a.pak.<target CRC>.<base CRC>.delta", so deltas from
    // different bases to the same target get different names.
    return QStringLiteral("%1.%2.%3.delta").arg(withoutArchiveSuffix(name), formatCrcText(targetCrc), formatCrcText(baseCrc));
}

bool makePublishedDelta(const DeltaBase& base, const QString& name, const QString& sourcePath,
                        const FileDigest& target, qint64 archiveLength, const QString& stagingFolder,
                        const QString& scratchFolder, PublishedDelta& made)
{
    const QString unpacked = QDir(scratchFolder).filePath(QStringLiteral("base"));
    const QString scratchDelta = QDir(scratchFolder).filePath(QStringLiteral("delta"));
    FileDigest baseDigest;
    const bool baseIntact = unpackBase(base, unpacked, baseDigest);
    const QString failure = baseIntact ? makeDelta(unpacked, sourcePath, scratchDelta) : QString();
    // The unpacked base is removed before any return or throw.
    QFile::remove(unpacked);
    // A base that does not unpack as recorded gives no delta, but the publish goes on.
    if (!baseIntact)
        return false;
    if (!failure.isEmpty())
        throw PublishError(failure);
    const FileDigest delta = digestFile(scratchDelta, {}, StrongHash::Sha256);
    // A delta is kept only if it is at most half the archive: with a 1000-byte archive, a 500-byte
    // delta is kept and a 501-byte one is dropped.
    if (delta.size * 2 > archiveLength) {
        QFile::remove(scratchDelta);
        return false;
    }
    made.path = deltaPathOf(name, target.crc, baseDigest.crc);
    made.delta = delta;
    made.base = baseDigest;
    made.targetSha256 = target.sha256;
    const QString placed = QDir(stagingFolder).filePath(made.path);
    // QFile::rename does not overwrite an existing file, so a leftover at the same path is removed
    // first.
    QFile::remove(placed);
    if (!QDir().mkpath(QFileInfo(placed).path()) || !QFile::rename(scratchDelta, placed))
        throw PublishError(QStringLiteral("cannot move the delta to %1").arg(placed));
    return true;
}

PublishedDelta publishedDeltaOf(const DeltaRecord& record)
{
    PublishedDelta delta;
    delta.path = record.path;
    // The record carries no CRC for the delta itself, so that field is set to 0.
    delta.delta = FileDigest{record.length, 0, record.sha256};
    delta.base = FileDigest{record.baseSize, record.baseCrc, record.baseSha256};
    delta.targetSha256 = record.targetSha256;
    return delta;
}

DeltaBase keptBaseOf(const DeltaRecord& record, const QString& keptFolder, const QString& name)
{
    const FileDigest digest{record.baseSize, record.baseCrc, record.baseSha256};
    return {digest, keptBasePath(keptFolder, name, digest)};
}

QString keptBasePath(const QString& keptFolder, const QString& name, const FileDigest& base)
{
    // The second arg fills %3 with the size. For example "a\b.dat" of 1234 bytes is kept as
    // "a/b.dat.<crc>-1234.lzma" in the keep folder.
    return QDir(keptFolder).filePath(
        QStringLiteral("%1.%2-%3.lzma").arg(withoutArchiveSuffix(name), formatCrcText(base.crc)).arg(base.size));
}
