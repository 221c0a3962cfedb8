// Streams written by encoders this project did not write (liblzma, the LZMA
// SDK's lzma_alone) must decode byte-identical, with the ending each one has.
#include "lzmatestsupport.h"

#include <QtTest>

using namespace LzmaTest;

namespace {

enum class Encoder {
    Xz,              // liblzma .lzma: undeclared size, end marker
    LiblzmaDeclared, // liblzma LZMA1EXT: declared size, no marker
    Sdk,             // lzma_alone: declared size, no marker
    SdkMarker,       // lzma_alone -eos: undeclared size, end marker
    SdkMarkerSized,  // lzma_alone -eos, size written into the header
};

} // namespace

Q_DECLARE_METATYPE(Encoder)
Q_DECLARE_METATYPE(LzmaTest::DataKind)

class LzmaConformanceTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesReferenceStreams_data();
    void decodesReferenceStreams();

private:
    QTemporaryDir dir;
};

void LzmaConformanceTest::decodesReferenceStreams_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<DataKind>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<unsigned>("lc");
    QTest::addColumn<unsigned>("lp");
    QTest::addColumn<unsigned>("pb");
    QTest::addColumn<quint32>("dictSize");
    // When set, the header's dictionary field is replaced by this value
    // (any value at least as large as the encoder's, or 0 for a 4 KiB one).
    QTest::addColumn<qint64>("headerDictSize");

    const Encoder all[] = {Encoder::Xz, Encoder::LiblzmaDeclared, Encoder::Sdk, Encoder::SdkMarker,
                           Encoder::SdkMarkerSized};
    const char* const names[] = {"xz", "liblzma-declared", "sdk", "sdk-eos", "sdk-eos-sized"};
    for (int e = 0; e < 5; ++e) {
        const Encoder enc = all[e];
        auto row = [&](const char* what, DataKind kind, int size, unsigned lc = 3, unsigned lp = 0,
                       unsigned pb = 2, quint32 dict = 1u << 20, qint64 headerDict = -1) {
            QTest::addRow("%s %s", names[e], what)
                << enc << kind << size << lc << lp << pb << dict << headerDict;
        };
        row("empty", DataKind::Text, 0);
        row("one byte", DataKind::Text, 1);
        row("text 300k", DataKind::Text, 300000);
        row("binary 1.2M dict 8M", DataKind::Binary, 1200000, 3, 0, 2, 8u << 20);
        row("incompressible", DataKind::Random, 150000);
        row("one-byte run", DataKind::OneByteRun, 1000000);
        for (int size : {9999, 10000, 10001, 20000, 29999, 30001})
            row(QByteArray::number(size).constData(), DataKind::Text, size);
        row("dict 4K wraps", DataKind::Binary, 200000, 3, 0, 2, 4096);
        row("dict 64K wraps", DataKind::Text, 400000, 3, 0, 2, 1u << 16);
        row("dict 64M", DataKind::Text, 1500000, 3, 0, 2, 64u << 20);
        row("dict 0 in header", DataKind::Binary, 60000, 3, 0, 2, 4096, 0);
        row("odd dict in header", DataKind::Text, 200000, 3, 0, 2, 1u << 16, 65536 + 4099);
        row("lc0 lp0 pb0", DataKind::Binary, 200000, 0, 0, 0);
        row("lc4 lp0 pb0", DataKind::Text, 200000, 4, 0, 0);
        row("lc0 lp4 pb4", DataKind::Binary, 200000, 0, 4, 4);
        row("lc1 lp3 pb1", DataKind::Binary, 200000, 1, 3, 1);
        row("lc3 lp1 pb4", DataKind::Text, 200000, 3, 1, 4);
        if (enc != Encoder::Xz && enc != Encoder::LiblzmaDeclared) {
            // liblzma limits lc + lp to 4; the SDK encoder goes up to 8 + 4.
            row("lc8 lp4 pb4 (properties 224)", DataKind::Text, 200000, 8, 4, 4);
            row("lc8 lp0 pb0", DataKind::Binary, 200000, 8, 0, 0);
            row("lc5 lp2 pb3", DataKind::Text, 200000, 5, 2, 3);
        }
    }
}

void LzmaConformanceTest::decodesReferenceStreams()
{
    QFETCH(Encoder, encoder);
    QFETCH(DataKind, kind);
    QFETCH(int, size);
    QFETCH(unsigned, lc);
    QFETCH(unsigned, lp);
    QFETCH(unsigned, pb);
    QFETCH(quint32, dictSize);
    QFETCH(qint64, headerDictSize);
    QVERIFY(dir.isValid());

    const QByteArray data = sampleData(kind, size);
    const Settings settings{lc, lp, pb, dictSize};
    QByteArray archive;
    bool endMarker = true;
    bool declared = true;
    switch (encoder) {
    case Encoder::Xz:
        archive = liblzmaAlone(data, settings);
        declared = false;
        break;
    case Encoder::LiblzmaDeclared:
        archive = liblzmaDeclared(data, settings);
        endMarker = false;
        break;
    case Encoder::Sdk:
        archive = lzmaAloneTool(data, settings, false, dir.path());
        endMarker = false;
        break;
    case Encoder::SdkMarker:
        archive = lzmaAloneTool(data, settings, true, dir.path());
        declared = false;
        break;
    case Encoder::SdkMarkerSized:
        archive = lzmaAloneTool(data, settings, true, dir.path());
        if (archive.size() >= HeaderSize)
            archive = withDeclaredSize(archive, quint64(size));
        break;
    }
    QVERIFY2(archive.size() > HeaderSize, "the reference encoder failed");
    // The header must say what the case claims, or the case tests nothing.
    QCOMPARE(quint8(archive[0]), quint8((pb * 5 + lp) * 9 + lc));
    QCOMPARE(quint8(archive[5]) == 0xFF && quint8(archive[12]) == 0xFF, !declared);
    if (headerDictSize >= 0) {
        for (int i = 0; i < 4; ++i)
            archive[1 + i] = char(quint64(headerDictSize) >> (8 * i));
    }

    const Outcome outcome = decompressBytes(archive, dir);
    QCOMPARE(outcome.error, QString());
    QVERIFY(outcome.output == data);
    QVERIFY(!outcome.debugLines.isEmpty());
    QCOMPARE(outcome.debugLines.first(),
             declared ? QString("Uncompressed Size %1").arg(size) : QString("End marker is expected"));
    QCOMPARE(outcome.debugLines.last(),
             endMarker ? QString("Finished with end marker") : QString("Finished without end marker"));
    QCOMPARE(outcome.debugLines.contains("Warning: "), endMarker && declared);
    // A declared size always ends on a report of 1.0; an undeclared one
    // reports 0 throughout.
    if (declared) {
        QVERIFY(!outcome.progress.isEmpty());
        QCOMPARE(outcome.progress.last(), 1.0f);
    } else {
        QCOMPARE(outcome.progress.count(0.0f), outcome.progress.size());
    }
}

QTEST_GUILESS_MAIN(LzmaConformanceTest)
#include "lzmaconformance_test.moc"
