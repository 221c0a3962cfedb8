// The run controller without any window: the start decision, failures and
// their answers, cancel and exit, the launch and the language switch, each
// against the loopback server and checked in updater.ini as the next start
// reads it.
#include "control/runcontroller.h"
#include "control/runsettings.h"
#include "options/remoteoptions.h"
#include "tests/control/clientfixture.h"
#include "tests/updater/engineharness.h"
#include "updater/updater.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

enum LocalState { EmptyFolder, CurrentClient, CurrentClientWithoutList };

quint32 now()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

QByteArray recentSelfCheck()
{
    return "last_self_check=" + QByteArray::number(now()) + '\n';
}

} // namespace

class RunControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void startUpDecision_data();
    void startUpDecision();
    void checkModeIsLoggedWithItsReason_data();
    void checkModeIsLoggedWithItsReason();
    void fullCheckInterval_data();
    void fullCheckInterval();
    void startWithoutOptions_data();
    void startWithoutOptions();
    void exactVersionsRoundTrip();
    void checkFilesIsAFullCheck();
    void faultKeepsTheRunOpen();
    void lostRecordIsADiskFault_data();
    void lostRecordIsADiskFault();
    void faultBeforeTheFirstDownload_data();
    void faultBeforeTheFirstDownload();
    void failureDuringRun_data();
    void failureDuringRun();
    void engineErrors_data();
    void engineErrors();
    void cancelRun();
    void cancelInTheMiddleOfAStep();
    void exitDuringRun_data();
    void exitDuringRun();
    void launchAfterCompletedRun_data();
    void launchAfterCompletedRun();
    void launchWhenIdleRunsQuickCheckFirst();
    void stoppedRunIsNotReady_data();
    void stoppedRunIsNotReady();
    void launchFinishesTheStoppedRun();
    void launchBeforeTheOptions();
    void switchLanguage_data();
    void switchLanguage();
    void selfUpdateFailureWaitsUntilTold();
    void downloadRateLimit_data();
    void downloadRateLimit();
    void throttledRunStopsCleanly();
    void automaticRetriesThenPrompt();
    void automaticRetryResumesWithRange();
    void startUpLanguage_data();
    void startUpLanguage();

private:
    void newGameFolder();
    // A new game folder holding what `state` says; false when it could not be made so.
    bool newGameFolder(LocalState state);
    // A new controller in the game folder, started unless told otherwise.
    // It retries as automaticRetries says, and records the new copies it
    // would start instead of starting them.
    RunController& openController(bool start = true, const QString& language = QStringLiteral("ru"));
    bool waitForCompletion(int timeoutMs = 30000);
    // True when no run starts within a while after the options arrived.
    bool staysIdle();
    // Starts a full check in an empty folder that hangs on the first download.
    void startStalledRun();
    // The exit code the controller asked for, or -1 when it asked for none
    // within the timeout.
    int waitForQuit(int timeoutMs);
    Updater* engine() const;

    ClientFixture fixture;
    std::unique_ptr<RunController> controller;
    int selfUpdateChecks = 0;
    QList<RunController::Failure> failures;
    QList<int> quitCodes;
    QStringList launchFailures;
    QStringList newCopies;
    // Each failure is told at once unless a test asks for automatic retries
    // (with short waits) for its next controller.
    int automaticRetries = 0;
    int firstRetryWaitMs = 0;
};

void RunControllerTest::newGameFolder()
{
    controller.reset();
    automaticRetries = 0;
    // Deferred deletions (a stopped engine) happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.newGameFolder();
}

bool RunControllerTest::newGameFolder(LocalState state)
{
    newGameFolder();
    if (state != EmptyFolder)
        fixture.installCurrentClient();
    return state != CurrentClientWithoutList || QFile::remove(QStringLiteral("pathlist.xml"));
}

RunController& RunControllerTest::openController(bool start, const QString& language)
{
    RunConfiguration configuration(language);
    configuration.automaticRetries = automaticRetries;
    configuration.firstRetryWaitMs = firstRetryWaitMs;
    configuration.engineTimings = everyStepReported();
    newCopies.clear();
    configuration.startNewCopy = [this](const QString& program) {
        newCopies.append(program);
        return true;
    };
    controller = std::make_unique<RunController>(configuration);
    RunController* opened = controller.get();
    selfUpdateChecks = 0;
    failures.clear();
    quitCodes.clear();
    connect(opened, &RunController::selfUpdateStarted, this, [this] { ++selfUpdateChecks; });
    connect(opened, &RunController::failed, this,
            [this](RunController::Failure failure) { failures.append(failure); });
    connect(opened, &RunController::quit, this, [this](ProgramExit code) { quitCodes.append(int(code)); });
    launchFailures.clear();
    connect(opened, &RunController::launchFailed, this,
            [this](const QString& reason) { launchFailures.append(reason); });
    if (start)
        opened->start();
    return *opened;
}

bool RunControllerTest::waitForCompletion(int timeoutMs)
{
    return QTest::qWaitFor([this] { return controller->state() == RunController::State::Completed; },
                           timeoutMs);
}

bool RunControllerTest::staysIdle()
{
    // The start decision is taken once the options and the self-update
    // check are behind: the state leaves both.
    const auto decided = [this] {
        return controller->state() != RunController::State::Starting
               && controller->state() != RunController::State::CheckingSelfUpdate;
    };
    if (!QTest::qWaitFor(decided, 10000))
        return false;
    return fixture.patchListRequests() == 0 && controller->state() == RunController::State::Idle
           && !controller->isRunGoing();
}

void RunControllerTest::startStalledRun()
{
    newGameFolder();
    ServerFault stall;
    stall.stall = true;
    fixture.server.setFault("/client/data/a.bin.lzma", stall);
    openController();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/data/a.bin.lzma").size(), 1, 30000);
    QVERIFY(controller->isRunGoing());
}

int RunControllerTest::waitForQuit(int timeoutMs)
{
    if (!QTest::qWaitFor([this] { return !quitCodes.isEmpty(); }, timeoutMs))
        return -1;
    return quitCodes.constFirst();
}

Updater* RunControllerTest::engine() const
{
    return controller->findChild<Updater*>();
}

