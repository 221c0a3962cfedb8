// Feeds arbitrary .lzma files (header plus stream) through LzmaUtil.
//
// Two things made it slow (some 90 inputs a second, 15 on a busy machine),
// both bounded here without losing a path of the decoder:
// - The literal coder holds 0x300 << (lc + lp) probabilities: 6 MiB for
//   lc 8 and lp 4, which the sanitizers' allocator maps and faults in afresh
//   for every input. Most inputs with lc + lp above 4 have their lc lowered
//   to fit (the code is the same, only shifts differ); one in eight keeps
//   its own, so the wide cases are still met (about five times faster).
// - A stream decodes at most about MaxProgressPoints * 10,000 bytes: the
//   decoder reports progress every 10,000 bytes and is cancelled after a few
//   reports; every path is met within the first symbols of a stream.
#include "lzma/lzmautil.h"
#include "tests/lzma/lzmafuzzscratch.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

constexpr int MaxProgressPoints = 3;
constexpr int WideLiteralCoderShare = 8; // one input in this many keeps lc + lp above 4

// The input, with the lc of most wide literal coders lowered (see above).
QByteArray narrowedMostly(const uint8_t* data, size_t size)
{
    QByteArray file(reinterpret_cast<const char*>(data), int(size));
    const int properties = file.isEmpty() ? 255 : quint8(file[0]);
    if (properties >= 9 * 5 * 5 || size % WideLiteralCoderShare == 0)
        return file; // invalid properties stay invalid
    const int lc = properties % 9;
    const int lp = (properties / 9) % 5;
    const int pb = properties / 45;
    if (lc + lp > 4)
        file[0] = char((pb * 5 + lp) * 9 + (4 - lp));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LzmaUtil util(nullptr);
    int progressPoints = 0;
    QObject::connect(&util, &LzmaUtil::decompressionProgress, [&util, &progressPoints] {
        if (++progressPoints == MaxProgressPoints)
            util.cancel();
    });
    try {
        unpackInScratch(util, narrowedMostly(data, size));
    } catch (const std::exception&) {
        // Every failure is an exception with a fixed text; only crashes,
        // hangs and bad memory accesses are findings.
    }
    return 0;
}
