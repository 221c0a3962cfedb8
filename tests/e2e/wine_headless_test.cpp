// The Windows program, run under Wine against nginx on this machine: a fresh
// install into a game folder whose path holds Cyrillic letters and spaces,
// byte-identical, with the versions recorded; a download killed with the
// program and resumed with Range; a file the running game holds open told
// to the player as such, and installed once the game has ended; the signed
// self-update's rename dance (the running program moved aside to "_rm", the
// new one put in its place and started, the old one removed at the next
// start); files whose paths run beyond MAX_PATH letters. Skipped,
// with the reason, when the build was not told where a Windows
// korvel-updater.exe is (scripts/windows tells it).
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
constexpr int RunTimeoutMs = 240000;
const QStringList UpdaterFiles{QStringLiteral("updater.ini"),      QStringLiteral("pathlist.xml"),
                               QStringLiteral("updater.log"),      QStringLiteral("updater.log.1"),
                               QStringLiteral("updater.lock"),     QStringLiteral("options.last.xml"),
                               QStringLiteral("options.last.xml.sig")};
const QString BigFile = QStringLiteral("data/big.pak");

FileTree sampleClient()
{
    FileTree client;
    client.insert(QStringLiteral("korvel.exe"), QByteArray("korvel ").repeated(5000));
    client.insert(QStringLiteral("system/engine.dll"), noiseBytes(40000, 1));
    client.insert(QStringLiteral("data/My Maps/map.bin"), noiseBytes(9000, 2));
    client.insert(QStringLiteral("data/empty.dat"), QByteArray());
    client.insert(BigFile, noiseBytes(2 * 1024 * 1024, 3));
    return client;
}

// This machine's path as the Windows program sees it: Wine's drive Z: is /.
QString windowsPath(const QString& path)
{
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// What a run of the program left: its exit, its last JSON line and, for
// messages, everything it said and logged.
struct WineRun
{
    bool ended = false;
    int exitCode = -1;
    QJsonObject result;
    QString described;
};

void compareTree(const QString& game, const FileTree& client)
{
    const FileTree installed = readTree(game, UpdaterFiles);
    QCOMPARE(installed.keys(), client.keys());
    for (auto it = client.begin(); it != client.end(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" differs")));
}

} // namespace

class WineHeadlessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void installsIntoAFolderOfAnyName();
    void killedDownloadResumesWithRange();
    void fileHeldByTheGameIsToldApart();
    void selfUpdateMovesTheRunningProgramAside();
    void pathsBeyondMaxPath();

private:
    QString publish(const QString& name, const FileTree& client, const QStringList& extra = {});
    void startUpdater(TiedProcess& updater, const QString& game, const QString& site,
                      const QString& program = QStringLiteral(KORVEL_WINDOWS_UPDATER),
                      const QStringList& extra = {});
    WineRun finish(TiedProcess& updater, const QString& game);
    WineRun runUpdater(const QString& game, const QString& site,
                       const QString& program = QStringLiteral(KORVEL_WINDOWS_UPDATER),
                       const QStringList& extra = {});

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
    // Under /slow/ a whole file comes at 256 KiB/s, so a run can be killed
    // half way; a request for the rest (with Range) comes at full speed.
    const QString slowFirstRequests =
        QStringLiteral("map $http_range $korvel_rate { \"\" 256k; default 0; }");
    const QString slowLocation = QStringLiteral("location /slow/ { limit_rate $korvel_rate; }");
    QVERIFY2(nginx.start(work.filePath(QStringLiteral("www")), slowLocation, slowFirstRequests),
             qPrintable(nginx.errorLog()));
}

void WineHeadlessTest::cleanupTestCase()
{
    // Wine's server for the prefix would linger a while after the last
    // program: it goes with the test.
    if (!QStringLiteral(KORVEL_WINDOWS_UPDATER).isEmpty())
        runCommand(QStringLiteral(KORVEL_WINE_RUN), {QStringLiteral("--stop")});
}

QString WineHeadlessTest::publish(const QString& name, const FileTree& client, const QStringList& extra)
{
    const QString source = work.filePath(QStringLiteral("source/") + name);
    const QString site = work.filePath(QStringLiteral("www/") + name);
    if (!writeTree(source, client))
        return QString();
    const CommandRun publish = runCommand(
        QStringLiteral(KORVEL_PUBLISH_PATH),
        QStringList{QStringLiteral("build"), QStringLiteral("--client"), source, QStringLiteral("--client-version"),
         QStringLiteral("3.0"), QStringLiteral("--base-url"), nginx.url(QLatin1Char('/') + name + QLatin1Char('/')),
         QStringLiteral("--out"), site, QStringLiteral("--title"), QStringLiteral("Korvel"),
         QStringLiteral("--program"), QStringLiteral("korvel.exe"), QStringLiteral("--level"),
         QStringLiteral("1")}
            + extra);
    if (publish.exitCode != 0) {
        qWarning("korvel-publish failed (%d): %s", publish.exitCode, qPrintable(publish.err));
        return QString();
    }
    return site;
}

