/*
 * Writes a delta file that rebuilds the target from the base. Both files are mapped read-only, the
 * header is written, and chooseBaseWindows picks one base window per target segment. Each segment
 * is then compressed with zstd, using its window as the prefix, and written as a segment header
 * followed by its frame. One compression context serves every segment: its parameters are set
 * once, and its session is reset before each frame. Any failure returns a message and may leave a
 * partly written delta behind.
 */
#include "delta/deltaencoder.h"

#include "delta/basewindows.h"
#include "delta/deltaformat.h"

#include <QFile>

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Segments are made as large as an applier accepts, so every segment header passes readSegment's
// bound on targetLength.
constexpr qint64 SegmentBytes = DeltaFormat::MaxSegmentBytes;
// With long-distance matching, the low levels find the old file's long
// matches as well as the high ones and index the base window twenty times
// faster (a 64 MiB pack, 1 % changed: level 3 makes 462 KB in 3 s, level 12
// 438 KB in 65 s), and a pack of a gigabyte has 64 windows.
constexpr int Level = 3;

// Deleter for the unique_ptr below, so the context is freed on every return path.
struct CCtxFree
{
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// The whole file, mapped; an empty file maps to nothing.
class MappedFile
{
public:
    explicit MappedFile(const QString& path) : file(path) {}
    // A zero-byte file is not mapped: open() succeeds with data() left null and size() 0.
    bool open()
    {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        if (file.size() == 0)
            return true;
        bytes = reinterpret_cast<const char*>(file.map(0, file.size()));
        return bytes != nullptr;
    }
    const char* data() const { return bytes; }
    qint64 size() const { return file.size(); }
    QString errorString() const { return file.errorString(); }

private:
    QFile file;
    const char* bytes = nullptr;
};

} // namespace

QString makeDelta(const QString& basePath, const QString& targetPath, const QString& deltaPath)
{
    using namespace DeltaFormat;
    MappedFile base(basePath);
    MappedFile target(targetPath);
    if (!base.open())
        return QStringLiteral("cannot read %1: %2").arg(basePath, base.errorString());
    if (!target.open())
        return QStringLiteral("cannot read %1: %2").arg(targetPath, target.errorString());
    QFile out(deltaPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(deltaPath, out.errorString());

    // Only a failed allocation is checked; the parameters below are set without checking their
    // results.
    const std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    if (!context)
        return QStringLiteral("out of memory for a delta");
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, Level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, WindowLog);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);

    // `ok` carries write success through the loop; after a failed write no further segment is
    // made.
    bool ok = out.write(writeHeader({quint64(base.size()), quint64(target.size())})) == HeaderBytes;
    // Sized by ZSTD_compressBound of a full segment, so the frame of any shorter last segment fits
    // as well.
    std::vector<char> frame(maxFrameBytes(quint32(SegmentBytes)));
    const std::vector<BaseWindow> windows = chooseBaseWindows(base.data(), base.size(), target.data(), target.size(),
                                                              SegmentBytes, MaxBaseWindowBytes);
    // A 40 MiB target gives segments at 0, 16 and 32 MiB, the last 8 MiB long, using windows 0, 1
    // and 2; an empty target gets only the header.
    for (qint64 start = 0; ok && start < target.size(); start += SegmentBytes) {
        const qint64 length = std::min(SegmentBytes, target.size() - start);
        const BaseWindow& window = windows[size_t(start / SegmentBytes)];
        Segment segment;
        segment.baseOffset = quint64(window.offset);
        segment.baseLength = quint32(window.length);
        segment.targetLength = quint32(length);
        // A session-only reset keeps the level, window and long-distance settings but drops the
        // previous segment's prefix. The prefix is referenced only for a non-empty window, so an
        // empty base, whose data() is null, is never passed.
        ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_only);
        if (segment.baseLength > 0)
            ZSTD_CCtx_refPrefix(context.get(), base.data() + segment.baseOffset, segment.baseLength);
        const size_t written = ZSTD_compress2(context.get(), frame.data(), frame.size(),
                                              target.data() + start, size_t(length));
        if (ZSTD_isError(written))
            return QStringLiteral("cannot make a delta of %1: %2").arg(targetPath, QString::fromLatin1(ZSTD_getErrorName(written)));
        // The frame length goes into the segment header and the frame follows it directly, which
        // is the order the applier reads them in.
        segment.frameLength = quint32(written);
        ok = out.write(writeSegment(segment)) == SegmentHeaderBytes
             && out.write(frame.data(), qint64(written)) == qint64(written);
    }
    // Unflushed buffered data is written here; a failure at this point still counts as a write
    // error.
    if (!ok || !out.flush())
        return QStringLiteral("cannot write %1: %2").arg(deltaPath, out.errorString());
    return QString();
}
