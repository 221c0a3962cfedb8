// The window's start-up decision and what it shows during a run.
#include "tests/window/windowfixture.h"
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "updater/updater.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

enum LocalState { EmptyFolder, CurrentClient, CurrentClientWithoutList };

quint32 now()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

// What the window shows right after one report of the engine.
struct Snapshot
{
    QString message; // as reported; empty for a decompression report
    float fraction;
    int index;
    int total;
    int currentBar;
    int totalBar;
    int totalMaximum;
    QString totalFormat;
    int compressionBar;
    QString status;
    bool running;
};

} // namespace

class RunControlTest : public QObject
{
    Q_OBJECT

private slots:
    void startUpDecision_data();
    void startUpDecision();
    void startWithoutOptions_data();
    void startWithoutOptions();
    void exactVersionsRoundTrip();
    void progressAtEachStep();
    void faultShowsInStatusLine();
    void progressSlots_data();
    void progressSlots();
    void optionsProgressWithoutSize_data();
    void optionsProgressWithoutSize();

private:
    Snapshot snapshot(const QString& message, float fraction, int index, int total) const;

    WindowFixture fixture;
};

void RunControlTest::startUpDecision_data()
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

void RunControlTest::startUpDecision()
{
    QFETCH(int, localState);
    QFETCH(QByteArray, ini);
    QFETCH(bool, selfCheckRuns);
    QFETCH(QStringList, downloads);

    fixture.newGameFolder();
    if (localState != EmptyFolder)
        fixture.installCurrentClient();
    if (localState == CurrentClientWithoutList)
        QVERIFY(QFile::remove(QStringLiteral("pathlist.xml")));
    const quint32 started = now();
    ini.replace("RECENT", QByteArray::number(started - 600));
    ini.replace("FUTURE", QByteArray::number(started + 86400));
    if (!ini.isEmpty())
        fixture.writeIni(ini);
    const QString selfCheckBefore = fixture.iniValue(QStringLiteral("last_self_check"));

    fixture.openWindow();
    if (downloads.isEmpty()) {
        QVERIFY(fixture.staysIdle());
        QCOMPARE(fixture.status()->text(), QStringLiteral("Initialization..."));
        QVERIFY(fixture.buttonsReady());
    } else {
        QVERIFY(fixture.waitForCompletion());
        QStringList fetched = fixture.downloadedFiles();
        fetched.sort();
        downloads.sort();
        QCOMPARE(fetched, downloads);
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("3"));
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_lang_version")), QStringLiteral("2"));
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
    }

    const QString selfCheckAfter = fixture.iniValue(QStringLiteral("last_self_check"));
    if (selfCheckRuns) {
        const quint32 written = selfCheckAfter.toUInt();
        QVERIFY2(written >= started && written <= now(), qPrintable(selfCheckAfter));
    } else {
        QCOMPARE(selfCheckAfter, selfCheckBefore);
    }
}

void RunControlTest::startWithoutOptions_data()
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
// interrupted run still due; the retry prompt fetches them again.
void RunControlTest::startWithoutOptions()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, endless);

    fixture.newGameFolder();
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

    fixture.openWindow();
    QString prompt;
    QStringList seenAtPrompt;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        seenAtPrompt = QStringList{fixture.status()->text(),
                                   QString::number(fixture.patchListRequests()),
                                   fixture.iniValue(QStringLiteral("current_client_version")),
                                   fixture.iniValue(QStringLiteral("full_check_running"))};
        fixture.server.removeResponse(optionsPath);
        fixture.server.clearFaults();
        if (QPushButton* retry = WindowFixture::promptButton(dialog, DialogButtonStyleRepeat))
            retry->click();
    });
    QVERIFY(QTest::qWaitFor([&] { return !prompt.isEmpty(); }, 40000));
    QCOMPARE(prompt, QStringLiteral("Update has been failed due to server maintenance. \n"
                                    "Do you want to launch game or retry update?"));
    QCOMPARE(seenAtPrompt,
             (QStringList{"Connection has broken or server was shut down for maintenance.", "0", "2",
                          "true"}));
    QVERIFY(fixture.waitForCompletion());
    // The retried start did the repairing full check the flag asked for.
    QCOMPARE(fixture.downloadedFiles(), QStringList{fixture.entryB.filename});
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("3"));
}