void RunControllerTest::startUpDecision_data()
{
    QTest::addColumn<int>("localState");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("selfCheckRuns");
    QTest::addColumn<QStringList>("downloads"); // empty: no run starts

    const QString a = QStringLiteral("data\\a.bin");
    const QString b = QStringLiteral("data\\b.bin");
    const QString ru = QStringLiteral("lang\\ru.txt");
    const QString game = QStringLiteral("system\\game");
    const QByteArray recent = "last_self_check=RECENT\n";
    const QByteArray current = "current_client_version=3\ncurrent_client_lang_version=2\n";

    // A full check fetches b only, a version update a only (see the fixture).
    QTest::newRow("empty folder: self-update check, then a full check")
        << int(EmptyFolder) << QByteArray() << true << QStringList{a, b, game, ru};
    QTest::newRow("versions current, file list present: idle")
        << int(CurrentClient) << recent + current << false << QStringList();
    QTest::newRow("newer client version: version update")
        << int(CurrentClient) << recent + "current_client_version=2.5\ncurrent_client_lang_version=2\n"
        << false << QStringList{a};
    QTest::newRow("newer language version only: version update")
        << int(CurrentClient) << recent + "current_client_version=3\ncurrent_client_lang_version=1.5\n"
        << false << QStringList{a};
    QTest::newRow("language version missing: version update")
        << int(CurrentClient) << recent + "current_client_version=3\n" << false << QStringList{a};
    QTest::newRow("client version not a number: version update")
        << int(CurrentClient) << recent + "current_client_version=x.y\ncurrent_client_lang_version=2\n"
        << false << QStringList{a};
    QTest::newRow("file list missing: full check")
        << int(CurrentClientWithoutList) << recent + current << false << QStringList{b};
    QTest::newRow("interrupted run: full check after the self-update check")
        << int(CurrentClient) << current + "full_check_running=true\n" << true << QStringList{b};
    QTest::newRow("self-update check within the hour, interrupted run: straight to a full check")
        << int(CurrentClient) << recent + current + "full_check_running=true\n" << false
        << QStringList{b};
    QTest::newRow("clock set back: self-update check runs")
        << int(CurrentClient) << "last_self_check=FUTURE\n" + current << true << QStringList();
    QTest::newRow("self-update time not a number: self-update check runs")
        << int(CurrentClient) << "last_self_check=soon\n" + current << true << QStringList();
}

void RunControllerTest::startUpDecision()
{
    QFETCH(int, localState);
    QFETCH(QByteArray, ini);
    QFETCH(bool, selfCheckRuns);
    QFETCH(QStringList, downloads);

    QVERIFY(newGameFolder(LocalState(localState)));
    const quint32 started = now();
    ini.replace("RECENT", QByteArray::number(started - 600));
    ini.replace("FUTURE", QByteArray::number(started + 86400));
    if (!ini.isEmpty())
        fixture.writeIni(ini);
    const QString selfCheckBefore = fixture.iniValue(QStringLiteral("last_self_check"));

    openController();
    if (downloads.isEmpty()) {
        QVERIFY(staysIdle());
    } else {
        QVERIFY(waitForCompletion());
        QStringList fetched = fixture.downloadedFiles();
        fetched.sort();
        downloads.sort();
        QCOMPARE(fetched, downloads);
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("3"));
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_lang_version")), QStringLiteral("2"));
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
    }

    const QString selfCheckAfter = fixture.iniValue(QStringLiteral("last_self_check"));
    QCOMPARE(selfUpdateChecks, selfCheckRuns ? 1 : 0);
    if (selfCheckRuns) {
        const quint32 written = selfCheckAfter.toUInt();
        QVERIFY2(written >= started && written <= now(), qPrintable(selfCheckAfter));
    } else {
        QCOMPARE(selfCheckAfter, selfCheckBefore);
    }
}

// Which check a start chose, and why, is what support reads first: one
// line at the info level.
void RunControllerTest::checkModeIsLoggedWithItsReason_data()
{
    QTest::addColumn<int>("localState");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("line");

    const QByteArray current = "current_client_version=3\ncurrent_client_lang_version=2\n";
    QTest::newRow("empty folder") << int(EmptyFolder) << QByteArray()
                                  << "Check mode: FullCheck - no client version recorded";
    QTest::newRow("interrupted run") << int(CurrentClient) << current + "full_check_running=true\n"
                                     << "Check mode: FullCheck - an earlier run was interrupted";
    QTest::newRow("newer client") << int(CurrentClient)
                                  << QByteArray("current_client_version=2.5\ncurrent_client_lang_version=2\n")
                                  << "Check mode: VersionUpdate - the server has newer versions";
    QTest::newRow("file list missing") << int(CurrentClientWithoutList) << current
                                       << "Check mode: FullCheck - no pathlist.xml";
    QTest::newRow("versions current") << int(CurrentClient) << current
                                      << "Check mode: QuickCheck - the recorded versions are current";
}

void RunControllerTest::checkModeIsLoggedWithItsReason()
{
    QFETCH(int, localState);
    QFETCH(QByteArray, ini);
    QFETCH(QString, line);

    QVERIFY(newGameFolder(LocalState(localState)));
    fixture.writeIni(recentSelfCheck() + ini);
    static QList<QtMsgType> levels;
    static QtMessageHandler collect = nullptr;
    levels.clear();
    collect = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("Check mode:")))
            levels.append(type);
        collect(type, context, message);
    });
    auto restore = qScopeGuard([] { qInstallMessageHandler(collect); });

    openController();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.logLinesStartingWith(QStringLiteral("Check mode:")), QStringList{line}, 10000);
    QCOMPARE(levels, QList<QtMsgType>{QtInfoMsg});
}

