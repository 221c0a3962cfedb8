// The retry prompt after network errors, and the cancel and exit confirmations.
#include "tests/window/windowfixture.h"
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

// Drives the window through WindowFixture against the test server and answers each prompt from a
// whenPromptShows callback, then checks the prompt text, the status line, the buttons and the exit
// code that runUntilQuit returns.
class PromptsTest : public QObject
{
    Q_OBJECT

private slots:
    void networkErrorOffersRetry_data();
    void networkErrorOffersRetry();
    void cancelConfirmation_data();
    void cancelConfirmation();
    void exitConfirmation_data();
    void exitConfirmation();
    void exitWhileIdle();

private:
    // Starts a full check in an empty folder that hangs on the first download.
    void startStalledRun();

    // One WindowFixture serves every test function. Each test sets up a fresh folder first,
    // through newGameFolder or startStalledRun, before it opens the window.
    WindowFixture fixture;
};

// Each row gives the path whose connection is cut, how many bytes go out before the cut, and which
// button answers the prompt. The patch list is cut after 20 bytes; the b archive is cut after 64 *
// 1024 = 65536 bytes, part way through its download.
void PromptsTest::networkErrorOffersRetry_data()
{
    QTest::addColumn<QByteArray>("failingPath");
    QTest::addColumn<qint64>("bytesBeforeFailure");
    QTest::addColumn<bool>("retry");

    QTest::newRow("patch list, retry") << QByteArray("/client/patchlist.xml") << qint64(20) << true;
    QTest::newRow("download, retry") << QByteArray("/client/data/b.bin.lzma") << qint64(64 * 1024) << true;
    QTest::newRow("download, cancel") << QByteArray("/client/data/b.bin.lzma") << qint64(64 * 1024) << false;
}

void PromptsTest::networkErrorOffersRetry()
{
    QFETCH(QByteArray, failingPath);
    QFETCH(qint64, bytesBeforeFailure);
    QFETCH(bool, retry);

    fixture.newGameFolder();
    // The game program is in place however far the run gets: the launch
    // after a cancel starts it.
    fixture.installLocal(fixture.entryGame);
    // With remaining at 1, only one request is cut. That is what lets the retry rows below reach
    // completion on their second try.
    ServerFault cut;
    cut.closeAfterBytes = bytesBeforeFailure;
    cut.remaining = 1;
    fixture.server.setFault(failingPath, cut);
    fixture.openWindow();

    QString prompt;
    QString statusDuringPrompt;
    // Stays -1 if the timer never ran, so the comparison with 1 below fails instead of passing by
    // default.
    int promptsAfterSecondError = -1;
    bool answered = false;
    // Records the prompt and the status while the prompt is up, then fires a second failure. The
    // answer waits 100 ms so that any second prompt has time to open before the visible prompts
    // are counted.
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        statusDuringPrompt = fixture.status()->text();
        // A second failure while the prompt is up opens no second one.
        emit fixture.controller()->failed(RunController::Failure::ConnectionLost);
        // Using the dialog as the timer's context object means the call is dropped if the dialog
        // is destroyed before 100 ms pass.
        QTimer::singleShot(100, dialog, [&, dialog] {
            promptsAfterSecondError = fixture.visiblePrompts();
            QPushButton* answer = WindowFixture::promptButton(
                dialog, retry ? DialogButtonStyleRepeat : DialogButtonStyleCancel);
            QVERIFY(answer);
            answer->click();
            answered = true;
        });
    });
    // answered is set only inside the timer, so this waits, up to 30 s, for the whole exchange:
    // the failure, the prompt, the second failure and the click.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);

    QCOMPARE(prompt, QStringLiteral("Update has been failed due to server maintenance. \nDo you "
                                    "want to launch game or retry update?"));
    QCOMPARE(statusDuringPrompt,
             QStringLiteral("Connection has broken or server was shut down for maintenance."));
    QCOMPARE(promptsAfterSecondError, 1);
    // After the answer, the single prompt closes and no other prompt stays open.
    QTRY_COMPARE(fixture.visiblePrompts(), 0);

    if (retry) {
        QVERIFY(fixture.waitForCompletion());
        QVERIFY(fixture.buttonsReady());
        return;
    }

    // Cancel stops the run, which did not finish: the status says so, and
    // the start button, after telling that, launches without a run.
    QVERIFY2(fixture.status()->text().startsWith(QStringLiteral("The update is not finished")),
             qPrintable(fixture.status()->text()));
    QVERIFY(fixture.buttonsReady());
    QCOMPARE(fixture.controller()->state(), RunController::State::Offline);
    // The patch-list requests are counted before the launch, so the comparison at the end shows
    // that the launch started the game without starting another run.
    const int listRequests = fixture.patchListRequests();
    QString launchPrompt;
    fixture.whenPromptShows([&launchPrompt](BasicDialog* dialog) {
        launchPrompt = WindowFixture::promptText(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    // The start button shows the unfinished-update prompt, OK is clicked, and the program quits
    // with 0.
    const int exitCode = fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); });
    QCOMPARE(launchPrompt, QStringLiteral("The update is not finished. Start the game anyway?"));
    QCOMPARE(exitCode, 0);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")).size(), 1);
    QCOMPARE(fixture.patchListRequests(), listRequests);
}