void WineHeadlessTest::startUpdater(TiedProcess& updater, const QString& game, const QString& site,
                                    const QString& program, const QStringList& extra)
{
    QProcessEnvironment environment = programEnvironment(testInstanceKey());
    environment.insert(QStringLiteral("KORVEL_OPTIONS_URL"),
                       nginx.url(QLatin1Char('/') + QFileInfo(site).fileName() + QStringLiteral("/updater/options.v2.xml")));
    environment.insert(QStringLiteral("KORVEL_NEWS_URL"), nginx.url(QStringLiteral("/news")));
    environment.remove(QStringLiteral("DISPLAY"));
    updater.setProcessEnvironment(environment);
    updater.setWorkingDirectory(work.path());
    updater.start(QStringLiteral(KORVEL_WINE_RUN),
                  // The test's folders are made for the game, whatever they hold first.
                  QStringList{program, QStringLiteral("--headless"), QStringLiteral("--json"),
                              QStringLiteral("--adopt-folder"), QStringLiteral("--game-dir"), windowsPath(game)}
                      + extra);
    QVERIFY(updater.waitForStarted(10000));
}

WineRun WineHeadlessTest::finish(TiedProcess& updater, const QString& game)
{
    WineRun run;
    run.ended = updater.waitForFinished(RunTimeoutMs) && updater.exitStatus() == QProcess::NormalExit;
    run.exitCode = updater.exitCode();
    const QString out = QString::fromUtf8(updater.readAllStandardOutput());
    const QString err = QString::fromUtf8(updater.readAllStandardError());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        run.result = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    run.described = QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3\nlog:\n%4")
                        .arg(run.exitCode)
                        .arg(out.right(1500), err.right(1500),
                             QString::fromUtf8(readFileBytes(game + QStringLiteral("/updater.log"))));
    return run;
}

WineRun WineHeadlessTest::runUpdater(const QString& game, const QString& site, const QString& program,
                                     const QStringList& extra)
{
    TiedProcess updater;
    startUpdater(updater, game, site, program, extra);
    return finish(updater, game);
}

void WineHeadlessTest::installsIntoAFolderOfAnyName()
{
    const FileTree client = sampleClient();
    const QString site = publish(QStringLiteral("site"), client);
    QVERIFY(!site.isEmpty());
    const QString game = work.filePath(QStringLiteral("Мои игры/Korvel Online"));
    QVERIFY(QDir().mkpath(game));

    const WineRun run = runUpdater(game, site);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.described));
    QCOMPARE(run.result.value("result").toString(), QStringLiteral("updated"));
    compareTree(game, client);
    const QByteArray settings = readFileBytes(game + QStringLiteral("/updater.ini"));
    QVERIFY2(settings.contains("current_client_version=3"), settings.constData());
    // The list of installed files names each of them, Windows-style.
    const QByteArray list = readFileBytes(game + QStringLiteral("/pathlist.xml"));
    QVERIFY2(list.contains("data\\My Maps\\map.bin"), list.constData());
}

