// What the headless command prints: the progress line and the JSON objects.
#include "cli/progressreport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTextCodec>
#include <QtTest>

#include <cstdio>

// Registers ProgressSnapshot with the meta-type system so that it can be a QTest data column and
// be read back with QFETCH.
Q_DECLARE_METATYPE(ProgressSnapshot)

namespace {

// Builds a download-phase snapshot whose text, file, mirror and item 3 of 10 stay fixed. Only the
// byte counts, the rate and the seconds left vary, so each row shows how those four numbers become
// the printed line. A secondsLeft of -1 stands for an unknown time.
ProgressSnapshot downloading(qint64 done, qint64 total, double rate, qint64 secondsLeft)
{
    ProgressSnapshot snapshot;
    snapshot.phase = QStringLiteral("download");
    snapshot.message = QStringLiteral("Downloading file data\\big.pak");
    snapshot.file = QStringLiteral("data\\big.pak");
    snapshot.mirror = QStringLiteral("http://127.0.0.1:8081/korvel/");
    snapshot.item = 3;
    snapshot.items = 10;
    snapshot.bytesDone = done;
    snapshot.bytesTotal = total;
    snapshot.bytesPerSecond = rate;
    snapshot.secondsLeft = secondsLeft;
    return snapshot;
}

// One MiB in bytes. The expected lines divide by it; for example, 12 * MiB + MiB / 2 prints as
// 12.50.
constexpr qint64 MiB = 1024 * 1024;

} // namespace

class ProgressReportTest : public QObject
{
    Q_OBJECT

private slots:
    void progressLine_data();
    void progressLine();
    void shownOutput_data();
    void shownOutput();
    void jsonCarriesTheNumbers();
    void outcomeJsonIsTheResultLine();
};

void ProgressReportTest::progressLine_data()
{
    QTest::addColumn<ProgressSnapshot>("snapshot");
    QTest::addColumn<QString>("line");

    // 12.5 of 50 MiB is 25%. A rate of 1.5 MiB/s prints with one decimal, and 26 seconds prints as
    // 0:26.
    QTest::newRow("download under way")
        << downloading(12 * MiB + MiB / 2, 50 * MiB, 1.5 * MiB, 26)
        << " 25%  12.50/50.00 MiB  1.5 MiB/s  ETA 0:26  Downloading file data\\big.pak";
    // 1 of 1000 MiB shows as 0%. 300 * 1024 bytes per second is under one MiB/s, so it prints in
    // KiB/s with no decimal. 3397 s is 56 min 37 s.
    QTest::newRow("slow link, long wait") << downloading(MiB, 1000 * MiB, 300 * 1024, 3397)
                                         << "  0%  1.00/1000.00 MiB  300 KiB/s  ETA 56:37  Downloading file data\\big.pak";
    // A zero rate prints as 0 KiB/s, and secondsLeft -1 prints as ETA --:--.
    QTest::newRow("speed not known yet") << downloading(0, 8 * MiB, 0, -1)
                                         << "  0%  0.00/8.00 MiB  0 KiB/s  ETA --:--  Downloading file data\\big.pak";
    QTest::newRow("all fetched") << downloading(8 * MiB, 8 * MiB, 2 * MiB, 0)
                                 << "100%  8.00/8.00 MiB  2.0 MiB/s  ETA 0:00  Downloading file data\\big.pak";
    // 7999 s is 2 h 13 min 19 s, so an hours field appears once the wait passes an hour.
    QTest::newRow("past an hour") << downloading(0, 8000 * MiB, MiB, 7999)
                                  << "  0%  0.00/8000.00 MiB  1.0 MiB/s  ETA 2:13:19  Downloading file data\\big.pak";

    // Without byte totals, the line has no size, rate or ETA part, and the percent comes from item
    // and items: 51 of 200 shows as 25%.
    ProgressSnapshot checking;
    checking.phase = QStringLiteral("check");
    checking.message = QStringLiteral("Checking file korvel.exe");
    checking.item = 51;
    checking.items = 200;
    QTest::newRow("checking counts files") << checking << " 25%  Checking file korvel.exe";
    ProgressSnapshot starting;
    starting.phase = QStringLiteral("options");
    starting.message = QStringLiteral("Loading the options");
    // With no items counted, the percent shows as 0%.
    QTest::newRow("nothing counted yet") << starting << "  0%  Loading the options";
    ProgressSnapshot between;
    between.phase = QStringLiteral("check");
    // An empty message gives an empty line rather than a percent standing alone.
    QTest::newRow("nothing to say: no bare percent") << between << "";
}

void ProgressReportTest::progressLine()
{
    QFETCH(ProgressSnapshot, snapshot);
    QFETCH(QString, line);
    // The leading :: calls the free function progressLine, not this slot of the same name.
    QCOMPARE(::progressLine(snapshot), line);
}

