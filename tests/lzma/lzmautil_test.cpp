// LzmaUtil: its error texts, the files it leaves behind, the exact progress
// reports and cancelling.
#include "lzmatestsupport.h"

#include "lzma/lzmautil.h"

#include <QtTest>

using namespace LzmaTest;

// Every case shares one temporary folder; decompressBytes reuses its in.lzma and out.bin, and
// descriptor counts are compared before and after each call.
class LzmaUtilTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void errorTexts_data();
    void errorTexts();
    void missingInputCreatesNoOutput();
    void unopenableOutputClosesInput();
    void writeFailure();
    void progressValues_data();
    void progressValues();
    void cancelStopsWithinTwoReports();
    void closeFilesAfterDecompressDoesNothing();

private:
    QTemporaryDir dir;
};

void LzmaUtilTest::initTestCase()
{
    QVERIFY(dir.isValid());
}

void LzmaUtilTest::errorTexts_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");

    StreamWriter w;
    w.literals("hello");
    w.endMarker();
    // Five literals, an end marker and an undeclared size: the base that every error row alters.
    const QByteArray valid = w.file(false);

    QTest::newRow("empty input") << QByteArray() << "Unexpected end of file";
    QTest::newRow("input shorter than the header") << valid.left(HeaderSize - 1) << "Unexpected end of file";
    QTest::newRow("stream cut short") << valid.left(valid.size() - 1) << "Unexpected end of file";
    QByteArray props = valid;
    // The properties byte (pb*5+lp)*9+lc is at most 224, for pb 4, lp 4, lc 8, so 225 is the first
    // refused value.
    props[0] = char(225);
    QTest::newRow("properties byte 225") << props << "Incorrect LZMA properties";
    props[0] = char(255);
    QTest::newRow("properties byte 255") << props << "Incorrect LZMA properties";
    QByteArray firstByte = valid;
    // Replaces the first coded byte, which the writer emits from its zero initial cache, with
    // 0x80.
    firstByte[HeaderSize] = char(0x80);
    QTest::newRow("invalid data") << firstByte << "LZMA decoding error";
    QTest::newRow("end marker before the declared size")
        << withDeclaredSize(valid, 6) << "Finished with end marker before than specified size";
}

void LzmaUtilTest::errorTexts()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);

    const int filesBefore = openFileCount();
    const Outcome outcome = decompressBytes(archive, dir);
    QCOMPARE(outcome.error, error);
    QCOMPARE(openFileCount(), filesBefore);
    // The output is created before the header is read.
    QVERIFY(outcome.outputExists);
    // Without a readable header nothing can be decoded, so only these rows must leave the output
    // empty; the others may leave partial output.
    if (archive.size() <= HeaderSize || error == "Incorrect LZMA properties")
        QCOMPARE(outcome.output.size(), 0);
}

void LzmaUtilTest::missingInputCreatesNoOutput()
{
    const QString outPath = dir.filePath("never.bin");
    LzmaUtil util(nullptr);
    // Decompressed twice, once to check the exception type and once its text; neither run may
    // create the output.
    QVERIFY_EXCEPTION_THROWN(util.decompress(dir.filePath("missing.lzma"), outPath), LzmaError);
    try {
        util.decompress(dir.filePath("missing.lzma"), outPath);
    } catch (const std::exception& e) {
        QCOMPARE(QString(e.what()), QString("Can't open input file"));
    }
    QVERIFY(!QFile::exists(outPath));
}

