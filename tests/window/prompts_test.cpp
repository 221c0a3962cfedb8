// The retry prompt after network errors, and the cancel and exit confirmations.
#include "tests/window/windowfixture.h"
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "updater/updater.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class PromptsTest : public QObject
{
    Q_OBJECT

private slots:
    void networkErrorOffersRetry_data();
    void networkErrorOffersRetry();
    void abortedTransferIsNoError();
    void cancelConfirmation_data();
    void cancelConfirmation();
    void cancelInTheMiddleOfAStep();
    void exitConfirmation_data();
    void exitConfirmation();
    void exitWhileIdle();

private:
    // Starts a full check in an empty folder that hangs on the first download.
    void startStalledRun();

    WindowFixture fixture;
};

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
    ServerFault cut;
    cut.closeAfterBytes = bytesBeforeFailure;
    cut.remaining = 1;
    fixture.server.setFault(failingPath, cut);
    MainWindow& window = fixture.openWindow();

    QString prompt;
    QString statusDuringPrompt;
    qint64 partialArchive = -1;
    int promptsAfterSecondError = -1;
    bool answered = false;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        statusDuringPrompt = fixture.status()->text();
        partialArchive = QFileInfo(QStringLiteral("tmp/data/b.bin.lzma")).size();
        // A second failure while the prompt is up opens no second one.
        MainWindowTestAccess::networkError(window, QNetworkReply::RemoteHostClosedError);
        QTimer::singleShot(100, dialog, [&, dialog] {
            promptsAfterSecondError = fixture.visiblePrompts();
            QPushButton* answer = WindowFixture::promptButton(
                dialog, retry ? DialogButtonStyleRepeat : DialogButtonStyleCancel);
            QVERIFY(answer);
            answer->click();
            answered = true;
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);

    QCOMPARE(prompt, QStringLiteral("Update has been failed due to server maintenance. \nDo you "
                                    "want to launch game or retry update?"));
    QCOMPARE(statusDuringPrompt,
             QStringLiteral("Connection has broken or server was shut down for maintenance."));
    QCOMPARE(promptsAfterSecondError, 1);
    QTRY_COMPARE(fixture.visiblePrompts(), 0);

    if (retry) {
        QVERIFY(fixture.waitForCompletion());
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
        QFile installed(QStringLiteral("data/b.bin"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QVERIFY(installed.readAll() == fixture.contentB);
        return;
    }

    // Cancel stops the run; the start button then launches without a run.
    QCOMPARE(fixture.status()->text(), QStringLiteral("Ready to launch."));
    QVERIFY(fixture.buttonsReady());
    QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
    QTRY_VERIFY(!fixture.window->findChild<Updater*>());
    const int listRequests = fixture.patchListRequests();
    const int exitCode = fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); });
    QCOMPARE(exitCode, 0);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")).size(), 1);
    QCOMPARE(fixture.patchListRequests(), listRequests);
}

void PromptsTest::abortedTransferIsNoError()
{
    fixture.newGameFolder();
    MainWindow& window = fixture.openWindow(false);
    bool prompted = false;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompted = true;
        dialog->close();
    });
    const QString before = fixture.status()->text();
    MainWindowTestAccess::networkError(window, QNetworkReply::OperationCanceledError);
    QTest::qWait(200);
    QVERIFY(!prompted);
    QCOMPARE(fixture.status()->text(), before);
}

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
    const QString statusBefore = fixture.status()->text();

    QString prompt;
    bool cancelLeftOfOk = false;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        QPushButton* ok = WindowFixture::promptButton(dialog, DialogButtonStyleOk);
        QPushButton* cancel = WindowFixture::promptButton(dialog, DialogButtonStyleCancel);
        QVERIFY(ok && cancel);
        cancelLeftOfOk = cancel->mapTo(dialog, QPoint()).x() < ok->mapTo(dialog, QPoint()).x();
        (confirm ? ok : cancel)->click();
    });
    fixture.button("pbFileCheckCancel")->click();

    QCOMPARE(prompt, QStringLiteral("Are you really want to cancel update?"));
    QVERIFY(cancelLeftOfOk);
    QTest::qWait(100);
    if (confirm) {
        QCOMPARE(fixture.status()->text(), QStringLiteral("Ready to launch."));
        QVERIFY(fixture.buttonsReady());
        QCOMPARE(fixture.bar("pbCurrentFileProgress")->value(), 0);
        QTRY_VERIFY(!fixture.window->findChild<Updater*>());
        QTRY_COMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
    } else {
        QCOMPARE(fixture.status()->text(), statusBefore);
        QVERIFY(fixture.buttonsRunning());
        QVERIFY(fixture.window->findChild<Updater*>());
        QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("true"));
    }
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QString());
}

