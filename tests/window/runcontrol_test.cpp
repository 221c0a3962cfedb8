// What the window shows of a start and a run, and how its controller's
// reports reach the bars, the status line and the buttons.
#include "tests/window/windowfixture.h"
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "ui/selfupdatedialog.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Builds an ini line holding the current time in seconds since the epoch. The idle setups add it
// together with the client versions.
QByteArray recentSelfCheck()
{
    return "last_self_check=" + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n';
}

// What the window shows right after one report of the controller.
struct Snapshot
{
    // Holds the message exactly as the controller reported it. snapshot is called with an empty
    // string for a decompression report, so the status check in progressAtEachStep reads only
    // progress reports.
    QString message; // as reported; empty for a decompression report
    // The reported fraction of the current item, between 0 and 1. The current bar is expected to
    // show int(fraction * 100).
    float fraction;
    // The item's index and the item count, as reported. Only reports with an index above 0 are
    // checked against the total bar.
    int index;
    int total;
    // The value of pbCurrentFileProgress after the window has handled the report.
    int currentBar;
    // The total bar's value, maximum and format string, read together because the format "%p% (%v
    // / %m)" renders the first two.
    int totalBar;
    int totalMaximum;
    QString totalFormat;
    int compressionBar;
    QString status;
    // The value of buttonsRunning at the moment of the report.
    bool running;
};

} // namespace

// Tests what the window makes of the controller's reports. Some tests run whole starts against the
// test server. Others open the window and emit the controller's signals by hand, then read the
// bars, the status label, the buttons and lbSpeed.
class RunControlTest : public QObject
{
    Q_OBJECT

private slots:
    void startThroughSelfUpdateToCompletion();
    void idleStartShowsReadyToLaunch();
    void unfinishedUpdateIsNeverReady_data();
    void unfinishedUpdateIsNeverReady();
    void selfUpdateFailureTellsThePlayer();
    void startWithoutOptionsOffersRetry();
    void failureShowsStatusAndPrompt_data();
    void failureShowsStatusAndPrompt();
    void progressAtEachStep();
    void faultShowsInStatusLine();
    void progressReports_data();
    void progressReports();
    void speedShowsWhileDownloading();
    void optionsProgressWithoutSize_data();
    void optionsProgressWithoutSize();
    void countersResetWithTheBars_data();
    void countersResetWithTheBars();
    void faultTextsWrapInTheStatusLine_data();
    void faultTextsWrapInTheStatusLine();

private:
    // Pairs one report's arguments with what the window shows right after it. It only reads
    // widgets, so it is const.
    Snapshot snapshot(const QString& message, float fraction, int index, int total) const;

    WindowFixture fixture;
};

// With an empty folder, the start runs from the options download through the self-update dialog to
// a full install.
void RunControlTest::startThroughSelfUpdateToCompletion()
{
    // An empty folder: the self-update dialog looks and finds nothing newer,
    // then a full check installs everything.
    fixture.newGameFolder();
    fixture.openWindow();
    QVERIFY(fixture.waitForOptions());
    QVERIFY(fixture.waitForCompletion());
    QVERIFY(fixture.buttonsReady());
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 100);
    QCOMPARE(fixture.bar("pbTotalProgress")->value(), fixture.bar("pbTotalProgress")->maximum());
    // A successful start writes last_self_check to the ini file on disk.
    QVERIFY(!fixture.iniValue(QStringLiteral("last_self_check")).isEmpty());
}

// Nothing to do at start: the status line says so, rather than keeping the
// start-up text over the full bar of the options download.
void RunControlTest::idleStartShowsReadyToLaunch()
{
    fixture.newGameFolder();
    fixture.installCurrentClient();
    // Client versions 3 and 3/2 plus a recent self check give the start nothing to do.
    fixture.writeIni(recentSelfCheck() + "current_client_version=3\ncurrent_client_lang_version=2\n");
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());
    QCOMPARE(fixture.window->windowTitle(), QStringLiteral("Korvel Online"));
    QCOMPARE(fixture.status()->text(), QStringLiteral("Ready to launch."));
    // The file bar reads 0 at rest, not the 100 left over from the options download.
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 0);
    QVERIFY(fixture.buttonsReady());
}

