// Damaged and hand-made streams: each ends in a defined error or result,
// never a crash, a hang or a read outside the data, and what was decoded
// before the failure is in the output file.
#include "lzmatestsupport.h"

#include <QtTest>

using namespace LzmaTest;

// Each test damages one of two encodings of the same sample, built once in initTestCase, and
// decodes the result into the temporary folder; the error text and the bytes written before it are
// what is checked.
class LzmaDamagedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void truncated_data();
    void truncated();
    void flippedBits_data();
    void flippedBits();
    void wrongDeclaredSize_data();
    void wrongDeclaredSize();
    void craftedStreams_data();
    void craftedStreams();

private:
    QTemporaryDir dir;
    QByteArray data;
    QByteArray withMarker;    // undeclared size, end marker
    QByteArray withoutMarker; // declared size, no marker
};

void LzmaDamagedTest::initTestCase()
{
    QVERIFY(dir.isValid());
    // Text followed by binary, 60,000 + 40,000 = 100,000 bytes; wrongDeclaredSize's n and its
    // output sizes depend on this length.
    data = sampleData(DataKind::Text, 60000) + sampleData(DataKind::Binary, 40000);
    withMarker = liblzmaAlone(data, Settings());
    withoutMarker = liblzmaDeclared(data, Settings());
    // Both streams must be long enough that the cut points and flipped offsets below land well
    // inside the compressed data and not only in the header.
    QVERIFY(withMarker.size() > 1000 && withoutMarker.size() > 1000);
}

void LzmaDamagedTest::truncated_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<int>("length");

    for (bool marker : {true, false}) {
        const int full = (marker ? withMarker : withoutMarker).size();
        QList<int> lengths;
        // Every cut inside the header and the first stream bytes, then 39 evenly spread cuts (for
        // a 2,000-byte stream step 1 is byte 50 and step 39 byte 1,950), then each of the last six
        // bytes; the full length itself is never a row.
        for (int n = 0; n <= HeaderSize + 6; ++n)
            lengths << n;
        for (int step = 1; step < 40; ++step)
            lengths << full * step / 40;
        for (int n = full - 6; n < full; ++n)
            lengths << n;
        for (int n : lengths)
            QTest::addRow("%s cut at %d of %d", marker ? "marker" : "no marker", n, full) << marker << n;
    }
}

void LzmaDamagedTest::truncated()
{
    QFETCH(bool, marker);
    QFETCH(int, length);

    const Outcome outcome = decompressBytes((marker ? withMarker : withoutMarker).left(length), dir);
    // Even the marker stream cut one byte before its end must report the missing input rather than
    // finish.
    QCOMPARE(outcome.error, QString("Unexpected end of file"));
    QVERIFY(outcome.outputExists);
    // What was decoded before the input ran out is kept, and it is an exact prefix of the sample.
    QVERIFY(data.startsWith(outcome.output));
    // Up to HeaderSize + 5 bytes the range coder has at most just read its five starting bytes,
    // and the test requires that no byte was written yet.
    if (length <= HeaderSize + 5)
        QCOMPARE(outcome.output.size(), 0);
}

void LzmaDamagedTest::flippedBits_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("bit");

    for (bool marker : {true, false}) {
        const int size = (marker ? withMarker : withoutMarker).size();
        for (int i = 0; i < 60; ++i) {
            // The header and the first stream byte are skipped (that byte has its own row in
            // craftedStreams); 7919 ≡ -1 mod 60, so i * 7919 % 60 is (60 - i) % 60 and each of the
            // 60 evenly spaced slots is used once, i = 1 taking slot 59 near the end; the quint64
            // casts keep the product from overflowing int.
            const int offset = HeaderSize + 1 + int(quint64(size - HeaderSize - 1) * quint64(i * 7919 % 60) / 60);
            QTest::addRow("%s offset %d", marker ? "marker" : "no marker", offset) << marker << offset << (i % 8);
        }
    }
}

void LzmaDamagedTest::flippedBits()
{
    QFETCH(bool, marker);
    QFETCH(int, offset);
    QFETCH(int, bit);

    QByteArray archive = marker ? withMarker : withoutMarker;
    archive[offset] = char(archive[offset] ^ (1 << bit));
    // Comparing open files before and after catches a failed decode that leaves the input or
    // output file open.
    const int filesBefore = openFileCount();
    const Outcome outcome = decompressBytes(archive, dir);

    QCOMPARE(openFileCount(), filesBefore);
    // An empty error means the flipped stream still decoded, perhaps to other bytes; the content
    // is not compared then.
    static const QStringList expectedErrors = {
        QString(), "LZMA decoding error", "Unexpected end of file",
        "Finished with end marker before than specified size"};
    QVERIFY2(expectedErrors.contains(outcome.error), qPrintable(outcome.error));
    // A declared size bounds the output whatever the damage; with a marker the length is not
    // bounded here.
    if (!marker)
        QVERIFY(outcome.output.size() <= data.size());
    if (outcome.error.isEmpty() && !marker)
        QCOMPARE(outcome.output.size(), data.size());
}

