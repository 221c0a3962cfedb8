#pragma once

#include <QtGlobal>

#include <QByteArray>

// A delta file turns one exact old file (its base) into one new file:
//
//   header   "KDELTA1\n", base size (u64), target size (u64)
//   segment  base offset (u64), base length (u32), target length (u32),
//            frame length (u32), then a zstd frame of `target length` bytes
//            made with base[offset, offset + length) as its prefix
//
// All numbers little-endian. Segments follow in target order until they
// make up the target size; nothing may follow the last. Each segment needs
// at most its base window, its output and its frame in memory.
//
// zstd's patch-from, because on a 64 MiB pack with 1 % changed it is as
// small as xdelta3 (462 KB against 450 KB) at a tenth of the making time and
// memory, bsdiff does not finish in minutes, and the Windows toolchain has
// libzstd; in segments, because zstd over the whole file needs the whole
// base in memory to apply (bench/delta/delta_formats.sh).
namespace DeltaFormat {

constexpr char Magic[] = "KDELTA1\n";
constexpr int MagicBytes = 8;
constexpr int HeaderBytes = MagicBytes + 8 + 8;
constexpr int SegmentHeaderBytes = 8 + 4 + 4 + 4;

// Upper bounds an applier enforces: they bound its memory.
constexpr qint64 MaxSegmentBytes = 16LL * 1024 * 1024;
constexpr qint64 MaxBaseWindowBytes = 64LL * 1024 * 1024;
// zstd's window: a frame refers back through its prefix and its own output.
constexpr int WindowLog = 27;

struct Header
{
    quint64 baseSize = 0;
    quint64 targetSize = 0;
};

struct Segment
{
    quint64 baseOffset = 0;
    quint32 baseLength = 0;
    quint32 targetLength = 0;
    quint32 frameLength = 0;
};

// Fills `header` from HeaderBytes bytes; false when they are no delta header.
bool readHeader(const char* bytes, Header& header);
QByteArray writeHeader(const Header& header);
// Fills `segment` from SegmentHeaderBytes bytes; false when it breaks a
// bound: a window or output larger than allowed, a window outside the base.
bool readSegment(const char* bytes, quint64 baseSize, Segment& segment);
QByteArray writeSegment(const Segment& segment);
// The most a frame of `targetLength` bytes can take.
quint64 maxFrameBytes(quint32 targetLength);

} // namespace DeltaFormat
