// The delta maker and applier, on files shaped like game data: what one
// makes, the other turns back into the exact target with any base it was
// made for, and every malformed or foreign delta is refused.
#include "delta/deltaencoder.h"
#include "delta/deltaformat.h"
#include "delta/deltapatch.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

constexpr int Block = 64 * 1024;

// Blocks of text-like and of random bytes, as packs of game data hold.
QByteArray gameData(int blocks, quint32 seed)
{
    // Each block is random bytes four times in ten, else characters drawn from a 32-character
    // alphabet, so the seed fixes the whole pack.
    QRandomGenerator random(seed);
    QByteArray bytes;
    bytes.reserve(blocks * Block);
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(Block, Qt::Uninitialized);
        if (random.bounded(10) < 4) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), Block / 4);
        } else {
            for (int i = 0; i < Block; ++i)
                block[i] = "mesh bone quest loot 0123456789\n"[random.bounded(32)];
        }
        bytes.append(block);
    }
    return bytes;
}

// Replaces each listed block with one block seeded 1000 + b; the size and every other block's
// offset stay the same.
QByteArray withBlocksChanged(QByteArray bytes, const QVector<int>& blocks)
{
    for (int b : blocks)
        bytes.replace(b * Block, Block, gameData(1, quint32(1000 + b)));
    return bytes;
}

// Inserts one block at block index at, shifting every later block by one Block.
QByteArray withBlockInserted(const QByteArray& bytes, int at)
{
    return bytes.left(at * Block) + gameData(1, 77) + bytes.mid(at * Block);
}

// Files live in a temporary folder that goes away with the object; write returns the full path, or
// an empty string if the bytes could not all be written, and read returns empty bytes if the file
// cannot be opened.
class Files
{
public:
    Files() { QVERIFY(dir.isValid()); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }
    QByteArray read(const QString& name)
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString path(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

struct Applied
{
    DeltaApplyResult result;
    QByteArray output;
};

// Takes the bytes by value, so each QBuffer reads its own copy; with cancel true the flag is
// already set when applyDelta starts.
Applied apply(QByteArray baseBytes, QByteArray deltaBytes, qint64 targetSize, bool cancel = false,
              const std::function<void(float)>& reportProgress = {})
{
    QBuffer base(&baseBytes);
    base.open(QIODevice::ReadOnly);
    QBuffer delta(&deltaBytes);
    delta.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    const std::atomic_bool cancelled{cancel};
    const DeltaApplyResult result = applyDelta(base, delta, output, targetSize, cancelled, reportProgress);
    return {result, out};
}

QByteArray makeDeltaBytes(Files& files, const QByteArray& base, const QByteArray& target)
{
    // makeDelta returns an error text, empty on success; the delta is read back from its file
    // either way, so a delta file never written reads as empty bytes.
    const QString made = makeDelta(files.write(QStringLiteral("base"), base),
                                   files.write(QStringLiteral("target"), target), files.path(QStringLiteral("delta")));
    if (!made.isEmpty())
        qWarning() << made;
    return files.read(QStringLiteral("delta"));
}

// The fields of the first segment record, for forging bounds.
constexpr int FirstSegment = DeltaFormat::HeaderBytes;

// The rows of refused_data write a 64-bit value at FirstSegment and 32-bit values at +8, +12 and
// +16, which the row names treat as the base window's offset, its length, the segment size and the
// frame size; each overwrites a copy in place.
QByteArray withNumber64(QByteArray bytes, int at, quint64 value)
{
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

QByteArray withNumber32(QByteArray bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

} // namespace

class DeltaTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void cancelStopsBetweenSegments();
    void progressReachesTheEnd();
};

void DeltaTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("target");
    // The largest share of the target's own size the delta may take.
    QTest::addColumn<double>("maxShare");

    const QByteArray pack = gameData(64, 1);
    // 64 blocks, 4 MiB; two changed blocks are about 3% of the target, under the 5% allowed.
    QTest::newRow("one block in a hundred changed") << pack << withBlocksChanged(pack, {3, 40}) << 0.05;
    QTest::newRow("a block inserted") << pack << withBlockInserted(pack, 30) << 0.05;
    QTest::newRow("nothing changed") << pack << pack << 0.01;
    // Nothing in common: a share over 1 lets the delta be a little larger than the target.
    QTest::newRow("rewritten entirely") << pack << gameData(64, 2) << 1.01;
    // 304 blocks, 19 MiB, are more than one 16 MiB segment, and block 280, at 17.5 MiB, lies in
    // the second.
    QTest::newRow("grown past one segment, a block changed")
        << gameData(300, 5) << withBlocksChanged(gameData(300, 5) + gameData(4, 6), {280}) << 0.05;
    QTest::newRow("shrunk") << pack << pack.left(20 * Block) << 0.01;
    // Further than a segment's window reaches around its own place.
    const QByteArray large = gameData(1280, 10);
    // 1280 blocks, 80 MiB; the first 512, 32 MiB, move to the end, far beyond any window around
    // their own place.
    QTest::newRow("a third of a large pack moved to its end")
        << large << large.mid(512 * Block) + large.left(512 * Block) << 0.01;
    QTest::newRow("from an empty base") << QByteArray() << gameData(2, 9) << 1.01;
    // A share of 1 of zero bytes bounds the delta at max(64, 0) + 64 = 128 bytes.
    QTest::newRow("to an empty file") << pack << QByteArray() << 1.0;
    // 12345 bytes end in the middle of a block, and the target adds four bytes past the base.
    QTest::newRow("odd sizes") << pack.left(12345) << pack.left(12345).append("tail") << 0.2;
}

void DeltaTest::roundTrip()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, target);
    QFETCH(double, maxShare);
    Files files;
    const QByteArray delta = makeDeltaBytes(files, base, target);
    QVERIFY(delta.size() >= DeltaFormat::HeaderBytes);
    const Applied applied = apply(base, delta, target.size());
    QCOMPARE(int(applied.result), int(DeltaApplyResult::Applied));
    QVERIFY(applied.output == target);
    // The bound is max(64, share × size) + 64: the 4 MiB pack with 0.05 allows 209715 + 64 bytes.
    QVERIFY2(delta.size() <= std::max(64.0, maxShare * target.size()) + 64,
             qPrintable(QStringLiteral("delta %1 bytes for %2").arg(delta.size()).arg(target.size())));
}

