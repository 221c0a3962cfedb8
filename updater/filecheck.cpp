#include "updater/filecheck.h"

#include "platform/gamepath.h"
#include "trust/updatesignature.h"
#include "updater/crc32.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QFile>

namespace {

// Small enough to stay in the core's cache between the copy from the page
// cache and the CRC: reading is bound by memory, not by the CRC.
constexpr int ChunkBytes = 128 * 1024;

} // namespace

FileCheck::FileCheck(const std::atomic_bool& cancelled)
    : cancelFlag(cancelled)
    , buffer(ChunkBytes, Qt::Uninitialized)
{
}

template <typename Source>
quint32 FileCheck::crcOf(Source& source, UpdateSignature::Sha256* alsoHash)
{
    quint32 crc = 0;
    while (!cancelled()) {
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read <= 0)
            break;
        crc = crc32Update(crc, buffer.constData(), int(read));
        if (alsoHash)
            alsoHash->add(buffer.constData(), read);
        // A short read is the end of a regular file; no need for another round.
        if (read < buffer.size())
            break;
    }
    return cancelled() ? 0 : crc;
}

quint32 FileCheck::fileCrc(QFile& file, UpdateSignature::Sha256* alsoHash)
{
    const quint32 crc = crcOf(file, alsoHash);
    file.close();
    return crc;
}

bool FileCheck::clientFileIsCurrent(const PatchEntry& entry)
{
    // A file that cannot be read needs the update.
    if (!clientFiles.open(diskPath(entry.filename)))
        return false;
    if (clientFiles.size() != qint64(entry.size)) {
        clientFiles.close();
        return false;
    }
    const quint32 crc = crcOf(clientFiles);
    clientFiles.close();
    return crc == entry.original && !cancelled();
}

bool FileCheck::archiveMatchesRecord(const QString& path, const PatchEntry& entry, bool hashRequired)
{
    if (hashRequired && (entry.archiveSha256.isEmpty() || entry.archiveLength < 0)) {
        qCWarning(updaterLog) << "Signed list gives no SHA-256 and length for" << entry.filename;
        return false;
    }
    QFile archive(path);
    if (!openNoFollow(archive, QIODevice::ReadOnly))
        return false;
    const qint64 length = archive.size();
    UpdateSignature::Sha256 sha256;
    const quint32 crc = fileCrc(archive, entry.archiveSha256.isEmpty() ? nullptr : &sha256);
    if (cancelled())
        return false;
    // In hexadecimal, as the lists write them, so that a line can be
    // compared with the list by eye.
    qCDebug(updaterLog) << "Calc crc32:" << qPrintable(formatCrcText(crc))
             << "; checksum: " << qPrintable(formatCrcText(entry.checksum))
             << "; source crc: " << qPrintable(formatCrcText(entry.original)) << "for" << entry.filename;
    if (crc != entry.checksum)
        return false;
    if (entry.archiveLength >= 0 && length != entry.archiveLength) {
        qCWarning(updaterLog) << "Archive length" << length << "differs from the list's" << entry.archiveLength;
        return false;
    }
    if (!entry.archiveSha256.isEmpty() && sha256.hex() != entry.archiveSha256) {
        qCWarning(updaterLog) << "Archive SHA-256 differs from the list's:" << entry.filename;
        return false;
    }
    return true;
}

bool FileCheck::unpackedMatchesRecord(QFile& file, const PatchEntry& entry, UpdateSignature::Sha256* alsoHash)
{
    const qint64 size = file.size();
    if (!file.seek(0)) {
        qCWarning(updaterLog) << "Cannot read back" << entry.filename << file.errorString();
        return false;
    }
    const quint32 crc = crcOf(file, alsoHash);
    if (cancelled())
        return false;
    if (size == qint64(entry.size) && crc == entry.original)
        return true;
    qCDebug(updaterLog) << "Unpacked file differs from its record:" << entry.filename << "size" << size
             << "crc" << crc << "expected" << entry.size << entry.original;
    return false;
}
