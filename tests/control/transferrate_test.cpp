// The download speed and time left: smoothed over one-second samples, so a
// burst does not swing them, and unknown until there is a speed.
#include "control/transferrate.h"

#include <QtTest>

namespace {

constexpr qint64 MiB = 1024 * 1024;

} // namespace

// Qt Test runs each private slot as one test; formats takes its rows from formats_data.
class TransferRateTest : public QObject
{
    Q_OBJECT

private slots:
    void unknownBeforeTheFirstSecond();
    void steadySpeedAndTimeLeft();
    void burstMovesTheSpeedByItsWeightOnly();
    void fetchingAgainStartsTheSamplesOver();
    void formats_data();
    void formats();
};

void TransferRateTest::unknownBeforeTheFirstSecond()
{
    TransferRate rate;
    // Two reports 999 ms apart make less than one full second, so no sample exists yet: a speed of
    // 0 and -1 seconds left stand for unknown.
    rate.update(0, 10 * MiB, 0);
    rate.update(5 * MiB, 10 * MiB, 999);
    QCOMPARE(rate.bytesPerSecond(), 0.0);
    QCOMPARE(rate.secondsLeft(), qint64(-1));
}

void TransferRateTest::steadySpeedAndTimeLeft()
{
    TransferRate rate;
    // One MiB every second for four seconds: each sample is 1 MiB, so the smoothed speed is 1
    // MiB/s whatever the weight, and 10 - 4 = 6 MiB left take 6 s.
    for (qint64 second = 0; second <= 4; ++second)
        rate.update(second * MiB, 10 * MiB, second * 1000);
    QCOMPARE(rate.bytesPerSecond(), double(MiB));
    QCOMPARE(rate.secondsLeft(), qint64(6));
    // Reports in between the samples move the time left, not the speed.
    rate.update(4 * MiB + MiB / 2, 10 * MiB, 4500);
    QCOMPARE(rate.bytesPerSecond(), double(MiB));
    QCOMPARE(rate.secondsLeft(), qint64(6)); // 5.5 s, rounded up
}

void TransferRateTest::burstMovesTheSpeedByItsWeightOnly()
{
    TransferRate rate;
    rate.update(0, 100 * MiB, 0);
    rate.update(MiB, 100 * MiB, 1000);
    rate.update(12 * MiB, 100 * MiB, 2000); // 11 MiB in one second
    // The first sample seeds the speed and the burst enters only by its weight: with a weight of
    // 0.25 it would be 0.25 × 11 + 0.75 × 1 = 3.5 MiB/s.
    const double expected = TransferRate::Smoothing * 11 * MiB + (1 - TransferRate::Smoothing) * MiB;
    QCOMPARE(rate.bytesPerSecond(), expected);
}

void TransferRateTest::fetchingAgainStartsTheSamplesOver()
{
    TransferRate rate;
    rate.update(0, 4 * MiB, 0);
    rate.update(2 * MiB, 4 * MiB, 1000);
    // A corrupted archive is fetched again from its start: no negative speed.
    rate.update(MiB, 4 * MiB, 1500);
    // The report that went back becomes the new start: 1 MiB at 1500 ms to 3 MiB at 2500 ms is a 2
    // MiB sample, like the first, so the blend is 2 MiB/s.
    rate.update(3 * MiB, 4 * MiB, 2500);
    QCOMPARE(rate.bytesPerSecond(), TransferRate::Smoothing * 2 * MiB + (1 - TransferRate::Smoothing) * 2 * MiB);
    rate.reset();
    QCOMPARE(rate.bytesPerSecond(), 0.0);
    QCOMPARE(rate.secondsLeft(), qint64(-1));
}

void TransferRateTest::formats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // 812 KiB and 500 bytes show as whole KiB, and MiB - 1 bytes, 1023.999 KiB, stay in KiB
    // without rounding up to 1024.
    QTest::newRow("rate in KiB") << formatRate(812 * 1024 + 500) << "812 KiB/s";
    QTest::newRow("rate just under a MiB") << formatRate(MiB - 1) << "1023 KiB/s";
    QTest::newRow("rate in MiB") << formatRate(1.5 * MiB) << "1.5 MiB/s";
    QTest::newRow("nothing yet") << formatRate(0) << "0 KiB/s";
    QTest::newRow("mebibytes") << formatMebibytes(3 * MiB + MiB / 4) << "3.25";
    // Durations are m:ss below an hour and h:mm:ss above; -1, the unknown time left, shows as
    // --:--.
    QTest::newRow("seconds") << formatDuration(42) << "0:42";
    QTest::newRow("minutes") << formatDuration(12 * 60 + 5) << "12:05";
    QTest::newRow("hours") << formatDuration(3600 + 2 * 60 + 3) << "1:02:03";
    QTest::newRow("unknown") << formatDuration(-1) << "--:--";
}

void TransferRateTest::formats()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(TransferRateTest)
#include "transferrate_test.moc"