// The options' full_check days against the date of the last completed full
// check. A current client otherwise stays idle, so a run that fetches b.bin
// (damaged but recorded as intact) is a full check.
void RunControllerTest::fullCheckInterval_data()
{
    QTest::addColumn<QString>("element"); // in the options file
    QTest::addColumn<QByteArray>("ini");  // besides current versions and a recent self-update check
    QTest::addColumn<bool>("fullCheck");

    const QString weekly = QStringLiteral(" <full_check days=\"7\"/>\n");
    const QByteArray recent = "last_full_check=DAYSAGO1\n";
    const QByteArray old = "last_full_check=DAYSAGO8\n";
    QTest::newRow("no full_check element") << QString() << old << false;
    QTest::newRow("days 0") << QStringLiteral(" <full_check days=\"0\"/>\n") << old << false;
    QTest::newRow("no days attribute") << QStringLiteral(" <full_check/>\n") << old << false;
    QTest::newRow("days not a number") << QStringLiteral(" <full_check days=\"weekly\"/>\n") << old << false;
    QTest::newRow("never checked") << weekly << QByteArray() << true;
    QTest::newRow("checked a day ago") << weekly << recent << false;
    QTest::newRow("checked eight days ago") << weekly << old << true;
    QTest::newRow("checked six days and 23 hours ago") << weekly << QByteArray("last_full_check=JUSTINSIDE\n") << false;
    QTest::newRow("date not a number") << weekly << QByteArray("last_full_check=yesterday\n") << true;
    QTest::newRow("date in the future: clock set back") << weekly << QByteArray("last_full_check=TOMORROW\n") << true;
    QTest::newRow("interrupted full check, last one recent")
        << weekly << recent + "full_check_running=true\n" << true;
    QTest::newRow("interrupted full check, no interval") << QString() << old + "full_check_running=true\n" << true;
}

void RunControllerTest::fullCheckInterval()
{
    QFETCH(QString, element);
    QFETCH(QByteArray, ini);
    QFETCH(bool, fullCheck);

    newGameFolder();
    fixture.installCurrentClient();
    fixture.publishOptions(element);
    auto restoreOptions = qScopeGuard([this] { fixture.publishOptions(); });
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    constexpr qint64 day = 86400;
    ini.replace("DAYSAGO1", QByteArray::number(started - day));
    ini.replace("DAYSAGO8", QByteArray::number(started - 8 * day));
    ini.replace("JUSTINSIDE", QByteArray::number(started - 7 * day + 3600));
    ini.replace("TOMORROW", QByteArray::number(started + day));
    fixture.writeIni("current_client_version=3\ncurrent_client_lang_version=2\n" + recentSelfCheck() + ini);
    const QString dateBefore = fixture.iniValue(QStringLiteral("last_full_check"));

    openController();
    if (!fullCheck) {
        QVERIFY(staysIdle());
        QCOMPARE(fixture.iniValue(QStringLiteral("last_full_check")), dateBefore);
        return;
    }
    QVERIFY(waitForCompletion());
    QCOMPARE(fixture.downloadedFiles(), QStringList{QStringLiteral("data\\b.bin")});
    // The completed full check is the new date to count from.
    QTRY_VERIFY(fixture.iniValue(QStringLiteral("last_full_check")) != dateBefore);
    const qint64 written = fixture.iniValue(QStringLiteral("last_full_check")).toLongLong();
    QVERIFY2(written >= started && written <= QDateTime::currentSecsSinceEpoch(), qPrintable(QString::number(written)));
}

void RunControllerTest::startWithoutOptions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("endless");

    QTest::newRow("server error") << 503 << QByteArray("<options/>") << false;
    QTest::newRow("portal page") << 200 << QByteArray("<html><body>Log in<br></body></html>") << false;
    QTest::newRow("redirect") << 302 << QByteArray() << false;
    QTest::newRow("empty body") << 200 << QByteArray() << false;
    QTest::newRow("endless body") << 200 << QByteArray("<options>") << true;
}

// Options that never arrived: no run, nothing recorded, the repair of an
// interrupted run still due; a retry fetches them again.
void RunControllerTest::startWithoutOptions()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, endless);

    newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=2\ncurrent_client_lang_version=2\nfull_check_running=true\n");
    const QByteArray optionsPath = "/updater/options.v2.xml";
    CannedResponse answer{status, body, {}};
    if (status == 302)
        answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
    fixture.server.setResponse(optionsPath, answer);
    if (endless) {
        ServerFault fault;
        fault.endless = true;
        fixture.server.setFault(optionsPath, fault);
    }

    RunController& run = openController();
    QStringList seenAtFailure;
    connect(&run, &RunController::failed, this, [&] {
        seenAtFailure = QStringList{QString::number(fixture.patchListRequests()),
                                    fixture.iniValue(QStringLiteral("current_client_version")),
                                    fixture.iniValue(QStringLiteral("full_check_running")),
                                    QString::number(run.isRunGoing())};
        fixture.server.removeResponse(optionsPath);
        fixture.server.clearFaults();
        // Answered from the event loop, as the prompt answers.
        QTimer::singleShot(0, &run, &RunController::retry);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 40000);
    QCOMPARE(failures, QList<RunController::Failure>{RunController::Failure::ConnectionLost});
    QCOMPARE(seenAtFailure, (QStringList{"0", "2", "true", "0"}));
    QVERIFY(waitForCompletion());
    // The retried start did the repairing full check the flag asked for.
    QCOMPARE(fixture.downloadedFiles(), QStringList{fixture.entryB.filename});
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("3"));
    QCOMPARE(failures.size(), 1);
}

void RunControllerTest::exactVersionsRoundTrip()
{
    // Six significant digits would write 123456.7 as 123457, and 123456.8
    // would then look old.
    newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni(recentSelfCheck() + "current_client_version=3\ncurrent_client_lang_version=2\n");
    RunController& run = openController();
    QVERIFY(staysIdle());
    RemoteOptions& options = run.options();
    options.patchLists[QString()].version = 123456.7f;
    options.patchLists[QStringLiteral("ru")].version = 0.1f;
    run.checkFiles();
    QVERIFY(waitForCompletion());
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_lang_version")), QStringLiteral("0.1"));
    const QString written = fixture.iniValue(QStringLiteral("current_client_version"));
    QCOMPARE(written.toFloat(), 123456.7f);
    QVERIFY(123456.8f > written.toFloat());
}

// updater.ini cannot be replaced (a folder has taken its name) from a
// moment of the start on: the next record is a disk fault, and what would
// have followed on it (the self-update, the run, "finished") does not.
void RunControllerTest::lostRecordIsADiskFault_data()
{
    QTest::addColumn<QString>("blockedFrom");
    QTest::addColumn<int>("selfUpdateChecks");
    QTest::addColumn<bool>("downloads");

    QTest::newRow("the start: the self-update check is not recorded") << "start" << 0 << false;
    QTest::newRow("the self-update check: the run is not marked as running") << "self-update" << 1 << false;
    QTest::newRow("the downloads: the finished run is not recorded") << "download" << 1 << true;
}