// The program is killed (as by the task manager or a power cut) while the
// large archive arrives; the next start asks only for the rest of it.
void WineHeadlessTest::killedDownloadResumesWithRange()
{
    const FileTree client = sampleClient();
    const QString site = publish(QStringLiteral("slow"), client);
    QVERIFY(!site.isEmpty());
    const QString archivePath = QStringLiteral("/slow/client/") + BigFile + QStringLiteral(".lzma");
    const qint64 archiveSize = QFileInfo(site + QStringLiteral("/client/") + BigFile + QStringLiteral(".lzma")).size();
    const QString game = work.filePath(QStringLiteral("Killed run"));
    QVERIFY(QDir().mkpath(game));
    const QString partial = game + QStringLiteral("/tmp/") + BigFile + QStringLiteral(".lzma");

    {
        TiedProcess updater;
        startUpdater(updater, game, site);
        const QDeadlineTimer deadline(RunTimeoutMs);
        while (QFileInfo(partial).size() < 300 * 1024 && updater.state() == QProcess::Running && !deadline.hasExpired())
            updater.waitForFinished(100);
        const bool halfWay = QFileInfo(partial).size() >= 300 * 1024 && updater.state() == QProcess::Running;
        updater.kill();
        const WineRun killed = finish(updater, game);
        QVERIFY2(halfWay, qPrintable(killed.described));
    }
    // Wine's server lets go of the killed program's files.
    runCommand(QStringLiteral(KORVEL_WINE_RUN), {QStringLiteral("--stop")});
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY2(kept >= 300 * 1024 && kept < archiveSize, qPrintable(QString::number(kept)));

    const auto isBigArchive = [&archivePath](const NginxServer::LogLine& line) { return line.path == archivePath; };
    QCOMPARE(nginx.waitForAccessLog(0, 1, isBigArchive).size(), 1);
    const int logStart = nginx.accessLog().size();
    const WineRun run = runUpdater(game, site);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.described));
    const QList<NginxServer::LogLine> resumed = nginx.waitForAccessLog(logStart, 1, isBigArchive);
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(resumed[0].range, QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(resumed[0].status, 206);
    QCOMPARE(resumed[0].bytesSent, archiveSize - kept);
    compareTree(game, client);
}

// The game still runs and holds one of its files open, sharing neither
// writing nor removal: the update says so and asks for the game to be
// closed (exit 7, not a disk fault), keeps the old file whole, and installs
// the new one at the next run after the game has ended.
void WineHeadlessTest::fileHeldByTheGameIsToldApart()
{
    if (QStringLiteral(KORVEL_WINDOWS_FILE_HOLDER).isEmpty())
        QSKIP("no Windows file holder given (KORVEL_WINDOWS_FILE_HOLDER): scripts/windows runs this test");
    const FileTree client = sampleClient();
    const QString site = publish(QStringLiteral("held"), client);
    QVERIFY(!site.isEmpty());
    const QString game = work.filePath(QStringLiteral("Игра идёт"));
    FileTree older = client;
    const QByteArray oldBytes = noiseBytes(70000, 9);
    older.insert(BigFile, oldBytes);
    QVERIFY(writeTree(game, older));

    TiedProcess holder;
    holder.setWorkingDirectory(work.path());
    holder.start(QStringLiteral(KORVEL_WINE_RUN),
                 {QStringLiteral(KORVEL_WINDOWS_FILE_HOLDER), windowsPath(game + QLatin1Char('/') + BigFile)});
    QVERIFY(holder.waitForStarted(10000));
    const QDeadlineTimer deadline(RunTimeoutMs);
    while (!holder.canReadLine() && holder.state() == QProcess::Running && !deadline.hasExpired())
        holder.waitForReadyRead(100);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    const WineRun refused = runUpdater(game, site);
    QVERIFY2(refused.ended && refused.exitCode == 7, qPrintable(refused.described));
    QCOMPARE(refused.result.value("result").toString(), QStringLiteral("file-in-use"));
    const QString message = refused.result.value("message").toString();
    QVERIFY2(message.contains(QLatin1String("data\\big.pak")) && message.contains(QLatin1String("Close the game")),
             qPrintable(message));
    QVERIFY(readFileBytes(game + QLatin1Char('/') + BigFile) == oldBytes);

    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    const WineRun run = runUpdater(game, site);
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.described));
    compareTree(game, client);
}

