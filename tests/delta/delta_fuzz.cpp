// Delta files come from the network: only their length and SHA-256 are
// checked before they are applied.
#include "delta/deltapatch.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A small fixed base: the corpus deltas are made against it.
    static const QByteArray baseBytes = [] {
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(char((i * 7) ^ (i >> 5)));
        return bytes;
    }();
    QByteArray baseCopy = baseBytes;
    QBuffer base(&baseCopy);
    base.open(QIODevice::ReadOnly);
    QByteArray deltaBytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer delta(&deltaBytes);
    delta.open(QIODevice::ReadOnly);
    QByteArray outBytes;
    QBuffer output(&outBytes);
    output.open(QIODevice::WriteOnly);
    const std::atomic_bool notCancelled{false};
    const qint64 targetSize = 5000;
    const DeltaApplyResult result = applyDelta(base, delta, output, targetSize, notCancelled);
    // Never more than the target size, and all of it on success.
    if (outBytes.size() > targetSize || (result == DeltaApplyResult::Applied && outBytes.size() != targetSize))
        __builtin_trap();
    return 0;
}