void RunControllerTest::lostRecordIsADiskFault()
{
    QFETCH(QString, blockedFrom);
    QFETCH(int, selfUpdateChecks);
    QFETCH(bool, downloads);

    newGameFolder();
    const auto blockIni = [] {
        if (!QFileInfo(QStringLiteral("updater.ini")).isDir())
            QVERIFY(QFile::remove(QStringLiteral("updater.ini")) && QDir().mkdir(QStringLiteral("updater.ini")));
    };
    if (blockedFrom == QLatin1String("start"))
        QVERIFY(QDir().mkdir(QStringLiteral("updater.ini")));
    RunController& opened = openController(false);
    QList<Updater::FaultKind> faults;
    connect(&opened, &RunController::fault, this,
            [&faults](const Updater::Outcome& outcome) { faults.append(outcome.kind); });
    bool finished = false;
    connect(&opened, &RunController::finished, this, [&finished] { finished = true; });
    if (blockedFrom == QLatin1String("self-update"))
        connect(&opened, &RunController::selfUpdateStarted, this, blockIni);
    if (blockedFrom == QLatin1String("download"))
        connect(&opened, &RunController::transferProgress, this, blockIni);
    opened.start();

    QTRY_COMPARE_WITH_TIMEOUT(faults, QList<Updater::FaultKind>{Updater::FaultKind::DiskError}, 30000);
    QVERIFY(!finished);
    QVERIFY(!opened.isRunGoing());
    QCOMPARE(this->selfUpdateChecks, selfUpdateChecks);
    QCOMPARE(!fixture.downloadedFiles().isEmpty(), downloads);
}

void RunControllerTest::checkFilesIsAFullCheck()
{
    // Idle with everything but b (damaged) and ru (missing) in place, and
    // recorded versions above the options' ones.
    newGameFolder();
    fixture.installCurrentClient();
    QVERIFY(QFile::remove(QStringLiteral("lang/ru.txt")));
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\n" + recentSelfCheck());
    RunController& run = openController();
    QVERIFY(staysIdle());

    run.checkFiles();
    QCOMPARE(run.state(), RunController::State::Updating);
    QVERIFY(run.isRunGoing());
    QVERIFY(waitForCompletion());
    QVERIFY(!run.isRunGoing());
    QStringList fetched = fixture.downloadedFiles();
    fetched.sort();
    QCOMPARE(fetched, (QStringList{fixture.entryB.filename, fixture.entryRu.filename}));
    // It records the intact a and the options' versions.
    QTRY_VERIFY(readFileBytes(QStringLiteral("pathlist.xml")).contains("data\\a.bin"));
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("3"));
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
}

void RunControllerTest::faultKeepsTheRunOpen()
{
    // b's archive never matches its checksum: after the repeated download
    // the engine gives up with a fault.
    fixture.republishClientList([this](QList<PatchEntry>& entries) {
        for (PatchEntry& entry : entries)
            if (entry.filename == fixture.entryB.filename)
                entry.checksum ^= 1;
    });
    auto restore = qScopeGuard([this] { fixture.republishClientList([](QList<PatchEntry>&) {}); });
    newGameFolder();
    RunController& run = openController(false);
    QStringList faults;
    connect(&run, &RunController::fault, this, [&faults](const Updater::Outcome& outcome) { faults.append(outcome.message); });
    run.start();

    const QString fault = QStringLiteral("Downloaded patch file data\\b.bin is corrupted. Please, try "
                                         "to relaunch updater or repeat update.");
    QTRY_COMPARE_WITH_TIMEOUT(faults, QStringList{fault}, 30000);
    QCOMPARE(run.state(), RunController::State::Updating);
    QVERIFY(run.isRunGoing());

    // Nothing more happens on its own, and nothing is recorded.
    QTest::qWait(300);
    QCOMPARE(faults.size(), 1);
    QCOMPARE(run.state(), RunController::State::Updating);
    QVERIFY(failures.isEmpty());
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QString());
}

void RunControllerTest::failureDuringRun_data()
{
    QTest::addColumn<QByteArray>("failingPath");
    QTest::addColumn<qint64>("bytesBeforeFailure");
    QTest::addColumn<bool>("retry");

    QTest::newRow("patch list, retry") << QByteArray("/client/patchlist.xml") << qint64(20) << true;
    QTest::newRow("download, retry") << QByteArray("/client/data/b.bin.lzma") << qint64(64 * 1024) << true;
    QTest::newRow("download, give up") << QByteArray("/client/data/b.bin.lzma") << qint64(64 * 1024) << false;
}

