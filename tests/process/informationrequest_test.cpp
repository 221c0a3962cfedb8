// --version and --help with the real program: answered on the terminal
// before anything starts, so the game folder stays as it was, no server is
// asked and even a running copy does not silence the answer.
#include "tests/support/loopbackserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"

#include <QDir>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

class InformationRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersWithoutTouchingTheFolder_data();
    void answersWithoutTouchingTheFolder();

private:
    LoopbackHttpServer server;
};

void InformationRequestTest::initTestCase()
{
    QVERIFY(server.start());
}

void InformationRequestTest::answersWithoutTouchingTheFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("mentions");
    const QString usage = QStringLiteral("Usage: korvel-updater");
    // The variables, the headless command's options and every exit code.
    const QStringList variables{QStringLiteral("KORVEL_OPTIONS_URL"), QStringLiteral("KORVEL_NEWS_URL"),
                                QStringLiteral("KORVEL_INSTANCE_KEY"), QStringLiteral("--headless"),
                                QStringLiteral("--game-dir DIR"), QStringLiteral("--check full|version|quick"),
                                QStringLiteral("--no-self-update"), QStringLiteral("--max-rate KIB"),
                                QStringLiteral("--quiet"), QStringLiteral("--json"), QStringLiteral("--adopt-folder"),
                                QStringLiteral("  0  "), QStringLiteral("  2  "), QStringLiteral("  3  "),
                                QStringLiteral("  4  "), QStringLiteral("  5  "), QStringLiteral("  6  ")};
    QTest::newRow("version") << QStringLiteral("--version")
                             << QStringLiteral("korvel-updater " KORVEL_PROJECT_VERSION "\n") << QStringList();
    QTest::newRow("help") << QStringLiteral("--help") << usage << variables;
    QTest::newRow("short help") << QStringLiteral("-h") << usage << variables;
}

void InformationRequestTest::answersWithoutTouchingTheFolder()
{
    QFETCH(QString, argument);
    QFETCH(QString, start);
    QFETCH(QStringList, mentions);

    // A copy already holds the key: a program that took the guard first
    // would leave silently instead of answering.
    const QString key = testInstanceKey();
    QSharedMemory runningCopy(key);
    QVERIFY(runningCopy.create(1));

    QTemporaryDir gameFolder;
    QVERIFY(gameFolder.isValid());
    TiedProcess updater;
    QProcessEnvironment environment = programEnvironment(key);
    environment.insert("KORVEL_OPTIONS_URL", server.url("/updater/options.v2.xml"));
    environment.insert("KORVEL_NEWS_URL", server.url("/news"));
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(gameFolder.path());
    updater.start(QStringLiteral(KORVEL_UPDATER_PATH), {argument});
    QVERIFY(updater.waitForFinished(10000));

    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(updater.readAllStandardOutput());
    QVERIFY2(out.startsWith(start), qPrintable(out));
    for (const QString& mention : mentions)
        QVERIFY2(out.contains(mention), qPrintable(mention));
    QCOMPARE(QDir(gameFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(server.requests().isEmpty());
}

QTEST_GUILESS_MAIN(InformationRequestTest)
#include "informationrequest_test.moc"
