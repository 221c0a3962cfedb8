#include "tools/publish/filedigest.h"

#include "tools/publish/publisherror.h"
#include "updater/crc32.h"

#include <QFile>

FileDigest digestFile(const QString& path, const ByteProgress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));

    FileDigest digest;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            throw PublishError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        if (read == 0)
            break;
        digest.crc = crc32Update(digest.crc, buffer.constData(), int(read));
        digest.size += read;
        if (progress)
            progress(read);
    }
    return digest;
}
