// Where the delta maker points each segment into the base: at the data the
// segment came from, wherever in the base that lies, and never outside the
// base or over the window bound.
#include "delta/basewindows.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Small bounds, so that moves far beyond a window fit in a few MiB.
constexpr qint64 Segment = 64 * 1024;
// Four segments, 256 KiB, so a move of eight segments lies twice a window away from a segment's
// own place.
constexpr qint64 Window = 4 * Segment;

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills size / 4 whole 32-bit words from a generator seeded with seed, so one seed gives the
    // same bytes on every run.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Where the bytes of some target segments begin in the base, by segment.
using Sources = QMap<int, qint64>;

} // namespace

class BaseWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void windowsHoldWhereSegmentsCameFrom_data();
    void windowsHoldWhereSegmentsCameFrom();
};

void BaseWindowsTest::windowsHoldWhereSegmentsCameFrom_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<Sources>("sources");

    const QByteArray base = randomBytes(int(16 * Segment), 1);
    const QByteArray half = base.left(base.size() / 2);
    QTest::newRow("unchanged") << base << base << Sources{{0, 0}, {7, 7 * Segment}, {15, 15 * Segment}};
    // Target segment k came from base segment (k + 8) mod 16: segment 0 from 8 × Segment, segment
    // 8 from 0.
    QTest::newRow("halves swapped: every segment moved by half the base")
        << base << base.mid(half.size()) + half
        << Sources{{0, 8 * Segment}, {1, 9 * Segment}, {7, 15 * Segment}, {8, 0}, {15, 7 * Segment}};
    // Segment 0 came from base segment 15 and each later segment k from k - 1.
    QTest::newRow("the last segment first") << base << base.right(int(Segment)) + base.left(int(15 * Segment))
                                            << Sources{{0, 15 * Segment}, {1, 0}, {15, 14 * Segment}};
    // Rows without sources check only the bounds: random bytes share nothing with the base, and
    // zeros match everywhere.
    QTest::newRow("rewritten entirely") << base << randomBytes(int(16 * Segment), 2) << Sources{};
    QTest::newRow("a run of zeros") << QByteArray(int(16 * Segment), '\0') << QByteArray(int(8 * Segment), '\0')
                                    << Sources{};
    // Window - 1 bytes make four segments, the last Segment - 1 bytes long; each window must still
    // end inside the base.
    QTest::newRow("a base smaller than a window") << base.left(int(Window - 1)) << base.left(int(Window - 1))
                                                  << Sources{{0, 0}, {3, 3 * Segment}};
    // With no base bytes, offset + length <= 0 leaves only the window 0+0 for the single 100-byte
    // segment.
    QTest::newRow("an empty base") << QByteArray() << base.left(100) << Sources{};
}

void BaseWindowsTest::windowsHoldWhereSegmentsCameFrom()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, target);
    QFETCH(Sources, sources);
    const std::vector<BaseWindow> windows =
        chooseBaseWindows(base.constData(), base.size(), target.constData(), target.size(), Segment, Window);
    // One window per target segment, rounded up: 16 × Segment gives 16, 100 bytes give 1.
    QCOMPARE(qint64(windows.size()), (target.size() + Segment - 1) / Segment);
    for (const BaseWindow& window : windows) {
        QVERIFY(window.offset >= 0 && window.length >= 0 && window.length <= Window);
        QVERIFY(window.offset + window.length <= base.size());
    }
    for (auto source = sources.cbegin(); source != sources.cend(); ++source) {
        // The last segment may be short, as segment 3 of the small base is.
        const qint64 length = std::min(Segment, target.size() - source.key() * Segment);
        const BaseWindow& window = windows[size_t(source.key())];
        // The window must hold the segment's whole source range, from its start to start + length.
        QVERIFY2(window.offset <= source.value() && source.value() + length <= window.offset + window.length,
                 qPrintable(QStringLiteral("segment %1: window %2+%3, its data at %4")
                                .arg(source.key()).arg(window.offset).arg(window.length).arg(source.value())));
    }
}

QTEST_GUILESS_MAIN(BaseWindowsTest)
#include "basewindows_test.moc"
