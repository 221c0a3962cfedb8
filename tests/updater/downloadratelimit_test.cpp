// The download rate limit: the bucket's arithmetic on a clock the test
// drives, and the order in which waiting transfers get their turn.
#include "updater/downloadratelimit.h"

#include <QtTest>

class DownloadRateLimitTest : public QObject
{
    Q_OBJECT

private slots:
    void bucket_data();
    void bucket();
    void waitsAreBoundedByTheBurst();
    void waitingReadersTakeTurns();
};

// Steps of "at <ms> want <bytes>", and what each is granted.
void DownloadRateLimitTest::bucket_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<QVector<qint64>>("wanted");
    QTest::addColumn<QVector<qint64>>("granted");

    const qint64 kib = 1024;
    // 1 MiB/s: 1048.576 bytes a millisecond; the fractions are carried, not lost.
    QTest::newRow("starts empty") << 1024 * kib << QVector<qint64>{0} << QVector<qint64>{100} << QVector<qint64>{0};
    QTest::newRow("accrues with time") << 1024 * kib << QVector<qint64>{0, 10, 20}
                                       << QVector<qint64>{0, 100000, 100000} << QVector<qint64>{0, 10485, 10486};
    QTest::newRow("a second gives the rate, in small steps")
        << 1000 * kib << QVector<qint64>{0, 1, 2, 3, 4, 1000} << QVector<qint64>{0, 10, 10, 10, 10, 1 << 30}
        << QVector<qint64>{0, 10, 10, 10, 10, 128000}; // capped at the burst, an eighth of the rate
    QTest::newRow("what is not taken stays") << 80 * kib << QVector<qint64>{0, 100, 150}
                                             << QVector<qint64>{0, 1000, 100000}
                                             << QVector<qint64>{0, 1000, 12288 - 1000};
    QTest::newRow("slow rate, burst of 16 KiB") << 1 * kib << QVector<qint64>{0, 60000}
                                                << QVector<qint64>{0, 1 << 20} << QVector<qint64>{0, 16 * kib};
    QTest::newRow("clock going back gives nothing") << 1024 * kib << QVector<qint64>{0, 100, 50, 100}
                                                    << QVector<qint64>{0, 1 << 20, 1 << 20, 1 << 20}
                                                    << QVector<qint64>{0, 104857, 0, 0};
}

void DownloadRateLimitTest::bucket()
{
    QFETCH(qint64, rate);
    QFETCH(QVector<qint64>, times);
    QFETCH(QVector<qint64>, wanted);
    QFETCH(QVector<qint64>, granted);

    TokenBucket bucket(rate);
    QVector<qint64> got;
    for (int step = 0; step < times.size(); ++step) {
        bucket.refill(times.at(step));
        got.append(bucket.take(wanted.at(step)));
    }
    QCOMPARE(got, granted);
}

void DownloadRateLimitTest::waitsAreBoundedByTheBurst()
{
    TokenBucket bucket(1000 * 1024);
    bucket.refill(0);
    QCOMPARE(bucket.msUntilAvailable(0), qint64(0));
    QCOMPARE(bucket.msUntilAvailable(1024), qint64(1));
    QCOMPARE(bucket.msUntilAvailable(1025), qint64(2));
    // Never longer than filling the bucket: a larger want waits for the burst.
    QCOMPARE(bucket.msUntilAvailable(1 << 30), qint64(125));
    bucket.refill(1);
    QCOMPARE(bucket.take(2000), qint64(1024));
    QCOMPARE(bucket.msUntilAvailable(1024), qint64(1));
}

void DownloadRateLimitTest::waitingReadersTakeTurns()
{
    // A rate high enough that the turns come at once; only their order counts.
    DownloadRateLimit limit(64 * 1024 * 1024, nullptr);
    QObject first, second, third;
    QStringList turns;
    const qint64 huge = qint64(1) << 40;
    // Nobody gets all that: everyone waits, in the order they asked, and
    // nobody takes past those already waiting.
    QVERIFY(limit.take(&first, huge, [&] { turns << "first"; }) < huge);
    QCOMPARE(limit.take(&second, huge, [&] { turns << "second"; }), qint64(0));
    QCOMPARE(limit.take(&third, huge, [&] { turns << "third"; }), qint64(0));
    // A reader that asks again while others wait keeps its place in the line.
    QCOMPARE(limit.take(&first, 10, [&] { turns << "first again"; }), qint64(0));
    limit.forget(&second);
    QTRY_COMPARE_WITH_TIMEOUT(turns, (QStringList{"first", "third"}), 5000);
}

QTEST_GUILESS_MAIN(DownloadRateLimitTest)
#include "downloadratelimit_test.moc"