void PromptsTest::cancelInTheMiddleOfAStep()
{
    // The cancel arrives while the engine is inside a step (checking a file
    // and letting the event loop run): the engine must stop there and be
    // deleted only after that step has returned.
    fixture.newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=3\nlast_self_check="
                     + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    fixture.openWindow();
    fixture.whenPromptShows([](BasicDialog* dialog) {
        if (QPushButton* ok = WindowFixture::promptButton(dialog, DialogButtonStyleOk))
            ok->click();
    });
    QTimer canceller;
    canceller.setInterval(0);
    connect(&canceller, &QTimer::timeout, this, [&] {
        if (!fixture.status()->text().startsWith(QLatin1String("Checking file")))
            return;
        canceller.stop();
        fixture.button("pbFileCheckCancel")->click();
    });
    canceller.start();

    QTRY_COMPARE_WITH_TIMEOUT(fixture.status()->text(), QStringLiteral("Ready to launch."), 30000);
    QVERIFY(!canceller.isActive());
    QTRY_VERIFY(!fixture.window->findChild<Updater*>());
    QVERIFY(fixture.buttonsReady());
    QTest::qWait(200);
    QCOMPARE(fixture.status()->text(), QStringLiteral("Ready to launch."));
    QCOMPARE(fixture.downloadedFiles(), QStringList());
}

void PromptsTest::exitConfirmation_data()
{
    QTest::addColumn<bool>("versionUpdate");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("fullCheckRunning");

    QTest::newRow("full check, quit") << false << true << 0 << "true";
    QTest::newRow("full check, stay") << false << false << -1 << "true";
    QTest::newRow("version update, quit") << true << true << 0 << "false";
    QTest::newRow("version update, stay") << true << false << -1 << "true";
}

void PromptsTest::exitConfirmation()
{
    QFETCH(bool, versionUpdate);
    QFETCH(bool, confirm);
    QFETCH(int, exitCode);
    QFETCH(QString, fullCheckRunning);

    if (versionUpdate) {
        // A newer client version: the version update fetches data\a.bin only.
        fixture.newGameFolder();
        fixture.installCurrentClient();
        fixture.writeIni("current_client_version=2.5\ncurrent_client_lang_version=2\nlast_self_check="
                         + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
        ServerFault stall;
        stall.stall = true;
        fixture.server.setFault("/client/data/a.bin.lzma", stall);
        fixture.openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestsFor("/client/data/a.bin.lzma").size(), 1, 30000);
    } else {
        startStalledRun();
    }

    QString prompt;
    fixture.whenPromptShows([&](BasicDialog* dialog) {
        prompt = WindowFixture::promptText(dialog);
        dialog->findChild<QPushButton*>(confirm ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"))
            ->click();
    });
    const int result = fixture.runUntilQuit([this] { fixture.button("pbExit")->click(); }, 2000);

    QCOMPARE(prompt, QStringLiteral("Update is in progress. Are you sure you want to quit?"));
    QCOMPARE(result, exitCode);
    // Read straight from the disk: what the next start will see.
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), fullCheckRunning);
    QCOMPARE(fixture.buttonsRunning(), !confirm);
}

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