// A first install cut short, or a file check cancelled after it found
// files to fetch: neither the status at rest nor the next start says ready.
void RunControlTest::unfinishedUpdateIsNeverReady_data()
{
    QTest::addColumn<QByteArray>("stall"); // the request left hanging while the run is cancelled
    QTest::addColumn<bool>("installed");   // a client is in place, the cancelled run was CHECK FILES
    QTest::addColumn<QString>("status");
    // Worked numbers: the first install stalls on a, with 4 files still to come. The check stalls
    // on b, the damaged file and the only one to fetch, so 1 is left. Stalled on the patch list,
    // no count exists yet, so the status gives no number.
    QTest::newRow("first install") << QByteArray("/client/data/a.bin.lzma") << false
                                   << "The update is not finished (files still to come: 4).";
    QTest::newRow("check files") << QByteArray("/client/data/b.bin.lzma") << true
                                 << "The update is not finished (files still to come: 1).";
    QTest::newRow("check files before the count") << QByteArray("/client/patchlist.xml") << true
                                                  << "The update is not finished.";
}

void RunControlTest::unfinishedUpdateIsNeverReady()
{
    QFETCH(QByteArray, stall);
    QFETCH(bool, installed);
    QFETCH(QString, status);
    fixture.newGameFolder();
    if (installed) {
        fixture.installCurrentClient();
        fixture.writeIni(recentSelfCheck() + "current_client_version=3\ncurrent_client_lang_version=2\n");
    }
    ServerFault hang;
    hang.stall = true;
    fixture.server.setFault(stall, hang);
    fixture.openWindow();
    // With a client in place the start stays idle, so the check has to be started with
    // pbFileCheck. Without a client, the start begins the install on its own.
    if (installed) {
        QVERIFY(fixture.staysIdle());
        fixture.button("pbFileCheck")->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor(stall).size(), 1, 30000);
    // Answers OK to the cancel confirmation that pbFileCheckCancel brings up.
    fixture.whenPromptShows([](BasicDialog* dialog) {
        if (QPushButton* ok = WindowFixture::promptButton(dialog, DialogButtonStyleOk))
            ok->click();
    });
    fixture.button("pbFileCheckCancel")->click();
    QTRY_VERIFY(fixture.buttonsReady());
    QCOMPARE(fixture.status()->text(), status);
    // Exactly one log line records the player's cancel.
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("The player cancelled the update")).size(), 1);
    // Clearing the faults, and then the requests, lets the reopened window start from a clean
    // server record.
    fixture.server.clearFaults();

    // The next start: with a client in place nothing runs by itself, and the
    // status still tells.
    if (installed) {
        fixture.server.clearRequests();
        fixture.openWindow();
        QVERIFY(fixture.staysIdle());
        QCOMPARE(fixture.status()->text(), status);
    }
}

// The announced updater cannot be fetched: once the player has read the
// dialog's message, the status says what happened and the prompt offers the
// game as it is or another try, instead of "Initialization..." for ever.
void RunControlTest::selfUpdateFailureTellsThePlayer()
{
    fixture.newGameFolder();
    // Announces updater version 99 at a URL on the test server that cannot be fetched, so the
    // self-update fails.
    fixture.publishOptions(QStringLiteral("<updater version=\"99\" localName=\"korvel-updater\">%1</updater>")
                               .arg(fixture.server.url(QStringLiteral("/updater/missing.lzma"))));
    // Republishes the default options at scope exit, even when a failed QVERIFY returns early.
    auto restore = qScopeGuard([this] { fixture.publishOptions(); });
    // The self-update dialog is a window of its own: its OK button, once the
    // failure shows, is pressed as a player would.
    QTimer okPresser;
    // The timer fires every 20 ms and scans all top-level widgets. It clicks btnOk on any visible
    // SelfUpdateDialog whose OK button is visible, which is only once the failure shows.
    connect(&okPresser, &QTimer::timeout, this, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<SelfUpdateDialog*>(widget);
            auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("btnOk")) : nullptr;
            if (dialog && dialog->isVisible() && ok && ok->isVisible())
                ok->click();
        }
    });
    okPresser.start(20);
    QString prompt;
    QString statusAtPrompt;
    fixture.openWindow();
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        statusAtPrompt = fixture.status()->text();
        if (QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel))
            cancel->click();
    });
    // Allows up to 40 s for the failed self-update to reach the prompt.
    QVERIFY(QTest::qWaitFor([&] { return !prompt.isEmpty(); }, 40000));
    QCOMPARE(statusAtPrompt,
             QStringLiteral("The updater could not update itself. You can start the game as it is or try again."));
    // Cancel on the prompt leaves the controller Offline, with the buttons usable and no
    // "Initialization..." left behind.
    QTRY_COMPARE(fixture.controller()->state(), RunController::State::Offline);
    QVERIFY(fixture.buttonsReady());
    QVERIFY(fixture.status()->text() != QStringLiteral("Initialization..."));
}

