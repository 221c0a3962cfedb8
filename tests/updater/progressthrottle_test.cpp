// Progress coalescing: however many changes arrive, the listener sees the
// first at once, then at most one per interval, and always the latest.
#include "updater/progressthrottle.h"

#include <QElapsedTimer>
#include <QtTest>

class ProgressThrottleTest : public QObject
{
    Q_OBJECT

private slots:
    void everyChangeWithoutInterval();
    void burstShowsFirstAndLatest();
    void steadyStreamIsRateLimited();
    void flushAndDiscard();
};

namespace {

// The state a listener would read when shown, and every state it was shown.
struct Listener
{
    int state = 0;
    QList<int> shown;
};

} // namespace

void ProgressThrottleTest::everyChangeWithoutInterval()
{
    Listener listener;
    ProgressThrottle throttle(0, [&listener] { listener.shown << listener.state; }, nullptr);
    for (listener.state = 1; listener.state <= 5; ++listener.state)
        throttle.changed();
    QCOMPARE(listener.shown, (QList<int>{1, 2, 3, 4, 5}));
}

void ProgressThrottleTest::burstShowsFirstAndLatest()
{
    Listener listener;
    ProgressThrottle throttle(33, [&listener] { listener.shown << listener.state; }, nullptr);
    for (listener.state = 1; listener.state <= 20000; ++listener.state)
        throttle.changed();
    --listener.state;
    QCOMPARE(listener.shown, QList<int>{1});
    QTRY_COMPARE(listener.shown, (QList<int>{1, 20000}));
    QTest::qWait(100);
    QCOMPARE(listener.shown, (QList<int>{1, 20000})); // nothing changed since
}

void ProgressThrottleTest::steadyStreamIsRateLimited()
{
    Listener listener;
    ProgressThrottle throttle(33, [&listener] { listener.shown << listener.state; }, nullptr);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 500) {
        ++listener.state;
        throttle.changed();
        QTest::qWait(1);
    }
    throttle.flush();
    // One at once, then one per interval at the most.
    QVERIFY2(listener.shown.size() <= 1 + int(elapsed.elapsed() / 33) + 1,
             qPrintable(QString::number(listener.shown.size())));
    QVERIFY(listener.shown.size() >= 5);
    QCOMPARE(listener.shown.last(), listener.state);
}

void ProgressThrottleTest::flushAndDiscard()
{
    Listener listener;
    ProgressThrottle throttle(1000, [&listener] { listener.shown << listener.state; }, nullptr);
    listener.state = 1;
    throttle.changed();
    listener.state = 2;
    throttle.changed();
    throttle.flush(); // a run ends: its last state is shown now
    QCOMPARE(listener.shown, (QList<int>{1, 2}));
    throttle.flush(); // nothing pending
    listener.state = 3;
    throttle.changed();
    throttle.discard(); // a failure: what was pending belongs to stopped work
    QTest::qWait(50);
    QCOMPARE(listener.shown, (QList<int>{1, 2}));
}

QTEST_GUILESS_MAIN(ProgressThrottleTest)
#include "progressthrottle_test.moc"