void RunControlTest::exactVersionsRoundTrip()
{
    // Six significant digits would write 123456.7 as 123457, and 123456.8
    // would then look old.
    fixture.newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("last_self_check=" + QByteArray::number(now())
                     + "\ncurrent_client_version=3\ncurrent_client_lang_version=2\n");
    MainWindow& window = fixture.openWindow();
    QVERIFY(fixture.staysIdle());
    RemoteOptions& options = MainWindowTestAccess::options(window);
    options.patchLists[QString()].version = 123456.7f;
    options.patchLists[QStringLiteral("ru")].version = 0.1f;
    fixture.button("pbFileCheck")->click();
    QVERIFY(fixture.waitForCompletion());
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_lang_version")), QStringLiteral("0.1"));
    const QString written = fixture.iniValue(QStringLiteral("current_client_version"));
    QCOMPARE(written.toFloat(), 123456.7f);
    QVERIFY(123456.8f > written.toFloat());
}

Snapshot RunControlTest::snapshot(const QString& message, float fraction, int index, int total) const
{
    QProgressBar* totalBar = fixture.bar("pbTotalProgress");
    return Snapshot{message,
                    fraction,
                    index,
                    total,
                    fixture.bar("pbCurrentFileProgress")->value(),
                    totalBar->value(),
                    totalBar->maximum(),
                    totalBar->format(),
                    fixture.bar("pbCompressionProgress")->value(),
                    fixture.status()->text(),
                    fixture.buttonsRunning()};
}

void RunControlTest::progressAtEachStep()
{
    // Idle with everything but b (damaged) and ru (missing) in place; the
    // file-check button then runs a full check that fetches the two.
    fixture.newGameFolder();
    fixture.installCurrentClient();
    QVERIFY(QFile::remove(QStringLiteral("lang/ru.txt")));
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\nlast_self_check="
                     + QByteArray::number(now()) + '\n');
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());

    fixture.button("pbFileCheck")->click();
    QVERIFY(fixture.buttonsRunning());
    auto* engine = fixture.window->findChild<Updater*>();
    QVERIFY(engine);
    QList<Snapshot> reports;
    QList<Snapshot> decompression;
    connect(engine, &Updater::progress, this,
            [&](float item, float, int index, int total, QString& message) {
                reports.append(snapshot(message, item, index, total));
            });
    connect(engine, &Updater::compressionProgress, this, [&](float progress) {
        decompression.append(snapshot(QString(), progress, 0, 0));
    });
    QVERIFY(fixture.waitForCompletion());

    QStringList messages;
    QString shown;
    for (const Snapshot& s : qAsConst(reports)) {
        messages.append(s.message);
        if (!s.message.isEmpty())
            shown = s.message;
        QCOMPARE(s.status, shown);
        QVERIFY2(s.running, qPrintable(s.message));
        QCOMPARE(s.currentBar, int(s.fraction * 100.0f));
        if (s.fraction <= 0.0f)
            QCOMPARE(s.compressionBar, 0);
        if (s.index > 0) {
            QCOMPARE(s.totalMaximum, s.total);
            QCOMPARE(s.totalBar, s.index);
            QCOMPARE(s.totalFormat, QStringLiteral("%p% (%v / %m)"));
        }
    }
    const auto seen = [&messages](const QString& prefix) {
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&prefix](const QString& m) { return m.startsWith(prefix); });
    };
    QVERIFY(seen(QStringLiteral("Loading patch list...")));
    QVERIFY(seen(QStringLiteral("Checking file data\\a.bin")));
    QVERIFY(seen(QStringLiteral("Downloading file data\\b.bin (")));
    QVERIFY(seen(QStringLiteral("Updating file lang\\ru.txt")));

    QVERIFY(!decompression.isEmpty());
    for (const Snapshot& s : qAsConst(decompression)) {
        QCOMPARE(s.compressionBar, int(s.fraction * 100.0f));
        QVERIFY(s.running);
    }

    // The end of the run.
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 100);
    QCOMPARE(fixture.bar("pbTotalProgress")->maximum(), 2);
    QCOMPARE(fixture.bar("pbTotalProgress")->value(), 2);
    QVERIFY(fixture.buttonsReady());
    QCOMPARE(fixture.window->findChild<QLabel*>(QStringLiteral("lbSpeed"))->text(), QString());
    // A file check is a full check: it records the intact a and the versions.
    QTRY_VERIFY(QFile(QStringLiteral("pathlist.xml")).open(QIODevice::ReadOnly));
    QFile list(QStringLiteral("pathlist.xml"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QVERIFY(list.readAll().contains("data\\a.bin"));
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("3"));
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
}