// The options never arrive: the prompt offers a retry, whose button fetches
// them again, and the start goes on.
void RunControlTest::startWithoutOptionsOffersRetry()
{
    fixture.newGameFolder();
    const QByteArray optionsPath = "/updater/options.v2.xml";
    // A 503 reply to the options request, so the start cannot get its options and ends at the
    // retry prompt.
    fixture.server.setResponse(optionsPath, CannedResponse{503, "<options/>", {}});

    fixture.openWindow();
    QString prompt;
    QString statusAtPrompt;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        statusAtPrompt = fixture.status()->text();
        // The canned reply is removed before Retry is clicked, so the second fetch gets the real
        // options and the start can complete.
        fixture.server.removeResponse(optionsPath);
        if (QPushButton* retry = WindowFixture::promptButton(dialog, DialogButtonStyleRepeat))
            retry->click();
    });
    QVERIFY(QTest::qWaitFor([&] { return !prompt.isEmpty(); }, 40000));
    QCOMPARE(prompt, QStringLiteral("Update has been failed due to server maintenance. \n"
                                    "Do you want to launch game or retry update?"));
    QCOMPARE(statusAtPrompt, QStringLiteral("Connection has broken or server was shut down for maintenance."));
    QVERIFY(fixture.waitForCompletion());
    QCOMPARE(fixture.visiblePrompts(), 0);
}

void RunControlTest::failureShowsStatusAndPrompt_data()
{
    // The failure is stored as an int and cast back at the emit, because the data columns carry it
    // that way.
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("status");

    QTest::newRow("connection lost") << int(RunController::Failure::ConnectionLost)
                                     << "Connection has broken or server was shut down for maintenance.";
    QTest::newRow("options refused")
        << int(RunController::Failure::OptionsRefused)
        << "The update information could not be verified. The game files were not changed.";
    QTest::newRow("options out of date")
        << int(RunController::Failure::OptionsOutOfDate)
        << "The update information is out of date. The game files were not changed.";
}

void RunControlTest::failureShowsStatusAndPrompt()
{
    QFETCH(int, failure);
    QFETCH(QString, status);

    fixture.newGameFolder();
    fixture.openWindow(false);
    QString prompt;
    fixture.whenPromptShows([&prompt](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        if (QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel))
            cancel->click();
    });
    // Emitted by hand. The status is set synchronously, so it is checked right away, while the
    // prompt's text is waited for.
    emit fixture.controller()->failed(RunController::Failure(failure));

    QCOMPARE(fixture.status()->text(), status);
    // Exactly one "Shown:" log line, quoting the status text.
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Shown:")),
             QStringList{QStringLiteral("Shown: \"%1\"").arg(status)});
    QTRY_COMPARE(prompt, QStringLiteral("Update has been failed due to server maintenance. \n"
                                        "Do you want to launch game or retry update?"));
    QTRY_COMPARE(fixture.visiblePrompts(), 0);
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
    // Removing ru.txt makes it missing, while b is the damaged file, so the check has exactly two
    // files to fetch.
    QVERIFY(QFile::remove(QStringLiteral("lang/ru.txt")));
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\n" + recentSelfCheck());
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());

    // Connected after the window's own connections, so each snapshot sees
    // what the window made of the report.
    QList<Snapshot> reports;
    QList<Snapshot> decompression;
    connect(fixture.controller(), &RunController::progress, this,
            [&](float item, int index, int total, const QString& message) {
                reports.append(snapshot(message, item, index, total));
            });
    connect(fixture.controller(), &RunController::decompressionProgress, this, [&](float progress) {
        decompression.append(snapshot(QString(), progress, 0, 0));
    });
    fixture.button("pbFileCheck")->click();
    QVERIFY(fixture.buttonsRunning());
    QVERIFY(fixture.waitForCompletion());

    QStringList messages;
    QString shown;
    // For each report, the status must equal the last non-empty message, and the current bar must
    // be the truncated percentage (0.5 gives 50). A fraction of 0 or less leaves the compression
    // bar at 0. An index above 0 sets the total bar to index of total.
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
    // True if any reported message starts with the prefix. The download message goes on after the
    // "(", so only its start is matched.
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
    // The run fetched two files, b and ru, so the total bar ends at 2 of 2.
    QCOMPARE(fixture.bar("pbTotalProgress")->maximum(), 2);
    QCOMPARE(fixture.bar("pbTotalProgress")->value(), 2);
    QVERIFY(fixture.buttonsReady());
    // The speed label is empty once the run has ended.
    QCOMPARE(fixture.window->findChild<QLabel*>(QStringLiteral("lbSpeed"))->text(), QString());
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
    // Republishes the list with no edit at scope exit, which restores the true checksum.
    auto restore = qScopeGuard([this] { fixture.republishClientList([](QList<PatchEntry>&) {}); });
    fixture.newGameFolder();
    fixture.openWindow();

    const QString fault = QStringLiteral("Downloaded patch file data\\b.bin is corrupted. Please, try "
                                         "to relaunch updater or repeat update.");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status()->text(), fault, 30000);
    // After the fault, the bars read 0 while the buttons still show a run.
    QVERIFY(fixture.buttonsRunning());
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 0);
    QCOMPARE(fixture.bar("pbTotalProgress")->value(), 0);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 0);

    // Nothing more shows on its own.
    QTest::qWait(300);
    QCOMPARE(fixture.status()->text(), fault);
    QVERIFY(fixture.buttonsRunning());
    // The fault brings up no prompt, and after 300 ms the status and the buttons are unchanged.
    QCOMPARE(fixture.visiblePrompts(), 0);
}

