// Single instance with real processes: the guard must keep a live copy
// alone, and must not lock players out after a crash.
#include "process/frontrequest.h"
#include "process/singleinstance.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"

#include <QSharedMemory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void keyFromEnvironment_data();
    void keyFromEnvironment();
    void secondCopy_data();
    void secondCopy();
    void newCopyStartsAfterTheHolderWasKilled();
    void detachedGuardLetsTheNextCopyStart();
    void secondStartBringsTheFirstToFront();
    void logFileKeepsThePreviousRun();

private:
    // A copy in the game folder (or `folder`) under this test's key (or `key`);
    // its stderr is kept for reading when asked.
    QProcess* startUpdater(QObject* owner, const QString& key = testInstanceKey(),
                           const QString& folder = QString(), bool keepStderr = false);
    static bool waitForLogLine(const QString& logFile, const QString& text);
    static bool exitsSoon(QProcess* process, int ms = 10000);
    static bool stillRunningAfter(QProcess* process, int ms);

    LoopbackHttpServer server;
    QTemporaryDir gameFolder;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(server.start());
    QVERIFY(gameFolder.isValid());
    server.setResponse("/updater/options.v2.xml",
                       CannedResponse{200, "<options><title>Korvel test</title></options>", {}});
}

// The copies are killed: their sockets stay behind unless removed.
void SingleInstanceTest::cleanup()
{
    for (const QString& key : {testInstanceKey(), testInstanceKey(QStringLiteral("other"))})
        QLocalServer::removeServer(frontRequestSocketName(key));
}

QProcess* SingleInstanceTest::startUpdater(QObject* owner, const QString& key, const QString& folder,
                                           bool keepStderr)
{
    auto* process = new TiedProcess(owner);
    QProcessEnvironment environment = programEnvironment(key);
    environment.insert("KORVEL_OPTIONS_URL", server.url("/updater/options.v2.xml"));
    environment.insert("KORVEL_NEWS_URL", server.url("/news"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder.isEmpty() ? gameFolder.path() : folder);
    // The copy that holds the key writes the same lines to "updater.log".
    process->setStandardOutputFile(QProcess::nullDevice());
    if (!keepStderr)
        process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QStringLiteral(KORVEL_UPDATER_PATH), QStringList());
    process->waitForStarted();
    return process;
}

bool SingleInstanceTest::waitForLogLine(const QString& logFile, const QString& text)
{
    return QTest::qWaitFor([&] { return QString::fromUtf8(readFileBytes(logFile)).contains(text); }, 30000);
}

bool SingleInstanceTest::exitsSoon(QProcess* process, int ms)
{
    return process->waitForFinished(ms) && process->exitStatus() == QProcess::NormalExit;
}

bool SingleInstanceTest::stillRunningAfter(QProcess* process, int ms)
{
    return !process->waitForFinished(ms) && process->state() == QProcess::Running;
}

void SingleInstanceTest::keyFromEnvironment_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("key");
    QTest::newRow("unset") << false << QByteArray() << QStringLiteral("KorvelUpdater");
    QTest::newRow("empty") << true << QByteArray() << QStringLiteral("KorvelUpdater");
    QTest::newRow("own key") << true << QByteArray("KorvelUpdater-staging") << QStringLiteral("KorvelUpdater-staging");
}

void SingleInstanceTest::keyFromEnvironment()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, key);
    if (set)
        qputenv(InstanceKeyVariable, value);
    else
        qunsetenv(InstanceKeyVariable);
    const QString found = singleInstanceKey();
    qunsetenv(InstanceKeyVariable);
    QCOMPARE(found, key);
}

// A second copy under the first one's key leaves at once, wherever it was
// started; under a key of its own it runs beside the first.
void SingleInstanceTest::secondCopy_data()
{
    QTest::addColumn<QString>("keySuffix"); // of the second copy's key; empty: the first copy's key
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<bool>("runs");
    QTest::newRow("same key") << QString() << false << false;
    QTest::newRow("same key, other folder") << QString() << true << false;
    QTest::newRow("other key, other folder") << QStringLiteral("other") << true << true;
}

