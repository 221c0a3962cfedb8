// Single instance with real processes: the guard must keep a live copy
// alone, and must not lock players out after a crash.
#include "app/singleinstance.h"
#include "tests/support/loopbackserver.h"

#include <QProcess>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Starts the real updater as child processes that share one game folder and one loopback server.
// The guard is judged by exit codes and by whether a copy stays running.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondCopyLeavesAtOnce();
    void newCopyStartsAfterTheHolderWasKilled();
    void detachedGuardLetsTheNextCopyStart();
    void logFileKeepsThePreviousRun();

private:
    QProcess* startUpdater(QObject* owner);
    static bool exitsSoon(QProcess* process, int ms = 10000);
    static bool stillRunningAfter(QProcess* process, int ms);

    LoopbackHttpServer server;
    QTemporaryDir gameFolder;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(server.start());
    QVERIFY(gameFolder.isValid());
    // With options served, a copy gets as far as logging the title, which
    // logFileKeepsThePreviousRun looks for.
    server.setResponse("/updater/options.v2.xml",
                       CannedResponse{200, "<options><title>Korvel test</title></options>", {}});
}

// Each process is parented to owner; the tests pass a stack QObject, so every QProcess is deleted
// when the test returns. The offscreen platform means no display is needed.
QProcess* SingleInstanceTest::startUpdater(QObject* owner)
{
    auto* process = new QProcess(owner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KORVEL_OPTIONS_URL", server.url("/updater/options.v2.xml"));
    environment.insert("KORVEL_NEWS_URL", server.url("/news"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(gameFolder.path());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(KORVEL_UPDATER_PATH), QStringList());
    process->waitForStarted();
    return process;
}

// True only for a finish within ms that was not a crash. The exit code is checked separately by
// the caller.
bool SingleInstanceTest::exitsSoon(QProcess* process, int ms)
{
    return process->waitForFinished(ms) && process->exitStatus() == QProcess::NormalExit;
}

// True when the copy is still running after ms, which the tests take to mean it held the key and
// stayed up.
bool SingleInstanceTest::stillRunningAfter(QProcess* process, int ms)
{
    return !process->waitForFinished(ms) && process->state() == QProcess::Running;
}

void SingleInstanceTest::secondCopyLeavesAtOnce()
{
    QObject scope;
    QProcess* first = startUpdater(&scope);
    // The second copy starts only after the first has stayed up for 1500 ms.
    QVERIFY(stillRunningAfter(first, 1500));

    QProcess* second = startUpdater(&scope);
    QVERIFY(exitsSoon(second));
    // A refused copy leaves with exit code 0, not with an error code.
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(first->state() == QProcess::Running);

    first->kill();
    first->waitForFinished();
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
    // The test process itself holds the key under the name the started updaters use, so each copy
    // it starts is refused.
    QSharedMemory guard(QStringLiteral("KorvelUpdater"));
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

void SingleInstanceTest::logFileKeepsThePreviousRun()
{
    QObject scope;
    // updater.log.1 is removed first, so any copy found afterwards must come from the two runs
    // below.
    QFile::remove(gameFolder.filePath("updater.log.1"));
    for (int run = 0; run < 2; ++run) {
        QProcess* process = startUpdater(&scope);
        QVERIFY(stillRunningAfter(process, 1500));
        process->kill();
        process->waitForFinished();
    }
    // The second run keeps the first run's log as updater.log.1. Both files must contain the
    // version and the title served in initTestCase, so each run logged from its own start.
    for (const char* name : {"updater.log", "updater.log.1"}) {
        QFile log(gameFolder.filePath(name));
        QVERIFY2(log.open(QIODevice::ReadOnly), name);
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("Current version is \"2.14\""), text.constData());
        QVERIFY2(text.contains("Application title:  \"Korvel test\""), text.constData());
    }
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "singleinstance_test.moc"