void DeltaTest::refused_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("delta");
    QTest::addColumn<qint64>("targetSize");

    const QByteArray base = gameData(8, 3);
    // Block 2 changed plus one byte: 8 × 65536 + 1 = 524289 bytes, one segment and no whole number
    // of blocks.
    const QByteArray target = withBlocksChanged(base, {2}) + "x";
    Files files;
    const QByteArray delta = makeDeltaBytes(files, base, target);
    const qint64 size = target.size();

    QTest::newRow("empty") << base << QByteArray() << size;
    QTest::newRow("not a delta") << base << QByteArray("<html>not found</html>").leftJustified(400, ' ') << size;
    QTest::newRow("cut in the header") << base << delta.left(10) << size;
    QTest::newRow("cut in a segment") << base << delta.left(FirstSegment + 7) << size;
    QTest::newRow("cut in a frame") << base << delta.left(delta.size() - 1) << size;
    QTest::newRow("a byte after the end") << base << delta + QByteArray(1, '\0') << size;
    // The same delta: only the size asked for, or the base given, differs from what it was made
    // for.
    QTest::newRow("made for another target size") << base << delta << size + 1;
    QTest::newRow("made for another base size") << base + "y" << delta << size;
    QTest::newRow("base window past the base")
        << base << withNumber64(delta, FirstSegment, quint64(base.size())) << size;
    QTest::newRow("base window over the bound")
        << base << withNumber32(delta, FirstSegment + 8, quint32(DeltaFormat::MaxBaseWindowBytes + 1)) << size;
    QTest::newRow("segment over the bound")
        << base << withNumber32(delta, FirstSegment + 12, quint32(DeltaFormat::MaxSegmentBytes + 1)) << size;
    QTest::newRow("segment past the target") << base << withNumber32(delta, FirstSegment + 12, quint32(size + 1))
                                             << size;
    QTest::newRow("frame over its bound") << base << withNumber32(delta, FirstSegment + 16, 0x7fffffffu) << size;
    // The segment's size field says size - 1 while the target asked for is size bytes, all in this
    // one segment.
    QTest::newRow("frame says fewer bytes") << base << withNumber32(delta, FirstSegment + 12, quint32(size - 1))
                                            << size;
}

void DeltaTest::refused()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, delta);
    QFETCH(qint64, targetSize);
    const Applied applied = apply(base, delta, targetSize);
    // Every row must end as Corrupt, and none may write past targetSize, even partway.
    QCOMPARE(int(applied.result), int(DeltaApplyResult::Corrupt));
    QVERIFY(applied.output.size() <= targetSize);
}

void DeltaTest::cancelStopsBetweenSegments()
{
    const QByteArray base = gameData(8, 4);
    Files files;
    const QByteArray delta = makeDeltaBytes(files, base, withBlocksChanged(base, {1}));
    // The flag is set before applyDelta starts, so the result is Cancelled and not one byte is
    // written.
    const Applied applied = apply(base, delta, base.size(), true);
    QCOMPARE(int(applied.result), int(DeltaApplyResult::Cancelled));
    QVERIFY(applied.output.isEmpty());
}

void DeltaTest::progressReachesTheEnd()
{
    const QByteArray base = gameData(300, 8);
    // 300 blocks, 18.75 MiB, span two segments, so the first report falls partway and the last is
    // exactly 1.
    const QByteArray target = withBlocksChanged(base, {10, 290});
    Files files;
    QVector<float> reports;
    const Applied applied = apply(base, makeDeltaBytes(files, base, target), target.size(), false,
                                  [&](float fraction) { reports << fraction; });
    QCOMPARE(int(applied.result), int(DeltaApplyResult::Applied));
    QCOMPARE(reports.size(), 2); // one per segment of 16 MiB
    QVERIFY(reports.first() > 0 && reports.first() < 1);
    QCOMPARE(reports.last(), 1.0f);
}

QTEST_GUILESS_MAIN(DeltaTest)
#include "delta_test.moc"
