#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

class QIODevice;

// How applying a delta ended.
enum class DeltaApplyResult {
    Applied,
    Corrupt,     // no delta, a bound broken, a frame that does not decode, or not this base
    ReadFailed,  // the base cannot be read
    WriteFailed, // the output cannot be written
    Cancelled,
};

// Writes the file the delta makes from `base` (random access, its whole
// size) to `output`, which must yield exactly `targetSize` bytes. Reads the
// delta as a stream; memory stays below a few segment bounds whatever the
// sizes. `reportProgress` gets the fraction written after each segment;
// `cancelled` is looked at between segments. The caller still checks the
// output against its record: a delta made for another file of the same
// size decodes into a wrong file.
DeltaApplyResult applyDelta(QIODevice& base, QIODevice& delta, QIODevice& output, qint64 targetSize,
                            const std::atomic_bool& cancelled,
                            const std::function<void(float)>& reportProgress = {});