void ProgressReportTest::shownOutput_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<ProgressSnapshot>("snapshot");
    QTest::addColumn<QString>("shown");

    // The expected ellipsis depends on whether the locale's codec can encode U+2026; if it cannot,
    // three dots are expected. This matches the fromLocal8Bit decoding in shownOutput.
    const QString ellipsis = QTextCodec::codecForLocale()->canEncode(QChar(0x2026)) ? QString(QChar(0x2026))
                                                                                    : QStringLiteral("...");
    ProgressSnapshot longName;
    longName.phase = QStringLiteral("check");
    longName.message = QStringLiteral("Checking file ") + QString(100, QLatin1Char('n'));
    longName.item = 1;
    longName.items = 2;
    const QString cut = QStringLiteral("  0%  Checking file ") + QString(100, QLatin1Char('n'));
    // On a terminal the line starts with \r so that it overwrites the previous one, and it is cut
    // to 79 characters with the ellipsis included: 78 characters plus "…", or 76 plus "...".
    QTest::newRow("terminal: a cut name ends with an ellipsis")
        << int(ProgressReport::Style::Terminal) << longName
        << QLatin1Char('\r') + cut.left(79 - ellipsis.size()) + ellipsis;
    // In a pipe the whole line is written uncut, ending with \n.
    QTest::newRow("pipe: the whole line") << int(ProgressReport::Style::Lines) << longName << cut + QLatin1Char('\n');

    ProgressSnapshot between;
    between.phase = QStringLiteral("check");
    // An empty progress line writes nothing in either style.
    QTest::newRow("terminal: nothing to say") << int(ProgressReport::Style::Terminal) << between << QString();
    QTest::newRow("pipe: no bare percent line") << int(ProgressReport::Style::Lines) << between << QString();
}

// What a player sees of one report, on a terminal and in a pipe.
void ProgressReportTest::shownOutput()
{
    QFETCH(int, style);
    QFETCH(ProgressSnapshot, snapshot);
    QFETCH(QString, shown);
    // Temporary files take the place of the output and error streams, so the bytes written can be
    // read back exactly.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    QVERIFY(out && err);
    // The guard closes both files even when a failing QVERIFY or QCOMPARE returns early.
    const auto close = qScopeGuard([out, err] {
        std::fclose(out);
        std::fclose(err);
    });
    ProgressReport::create(ProgressReport::Style(style), out, err)->progress(snapshot);
    // Writing left the position at the end of the file, so it must rewind before reading.
    std::rewind(out);
    QByteArray bytes;
    char buffer[256];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        bytes.append(buffer, int(got));
    QCOMPARE(QString::fromLocal8Bit(bytes), shown);
}

void ProgressReportTest::jsonCarriesTheNumbers()
{
    // The rate of 1234.7 is expected as 1234 in the JSON, so the rate is carried as a whole number
    // of bytes per second.
    const QByteArray line = progressJson(downloading(5 * MiB, 9 * MiB, 1234.7, 42));
    // Each object must fit on one line so that a reader can split the output by lines.
    QVERIFY(!line.contains('\n'));
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("phase").toString(), QStringLiteral("download"));
    QCOMPARE(object.value("message").toString(), QStringLiteral("Downloading file data\\big.pak"));
    QCOMPARE(object.value("file").toString(), QStringLiteral("data\\big.pak"));
    QCOMPARE(object.value("mirror").toString(), QStringLiteral("http://127.0.0.1:8081/korvel/"));
    QCOMPARE(object.value("item").toInt(), 3);
    QCOMPARE(object.value("items").toInt(), 10);
    // JSON numbers come back as doubles, so the byte counts are compared as doubles.
    QCOMPARE(object.value("bytes").toDouble(), double(5 * MiB));
    QCOMPARE(object.value("total").toDouble(), double(9 * MiB));
    QCOMPARE(object.value("rate").toDouble(), 1234.0);
    QCOMPARE(object.value("eta").toDouble(), 42.0);

    // An unknown time left is null, not a number a script would trust.
    const QJsonObject unknown = QJsonDocument::fromJson(progressJson(downloading(0, MiB, 0, -1))).object();
    // The key must be present and null, not missing.
    QVERIFY(unknown.contains("eta"));
    QVERIFY(unknown.value("eta").isNull());
}

void ProgressReportTest::outcomeJsonIsTheResultLine()
{
    // The test expects ProgramExit::Disk to appear as exit 5 and the result text to be copied
    // unchanged.
    const QJsonObject object =
        QJsonDocument::fromJson(outcomeJson({ProgramExit::Disk, "disk-error", "Failed remove file: a.dat"})).object();
    QCOMPARE(object.value("result").toString(), QStringLiteral("disk-error"));
    QCOMPARE(object.value("exit").toInt(), 5);
    QCOMPARE(object.value("message").toString(), QStringLiteral("Failed remove file: a.dat"));
}

QTEST_GUILESS_MAIN(ProgressReportTest)
#include "progressreport_test.moc"
