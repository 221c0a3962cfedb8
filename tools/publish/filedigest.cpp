/*
 * Measures a file in one pass of 1 MiB reads. Each block updates the running CRC-32 and byte
 * count, feeds the SHA-256 only when asked, and is reported to the optional progress callback. A
 * file that cannot be opened or read throws PublishError.
 */
#include "tools/publish/filedigest.h"

#include "tools/publish/publisherror.h"
#include "trust/updatesignature.h"
#include "updater/crc32.h"

#include <QFile>

FileDigest digestFile(const QString& path, const ByteProgress& progress, StrongHash strongHash)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));

    FileDigest digest;
    UpdateSignature::Sha256 sha256;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        if (read == 0)
            break;
        digest.crc = crc32Update(digest.crc, buffer.constData(), int(read));
        if (strongHash == StrongHash::Sha256)
            sha256.add(buffer.constData(), read);
        digest.size += read;
        if (progress)
            progress(read);
    }
    // Without Sha256 the field stays empty, and FileDigest's equality compares it as such.
    if (strongHash == StrongHash::Sha256)
        digest.sha256 = sha256.hex();
    return digest;
}
