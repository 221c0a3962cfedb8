// The Windows program, run under Wine against nginx on this machine: a fresh
// install into a game folder whose path holds Cyrillic letters and spaces,
// byte-identical, with the versions recorded. Skipped, with the reason, when
// the build was not told where a Windows korvel-updater.exe is
// (scripts/windows tells it).
#include "tests/support/commandrun.h"
#include "tests/support/nginxserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Wine's first start of a program in a prefix is slow on a busy machine.
constexpr int RunTimeoutMs = 300000;
const QStringList UpdaterFiles{QStringLiteral("updater.ini"), QStringLiteral("pathlist.xml"),
                               QStringLiteral("updater.log"), QStringLiteral("updater.log.1")};

FileTree sampleClient()
{
    FileTree client;
    client.insert(QStringLiteral("korvel.exe"), QByteArray("korvel ").repeated(5000));
    client.insert(QStringLiteral("system/engine.dll"), noiseBytes(40000, 1));
    client.insert(QStringLiteral("data/My Maps/map.bin"), noiseBytes(9000, 2));
    client.insert(QStringLiteral("data/empty.dat"), QByteArray());
    client.insert(QStringLiteral("data/big.pak"), noiseBytes(2 * 1024 * 1024, 3));
    return client;
}

// This machine's path as the Windows program sees it: Wine's drive Z: is /.
QString windowsPath(const QString& path)
{
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

class WineHeadlessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void installsIntoAFolderOfAnyName();

private:
    QTemporaryDir work;
    NginxServer nginx;
};

void WineHeadlessTest::initTestCase()
{
    if (QStringLiteral(KORVEL_WINDOWS_UPDATER).isEmpty())
        QSKIP("no Windows korvel-updater.exe given (KORVEL_WINDOWS_UPDATER): scripts/windows runs this test");
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    QVERIFY(work.isValid());
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("www"))));
    QVERIFY2(nginx.start(work.filePath(QStringLiteral("www"))), qPrintable(nginx.errorLog()));
}

void WineHeadlessTest::cleanupTestCase()
{
    // Wine's server for the prefix would linger a while after the last
    // program: it goes with the test.
    if (!QStringLiteral(KORVEL_WINDOWS_UPDATER).isEmpty())
        runCommand(QStringLiteral(KORVEL_WINE_RUN), {QStringLiteral("--stop")});
}

void WineHeadlessTest::installsIntoAFolderOfAnyName()
{
    const FileTree client = sampleClient();
    const QString source = work.filePath(QStringLiteral("source"));
    const QString site = work.filePath(QStringLiteral("www/site"));
    QVERIFY(writeTree(source, client));
    const CommandRun publish = runCommand(
        QStringLiteral(KORVEL_PUBLISH_PATH),
        {QStringLiteral("build"), QStringLiteral("--client"), source, QStringLiteral("--client-version"),
         QStringLiteral("3.0"), QStringLiteral("--base-url"), nginx.url(QStringLiteral("/site/")),
         QStringLiteral("--out"), site, QStringLiteral("--title"), QStringLiteral("Korvel"),
         QStringLiteral("--program"), QStringLiteral("korvel.exe"), QStringLiteral("--level"),
         QStringLiteral("1")});
    QVERIFY2(publish.exitCode == 0, qPrintable(publish.err));

    const QString game = work.filePath(QStringLiteral("Мои игры/Korvel Online"));
    QVERIFY(QDir().mkpath(game));

    QProcessEnvironment environment = programEnvironment(testInstanceKey());
    environment.insert(QStringLiteral("KORVEL_OPTIONS_URL"), nginx.url(QStringLiteral("/site/updater/options.v2.xml")));
    environment.insert(QStringLiteral("KORVEL_NEWS_URL"), nginx.url(QStringLiteral("/news")));
    environment.remove(QStringLiteral("DISPLAY"));
    TiedProcess updater;
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(work.path());
    updater.start(QStringLiteral(KORVEL_WINE_RUN),
                  {QStringLiteral(KORVEL_WINDOWS_UPDATER), QStringLiteral("--headless"), QStringLiteral("--json"),
                   QStringLiteral("--game-dir"), windowsPath(game)});
    QVERIFY(updater.waitForStarted(10000));
    QVERIFY(updater.waitForFinished(RunTimeoutMs));
    const QString out = QString::fromUtf8(updater.readAllStandardOutput());
    const QString err = QString::fromUtf8(updater.readAllStandardError());
    const QString described = QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3\nlog:\n%4")
                                  .arg(updater.exitCode())
                                  .arg(out.right(1500), err.right(1500),
                                       QString::fromUtf8(readFileBytes(game + QStringLiteral("/updater.log"))));
    QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0, qPrintable(described));

    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(described));
    const QJsonObject result = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    QCOMPARE(result.value("result").toString(), QStringLiteral("updated"));

    const FileTree installed = readTree(game, UpdaterFiles);
    QCOMPARE(installed.keys(), client.keys());
    for (auto it = client.begin(); it != client.end(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" differs")));
    const QByteArray settings = readFileBytes(game + QStringLiteral("/updater.ini"));
    QVERIFY2(settings.contains("current_client_version=3"), settings.constData());
    // The list of installed files names each of them, Windows-style.
    const QByteArray list = readFileBytes(game + QStringLiteral("/pathlist.xml"));
    QVERIFY2(list.contains("data\\My Maps\\map.bin"), list.constData());
}

QTEST_GUILESS_MAIN(WineHeadlessTest)
#include "wine_headless_test.moc"
