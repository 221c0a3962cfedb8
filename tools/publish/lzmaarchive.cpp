/*
 * Compresses one measured client file into an .lzma archive and checks that it is still the file
 * that was measured. writeLzmaArchive reads the source in 64 KiB pieces, tracks their CRC and
 * size, and feeds each piece to LzmaEncoder. Each chunk of packed output goes through
 * ArchiveOutput, which writes it to a QSaveFile and digests exactly those bytes. The stream is
 * finished and the file committed only when the bytes read match the expected digest, so a changed
 * source never replaces an archive.
 */
#include "tools/publish/lzmaarchive.h"

#include "lzma/lzmaencoder.h"
#include "tools/publish/publisherror.h"
#include "trust/updatesignature.h"
#include "updater/crc32.h"

#include <QFile>
#include <QSaveFile>

#include <new>

namespace {

// Small input pieces keep the progress of one large file moving.
constexpr int InputChunkSize = 64 * 1024;

// Owns the archive's QSaveFile and the digest of what was actually written. The returned length,
// CRC and SHA-256 therefore match the bytes on disk without reading them back.
class ArchiveOutput
{
public:
    explicit ArchiveOutput(const QString& path)
        : file(path)
    {
        if (!file.open(QIODevice::WriteOnly))
            throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }

    void write(const char* data, qint64 length)
    {
        if (file.write(data, length) != length)
            throw PublishError(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        digest.crc = crc32Update(digest.crc, data, int(length));
        sha256.add(data, length);
        digest.size += length;
    }

    FileDigest commit()
    {
        if (!file.commit())
            throw PublishError(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        digest.sha256 = sha256.hex();
        return digest;
    }

private:
    QSaveFile file;
    FileDigest digest;
    UpdateSignature::Sha256 sha256;
};

} // namespace

FileDigest writeLzmaArchive(const QString& sourcePath, const FileDigest& source,
                            const QString& archivePath, int level, const ByteProgress& progress)
{
    QFile input(sourcePath);
    if (!input.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(sourcePath, input.errorString()));

    // The dictionary no larger than the file needs: the player's decoder
    // allocates the whole declared dictionary.
    const LzmaEncoderSettings settings = LzmaEncoderSettings::level(level).forInputSize(quint64(source.size));
    ArchiveOutput output(archivePath);
    QByteArray in(InputChunkSize, Qt::Uninitialized);
    FileDigest read;
    try {
        LzmaEncoder encoder(settings, quint64(source.size));
        for (;;) {
            const qint64 count = input.read(in.data(), in.size());
            if (count < 0)
                throw PublishError(QStringLiteral("cannot read %1: %2").arg(sourcePath, input.errorString()));
            if (count == 0)
                break;
            read.crc = crc32Update(read.crc, in.constData(), int(count));
            read.size += count;
            // A file grown since it was measured would outrun the declared size.
            if (read.size > source.size)
                break;
            encoder.write(in.constData(), std::size_t(count));
            const QByteArray packed = encoder.takeOutput();
            output.write(packed.constData(), packed.size());
            if (progress)
                progress(count);
        }
        // A source that shrank ends the loop with read.size below source.size, and one that grew
        // stops one piece past it. Either way the equality fails and the stream is never finished.
        if (read == source) {
            encoder.finish();
            const QByteArray packed = encoder.takeOutput();
            output.write(packed.constData(), packed.size());
        }
    } catch (const std::bad_alloc&) {
        throw PublishError(QStringLiteral("not enough memory to compress %1").arg(sourcePath));
    }
    // Throwing before commit leaves the QSaveFile uncommitted. The partial archive is discarded
    // and any earlier archive at that path remains.
    if (!(read == source))
        throw PublishError(QStringLiteral("%1 changed while it was being published; run again").arg(sourcePath));
    return output.commit();
}