// The stall fault holds the request for a.bin.lzma open, so the full check stays busy. This
// returns only once that request has arrived (waiting up to 30 s) and the buttons show a run in
// progress.
void PromptsTest::startStalledRun()
{
    fixture.newGameFolder();
    ServerFault stall;
    stall.stall = true;
    fixture.server.setFault("/client/data/a.bin.lzma", stall);
    fixture.openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/data/a.bin.lzma").size(), 1, 30000);
    QVERIFY(fixture.buttonsRunning());
}

void PromptsTest::cancelConfirmation_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes: the run stops") << true;
    QTest::newRow("no: the run goes on") << false;
}

void PromptsTest::cancelConfirmation()
{
    QFETCH(bool, confirm);
    startStalledRun();
    // Kept so that a declined cancel can be shown to leave the status line untouched.
    const QString statusBefore = fixture.status()->text();

    QString prompt;
    bool cancelLeftOfOk = false;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        QPushButton* ok = WindowFixture::promptButton(dialog, DialogButtonStyleOk);
        QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel);
        QVERIFY(ok && cancel);
        // mapTo(dialog, QPoint()) gives each button's top-left corner in the dialog's coordinates.
        // A smaller x means Cancel sits to the left of OK.
        cancelLeftOfOk = cancel->mapTo(dialog, QPoint()).x() < ok->mapTo(dialog, QPoint()).x();
        (confirm ? ok : cancel)->click();
    });
    fixture.button("pbFileCheckCancel")->click();

    // The question waits without an event loop of its own.
    QTRY_COMPARE(prompt, QStringLiteral("Are you really want to cancel update?"));
    QVERIFY(cancelLeftOfOk);
    // Gives the answer time to take effect before the window and the controller are read.
    QTest::qWait(100);
    if (confirm) {
        // The stopped run had files still to come: never "Ready to launch.".
        QVERIFY2(fixture.status()->text().startsWith(QStringLiteral("The update is not finished")),
                 qPrintable(fixture.status()->text()));
        QVERIFY(fixture.buttonsReady());
        QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 0);
        // A confirmed cancel leaves the controller Idle. That differs from the network-error
        // prompt's cancel, which leaves it Offline.
        QCOMPARE(fixture.controller()->state(), RunController::State::Idle);
    } else {
        QCOMPARE(fixture.status()->text(), statusBefore);
        QVERIFY(fixture.buttonsRunning());
        QVERIFY(fixture.controller()->isRunGoing());
    }
}

void PromptsTest::exitConfirmation_data()
{
    QTest::addColumn<bool>("byWindowClose"); // Alt+F4 rather than the Exit button
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("exitCode");

    // The rows cover the Exit button and the window's close, each with both answers. An exit code
    // of 0 goes with the rows that quit, and -1 with the rows that stay, where nothing quits
    // within runUntilQuit's 2000 ms.
    QTest::newRow("quit: the full check is taken up at the next start") << false << true << 0;
    QTest::newRow("stay: the run goes on") << false << false << -1;
    QTest::newRow("window closed, quit: as with the Exit button") << true << true << 0;
    QTest::newRow("window closed, stay: the window stays open") << true << false << -1;
}

void PromptsTest::exitConfirmation()
{
    QFETCH(bool, byWindowClose);
    QFETCH(bool, confirm);
    QFETCH(int, exitCode);

    startStalledRun();
    QString prompt;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        dialog->findChild<QPushButton*>(confirm ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"))
            ->click();
    });
    const int result = fixture.runUntilQuit(
        [this, byWindowClose] {
            if (byWindowClose)
                fixture.window->close();
            else
                fixture.button("pbExit")->click();
        },
        2000);

    QCOMPARE(prompt, QStringLiteral("Update is in progress. Are you sure you want to quit?"));
    QCOMPARE(result, exitCode);
    // Read straight from the disk: what the next start will see.
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));
    // The buttons show a run, and the controller reports a run going on, only in the rows where
    // the player chose to stay.
    QCOMPARE(fixture.buttonsRunning(), !confirm);
    QCOMPARE(fixture.controller()->isRunGoing(), !confirm);
    if (!confirm)
        QVERIFY(fixture.window->isVisible());
}

// With the client installed and a self check from this very second, the start stays idle. Exit
// then quits with 0 and no question. The callback closes any prompt, so one shown by mistake
// cannot hold up runUntilQuit.
void PromptsTest::exitWhileIdle()
{
    fixture.newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=3\ncurrent_client_lang_version=2\nlast_self_check="
                     + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());
    bool prompted = false;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompted = true;
        dialog->close();
    });
    QCOMPARE(fixture.runUntilQuit([this] { fixture.button("pbExit")->click(); }), 0);
    QVERIFY(!prompted);
}

QTEST_MAIN(PromptsTest)
#include "prompts_test.moc"
