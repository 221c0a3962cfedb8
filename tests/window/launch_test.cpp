// The start button: what it does is the controller's (see runcontroller_test);
// here, that the click reaches it and the end of the program ends the window.
#include "tests/window/windowfixture.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class LaunchTest : public QObject
{
    Q_OBJECT

private slots:
    void startWhenIdleRunsThenLaunches();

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

QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