void RunControlTest::faultShowsInStatusLine()
{
    // b's archive never matches its checksum: after the repeated download
    // the engine gives up with a fault.
    fixture.republishClientList([this](QList<PatchEntry>& entries) {
        for (PatchEntry& entry : entries)
            if (entry.filename == fixture.entryB.filename)
                entry.checksum ^= 1;
    });
    auto restore = qScopeGuard([this] { fixture.republishClientList([](QList<PatchEntry>&) {}); });
    fixture.newGameFolder();
    fixture.openWindow();

    const QString fault = QStringLiteral("Downloaded patch file data\\b.bin is corrupted. Please, try "
                                         "to relaunch updater or repeat update.");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status()->text(), fault, 30000);
    QVERIFY(fixture.buttonsRunning());
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 0);
    QCOMPARE(fixture.bar("pbTotalProgress")->value(), 0);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 0);

    // Nothing more happens on its own, and nothing is recorded.
    QTest::qWait(300);
    QCOMPARE(fixture.status()->text(), fault);
    QVERIFY(fixture.buttonsRunning());
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QString());
}

void RunControlTest::progressSlots_data()
{
    QTest::addColumn<float>("fraction");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("currentBar");
    QTest::addColumn<QString>("totalText"); // value/maximum of the total bar
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("compressionBar");

    // Before each row: item 2 of 4 with "first", decompression at 50 %.
    QTest::newRow("whole") << 1.0f << 3 << 4 << "next" << 100 << "3/4" << "next" << 50;
    QTest::newRow("cut towards zero") << 0.999f << 3 << 4 << "next" << 99 << "3/4" << "next" << 50;
    QTest::newRow("half") << 0.5f << 3 << 5 << "next" << 50 << "3/5" << "next" << 50;
    QTest::newRow("new item clears decompression") << 0.0f << 3 << 4 << "next" << 0 << "3/4" << "next" << 0;
    QTest::newRow("no index keeps the total") << 0.25f << 0 << 4 << "next" << 25 << "2/4" << "next" << 50;
    QTest::newRow("no total keeps the total") << 0.25f << 3 << 0 << "next" << 25 << "2/4" << "next" << 50;
    QTest::newRow("empty message keeps the status") << 0.25f << 3 << 4 << "" << 25 << "3/4" << "first" << 50;
}

void RunControlTest::progressSlots()
{
    QFETCH(float, fraction);
    QFETCH(int, index);
    QFETCH(int, total);
    QFETCH(QString, message);
    QFETCH(int, currentBar);
    QFETCH(QString, totalText);
    QFETCH(QString, status);
    QFETCH(int, compressionBar);

    fixture.newGameFolder();
    MainWindow& window = fixture.openWindow(false);
    MainWindowTestAccess::updaterProgress(window, 0.1f, 2, 4, QStringLiteral("first"));
    MainWindowTestAccess::decompressionProgress(window, 0.5f);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 50);

    MainWindowTestAccess::updaterProgress(window, fraction, index, total, message);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), currentBar);
    QProgressBar* totalBar = fixture.bar("pbTotalProgress");
    QCOMPARE(QStringLiteral("%1/%2").arg(totalBar->value()).arg(totalBar->maximum()), totalText);
    QCOMPARE(totalBar->format(), QStringLiteral("%p% (%v / %m)"));
    QCOMPARE(fixture.status()->text(), status);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), compressionBar);

    MainWindowTestAccess::decompressionProgress(window, 0.999f);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 99);
}

void RunControlTest::optionsProgressWithoutSize_data()
{
    QTest::addColumn<qlonglong>("total");
    QTest::newRow("no size") << qlonglong(0);
    QTest::newRow("unknown size") << qlonglong(-1);
}

void RunControlTest::optionsProgressWithoutSize()
{
    QFETCH(qlonglong, total);
    fixture.newGameFolder();
    MainWindow& window = fixture.openWindow(false);
    MainWindowTestAccess::optionsProgress(window, 30, 40);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 75);
    MainWindowTestAccess::optionsProgress(window, 500, total);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 75);
    QCOMPARE(fixture.status()->text(), QStringLiteral("Initialization..."));
}

QTEST_MAIN(RunControlTest)
#include "runcontrol_test.moc"