void RunControllerTest::failureDuringRun()
{
    QFETCH(QByteArray, failingPath);
    QFETCH(qint64, bytesBeforeFailure);
    QFETCH(bool, retry);

    newGameFolder();
    // The game program is in place however far the run gets: the launch
    // after giving up starts it.
    fixture.installLocal(fixture.entryGame);
    ServerFault cut;
    cut.closeAfterBytes = bytesBeforeFailure;
    cut.remaining = 1;
    fixture.server.setFault(failingPath, cut);
    RunController& run = openController();

    qint64 partialArchive = -1;
    RunController::State stateAtFailure = RunController::State::Idle;
    bool runGoingAtFailure = false;
    connect(&run, &RunController::failed, this, [&] {
        stateAtFailure = run.state();
        runGoingAtFailure = run.isRunGoing();
        // Answered from the event loop, as the prompt answers, once the
        // failed transfer has handed over what it received.
        QTimer::singleShot(0, &run, [&] {
            partialArchive = QFileInfo(QStringLiteral("tmp/data/b.bin.lzma")).size();
            if (retry)
                run.retry();
            else
                run.continueOffline();
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 30000);
    QCOMPARE(failures.constFirst(), RunController::Failure::ConnectionLost);
    QCOMPARE(stateAtFailure, RunController::State::Failed);
    QVERIFY(runGoingAtFailure);

    if (retry) {
        QVERIFY(waitForCompletion());
        // The network layer may repeat a cut request once on its own, so
        // only the first and the last request tell.
        const QList<RecordedRequest> requests = fixture.server.requestsFor(failingPath);
        QVERIFY(requests.size() >= 2);
        if (failingPath.endsWith(".lzma")) {
            // The retry continues the archive where the failure cut it.
            QVERIFY(partialArchive > 0);
            QCOMPARE(requests.constFirst().header("range"), QByteArray());
            QCOMPARE(requests.constLast().header("range"), "bytes=" + QByteArray::number(partialArchive) + '-');
        }
        QCOMPARE(readFileBytes(QStringLiteral("data/b.bin")), fixture.contentB);
        return;
    }

    // Giving up stops the run; a launch then needs no run.
    QTRY_COMPARE(run.state(), RunController::State::Offline);
    QVERIFY(!run.isRunGoing());
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
    QTRY_VERIFY(!engine());
    const int listRequests = fixture.patchListRequests();
    run.launch();
    QCOMPARE(waitForQuit(20000), 0);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")).size(), 1);
    QCOMPARE(fixture.patchListRequests(), listRequests);
}

// A run refused before its first download (no room on the disk, lists that
// could not be verified) changed no file: the mark that asks the next start
// for a repair is put back as it was before the run.
void RunControllerTest::faultBeforeTheFirstDownload_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("markAfter"); // null: absent
    QTest::newRow("no mark before") << QByteArray() << QString();
    QTest::newRow("an interrupted run before") << QByteArray("full_check_running=true\n") << QStringLiteral("true");
    QTest::newRow("a finished run before") << QByteArray("full_check_running=false\n") << QStringLiteral("false");
}

void RunControllerTest::faultBeforeTheFirstDownload()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, markAfter);

    newGameFolder();
    fixture.writeIni(ini + recentSelfCheck());
    ServerFault stall;
    stall.stall = true;
    fixture.server.setFault("/client/patchlist.xml", stall);
    RunController& run = openController(false);
    QStringList faults;
    connect(&run, &RunController::fault, this, [&faults](const Updater::Outcome& outcome) { faults.append(outcome.message); });
    run.start();
    // An empty folder: a full check, marked as running.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.patchListRequests(), 1, 30000);
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));

    QString refusal = QStringLiteral("The update information could not be verified. The game files were not changed.");
    emit engine()->stopped(Updater::Outcome::fault(Updater::FaultKind::RefusedData, refusal));
    QCOMPARE(faults, QStringList{refusal});
    controller.reset(); // puts the settings on disk
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), markAfter);
}

void RunControllerTest::engineErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("failure");

    // The aborted transfer that a stopped run leaves behind is no failure.
    QTest::newRow("aborted transfer") << int(QNetworkReply::OperationCanceledError) << false;
    QTest::newRow("connection closed") << int(QNetworkReply::RemoteHostClosedError) << true;
}

void RunControllerTest::engineErrors()
{
    QFETCH(int, error);
    QFETCH(bool, failure);

    startStalledRun();
    Updater* running = engine();
    QVERIFY(running);
    emit running->stopped(Updater::Outcome::networkFailure(QNetworkReply::NetworkError(error)));
    QTest::qWait(200);
    QCOMPARE(failures.size(), failure ? 1 : 0);
    QCOMPARE(controller->state(), failure ? RunController::State::Failed : RunController::State::Updating);
    QVERIFY(controller->isRunGoing());
}

void RunControllerTest::cancelRun()
{
    startStalledRun();
    RunController& run = *controller;
    QVERIFY(engine());
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));
    int stops = 0;
    connect(&run, &RunController::stopped, this, [&stops] { ++stops; });

    run.cancelRun();
    QCOMPARE(stops, 1);
    QCOMPARE(run.state(), RunController::State::Idle);
    QVERIFY(!run.isRunGoing());
    QTRY_VERIFY(!engine());
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QString());
}

void RunControllerTest::cancelInTheMiddleOfAStep()
{
    // The cancel arrives from inside the engine's report of a checked file,
    // as a click handled by a window's progress slot would: the engine must
    // stop there and be deleted only after that step has returned.
    newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=3\n" + recentSelfCheck());
    RunController& run = openController(false);
    bool cancelled = false;
    connect(&run, &RunController::progress, this,
            [&](float, int, int, const QString& message) {
                if (cancelled || !message.startsWith(QLatin1String("Checking file")))
                    return;
                cancelled = true;
                run.cancelRun();
            });
    run.start();

    QTRY_COMPARE_WITH_TIMEOUT(run.state(), RunController::State::Idle, 30000);
    QVERIFY(cancelled);
    QTRY_VERIFY(!engine());
    QTest::qWait(200);
    QCOMPARE(run.state(), RunController::State::Idle);
    QCOMPARE(fixture.downloadedFiles(), QStringList());
}

void RunControllerTest::exitDuringRun_data()
{
    QTest::addColumn<bool>("versionUpdate");
    QTest::addColumn<QString>("fullCheckRunning");

    QTest::newRow("full check: taken up at the next start") << false << "true";
    QTest::newRow("version update") << true << "false";
}

void RunControllerTest::exitDuringRun()
{
    QFETCH(bool, versionUpdate);
    QFETCH(QString, fullCheckRunning);

    if (versionUpdate) {
        // A newer client version: the version update fetches data\a.bin only.
        newGameFolder();
        fixture.installCurrentClient();
        fixture.writeIni("current_client_version=2.5\ncurrent_client_lang_version=2\n" + recentSelfCheck());
        ServerFault stall;
        stall.stall = true;
        fixture.server.setFault("/client/data/a.bin.lzma", stall);
        openController();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/data/a.bin.lzma").size(), 1, 30000);
    } else {
        startStalledRun();
    }
    // Both runs mark themselves as running until they end.
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));

    controller->exitProgram();
    QCOMPARE(quitCodes, QList<int>{0});
    // Read straight from the disk: what the next start will see.
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), fullCheckRunning);
    QVERIFY(!controller->isRunGoing());
    // Only a full check that read every file counts as one.
    QVERIFY(fixture.iniValue(QStringLiteral("last_full_check")).isNull());
}