void SingleInstanceTest::secondCopy()
{
    QFETCH(QString, keySuffix);
    QFETCH(bool, otherFolder);
    QFETCH(bool, runs);
    QTemporaryDir secondFolder;
    QVERIFY(secondFolder.isValid());

    QObject scope;
    QProcess* first = startUpdater(&scope);
    QVERIFY(stillRunningAfter(first, 1500));

    QProcess* second = startUpdater(&scope, testInstanceKey(keySuffix),
                                    otherFolder ? secondFolder.path() : gameFolder.path());
    if (runs) {
        QVERIFY2(stillRunningAfter(second, 1500), "a copy under a key of its own was refused");
    } else {
        QVERIFY(exitsSoon(second));
        QCOMPARE(second->exitCode(), 0);
    }
    QVERIFY(first->state() == QProcess::Running);

    for (QProcess* copy : {first, second}) {
        copy->kill();
        copy->waitForFinished();
    }
}

void SingleInstanceTest::newCopyStartsAfterTheHolderWasKilled()
{
    QObject scope;
    QProcess* first = startUpdater(&scope);
    QVERIFY(stillRunningAfter(first, 1500));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));

    QProcess* next = startUpdater(&scope);
    QVERIFY2(stillRunningAfter(next, 1500), "a crashed holder locked the next copy out");
    // ...and the new copy holds the key in its turn.
    QProcess* another = startUpdater(&scope);
    QVERIFY(exitsSoon(another));
    QCOMPARE(another->exitCode(), 0);

    next->kill();
    next->waitForFinished();
}

void SingleInstanceTest::detachedGuardLetsTheNextCopyStart()
{
    QObject scope;
    QSharedMemory guard(testInstanceKey());
    QVERIFY(acquireSingleInstance(guard));

    QProcess* refused = startUpdater(&scope);
    QVERIFY(exitsSoon(refused));
    QCOMPARE(refused->exitCode(), 0);

    guard.detach(); // what a restart does before it starts the new copy
    QProcess* next = startUpdater(&scope);
    QVERIFY(stillRunningAfter(next, 1500));
    next->kill();
    next->waitForFinished();
}

// A second start under the first one's key asks the first to come to the
// front, says so and leaves with 0; the first hears it. The second leaves
// the first one's log alone.
void SingleInstanceTest::secondStartBringsTheFirstToFront()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString log = folder.filePath(QStringLiteral("updater.log"));
    QObject scope;
    QProcess* first = startUpdater(&scope, testInstanceKey(), folder.path());
    // Logged once the options arrived, long after the copy began to listen.
    QVERIFY2(waitForLogLine(log, QStringLiteral("Application title:")), readFileBytes(log).constData());

    QProcess* second = startUpdater(&scope, testInstanceKey(), folder.path(), true);
    QVERIFY(exitsSoon(second));
    QCOMPARE(second->exitCode(), 0);
    const QByteArray said = second->readAllStandardError();
    // A player reads this on the terminal: an ordinary event, not a debug line.
    QVERIFY2(said.contains("[info] Another copy is running; asked it to come to the front."), said.constData());
    QVERIFY2(waitForLogLine(log, QStringLiteral("Another copy was started: bringing the window to the front.")),
             readFileBytes(log).constData());
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("updater.log.1"))));
    QVERIFY(first->state() == QProcess::Running);

    first->kill();
    first->waitForFinished();
}

void SingleInstanceTest::logFileKeepsThePreviousRun()
{
    QObject scope;
    QFile::remove(gameFolder.filePath("updater.log.1"));
    for (int run = 0; run < 2; ++run) {
        QProcess* process = startUpdater(&scope);
        QVERIFY(stillRunningAfter(process, 1500));
        process->kill();
        process->waitForFinished();
    }
    for (const char* name : {"updater.log", "updater.log.1"}) {
        QFile log(gameFolder.filePath(name));
        QVERIFY2(log.open(QIODevice::ReadOnly), name);
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("Current version is \"2.14\""), text.constData());
        QVERIFY2(text.contains("Application title:  \"Korvel test\""), text.constData());
        // Every line with its time and level.
        const QRegularExpression lineStart(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(debug|info|warning|error|fatal)\\] \\S"));
        for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(lineStart.match(line).hasMatch(), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "singleinstance_test.moc"
