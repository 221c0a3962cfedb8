/*
 * Keeps a smoothed transfer speed from repeated update() calls and turns it, with the latest
 * counts, into a time left; the free functions format these values for display.
 */
#include "control/transferrate.h"

#include <algorithm>
#include <cmath>

void TransferRate::update(qint64 bytesDone, qint64 bytesTotal, qint64 nowMs)
{
    latestDone = bytesDone;
    latestTotal = bytesTotal;
    // A count that went back (an archive fetched again from its start)
    // starts the sampling over from here.
    if (sampleBytes < 0 || bytesDone < sampleBytes) {
        sampleBytes = bytesDone;
        sampleMs = nowMs;
        return;
    }
    const qint64 elapsedMs = nowMs - sampleMs;
    if (elapsedMs < SampleIntervalMs)
        return;
    const double sample = double(bytesDone - sampleBytes) * 1000.0 / double(elapsedMs);
    // Example: a rate of 1000 and a new sample of 2000 bytes/s give 0.3·2000 + 0.7·1000 = 1300.
    // While the rate is 0, the sample is taken as it is.
    rate = rate > 0 ? Smoothing * sample + (1.0 - Smoothing) * rate : sample;
    sampleBytes = bytesDone;
    sampleMs = nowMs;
}

void TransferRate::reset()
{
    *this = TransferRate();
}

qint64 TransferRate::secondsLeft() const
{
    if (rate <= 0)
        return -1;
    const qint64 left = std::max<qint64>(0, latestTotal - latestDone);
    // The time is rounded up, so 1500 bytes left at 1000 bytes/s shows 2 seconds, and it shows 0
    // only when nothing is left.
    return qint64(std::ceil(double(left) / rate));
}

QString formatRate(double bytesPerSecond)
{
    if (bytesPerSecond < 1024.0 * 1024.0)
        return QStringLiteral("%1 KiB/s").arg(qint64(bytesPerSecond / 1024.0));
    return QStringLiteral("%1 MiB/s").arg(bytesPerSecond / (1024.0 * 1024.0), 0, 'f', 1);
}

QString formatMebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 2);
}

QString formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    const QLatin1Char zero('0');
    // 3723 seconds gives 1:02:03; under an hour the minutes are not padded, so 42 seconds gives
    // 0:42.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, zero).arg(rest, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, zero);
}
