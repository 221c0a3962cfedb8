// The start button: what it does is the controller's (see runcontroller_test);
// here, that the click reaches it, that the end of the program ends the
// window, and that a game that cannot start leaves the window open with the
// reason in view.
#include "tests/window/windowfixture.h"

#include "options/remoteoptions.h"
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

class LaunchTest : public QObject
{
    Q_OBJECT

private slots:
    void startWhenIdleRunsThenLaunches();
    void failedLaunchKeepsTheWindow_data();
    void failedLaunchKeepsTheWindow();
    void launchOverAnUnfinishedUpdateAsksFirst_data();
    void launchOverAnUnfinishedUpdateAsksFirst();
    void offlinePlayStartsTheProgramTheServerLastNamed();

private:
    WindowFixture fixture;
};

void LaunchTest::startWhenIdleRunsThenLaunches()
{
    fixture.newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\nlast_self_check="
                     + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());

    QCOMPARE(fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); }), 0);
    // A run came first (patch lists loaded) and showed its end, then the
    // game started once.
    QCOMPARE(fixture.patchListRequests(), 2);
    QCOMPARE(fixture.status()->text(), QStringLiteral("Completed."));
    QVERIFY(fixture.buttonsReady());
    QTRY_COMPARE(launchRecords().size(), 1);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")).size(), 1);
}

void LaunchTest::failedLaunchKeepsTheWindow_data()
{
    QTest::addColumn<bool>("closeUpdater");
    QTest::newRow("options close the updater after a launch") << true;
    QTest::newRow("options keep the updater") << false;
}

void LaunchTest::failedLaunchKeepsTheWindow()
{
    QFETCH(bool, closeUpdater);
    fixture.newGameFolder();
    fixture.openWindow();
    QVERIFY(fixture.waitForCompletion());
    RemoteOptions& options = fixture.controller()->options();
    options.gameProgram = QStringLiteral("system\\missing");
    options.closeUpdater = closeUpdater;
    QSignalSpy quits(fixture.controller(), &RunController::quit);

    QString prompt;
    fixture.whenPromptShows([&prompt](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    fixture.button("pbGameStart")->click();

    const QString reason = QStringLiteral("The game program system\\missing could not be started: "
                                          "the file does not exist.");
    QCOMPARE(fixture.status()->text(), reason);
    QTRY_COMPARE(prompt, reason);
    QTRY_COMPARE(fixture.visiblePrompts(), 0);
    QVERIFY(fixture.window->isVisible());
    QCOMPARE(quits.count(), 0);
    QVERIFY(fixture.buttonsReady());
    QCOMPARE(launchRecords(), QStringList());
}

// An update an earlier start left unfinished: the status says so; PLAY runs
// it, the server fails and the player gives the run up; PLAY then tells
// that the update is not finished before the game starts.
void LaunchTest::launchOverAnUnfinishedUpdateAsksFirst_data()
{
    QTest::addColumn<QString>("answer"); // the prompt's button
    QTest::addColumn<int>("launches");
    QTest::newRow("start anyway") << "btnOk" << 1;
    QTest::newRow("do not start") << "btnCancel" << 0;
}

void LaunchTest::launchOverAnUnfinishedUpdateAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(int, launches);
    fixture.newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=3\ncurrent_client_lang_version=2\nunfinished_check=0\n"
                     "unfinished_files=7\nlast_self_check="
                     + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    const QByteArray listPath = "/client/patchlist.xml";
    fixture.server.setResponse(listPath, CannedResponse{503, "busy", {}});
    auto restore = qScopeGuard([&] { fixture.server.removeResponse(listPath); });
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());
    QCOMPARE(fixture.status()->text(), QStringLiteral("The update is not finished (files still to come: 7)."));

    fixture.whenPromptShows([](BasicDialog* dialog) {
        if (QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel))
            cancel->click();
    });
    fixture.button("pbGameStart")->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.controller()->state(), RunController::State::Offline, 30000);
    QCOMPARE(fixture.status()->text(), QStringLiteral("The update is not finished (files still to come: 7)."));
    QCOMPARE(launchRecords().size(), 0);

    QString prompt;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        dialog->findChild<QPushButton*>(answer)->click();
    });
    const int exitCode = fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); }, 3000);
    QCOMPARE(prompt, QStringLiteral("The update is not finished. Start the game anyway?"));
    QCOMPARE(exitCode, launches == 1 ? 0 : -1);
    QTRY_COMPARE(launchRecords().size(), launches);
}

// A start without the server after one that verified the options: PLAY
// starts the program those options named (not the built-in default), and the
// title stays.
void LaunchTest::offlinePlayStartsTheProgramTheServerLastNamed()
{
    fixture.newGameFolder();
    fixture.openWindow();
    QVERIFY(fixture.waitForCompletion());
    fixture.closeWindow();

    const QByteArray optionsPath = "/updater/options.v2.xml";
    fixture.server.setResponse(optionsPath, CannedResponse{503, "down for maintenance", {}});
    auto restore = qScopeGuard([&] { fixture.server.removeResponse(optionsPath); });
    fixture.openWindow();
    // The retry prompt: give up the update, play as it is.
    fixture.whenPromptShows([](BasicDialog* dialog) {
        if (QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel))
            cancel->click();
    });
    QTRY_COMPARE_WITH_TIMEOUT(fixture.controller()->state(), RunController::State::Offline, 30000);
    QCOMPARE(fixture.window->windowTitle(), QStringLiteral("Korvel Online"));
    QVERIFY(fixture.controller()->options().patchLists.isEmpty());

    QCOMPARE(fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); }), 0);
    QTRY_COMPARE(launchRecords().size(), 1);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")),
             QStringList(QStringLiteral("Launching game at \"system\\\\game\"")));
}

QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