void RunControlTest::progressReports_data()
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

void RunControlTest::progressReports()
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
    fixture.openWindow(false);
    RunController* controller = fixture.controller();
    // Sets the baseline every row starts from: item 2 of 4 with the message "first", and
    // decompression at 0.5, which shows as 50.
    emit controller->progress(0.1f, 2, 4, QStringLiteral("first"));
    emit controller->decompressionProgress(0.5f);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 50);

    emit controller->progress(fraction, index, total, message);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), currentBar);
    QProgressBar* totalBar = fixture.bar("pbTotalProgress");
    QCOMPARE(QStringLiteral("%1/%2").arg(totalBar->value()).arg(totalBar->maximum()), totalText);
    QCOMPARE(totalBar->format(), QStringLiteral("%p% (%v / %m)"));
    QCOMPARE(fixture.status()->text(), status);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), compressionBar);

    // Decompression rounds down as well: 0.999 shows as 99.
    emit controller->decompressionProgress(0.999f);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 99);
}

void RunControlTest::speedShowsWhileDownloading()
{
    fixture.newGameFolder();
    fixture.openWindow(false);
    RunController* controller = fixture.controller();
    const QLabel* speed = fixture.window->findChild<QLabel*>(QStringLiteral("lbSpeed"));
    const qint64 mebibyte = 1024 * 1024;

    // A first report, at 0 of 10 MiB, shows no speed yet.
    emit controller->transferProgress(0, 10 * mebibyte);
    QCOMPARE(speed->text(), QString()); // no speed yet
    QTest::qWait(1100);                 // one sample of the speed
    // After 1.1 s, 2 MiB of 10 give a rate in KiB/s or MiB/s and a time left.
    emit controller->transferProgress(2 * mebibyte, 10 * mebibyte);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9.]+ [KM]iB/s, [0-9:]+ left$")).match(speed->text()).hasMatch(),
             qPrintable(speed->text()));
    // A broken connection waiting for its automatic retry has no speed.
    emit controller->retrying(1, 3, 2000);
    QCOMPARE(speed->text(), QString());
    QCOMPARE(fixture.status()->text(), QStringLiteral("Connection lost. Retrying in 2 s (attempt 1 of 3)..."));
    // Even a complete transfer report after the retry notice brings no speed back.
    emit controller->transferProgress(10 * mebibyte, 10 * mebibyte);
    QCOMPARE(speed->text(), QString());
}

void RunControlTest::optionsProgressWithoutSize_data()
{
    // The two rows give a size of 0 and of -1; neither gives a usable fraction.
    QTest::addColumn<qint64>("total");
    QTest::newRow("no size") << qint64(0);
    QTest::newRow("unknown size") << qint64(-1);
}

void RunControlTest::optionsProgressWithoutSize()
{
    QFETCH(qint64, total);
    fixture.newGameFolder();
    fixture.openWindow(false);
    RunController* controller = fixture.controller();
    // 30 of 40 bytes is 30 * 100 / 40 = 75.
    emit controller->optionsProgress(30, 40);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 75);
    // With a total of 0 or -1, the bar keeps the 75 from before and the status keeps
    // "Initialization...".
    emit controller->optionsProgress(500, total);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 75);
    QCOMPARE(fixture.status()->text(), QStringLiteral("Initialization..."));
}

