// The form of a log line: what a person reads, and what a script splits.
#include "process/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

// Two data-driven checks: lineForm pins the exact text formatLogLine gives each message type and
// time, and linesKept checks which warnings installLogFile lets reach the file.
class LogFileTest : public QObject
{
    Q_OBJECT

private slots:
    void lineForm_data();
    void lineForm();
    void linesKept_data();
    void linesKept();
};

// Each row carries the type as an int, which lineForm casts back to QtMsgType, together with a
// time, a message and the exact expected line.
void LogFileTest::lineForm_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    // Most rows share this time, so only the level word or the message changes; its 123
    // milliseconds show the three-digit fraction.
    const QDateTime night(QDate(2026, 12, 16), QTime(2, 40, 11, 123));
    QTest::newRow("debug") << int(QtDebugMsg) << night << QStringLiteral("Update finished")
                           << QStringLiteral("2026-12-16 02:40:11.123 [debug] Update finished");
    QTest::newRow("info") << int(QtInfoMsg) << night << QStringLiteral("x")
                          << QStringLiteral("2026-12-16 02:40:11.123 [info] x");
    QTest::newRow("warning") << int(QtWarningMsg) << night << QStringLiteral("x")
                             << QStringLiteral("2026-12-16 02:40:11.123 [warning] x");
    // QtCriticalMsg is written as "[error]", while every other type shown keeps its own name.
    QTest::newRow("critical is an error") << int(QtCriticalMsg) << night << QStringLiteral("x")
                                          << QStringLiteral("2026-12-16 02:40:11.123 [error] x");
    QTest::newRow("fatal") << int(QtFatalMsg) << night << QStringLiteral("x")
                           << QStringLiteral("2026-12-16 02:40:11.123 [fatal] x");
    // Single-digit parts gain leading zeros: 2 January, 03:04:05 and 6 ms become "2027-01-02
    // 03:04:05.006".
    QTest::newRow("small parts padded") << int(QtDebugMsg) << QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 6))
                                        << QStringLiteral("x")
                                        << QStringLiteral("2027-01-02 03:04:05.006 [debug] x");
    QTest::newRow("afternoon on a 24-hour clock")
        << int(QtDebugMsg) << QDateTime(QDate(2026, 6, 30), QTime(23, 59, 59, 999)) << QStringLiteral("x")
        << QStringLiteral("2026-06-30 23:59:59.999 [debug] x");
    // A newline splits the message into two lines, each with the same time and level, so a script
    // reading line by line finds the prefix on every line.
    QTest::newRow("each line of a message")
        << int(QtWarningMsg) << night << QStringLiteral("first\nsecond")
        << QStringLiteral("2026-12-16 02:40:11.123 [warning] first\n2026-12-16 02:40:11.123 [warning] second");
    // Brackets, quotes, a backslash, trailing spaces and even a level word pass through unchanged,
    // so nothing is escaped or trimmed.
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

void LogFileTest::linesKept_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("kept");

    QTest::newRow("Qt's reply error on a lost connection")
        << QStringLiteral("QNetworkReplyImplPrivate::error: Internal problem, this method must only be called once.")
        << false;
    QTest::newRow("our own fault") << QStringLiteral("Failed to write updater.ini") << true;
    // The same Qt words after a prefix of ours are kept, so only a message that is the Qt error
    // itself is dropped.
    QTest::newRow("the same words inside ours")
        << QStringLiteral("Download failed: QNetworkReplyImplPrivate::error: Internal problem") << true;
}

// What reaches the file a player attaches when asking for help.
void LogFileTest::linesKept()
{
    QFETCH(QString, message);
    QFETCH(bool, kept);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The log is written in the working folder, as the game's own file.
    const QString previous = QDir::currentPath();
    // The log name is relative, so the working folder moves to a temporary one; the scope guard
    // restores it even when a QVERIFY returns early.
    QVERIFY(QDir::setCurrent(folder.path()));
    const auto back = qScopeGuard([previous] { QDir::setCurrent(previous); });
    const QString log = QStringLiteral("updater.log");
    installLogFile(log, false);
    qWarning().noquote() << message;
    // A second warning proves the handler wrote to the file at all, so a missing first message
    // means it was filtered.
    qWarning().noquote() << "end";
    // Qt's default handler comes back before the file is read, so the test's own later output
    // stays out of this log.
    qInstallMessageHandler(nullptr);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY2(written.contains(QLatin1String("[warning] end")), qPrintable(written));
    QCOMPARE(written.contains(message), kept);
}

// Runs without a Qt application object, which these checks do not need.
QTEST_APPLESS_MAIN(LogFileTest)
#include "logfile_test.moc"
