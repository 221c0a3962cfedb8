/*
 * Packs and unpacks the fixed-size, little-endian delta and segment headers, and checks the bounds
 * an applier relies on before it allocates anything. Callers hand over exactly HeaderBytes or
 * SegmentHeaderBytes; no length is checked here.
 */
#include "delta/deltaformat.h"

#include <QtEndian>

#include <zstd.h>

#include <cstring>

namespace DeltaFormat {

namespace {

quint64 read64(const char* bytes)
{
    return qFromLittleEndian<quint64>(bytes);
}

quint32 read32(const char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

void append64(QByteArray& out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

void append32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

bool readHeader(const char* bytes, Header& header)
{
    if (std::memcmp(bytes, Magic, MagicBytes) != 0)
        return false;
    // The two sizes follow the 8 magic bytes, at offsets 8 and 16.
    header.baseSize = read64(bytes + MagicBytes);
    header.targetSize = read64(bytes + MagicBytes + 8);
    // Files are below 2 GiB; anything larger is no delta of ours.
    return header.baseSize < (1ULL << 31) && header.targetSize < (1ULL << 31);
}

QByteArray writeHeader(const Header& header)
{
    QByteArray out(Magic, MagicBytes);
    append64(out, header.baseSize);
    append64(out, header.targetSize);
    return out;
}

bool readSegment(const char* bytes, quint64 baseSize, Segment& segment)
{
    segment.baseOffset = read64(bytes);
    segment.baseLength = read32(bytes + 8);
    segment.targetLength = read32(bytes + 12);
    segment.frameLength = read32(bytes + 16);
    // A nonzero targetLength makes every segment advance the output. The window check subtracts
    // only after baseOffset <= baseSize has held, so it cannot wrap: with baseSize 100, offset 90
    // and length 20, 20 > 10 refuses the segment.
    return segment.targetLength > 0 && segment.targetLength <= MaxSegmentBytes
           && segment.baseLength <= MaxBaseWindowBytes && segment.baseOffset <= baseSize
           && segment.baseLength <= baseSize - segment.baseOffset
           && segment.frameLength <= maxFrameBytes(segment.targetLength);
}

QByteArray writeSegment(const Segment& segment)
{
    QByteArray out;
    append64(out, segment.baseOffset);
    append32(out, segment.baseLength);
    append32(out, segment.targetLength);
    append32(out, segment.frameLength);
    return out;
}

// The same bound the encoder sizes its frame buffer with, so a frame it wrote never exceeds this.
quint64 maxFrameBytes(quint32 targetLength)
{
    return ZSTD_compressBound(targetLength);
}

} // namespace DeltaFormat