void LzmaDamagedTest::wrongDeclaredSize_data()
{
    QTest::addColumn<bool>("marker");
    QTest::addColumn<qint64>("declared"); // -1: undeclared; other negative values wrap to 2^64 - n
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("outputSize");

    const int n = 100000;
    // The stream holds more symbols than the declared count, so decoding stops with an error once
    // exactly n - 1 bytes are written.
    QTest::newRow("no marker, size one short") << false << qint64(n - 1) << "LZMA decoding error" << n - 1;
    QTest::newRow("no marker, size far too small") << false << qint64(777) << "LZMA decoding error" << 777;
    // With one byte more declared than the stream holds, the input ends first and all n bytes are
    // kept.
    QTest::newRow("no marker, size one over") << false << qint64(n + 1) << "Unexpected end of file" << n;
    QTest::newRow("no marker, size undeclared") << false << qint64(-1) << "Unexpected end of file" << n;
    // The end marker arrives after n bytes, one short of the declared n + 1.
    QTest::newRow("marker before declared size")
        << true << qint64(n + 1) << "Finished with end marker before than specified size" << n;
    QTest::newRow("marker, size one short") << true << qint64(n - 1) << "LZMA decoding error" << n - 1;
    QTest::newRow("marker at declared size") << true << qint64(n) << QString() << n;
    // A size no file reaches must not shrink the window: decoding goes on
    // until the input ends.
    QTest::newRow("no marker, size near 2^64")
        << false << qint64(-6) << "Unexpected end of file" << n;
}

void LzmaDamagedTest::wrongDeclaredSize()
{
    QFETCH(bool, marker);
    QFETCH(qint64, declared);
    QFETCH(QString, error);
    QFETCH(int, outputSize);

    const QByteArray archive = marker ? withMarker : withoutMarker;
    // -1 goes through withUndeclaredSize; every other value, negative ones wrapped to unsigned, is
    // written as a declared size.
    const Outcome outcome = decompressBytes(
        declared == -1 ? withUndeclaredSize(archive) : withDeclaredSize(archive, quint64(declared)), dir);
    QCOMPARE(outcome.error, error);
    // The output must be exactly the first outputSize bytes of the sample, no more and no less.
    QCOMPARE(outcome.output, data.left(outputSize));
}

void LzmaDamagedTest::craftedStreams_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("output");

    const QByteArray abc = "abcdefgh";
    {
        StreamWriter w;
        // A repeated match copies from earlier output, and as the first symbol there is none.
        w.shortRep();
        QTest::newRow("rep match as first symbol") << w.file(false) << "LZMA decoding error" << QByteArray();
    }
    {
        StreamWriter w;
        // Distance 0 reaches back one byte, which does not exist yet.
        w.match(0, 4);
        QTest::newRow("match as first symbol") << w.file(false) << "LZMA decoding error" << QByteArray();
    }
    {
        // A distance equal to the count of bytes produced points one byte
        // before the start of the data.
        StreamWriter w;
        w.literals(abc);
        w.match(quint32(abc.size()), 3);
        QTest::newRow("distance one before the start") << w.file(false) << "LZMA decoding error" << abc;
    }
    {
        StreamWriter w;
        w.literals(abc);
        // After 8 bytes, distance 7 reaches 'a', so the stream decodes to "abcdefgh" followed by
        // "abc".
        w.match(quint32(abc.size()) - 1, 3);
        w.endMarker();
        QTest::newRow("distance to the first byte") << w.file(false) << QString() << w.produced;
    }
    {
        StreamWriter w;
        w.literals(abc);
        // Distance 2 copies from three bytes back and overlaps itself; 8 + 20 = 28 bytes would be
        // produced, but only 13 are declared, so decoding must stop with an error after 13.
        w.match(2, 20);
        const QByteArray cut = w.produced.left(abc.size() + 5);
        QTest::newRow("match longer than the declared rest")
            << w.fileDeclaring(quint64(cut.size())) << "LZMA decoding error" << cut;
    }
    {
        StreamWriter w;
        w.literals(abc);
        // Eight literals against a declared size of 5: the sixth is refused and the first five are
        // kept.
        QTest::newRow("literal after the declared size")
            << w.fileDeclaring(5) << "LZMA decoding error" << abc.left(5);
    }
    {
        // With a 4 KiB dictionary, distance 4096 is one too far even though
        // more bytes than that have been produced.
        const QByteArray text = sampleData(DataKind::Random, 5000);
        StreamWriter far;
        far.literals(text);
        far.match(4096, 2);
        QTest::newRow("distance beyond the dictionary") << far.file(false, 4096) << "LZMA decoding error" << text;
        StreamWriter edge;
        edge.literals(text);
        // Distance 4095 reaches back exactly 4,096 bytes, the whole window, and must still be
        // accepted.
        edge.match(4095, 2);
        edge.endMarker();
        QTest::newRow("distance at the dictionary's end") << edge.file(false, 4096) << QString() << edge.produced;
    }
    {
        StreamWriter w;
        w.literals(abc);
        w.shortRep();
        // A 273-byte match, the longest one a symbol can describe, between two short repeats.
        w.match(0, 273);
        w.shortRep();
        // Passing true declares the produced size, and decoding must stop at exactly that count
        // without any marker.
        QTest::newRow("declared size without marker") << w.file(true) << QString() << w.produced;
    }
    {
        StreamWriter w;
        QTest::newRow("declared size 0") << w.file(true) << QString() << QByteArray();
    }
    {
        QByteArray archive = StreamWriter().file(true);
        // The range coder's first byte must be 0; here a 0-byte declared stream is made invalid
        // only by that byte.
        archive[HeaderSize] = 1;
        QTest::newRow("first stream byte not 0") << archive << "LZMA decoding error" << QByteArray();
    }
}

void LzmaDamagedTest::craftedStreams()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    QFETCH(QByteArray, output);

    const Outcome outcome = decompressBytes(archive, dir);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.output, output);
}

QTEST_GUILESS_MAIN(LzmaDamagedTest)
#include "lzmadamaged_test.moc"
