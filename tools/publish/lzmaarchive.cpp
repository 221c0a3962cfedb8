#include "tools/publish/lzmaarchive.h"

#include "tools/publish/publisherror.h"
#include "trust/updatesignature.h"
#include "updater/crc32.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <lzma.h>

#include <algorithm>

namespace {

constexpr int HeaderSize = 13;
// Small input pieces keep the progress of one large file moving.
constexpr int InputChunkSize = 64 * 1024;
constexpr int OutputChunkSize = 1 << 20;

class EncoderStream
{
public:
    EncoderStream() = default;
    EncoderStream(const EncoderStream&) = delete;
    EncoderStream& operator=(const EncoderStream&) = delete;
    ~EncoderStream() { lzma_end(&stream); }

    lzma_stream stream = LZMA_STREAM_INIT;
};

// The smallest 2^n or 2^n + 2^(n-1) not below `size`: the dictionary sizes
// that other .lzma tools (xz, 7-Zip) expect in a header.
quint32 conventionalDictionarySize(quint32 size)
{
    quint32 power = LZMA_DICT_SIZE_MIN;
    while (power < size) {
        if (power + power / 2 >= size)
            return power + power / 2;
        power *= 2;
    }
    return power;
}

// The preset's settings, with the dictionary no larger than the file needs:
// the player's decoder allocates the whole declared dictionary.
lzma_options_lzma encoderOptions(int level, qint64 sourceSize)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, uint32_t(level)))
        throw PublishError(QStringLiteral("compression level %1 is not supported").arg(level));
    // Preset dictionaries are conventional sizes themselves.
    options.dict_size = conventionalDictionarySize(
        quint32(std::clamp<qint64>(sourceSize, LZMA_DICT_SIZE_MIN, options.dict_size)));
    options.ext_flags = 0; // no end marker: the header declares the size
    options.ext_size_low = 0;
    options.ext_size_high = 0;
    return options;
}

QByteArray archiveHeader(const lzma_options_lzma& options, qint64 sourceSize)
{
    QByteArray header(HeaderSize, '\0');
    auto* bytes = reinterpret_cast<uchar*>(header.data());
    bytes[0] = uchar((options.pb * 5 + options.lp) * 9 + options.lc);
    qToLittleEndian<quint32>(options.dict_size, bytes + 1);
    qToLittleEndian<quint64>(quint64(sourceSize), bytes + 5);
    return header;
}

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

    lzma_options_lzma options = encoderOptions(level, source.size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    EncoderStream encoder;
    if (lzma_raw_encoder(&encoder.stream, filters) != LZMA_OK)
        throw PublishError(QStringLiteral("cannot start the LZMA encoder for %1 (out of memory?)").arg(sourcePath));

    ArchiveOutput output(archivePath);
    const QByteArray header = archiveHeader(options, source.size);
    output.write(header.constData(), header.size());

    QByteArray in(InputChunkSize, Qt::Uninitialized);
    QByteArray out(OutputChunkSize, Qt::Uninitialized);
    FileDigest read;
    lzma_action action = LZMA_RUN;
    lzma_stream& stream = encoder.stream;
    for (;;) {
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            const qint64 count = input.read(in.data(), in.size());
            if (count < 0)
                throw PublishError(QStringLiteral("cannot read %1: %2").arg(sourcePath, input.errorString()));
            if (count == 0)
                action = LZMA_FINISH;
            read.crc = crc32Update(read.crc, in.constData(), int(count));
            read.size += count;
            stream.next_in = reinterpret_cast<const uint8_t*>(in.constData());
            stream.avail_in = size_t(count);
        }
        stream.next_out = reinterpret_cast<uint8_t*>(out.data());
        stream.avail_out = size_t(out.size());
        const size_t pending = stream.avail_in;
        const lzma_ret result = lzma_code(&stream, action);
        // Progress counts what the encoder has taken, not what was read.
        if (progress && pending > stream.avail_in)
            progress(qint64(pending - stream.avail_in));
        output.write(out.constData(), out.size() - qint64(stream.avail_out));
        if (result == LZMA_STREAM_END)
            break;
        if (result != LZMA_OK)
            throw PublishError(QStringLiteral("LZMA encoder failed on %1 (code %2)").arg(sourcePath).arg(int(result)));
    }

    if (!(read == source))
        throw PublishError(QStringLiteral("%1 changed while it was being published; run again").arg(sourcePath));
    return output.commit();
}