void RunControllerTest::launchAfterCompletedRun_data()
{
    QTest::addColumn<QString>("program"); // BASE stands for the folder above the game folder
    QTest::addColumn<bool>("closeUpdater");
    QTest::addColumn<bool>("pkexecInstalled");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("gameStarted");
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<QString>("refusal"); // empty: no failure reported

    QTest::newRow("installed game: started once, the updater quits")
        << "system\\game" << true << false << 0 << true << "" << "";
    QTest::newRow("closeUpdater off: the updater stays")
        << "system\\game" << false << false << -1 << true << "" << "";
    // A failed launch never ends the program, whatever closeUpdater says:
    // the player has to see why the game did not come up.
    QTest::newRow("missing program: reported, the updater stays")
        << "system\\missing" << true << false << -1 << false << "error 2" << "the file does not exist.";
    QTest::newRow("access denied, pkexec at hand: reported, never run as root")
        << "system" << true << true << -1 << false << "error 13" << "it may not be run (permission denied).";
    QTest::newRow("access denied, no elevation at hand")
        << "system" << true << false << -1 << false << "error 13" << "it may not be run (permission denied).";
    QTest::newRow("a data file, no program") << "data\\a.bin" << true << false << -1 << false << "error 8"
                                              << "the file is not a program this system can run.";
    QTest::newRow("relative path leaving the game folder: refused")
        << "..\\outside" << true << false << -1 << false << "error 22" << "its path leads out of the game folder.";
    QTest::newRow("absolute path: refused")
        << "BASE/outside" << true << false << -1 << false << "error 22" << "its path leads out of the game folder.";
    QTest::newRow("missing program, closeUpdater off")
        << "system\\missing" << false << false << -1 << false << "error 2" << "the file does not exist.";
}

