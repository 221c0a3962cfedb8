// crc32Update against zlib's crc32() on one 256 MiB buffer, in one run.
#include "updater/crc32.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

#include <zlib.h>

namespace {

// Best of five passes, in GB/s.
double throughput(const QByteArray& data, const std::function<quint32()>& pass, quint32& result)
{
    // Starts huge so the first pass always sets the best time.
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Each pass checksums the whole buffer again; only the last pass's value is kept for the
        // comparison.
        result = pass();
        best = qMin(best, timer.nsecsElapsed() / 1e9);
    }
    // Decimal gigabytes: 256 MiB (268,435,456 bytes) in 0.1 s gives about 2.68 GB/s.
    return data.size() / best / 1e9;
}

} // namespace

int main()
{
    // 256 << 20 bytes is 256 MiB, filled as size/4 quint32 words from a fixed seed, so every run
    // checksums the same bytes.
    QByteArray data(256 << 20, Qt::Uninitialized);
    QRandomGenerator random(1);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const char* p = data.constData();
    const int n = data.size();

    quint32 zlibValue = 0, ours = 0, portable = 0;
    const double zlibRate = throughput(data, [&] {
        return quint32(::crc32(0, reinterpret_cast<const Bytef*>(p), uInt(n)));
    }, zlibValue);
    const double ourRate = throughput(data, [&] { return crc32Update(0, p, n); }, ours);
    const double portableRate = throughput(data, [&] { return crc32UpdatePortable(0, p, n); }, portable);

    std::printf("buffer: 256 MiB, folding path %s\n", crc32FoldingAvailable() ? "in use" : "unavailable");
    std::printf("zlib crc32:          %6.2f GB/s  %08X\n", zlibRate, zlibValue);
    std::printf("crc32Update:         %6.2f GB/s  %08X\n", ourRate, ours);
    std::printf("portable (slicing):  %6.2f GB/s  %08X\n", portableRate, portable);
    std::printf("ratio crc32Update / zlib: %.2fx (goal >= 1.5x)\n", ourRate / zlibRate);
    // Status 0 only when both our implementations give zlib's value for this buffer.
    return ours == zlibValue && portable == zlibValue ? 0 : 1;
}
