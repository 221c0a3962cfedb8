#pragma once

#include <QString>
#include <QtGlobal>

// Download speed and time left from byte counts as they arrive. The speed is
// an exponential moving average of samples taken at least a second apart,
// so one burst or one stalled second does not swing what is shown. The time
// is passed in (a monotonic clock's milliseconds), which keeps it testable.
class TransferRate
{
public:
    void update(qint64 bytesDone, qint64 bytesTotal, qint64 nowMs);
    void reset();

    // 0 until the first sample.
    double bytesPerSecond() const { return rate; }
    // -1 while unknown (no speed yet).
    qint64 secondsLeft() const;

    static constexpr qint64 SampleIntervalMs = 1000;
    // The weight of the newest sample.
    static constexpr double Smoothing = 0.3;

private:
    qint64 sampleBytes = -1; // the counts at the last sample; -1: none yet
    qint64 sampleMs = 0;
    qint64 latestDone = 0;
    qint64 latestTotal = 0;
    double rate = 0;
};

// "812 KiB/s", "1.5 MiB/s"; the same units as formatMebibytes.
QString formatRate(double bytesPerSecond);
// Two decimals: "12.34".
QString formatMebibytes(qint64 bytes);
// "0:42", "12:05", "1:02:03"; "--:--" for an unknown (negative) time.
QString formatDuration(qint64 seconds);
