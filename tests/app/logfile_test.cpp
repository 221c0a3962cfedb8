// The form of a log line: what a person reads, and what a script splits.
#include "app/logfile.h"

#include <QDateTime>
#include <QtTest>

// Checks formatLogLine with fixed times and messages, so the expected lines do not depend on the
// clock or on any file.
class LogFileTest : public QObject
{
    Q_OBJECT

private slots:
    void lineForm_data();
    void lineForm();
};

// The message type is stored as an int and cast back to QtMsgType when the test runs.
void LogFileTest::lineForm_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    // Every time part is zero-padded, and milliseconds always take three digits: 123 ms prints as
    // ".123", while 6 ms in the row below prints as ".006".
    const QDateTime night(QDate(2026, 12, 16), QTime(2, 40, 11, 123));
    QTest::newRow("debug") << int(QtDebugMsg) << night << QStringLiteral("Update finished")
                           << QStringLiteral("2026-12-16 02:40:11.123 [debug] Update finished");
    QTest::newRow("info") << int(QtInfoMsg) << night << QStringLiteral("x")
                          << QStringLiteral("2026-12-16 02:40:11.123 [info] x");
    QTest::newRow("warning") << int(QtWarningMsg) << night << QStringLiteral("x")
                             << QStringLiteral("2026-12-16 02:40:11.123 [warning] x");
    // QtCriticalMsg is labelled "[error]", not "[critical]".
    QTest::newRow("critical is an error") << int(QtCriticalMsg) << night << QStringLiteral("x")
                                          << QStringLiteral("2026-12-16 02:40:11.123 [error] x");
    QTest::newRow("fatal") << int(QtFatalMsg) << night << QStringLiteral("x")
                           << QStringLiteral("2026-12-16 02:40:11.123 [fatal] x");
    QTest::newRow("small parts padded") << int(QtDebugMsg) << QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 6))
                                        << QStringLiteral("x")
                                        << QStringLiteral("2027-01-02 03:04:05.006 [debug] x");
    // 23:59:59.999 checks the 24-hour clock with no AM/PM marker.
    QTest::newRow("afternoon on a 24-hour clock")
        << int(QtDebugMsg) << QDateTime(QDate(2026, 6, 30), QTime(23, 59, 59, 999)) << QStringLiteral("x")
        << QStringLiteral("2026-06-30 23:59:59.999 [debug] x");
    // Each line of a multi-line message gets its own full prefix, so a script splitting on
    // newlines never meets a line without time and level.
    QTest::newRow("each line of a message")
        << int(QtWarningMsg) << night << QStringLiteral("first\nsecond")
        << QStringLiteral("2026-12-16 02:40:11.123 [warning] first\n2026-12-16 02:40:11.123 [warning] second");
    // Brackets, quotes, backslashes, a fake "[info]" and trailing spaces pass through unescaped
    // and untrimmed.
    QTest::newRow("message kept as written")
        << int(QtDebugMsg) << night << QStringLiteral("Downloading [ \"a\\b.dat\" ]  [info] ")
        << QStringLiteral("2026-12-16 02:40:11.123 [debug] Downloading [ \"a\\b.dat\" ]  [info] ");
}

void LogFileTest::lineForm()
{
    QFETCH(int, type);
    QFETCH(QDateTime, time);
    QFETCH(QString, message);
    QFETCH(QString, line);
    QCOMPARE(formatLogLine(QtMsgType(type), time, message), line);
}

QTEST_APPLESS_MAIN(LogFileTest)
#include "logfile_test.moc"