void LzmaUtilTest::unopenableOutputClosesInput()
{
    StreamWriter w;
    w.literals("data");
    QFile in(dir.filePath("ok.lzma"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(w.file(true));
    in.close();

    const int filesBefore = openFileCount();
    LzmaUtil util(nullptr);
    QString error;
    try {
        // The folders on this path don't exist, so only the output open fails; the unchanged
        // descriptor count shows the input was closed again.
        util.decompress(in.fileName(), dir.filePath("no/such/folder/out.bin"));
    } catch (const std::exception& e) {
        error = e.what();
    }
    QCOMPARE(error, QString("Can't open output file"));
    QCOMPARE(openFileCount(), filesBefore);
}

void LzmaUtilTest::writeFailure()
{
    // /dev/full accepts the open and fails every write.
    QVERIFY(QFile::exists("/dev/full"));
    // liblzma output with an undeclared size and an end marker; 300000 bytes give the decoder
    // plenty to write.
    const QByteArray data = sampleData(DataKind::Text, 300000);
    QFile in(dir.filePath("big.lzma"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(liblzmaAlone(data, Settings()));
    in.close();

    const int filesBefore = openFileCount();
    LzmaUtil util(nullptr);
    QString error;
    try {
        util.decompress(in.fileName(), "/dev/full");
    } catch (const std::exception& e) {
        error = e.what();
    }
    QCOMPARE(error, QString("File writing error"));
    QCOMPARE(openFileCount(), filesBefore);
}

void LzmaUtilTest::progressValues_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QList<float>>("expected");

    const QByteArray random = sampleData(DataKind::Random, 30000);
    {
        // 25000 literals: every multiple of 10000 is landed on. The values
        // are computed in float: 1 - remaining / size.
        StreamWriter w;
        w.literals(random.left(25000));
        // Reports fall at 20000 and 10000 still to produce, giving 0.2 and 0.6, then 1 at the end.
        QTest::newRow("declared size") << w.file(true) << QList<float>{1.0f - 20000.0f / 25000.0f, 1.0f - 10000.0f / 25000.0f, 1.0f};
    }
    {
        // A 3-byte match steps from 20001 still to produce to 19998, over
        // the report at 20000.
        StreamWriter w;
        w.literals(random.left(9999));
        w.match(0, 3);
        w.literals(random.mid(9999, 19998));
        // 9999 + 3 + 19998 = 30000 bytes; the report at 30000 still to produce gives 0, the one at
        // 20000 is stepped over.
        QTest::newRow("match over a report point") << w.file(true) << QList<float>{0.0f, 1.0f - 10000.0f / 30000.0f, 1.0f};
    }
    {
        // Undeclared: 2^64 - 1 still to produce, first a multiple of 10000
        // after 1615 bytes; the value stays 0.
        StreamWriter w;
        w.literals(random.left(25000));
        w.endMarker();
        // 2^64 - 1 ends in 1615, so reports come after 1615, 11615 and 21615 bytes, each rounding
        // to 0 in float.
        QTest::newRow("undeclared size") << w.file(false) << QList<float>{0.0f, 0.0f, 0.0f};
    }
    {
        StreamWriter w;
        // No symbols at all: a declared size of 0 and a flushed empty stream give a single report
        // of 1.
        QTest::newRow("declared size 0") << w.file(true) << QList<float>{1.0f};
    }
}

void LzmaUtilTest::progressValues()
{
    QFETCH(QByteArray, archive);
    QFETCH(QList<float>, expected);

    const Outcome outcome = decompressBytes(archive, dir);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.progress, expected);
}

void LzmaUtilTest::cancelStopsWithinTwoReports()
{
    const QByteArray data = sampleData(DataKind::Random, 200000);
    StreamWriter w;
    w.literals(data);
    QFile in(dir.filePath("long.lzma"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(w.file(true));
    in.close();
    const QString outPath = dir.filePath("partial.bin");

    const int filesBefore = openFileCount();
    LzmaUtil util(nullptr);
    QList<float> reports;
    connect(&util, &LzmaUtil::decompressionProgress, this, [&](float progress) {
        reports.append(progress);
        // Cancels only from inside the first report; later reports are just recorded.
        if (reports.size() == 1)
            util.cancel();
    });
    util.decompress(in.fileName(), outPath);

    // Cancelled at the report for 200000 still to produce; the report at
    // 190000 passes the request on and decoding stops at 180000.
    QCOMPARE(reports, (QList<float>{0.0f, 1.0f - 190000.0f / 200000.0f}));
    QCOMPARE(openFileCount(), filesBefore);
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // 20000 bytes: decoding stopped with 180000 of the 200000 still to produce.
    QCOMPARE(out.readAll(), data.left(20000));
}

void LzmaUtilTest::closeFilesAfterDecompressDoesNothing()
{
    StreamWriter w;
    w.literals("closed");
    QFile in(dir.filePath("small.lzma"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(w.file(true));
    in.close();

    LzmaUtil util(nullptr);
    util.decompress(in.fileName(), dir.filePath("small.bin"));
    const int filesAfter = openFileCount();
    // Calling closeFiles twice after a finished decompress must neither open nor close
    // descriptors, nor disturb the written output.
    util.closeFiles();
    util.closeFiles();
    QCOMPARE(openFileCount(), filesAfter);
    QFile out(dir.filePath("small.bin"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("closed"));
}

QTEST_GUILESS_MAIN(LzmaUtilTest)
#include "lzmautil_test.moc"