void RunControllerTest::launchAfterCompletedRun()
{
    QFETCH(QString, program);
    QFETCH(bool, closeUpdater);
    QFETCH(bool, pkexecInstalled);
    QFETCH(int, exitCode);
    QFETCH(bool, gameStarted);
    QFETCH(QString, errorLine);
    QFETCH(QString, refusal);

    newGameFolder();
    const QString base = fixture.baseFolder();
    // A program beside the game folder, which the launch must never reach.
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_TEST_GAME_PATH), base + QStringLiteral("/outside")));
    // A pkexec that would record a call: the launch must never use it.
    const QString tools = base + QStringLiteral("/tools");
    QVERIFY(QDir().mkpath(tools));
    if (pkexecInstalled) {
        writeFile(tools + QStringLiteral("/pkexec"),
                  "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"${0%/*}/pkexec.txt\"\n");
        QFile(tools + QStringLiteral("/pkexec"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(tools + QStringLiteral("/env"), QByteArray());
        QFile(tools + QStringLiteral("/env")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.toUtf8());
    auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

    // The full check in the empty folder installs the game program, which
    // the archive leaves without an execute bit.
    RunController& run = openController();
    QVERIFY(waitForCompletion());
    QVERIFY(!(QFileInfo(QStringLiteral("system/game")).permissions() & QFile::ExeOwner));
    RemoteOptions& options = run.options();
    options.gameProgram = program.replace(QLatin1String("BASE"), base);
    options.closeUpdater = closeUpdater;

    run.launch();
    QCOMPARE(waitForQuit(exitCode == 0 ? 20000 : 1000), exitCode);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")).size(), 1);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("error")),
             errorLine.isEmpty() ? QStringList() : QStringList{errorLine});
    const QString reported = QStringLiteral("The game program %1 could not be started: %2").arg(program, refusal);
    QCOMPARE(launchFailures, refusal.isEmpty() ? QStringList() : QStringList{reported});
    // After a failure the start button tries again at once.
    QCOMPARE(run.state(), RunController::State::Completed);

    if (gameStarted) {
        QTRY_COMPARE(launchRecords().size(), 1);
        QCOMPARE(launchRecords().constFirst(), fixture.gameFolder() + QStringLiteral("\t-updater:1"));
        QVERIFY(QFileInfo(QStringLiteral("system/game")).permissions() & QFile::ExeOwner);
    }
    // Nothing else was started, and nothing more is.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(tools + QStringLiteral("/pkexec.txt")));
    QCOMPARE(launchRecords().size(), gameStarted ? 1 : 0);
    QVERIFY(!QFile::exists(base + QStringLiteral("/launched.txt")));
}

void RunControllerTest::launchWhenIdleRunsQuickCheckFirst()
{
    // Recorded versions above the options' ones: nothing to do at start, and
    // a quick check must not write the options' versions over them.
    newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\n" + recentSelfCheck());
    RunController& run = openController();
    QVERIFY(staysIdle());

    run.launch();
    QCOMPARE(waitForQuit(20000), 0);
    // A run came first (patch lists loaded) that fetched nothing: neither
    // the damaged b (a full check would) nor the unrecorded a (a version
    // update would). Then the game started.
    QCOMPARE(run.state(), RunController::State::Completed);
    QCOMPARE(fixture.patchListRequests(), 2);
    QCOMPARE(fixture.downloadedFiles(), QStringList());
    QTRY_COMPARE(launchRecords().size(), 1);
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("5"));
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_lang_version")), QStringLiteral("5"));
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
}

// A run stopped before it finished leaves that on record, also for the next
// start, with the files it still had to install once it had counted them.
void RunControllerTest::stoppedRunIsNotReady_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("filesLeft"); // -1: not counted yet
    QTest::addColumn<bool>("launchAsks");
    QTest::newRow("cancel during the first install") << "cancel" << 4 << false;
    QTest::newRow("give up at a network failure") << "offline" << 4 << true;
    QTest::newRow("exit during the first install") << "exit" << 4 << false;
    QTest::newRow("cancel before the check ends") << "cancel-early" << -1 << false;
}

void RunControllerTest::stoppedRunIsNotReady()
{
    QFETCH(QString, stop);
    QFETCH(int, filesLeft);
    QFETCH(bool, launchAsks);
    if (stop == QLatin1String("cancel-early")) {
        newGameFolder();
        ServerFault stall;
        stall.stall = true;
        fixture.server.setFault("/client/patchlist.xml", stall);
        openController();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/patchlist.xml").size(), 1, 30000);
    } else {
        startStalledRun();
    }
    RunController& run = *controller;
    QVERIFY(!run.unfinishedRun());
    if (stop == QLatin1String("offline")) {
        // The stalled transfer breaks, as a lost connection would.
        emit engine()->stopped(Updater::Outcome::networkFailure(QNetworkReply::ConnectionRefusedError));
        QTRY_COMPARE(run.state(), RunController::State::Failed);
        run.continueOffline();
    } else if (stop == QLatin1String("exit")) {
        run.exitProgram();
    } else {
        run.cancelRun();
    }
    QVERIFY(run.unfinishedRun());
    QCOMPARE(run.unfinishedRun()->filesLeft, filesLeft);
    QCOMPARE(run.launchSkipsUnfinishedUpdate(), launchAsks);

    // The next start still knows.
    RunController& next = openController(false);
    QVERIFY(next.unfinishedRun());
    QCOMPARE(next.unfinishedRun()->filesLeft, filesLeft);
    QCOMPARE(next.unfinishedRun()->checkMode, int(Updater::FullCheck));
}

// A CHECK FILES run cancelled after it found a damaged file, then a restart:
// the start has nothing to do by the records, but PLAY takes the stopped
// full check up again instead of a quick check that would miss the file.
void RunControllerTest::launchFinishesTheStoppedRun()
{
    newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=3\ncurrent_client_lang_version=2\n" + recentSelfCheck());
    ServerFault stall;
    stall.stall = true;
    fixture.server.setFault("/client/data/b.bin.lzma", stall);
    RunController& first = openController();
    QVERIFY(staysIdle());
    first.checkFiles();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/data/b.bin.lzma").size(), 1, 30000);
    first.cancelRun();
    QCOMPARE(first.unfinishedRun()->filesLeft, 1);
    fixture.server.setFault("/client/data/b.bin.lzma", ServerFault{});
    fixture.server.clearRequests();

    RunController& run = openController();
    QVERIFY(staysIdle());
    QVERIFY(run.unfinishedRun());
    QVERIFY(!run.launchSkipsUnfinishedUpdate());
    run.launch();
    QCOMPARE(waitForQuit(30000), 0);
    QCOMPARE(readFileBytes(QStringLiteral("data/b.bin")), fixture.contentB);
    QVERIFY(!run.unfinishedRun());
    QCOMPARE(fixture.iniValue(QStringLiteral("unfinished_check")), QString());
    QTRY_COMPARE(launchRecords().size(), 1);
}

// PLAY pressed while the options are still on their way waits for them and
// then runs the launch's update: no failure on a healthy connection.
void RunControllerTest::launchBeforeTheOptions()
{
    newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\n" + recentSelfCheck());
    ServerFault slow;
    slow.slowChunkBytes = 64;
    slow.slowDelayMs = 50;
    slow.remaining = 1;
    fixture.server.setFault("/updater/options.v2.xml", slow);
    RunController& run = openController();
    QCOMPARE(run.state(), RunController::State::Starting);
    run.launch();
    QCOMPARE(waitForQuit(30000), 0);
    QCOMPARE(failures, QList<RunController::Failure>());
    QCOMPARE(run.state(), RunController::State::Completed);
    QCOMPARE(fixture.patchListRequests(), 2);
    QTRY_COMPARE(launchRecords().size(), 1);
}

void RunControllerTest::switchLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("stored"); // false: updater.ini cannot be replaced (a folder took its name)
    QTest::newRow("english") << "en" << true;
    QTest::newRow("russian") << "ru" << true;
    QTest::newRow("english, not stored") << "en" << false;
}

void RunControllerTest::switchLanguage()
{
    QFETCH(QString, language);
    QFETCH(bool, stored);
    newGameFolder();
    if (!stored)
        QVERIFY(QDir().mkdir(QStringLiteral("updater.ini")));
    else
        fixture.writeIni("current_client_version=2.5\ncurrent_client_lang_version=1.5\nlast_self_check=1700000000\n");
    RunController& run = openController(false);
    QList<Updater::FaultKind> faults;
    connect(&run, &RunController::fault, this,
            [&faults](const Updater::Outcome& outcome) { faults.append(outcome.kind); });

    run.switchLanguage(language);
    if (!stored) {
        // Told as a disk fault; the program goes on in its language.
        QCOMPARE(faults, QList<Updater::FaultKind>{Updater::FaultKind::DiskError});
        QVERIFY(newCopies.isEmpty());
        QVERIFY(quitCodes.isEmpty());
        return;
    }
    QVERIFY(faults.isEmpty());
    // On disk before the caller restarts the program; the language files
    // count as out of date, nothing else changes.
    QCOMPARE(fixture.iniValue(QStringLiteral("locale")), language);
    QVERIFY(fixture.iniValue(QStringLiteral("current_client_lang_version")).isNull());
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("2.5"));
    QCOMPARE(fixture.iniValue(QStringLiteral("last_self_check")), QStringLiteral("1700000000"));
    QCOMPARE(run.state(), RunController::State::Idle);
    // The program starts again, in the new language.
    QCOMPARE(newCopies, QStringList(QCoreApplication::applicationFilePath()));
    QCOMPARE(quitCodes, QList<int>{int(ProgramExit::Restarted)});
}

// A newer updater that this build cannot verify (it has no program key):
// the failure comes with its message, the start rests until the player has
// been told, then waits at the failure; a retry looks again.
void RunControllerTest::selfUpdateFailureWaitsUntilTold()
{
    newGameFolder();
    fixture.publishOptions(QStringLiteral("<updater version=\"99\" localName=\"korvel-updater\">%1</updater>")
                               .arg(fixture.server.url(QStringLiteral("/updater/new.lzma"))));
    auto restore = qScopeGuard([this] { fixture.publishOptions(); });
    RunController& run = openController(false);
    QList<SelfUpdate::FailureKind> kinds;
    QStringList messages;
    connect(&run, &RunController::selfUpdateFailed, this, [&](SelfUpdate::FailureKind kind, const QString& message) {
        kinds.append(kind);
        messages.append(message);
    });
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(kinds.size(), 1, 10000);
    QCOMPARE(kinds.constFirst(), SelfUpdate::FailureKind::Refused);
    QCOMPARE(messages.constFirst(), QStringLiteral("The updater update cannot be verified. Please, download the "
                                                   "updater again from the game's site."));
    QCOMPARE(run.state(), RunController::State::CheckingSelfUpdate);
    QVERIFY(failures.isEmpty());

    run.selfUpdateFailureTold();
    QCOMPARE(run.state(), RunController::State::Failed);
    QCOMPARE(failures, QList<RunController::Failure>{RunController::Failure::SelfUpdate});
    QCOMPARE(fixture.patchListRequests(), 0);
    QVERIFY(fixture.server.requestsFor("/updater/new.lzma").isEmpty());

    run.retry();
    QTRY_COMPARE(kinds.size(), 2);
    QCOMPARE(selfUpdateChecks, 2);
    QVERIFY(quitCodes.isEmpty());
}

void RunControllerTest::downloadRateLimit_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint64>("override"); // -1: none
    QTest::addColumn<qint64>("engineRate");

    QTest::newRow("absent") << QByteArray() << qint64(-1) << qint64(0);
    QTest::newRow("512 KiB/s") << QByteArray("max_download_rate=512\n") << qint64(-1) << qint64(512 * 1024);
    QTest::newRow("zero") << QByteArray("max_download_rate=0\n") << qint64(-1) << qint64(0);
    QTest::newRow("negative") << QByteArray("max_download_rate=-5\n") << qint64(-1) << qint64(0);
    QTest::newRow("not a number") << QByteArray("max_download_rate=fast\n") << qint64(-1) << qint64(0);
    QTest::newRow("overridden") << QByteArray("max_download_rate=512\n") << qint64(1 << 30) << qint64(1 << 30);
    QTest::newRow("overridden to unlimited") << QByteArray("max_download_rate=512\n") << qint64(0) << qint64(0);
}

void RunControllerTest::downloadRateLimit()
{
    QFETCH(QByteArray, ini);
    QFETCH(qint64, override);
    QFETCH(qint64, engineRate);

    newGameFolder();
    fixture.writeIni(recentSelfCheck() + ini);
    RunController& run = openController(false);
    if (override >= 0)
        run.setDownloadRateLimit(override);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(engine() != nullptr, 30000);
    QCOMPARE(engine()->downloadRateLimit(), engineRate);
    QVERIFY(waitForCompletion());
}

// At 1 KiB/s the archive of b (300 KiB) trickles in; the controller is
// destroyed in the middle, with transfers waiting for their turn.
void RunControllerTest::throttledRunStopsCleanly()
{
    newGameFolder();
    fixture.writeIni(recentSelfCheck() + "max_download_rate=1\n");
    RunController& run = openController();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/data/b.bin.lzma").size(), 1, 30000);
    QTest::qWait(500);
    QVERIFY(run.isRunGoing());
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the engine's
    // Far less than the archive arrived: a burst and half a second's worth.
    QVERIFY(QFileInfo(QStringLiteral("tmp/data/b.bin.lzma")).size() < 64 * 1024);
}

// A server that keeps failing with 503: the automatic retries come first,
// each with a longer wait, then the prompt.
void RunControllerTest::automaticRetriesThenPrompt()
{
    newGameFolder();
    const QByteArray optionsPath = "/updater/options.v2.xml";
    fixture.server.setResponse(optionsPath, CannedResponse{503, "busy", {}});
    automaticRetries = 2;
    firstRetryWaitMs = 5;
    RunController& run = openController(false);
    QList<QList<int>> retries;
    connect(&run, &RunController::retrying, this,
            [&](int attempt, int attempts, int waitMs) { retries.append({attempt, attempts, waitMs}); });
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 30000);
    QCOMPARE(failures, QList<RunController::Failure>{RunController::Failure::ConnectionLost});
    QCOMPARE(retries, (QList<QList<int>>{{1, 2, 5}, {2, 2, 10}}));
    QCOMPARE(fixture.server.requestsFor(optionsPath).size(), 3);
    QCOMPARE(run.state(), RunController::State::Failed);

    // The player's retry has the automatic ones back.
    fixture.server.removeResponse(optionsPath);
    QTimer::singleShot(0, &run, &RunController::retry);
    QVERIFY(waitForCompletion());
    QCOMPARE(failures.size(), 1);
}

// A connection cut in the middle of an archive: the automatic retry goes on
// where the cut left the archive, and the player is never asked.
void RunControllerTest::automaticRetryResumesWithRange()
{
    newGameFolder();
    const QByteArray archivePath = "/client/data/b.bin.lzma";
    ServerFault cut;
    cut.closeAfterBytes = 64 * 1024;
    cut.remaining = 1;
    fixture.server.setFault(archivePath, cut);
    automaticRetries = 3;
    firstRetryWaitMs = 5;
    RunController& run = openController(false);
    int retries = 0;
    connect(&run, &RunController::retrying, this, [&retries] { ++retries; });
    run.start();
    QVERIFY(waitForCompletion());
    QVERIFY(failures.isEmpty());
    QCOMPARE(retries, 1);
    const QList<RecordedRequest> requests = fixture.server.requestsFor(archivePath);
    QVERIFY(requests.size() >= 2);
    QCOMPARE(requests.constFirst().header("range"), QByteArray());
    const QByteArray range = requests.constLast().header("range");
    QVERIFY2(range.startsWith("bytes=") && range.endsWith('-'), range.constData());
    const qint64 resumedAt = range.mid(6).chopped(1).toLongLong();
    QVERIFY2(resumedAt > 0 && resumedAt <= cut.closeAfterBytes, range.constData());
    QCOMPARE(readFileBytes(QStringLiteral("data/b.bin")), fixture.contentB);
}

// The language a start reads from updater.ini (as the program's start-up
// does) picks the language patch list, and only that one is fetched.
void RunControllerTest::startUpLanguage_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("language");
    QTest::newRow("english chosen") << QByteArray("locale=en\n") << "en";
    QTest::newRow("russian chosen") << QByteArray("locale=ru\n") << "ru";
    QTest::newRow("nothing chosen") << QByteArray() << "ru";
    QTest::newRow("code without a catalogue") << QByteArray("locale=de\n") << "ru";
    QTest::newRow("empty code") << QByteArray("locale=\n") << "ru";
}

void RunControllerTest::startUpLanguage()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, language);
    newGameFolder();
    fixture.writeIni(settings + recentSelfCheck());

    openController(true, RunSettings::chosenLanguage());
    QVERIFY(waitForCompletion());
    const QString other = language == QLatin1String("en") ? QStringLiteral("ru") : QStringLiteral("en");
    QCOMPARE(fixture.server.requestsFor("/" + language.toUtf8() + "/patchlist.xml").size(), 1);
    QCOMPARE(fixture.server.requestsFor("/" + other.toUtf8() + "/patchlist.xml").size(), 0);
    QVERIFY(QFile::exists(QStringLiteral("lang/%1.txt").arg(language)));
    QVERIFY(!QFile::exists(QStringLiteral("lang/%1.txt").arg(other)));
}

QTEST_GUILESS_MAIN(RunControllerTest)
#include "runcontroller_test.moc"
