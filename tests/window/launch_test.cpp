// Starting the game from the window, and the end of the updater after it.
#include "options/remoteoptions.h"
#include "tests/updater/engineharness.h"
#include "tests/window/windowfixture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

class LaunchTest : public QObject
{
    Q_OBJECT

private slots:
    void launchAfterCompletedRun_data();
    void launchAfterCompletedRun();
    void startWhenIdleRunsQuickCheckFirst();

private:
    WindowFixture fixture;
};

void LaunchTest::launchAfterCompletedRun_data()
{
    QTest::addColumn<QString>("program"); // BASE stands for the folder above the game folder
    QTest::addColumn<bool>("closeUpdater");
    QTest::addColumn<bool>("pkexecInstalled");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("gameStarted");
    QTest::addColumn<QString>("errorLine");

    QTest::newRow("installed game: started once, the updater quits")
        << "system\\game" << true << false << 0 << true << "";
    QTest::newRow("closeUpdater off: the window stays")
        << "system\\game" << false << false << -1 << true << "";
    QTest::newRow("missing program: error logged, the updater still quits")
        << "system\\missing" << true << false << 0 << false << "error 2";
    QTest::newRow("access denied, pkexec at hand: reported, never run as root")
        << "system" << true << true << 0 << false << "error 13";
    QTest::newRow("access denied, no elevation at hand")
        << "system" << true << false << 0 << false << "error 13";
    QTest::newRow("relative path leaving the game folder: refused")
        << "..\\outside" << true << false << 0 << false << "error 22";
    QTest::newRow("absolute path: refused") << "BASE/outside" << true << false << 0 << false << "error 22";
}

void LaunchTest::launchAfterCompletedRun()
{
    QFETCH(QString, program);
    QFETCH(bool, closeUpdater);
    QFETCH(bool, pkexecInstalled);
    QFETCH(int, exitCode);
    QFETCH(bool, gameStarted);
    QFETCH(QString, errorLine);

    fixture.newGameFolder();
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
    MainWindow& window = fixture.openWindow();
    QVERIFY(fixture.waitForCompletion());
    QVERIFY(!(QFileInfo(QStringLiteral("system/game")).permissions() & QFile::ExeOwner));
    RemoteOptions& options = MainWindowTestAccess::options(window);
    options.gameProgram = program.replace(QLatin1String("BASE"), base);
    options.closeUpdater = closeUpdater;

    const int result = fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); },
                                            exitCode == 0 ? 20000 : 1000);
    QCOMPARE(result, exitCode);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("Launching game at")).size(), 1);
    QCOMPARE(fixture.logLinesStartingWith(QStringLiteral("error")),
             errorLine.isEmpty() ? QStringList() : QStringList{errorLine});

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

void LaunchTest::startWhenIdleRunsQuickCheckFirst()
{
    // Recorded versions above the options' ones: nothing to do at start, and
    // a quick check must not write the options' versions over them.
    fixture.newGameFolder();
    fixture.installCurrentClient();
    fixture.writeIni("current_client_version=5\ncurrent_client_lang_version=5\nlast_self_check="
                     + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    fixture.openWindow();
    QVERIFY(fixture.staysIdle());

    QCOMPARE(fixture.runUntilQuit([this] { fixture.button("pbGameStart")->click(); }), 0);
    // A run came first (patch lists loaded) that fetched nothing: neither
    // the damaged b (a full check would) nor the unrecorded a (a version
    // update would). Then the game started.
    QCOMPARE(fixture.patchListRequests(), 2);
    QCOMPARE(fixture.downloadedFiles(), QStringList());
    QTRY_COMPARE(launchRecords().size(), 1);
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_version")), QStringLiteral("5"));
    QCOMPARE(fixture.iniValue(QStringLiteral("current_client_lang_version")), QStringLiteral("5"));
    QCOMPARE(fixture.iniValue(QStringLiteral("full_check_running")), QStringLiteral("false"));
}

QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
