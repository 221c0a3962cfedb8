/*
 * Drives one decompression. It opens the input and output, reads the 13-byte header, settles
 * whether the unpacked size is known, runs the decoder and maps its result to success or
 * LzmaError. Cancellation is cooperative: cancel() only sets a flag, which becomes the decoder's
 * stop request at its next progress report.
 */
#include "lzma/lzmautil.h"

#include "lzma/lzmaformat.h"

#include <QDebug>

Q_LOGGING_CATEGORY(lzmaLog, "korvel.lzma", QtInfoMsg)

namespace {
using LzmaFormat::HeaderSize;
constexpr int PropertiesSize = 5;
}

LzmaUtil::LzmaUtil(QObject* parent)
    : QObject(parent)
{
    connect(&decoder, &CLzmaDecoder::decompressionProgress, this, &LzmaUtil::onDecompressionProgress);
}

LzmaUtil::~LzmaUtil()
{
    closeFiles();
}

void LzmaUtil::decompress(const QString& inputPath, const QString& outputPath, qint64 expectedSize)
{
    try {
        if (!input.open(inputPath))
            throw LzmaError("Can't open input file");
        if (!output.open(outputPath))
            throw LzmaError("Can't open output file");
        run(expectedSize);
    } catch (...) {
        closeFiles();
        throw;
    }
}

void LzmaUtil::decompress(const QString& inputPath, QFile& outputFile, qint64 expectedSize)
{
    try {
        if (!input.open(inputPath))
            throw LzmaError("Can't open input file");
        output.attach(outputFile);
        run(expectedSize);
    } catch (...) {
        closeFiles();
        throw;
    }
}

void LzmaUtil::run(qint64 expectedSize)
{

    quint8 header[HeaderSize];
    for (quint8& byte : header)
        byte = input.readByte();

    decoder.decodeProperties(header);

    quint64 unpackSize = 0;
    bool unpackSizeDefined = false;
    // Eight little-endian size bytes follow the five property bytes. The size counts as declared
    // unless all eight are 0xFF.
    for (int i = 0; i < 8; ++i) {
        const quint8 byte = header[PropertiesSize + i];
        if (byte != 0xFF)
            unpackSizeDefined = true;
        unpackSize |= quint64(byte) << (8 * i);
    }
    // A known expected size replaces an undeclared header size, but it may not contradict a
    // declared one.
    if (expectedSize >= 0) {
        if (unpackSizeDefined && unpackSize != quint64(expectedSize))
            throw LzmaError("Declared size differs from the expected size");
        unpackSizeDefined = true;
        unpackSize = quint64(expectedSize);
    }
    // Without any size, only the end marker can end the stream.
    decoder.markerIsMandatory = !unpackSizeDefined;

    if (unpackSizeDefined)
        qCDebug(lzmaLog) << "Uncompressed Size" << unpackSize;
    else
        qCDebug(lzmaLog) << "End marker is expected";

    decoder.setInput(&input);
    decoder.setOutput(&output);
    decoder.createBuffers();

    const int result = decoder.decode(unpackSizeDefined, unpackSize);

    // A stop requested through cancel() ends quietly: the files are closed and no error is raised,
    // whatever the result.
    if (decoder.stopRequested) {
        closeFiles();
        return;
    }

    switch (result) {
    case LzmaResultError:
        throw LzmaError("LZMA decoding error");
    case LzmaResultFinishedWithoutMarker:
        qCDebug(lzmaLog) << "Finished without end marker";
        break;
    case LzmaResultFinishedWithMarker:
        // With a known size, an end marker is accepted only when the output already holds exactly
        // that many bytes.
        if (unpackSizeDefined) {
            if (output.processed() != unpackSize)
                throw LzmaError("Finished with end marker before than specified size");
            qCDebug(lzmaLog).nospace() << "Warning: ";
        }
        qCDebug(lzmaLog) << "Finished with end marker";
        break;
    default:
        throw LzmaError("Internal Error");
    }

    // Corruption flagged by the decoder only logs a warning here.
    if (decoder.isCorrupted())
        qCWarning(lzmaLog) << "LZMA stream is corrupted";

    input.close();
    // The last buffered bytes reach the disk on close; a failure there is
    // still a failed write.
    if (!output.close())
        throw LzmaError("File writing error");
}

void LzmaUtil::cancel()
{
    cancelRequested = true;
}

void LzmaUtil::closeFiles()
{
    input.close();
    output.close();
}

void LzmaUtil::onDecompressionProgress(float progress)
{
    if (cancelRequested)
        decoder.stopRequested = true;
    emit decompressionProgress(progress);
}