// After a run ends without finishing, no count of its files stays behind.
void RunControlTest::countersResetWithTheBars_data()
{
    // Each row names the signal that ends the run and the status that signal leaves behind.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("status");
    QTest::newRow("cancel") << "stopped" << "Ready to launch.";
    QTest::newRow("network error") << "failed"
                                   << "Connection has broken or server was shut down for maintenance.";
    QTest::newRow("fault") << "fault" << "Failed to unpack archive file: x. Please, restart downloading.";
}

void RunControlTest::countersResetWithTheBars()
{
    QFETCH(QString, end);
    QFETCH(QString, status);
    fixture.newGameFolder();
    fixture.openWindow(false);
    RunController* controller = fixture.controller();
    // 3 of 289 is about 1.04 %, which the bar shows as "1% (3 / 289)".
    emit controller->progress(0.5f, 3, 289, QStringLiteral("Downloading file x"));
    QProgressBar* totalBar = fixture.bar("pbTotalProgress");
    QCOMPARE(totalBar->text(), QStringLiteral("1% (3 / 289)"));

    // The network-error row brings up the retry prompt, which is cancelled here. The other rows
    // show no prompt.
    fixture.whenPromptShows([](BasicDialog* dialog) {
        if (QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel))
            cancel->click();
    });
    if (end == QLatin1String("stopped"))
        emit controller->stopped();
    else if (end == QLatin1String("failed"))
        emit controller->failed(RunController::Failure::ConnectionLost);
    else
        emit controller->fault(Updater::Outcome::fault(Updater::FaultKind::RefusedData, status));

    QCOMPARE(fixture.status()->text(), status);
    QCOMPARE(totalBar->text(), QString());
    QCOMPARE(totalBar->value(), 0);
    QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 0);
    QCOMPARE(fixture.bar("pbCompressionProgress")->value(), 0);
    // The next run counts afresh.
    emit controller->progress(0.0f, 1, 4, QStringLiteral("Checking file a"));
    // 1 of 4 shows 25 %, with no trace of the 289 from before.
    QCOMPARE(totalBar->text(), QStringLiteral("25% (1 / 4)"));
}

// Fault texts are long sentences: the status line wraps them and has room
// for the whole text.
void RunControlTest::faultTextsWrapInTheStatusLine_data()
{
    QTest::addColumn<QString>("fault");
    // A short text keeps the file bar. A long English or Russian fault hides the bar so the text
    // can take a second line.
    QTest::addColumn<bool>("twoLines"); // the empty file bar steps aside for the second line
    QTest::newRow("short") << "Completed." << false;
    QTest::newRow("english")
        << "Updater failed to create temporary directory for downloaded files. Please, try to run updater "
           "with administrative rights."
        << true;
    QTest::newRow("russian")
        << QString::fromUtf8("Не удалось удалить файл: system\\data\\textures\\terrain_0042.pak. Пожалуйста, "
                             "удалите файл и перезапустите загрузку. Код Ошибки: 13.")
        << true;
}

void RunControlTest::faultTextsWrapInTheStatusLine()
{
    QFETCH(QString, fault);
    QFETCH(bool, twoLines);
    fixture.newGameFolder();
    fixture.openWindow(false);
    emit fixture.controller()->fault(Updater::Outcome::fault(Updater::FaultKind::RefusedData, fault));
    QProgressBar* fileBar = fixture.bar("pbCurrentFileProgress");
    // isVisibleTo(window) checks the bar's own visibility within the window.
    QCOMPARE(fileBar->isVisibleTo(fixture.window.get()), !twoLines);
    // The next run has its bar back.
    emit fixture.controller()->progress(0.5f, 1, 4, QStringLiteral("Checking file a"));
    QVERIFY(fileBar->isVisibleTo(fixture.window.get()));
    emit fixture.controller()->fault(Updater::Outcome::fault(Updater::FaultKind::RefusedData, fault));
    QLabel* line = fixture.status();
    QCOMPARE(line->text(), fault);
    QVERIFY(line->wordWrap());
    // Every line of the wrapped text lies inside the label.
    QVERIFY2(line->heightForWidth(line->width()) <= line->height(),
             qPrintable(QStringLiteral("%1 > %2").arg(line->heightForWidth(line->width())).arg(line->height())));
}

QTEST_MAIN(RunControlTest)
#include "runcontrol_test.moc"