// The new program is the file holder: started by the old one with the run's
// arguments, it says it expects one file and ends with 2, which the old one
// passes on. A running program can be renamed but not removed on Windows:
// the old one waits at "_rm" until the next start removes it.
void WineHeadlessTest::selfUpdateMovesTheRunningProgramAside()
{
    if (QStringLiteral(KORVEL_WINDOWS_TESTKEY_UPDATER).isEmpty() || QStringLiteral(KORVEL_WINDOWS_FILE_HOLDER).isEmpty())
        QSKIP("no Windows updater of the test keys or file holder given (KORVEL_WINDOWS_TESTKEY_UPDATER, "
              "KORVEL_WINDOWS_FILE_HOLDER): scripts/windows runs this test");
    FileTree client;
    client.insert(QStringLiteral("korvel.exe"), QByteArray("korvel ").repeated(500));
    const QStringList keys{QStringLiteral("--key"), QStringLiteral(KORVEL_TESTKEY_PATH)};
    const QString site = publish(QStringLiteral("selfupdate"), client,
                                 keys + QStringList{QStringLiteral("--program-key"), QStringLiteral(KORVEL_TESTKEY_PROGRAM_PATH),
                                                    QStringLiteral("--updater"), QStringLiteral(KORVEL_WINDOWS_FILE_HOLDER),
                                                    QStringLiteral("--updater-version"), QStringLiteral("2.15"),
                                                    QStringLiteral("--updater-name"), QStringLiteral("korvel-updater.exe")});
    QVERIFY(!site.isEmpty());
    const QString game = work.filePath(QStringLiteral("Самообновление"));
    QVERIFY(QDir().mkpath(game));
    const QString installed = game + QStringLiteral("/korvel-updater.exe");
    const QString movedAside = game + QStringLiteral("/_rm");
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_WINDOWS_TESTKEY_UPDATER), installed));
    const QByteArray oldProgram = readFileBytes(installed);

    const WineRun replaced = runUpdater(game, site, installed);
    QVERIFY2(replaced.ended && replaced.exitCode == 2, qPrintable(replaced.described));
    QVERIFY2(replaced.described.contains(QLatin1String("korvel_file_holder: expects one file")),
             qPrintable(replaced.described));
    QVERIFY(readFileBytes(installed) == readFileBytes(QStringLiteral(KORVEL_WINDOWS_FILE_HOLDER)));
    QVERIFY2(QFileInfo::exists(movedAside), "the running program was removed, not moved aside");
    QVERIFY(readFileBytes(movedAside) == oldProgram);
    QVERIFY(!QFileInfo::exists(game + QStringLiteral("/updater.pack")));

    // The next start of an updater (here the old one again, under another
    // name, against a publication with nothing newer) removes it. Its
    // self-update check is due again without the last one's time.
    const QString nothingNewer = publish(QStringLiteral("selfupdate-done"), client, keys);
    QVERIFY(!nothingNewer.isEmpty());
    const QString again = game + QStringLiteral("/korvel-updater-again.exe");
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_WINDOWS_TESTKEY_UPDATER), again));
    QVERIFY(QFile::remove(game + QStringLiteral("/updater.ini")));
    const WineRun next = runUpdater(game, nothingNewer, again);
    QVERIFY2(next.ended && next.exitCode == 0, qPrintable(next.described));
    QVERIFY2(!QFileInfo::exists(movedAside), qPrintable(next.described));
    QCOMPARE(readFileBytes(game + QStringLiteral("/korvel.exe")), client.value(QStringLiteral("korvel.exe")));
}

// A game folder deep in the player's folders, holding files deep in its
// own: their paths run beyond the 260 letters of MAX_PATH, while the game
// folder itself (the working folder) stays within them.
void WineHeadlessTest::pathsBeyondMaxPath()
{
    const QString deepFolder = QStringLiteral("data/") + QString(120, QLatin1Char('d')) + QStringLiteral("/Уровень ")
                               + QString(60, QLatin1Char('e'));
    FileTree client;
    client.insert(QStringLiteral("korvel.exe"), QByteArray("korvel ").repeated(500));
    client.insert(deepFolder + QLatin1Char('/') + QString(90, QLatin1Char('f')) + QStringLiteral(".bin"), noiseBytes(300000, 4));
    client.insert(deepFolder + QStringLiteral("/Пустой файл.dat"), QByteArray());
    const QString site = publish(QStringLiteral("deep"), client);
    QVERIFY(!site.isEmpty());
    QString game = work.filePath(QStringLiteral("Мои игры"));
    while (windowsPath(game).size() < 200)
        game += QStringLiteral("/Папка игры");
    QVERIFY(windowsPath(game).size() < 250);
    QVERIFY(QDir().mkpath(game));
    for (const QString& name : client.keys()) {
        if (name.startsWith(deepFolder))
            QVERIFY2(windowsPath(game + QLatin1Char('/') + name).size() > 400, qPrintable(name));
    }

    const WineRun installed = runUpdater(game, site);
    QVERIFY2(installed.ended && installed.exitCode == 0, qPrintable(installed.described));
    QCOMPARE(installed.result.value("result").toString(), QStringLiteral("updated"));
    compareTree(game, client);

    // A full check reads every file back and finds nothing to do.
    const WineRun checked = runUpdater(game, site, QStringLiteral(KORVEL_WINDOWS_UPDATER),
                                       {QStringLiteral("--check"), QStringLiteral("full")});
    QVERIFY2(checked.ended && checked.exitCode == 0, qPrintable(checked.described));
    QCOMPARE(checked.result.value("result").toString(), QStringLiteral("up-to-date"));
}

QTEST_GUILESS_MAIN(WineHeadlessTest)
#include "wine_headless_test.moc"
