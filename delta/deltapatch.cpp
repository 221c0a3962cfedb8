/*
 * Applies a delta as a stream. The header is read and checked against the expected target size and
 * the base's size. Each segment then has its header read and checked, its base window read by
 * seeking, and its frame read and decompressed with that window as the prefix into exactly
 * targetLength bytes, which are written out. The three buffers are reused and only grow as
 * segments ask. The loop stops once the target size is reached, and the delta must end right
 * there.
 */
#include "delta/deltapatch.h"

#include "delta/deltaformat.h"

#include <QIODevice>

#include <zstd.h>

#include <memory>
#include <vector>

namespace {

struct DCtxFree
{
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// A short read is the end of the delta: a cut delta is a corrupt one.
bool readExactly(QIODevice& device, char* into, qint64 length)
{
    // device.read may return fewer bytes than asked, so it loops; 0 or -1 means failure. A length
    // of 0 succeeds at once, which covers an empty base window.
    qint64 done = 0;
    while (done < length) {
        const qint64 read = device.read(into + done, length - done);
        if (read <= 0)
            return false;
        done += read;
    }
    return true;
}

} // namespace

DeltaApplyResult applyDelta(QIODevice& base, QIODevice& delta, QIODevice& output, qint64 targetSize,
                            const std::atomic_bool& cancelled, const std::function<void(float)>& reportProgress)
{
    using namespace DeltaFormat;
    char headerBytes[HeaderBytes];
    Header header;
    if (!readExactly(delta, headerBytes, HeaderBytes) || !readHeader(headerBytes, header)
        || qint64(header.targetSize) != targetSize || qint64(header.baseSize) != base.size())
        return DeltaApplyResult::Corrupt;

    const std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    // A frame asking for a larger window than WindowLog fails to decode, which bounds the
    // decoder's memory.
    if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, WindowLog)))
        return DeltaApplyResult::Corrupt;
    // Grown to what the segments ask, within the format's bounds.
    std::vector<char> window;
    std::vector<char> frame;
    std::vector<char> produced;
    quint64 written = 0;
    while (written < header.targetSize) {
        if (cancelled.load(std::memory_order_relaxed))
            return DeltaApplyResult::Cancelled;
        char segmentBytes[SegmentHeaderBytes];
        Segment segment;
        // The loop runs only while written < targetSize, so the subtraction cannot wrap; a segment
        // reaching past the target size is corrupt.
        if (!readExactly(delta, segmentBytes, SegmentHeaderBytes)
            || !readSegment(segmentBytes, header.baseSize, segment)
            || segment.targetLength > header.targetSize - written)
            return DeltaApplyResult::Corrupt;
        // Only resized: each buffer is filled completely by the read or decode that follows.
        window.resize(segment.baseLength);
        frame.resize(segment.frameLength);
        produced.resize(segment.targetLength);
        // readSegment has already confined the window to the base's size, so a failure here is the
        // base device's, not the delta's.
        if (!base.seek(qint64(segment.baseOffset)) || !readExactly(base, window.data(), segment.baseLength))
            return DeltaApplyResult::ReadFailed;
        if (!readExactly(delta, frame.data(), segment.frameLength))
            return DeltaApplyResult::Corrupt;
        // A session-only reset drops the previous prefix but keeps windowLogMax.
        ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
        if (segment.baseLength > 0
            && ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), window.data(), segment.baseLength)))
            return DeltaApplyResult::Corrupt;
        const size_t decoded = ZSTD_decompressDCtx(context.get(), produced.data(), produced.size(),
                                                   frame.data(), frame.size());
        // A frame that decodes to fewer bytes than its header declares is corrupt too.
        if (ZSTD_isError(decoded) || decoded != segment.targetLength)
            return DeltaApplyResult::Corrupt;
        if (output.write(produced.data(), qint64(decoded)) != qint64(decoded))
            return DeltaApplyResult::WriteFailed;
        written += decoded;
        // A zero target size never enters the loop, so the fraction never divides by zero.
        if (reportProgress)
            reportProgress(float(double(written) / double(header.targetSize)));
    }
    // Bytes after the last segment belong to no delta we made.
    char extra;
    // One more byte is asked for; only a read of 0 bytes counts as the delta's end.
    return delta.read(&extra, 1) == 0 ? DeltaApplyResult::Applied : DeltaApplyResult::Corrupt;
}
