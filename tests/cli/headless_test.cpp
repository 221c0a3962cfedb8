// korvel-updater --headless as scripts meet it: the real program against a
// real nginx on 127.0.0.1, with korvel-publish's site, in game folders of
// its own, told apart by its exit code and its output.
#include "options/publication.h"
#include "options/signedmetadata.h"
#include "tests/e2e/cuttingproxy.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/nginxserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/sitepublisher.h"
#include "tests/support/tiedprocess.h"
#include "trust/updatesignature.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedMemory>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// The version of every published client and language but the signed sites'.
const QString ClientVersion = QStringLiteral("1.0");
const QString BigFile = QStringLiteral("data/big.pak");
// Files of its own that the updater leaves in the game folder.
const QStringList UpdaterFiles{QStringLiteral("updater.ini"), QStringLiteral("pathlist.xml"),
                               QStringLiteral("updater.log"), QStringLiteral("updater.log.1"),
                               QStringLiteral("updater.lock"), QStringLiteral("options.last.xml"),
                               QStringLiteral("options.last.xml.sig")};

// A bound for one run on a busy machine, retries of a stopped server included.
constexpr int RunTimeoutMs = 300000;

FileTree sampleClient()
{
    FileTree client;
    client.insert(QStringLiteral("korvel.exe"), QByteArray("korvel ").repeated(5000));
    client.insert(QStringLiteral("system/engine.dll"), noiseBytes(40000, 1));
    client.insert(QStringLiteral("data/My Maps/map.bin"), noiseBytes(9000, 2));
    client.insert(QStringLiteral("data/empty.dat"), QByteArray());
    // Does not compress: its archive is as long, and takes a while to cut.
    client.insert(BigFile, noiseBytes(3 * 1024 * 1024, 3));
    return client;
}

FileTree sampleLanguage()
{
    FileTree language;
    language.insert(QStringLiteral("locale/ru/strings.txt"), QByteArray("строка\n").repeated(300));
    return language;
}

// The game folder's files, without the updater's own.
FileTree gameFiles(const QString& root)
{
    return readTree(root, UpdaterFiles);
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool isArchive(const NginxServer::LogLine& line)
{
    return line.path.endsWith(QLatin1String(".lzma"));
}

// The environment of a headless run against `optionsUrl` under
// `instanceKey`: no display at all, which the headless command must not need.
QProcessEnvironment headlessEnvironment(const QString& optionsUrl, const QString& instanceKey = testInstanceKey())
{
    QProcessEnvironment environment = programEnvironment(instanceKey);
    environment.insert(QStringLiteral("KORVEL_OPTIONS_URL"), optionsUrl);
    environment.insert(QStringLiteral("KORVEL_NEWS_URL"), optionsUrl + QStringLiteral("/news"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// Runs `program` with `arguments`, started in `workingFolder`. The test's
// event loop runs while it waits: the proxy lives in it.
CommandRun runProgram(const QStringList& arguments, const QString& workingFolder,
                      const QProcessEnvironment& environment, const QString& program)
{
    TiedProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    return runServing(process, program, arguments, RunTimeoutMs);
}

// Runs `program --headless` with `arguments`, started in `workingFolder`.
CommandRun runHeadless(const QStringList& arguments, const QString& workingFolder,
                            const QProcessEnvironment& environment,
                            const QString& program = QStringLiteral(KORVEL_UPDATER_PATH))
{
    return runProgram(QStringList{QStringLiteral("--headless")} + arguments, workingFolder, environment, program);
}

} // namespace

class HeadlessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshInstallThenNothingToDo();
    void quickCheckOfAFolderWithoutRecords();
    void headlessOptionsNeedTheFlag_data();
    void headlessOptionsNeedTheFlag();
    void stoppedServerGivesNetworkCodeThenResumes();
    void faultsGiveTheirCode_data();
    void faultsGiveTheirCode();
    void refusesWithoutTouchingTheFolder_data();
    void refusesWithoutTouchingTheFolder();
    void selfUpdateCarriesOnWithTheSameArguments();
    void noSelfUpdateKeepsTheUpdater();
    void hostilePublicationChangesNothing_data();
    void hostilePublicationChangesNothing();
    void sequenceResetRecoversAFolderAhead();
    void racingLinksNeverCarryGameBytesOut();

private:
    // Publishes a site `name` that announces the sample program, signed, as
    // a newer updater, and makes a game folder holding the test-key updater
    // as "korvel-updater"; returns the folder.
    QString publishNewerUpdater(const QString& name);
    // Publishes `name` signed with the test key, with the languages ru and
    // en, the client at `clientVersion` with `gameProgram` as its program.
    QString publishSigned(const QString& name, const QString& clientVersion, const QByteArray& gameProgram,
                          const QStringList& extra = QStringList());
    // Installs the signed site `name` into a new game folder with the
    // test-key updater; returns the folder.
    QString installSigned(const QString& name);
    CommandRun runSigned(const QString& game, const QString& name);

    QTemporaryDir work;
    NginxServer nginx;
    const SitePublisher sites{work.path(), nginx, QStringLiteral(KORVEL_PUBLISH_PATH), ClientVersion};
    QScopedPointer<CuttingProxy> proxy;
    FileTree client = sampleClient();
    FileTree language = sampleLanguage();
};

void HeadlessTest::initTestCase()
{
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    QVERIFY(work.isValid());
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("www"))));
    QVERIFY2(nginx.start(work.filePath(QStringLiteral("www"))), qPrintable(nginx.errorLog()));
    proxy.reset(new CuttingProxy(nginx.port()));
    QVERIFY(proxy->listen());
    QVERIFY(sites.writeLanguage(language));
}

// Started outside the game folder (--game-dir), with --json: every line is
// one JSON object, the download is counted in bytes, the last line is the
// result. The second run finds nothing to do and fetches no archive.
void HeadlessTest::freshInstallThenNothingToDo()
{
    QVERIFY(!sites.publish(QStringLiteral("fresh"), client, ClientVersion).isEmpty());
    const QString game = sites.newFolder(QStringLiteral("fresh"));

    const CommandRun first =
        runHeadless({QStringLiteral("--json"), QStringLiteral("--game-dir"), game}, work.path(),
                    headlessEnvironment(sites.optionsUrl(QStringLiteral("fresh"))));
    QVERIFY2(first.exitCode == 0, qPrintable(first.describe()));
    QVERIFY2(first.err.isEmpty(), qPrintable(first.describe()));

    const QStringList lines = first.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(first.describe()));
    FileTree expected = client;
    for (auto it = language.begin(); it != language.end(); ++it)
        expected.insert(it.key(), it.value());
    QStringList listNames;
    for (const QString& path : expected.keys())
        listNames.append(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));

    qint64 largestTotal = 0;
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        const QJsonObject object = document.object();
        const QString file = object.value("file").toString();
        QVERIFY2(file.isEmpty() || listNames.contains(file), qPrintable(line));
        if (object.value("phase").toString() == QLatin1String("download")) {
            QVERIFY2(object.value("bytes").toDouble() <= object.value("total").toDouble(), qPrintable(line));
            largestTotal = std::max(largestTotal, qint64(object.value("total").toDouble()));
        }
    }
    // Most of the download is the big archive, which is as long as its file.
    QVERIFY2(largestTotal >= client.value(BigFile).size(),
             qPrintable(first.describe() + QString::fromUtf8(readFileBytes(game + QStringLiteral("/updater.log")))));
    const QJsonObject result = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    QCOMPARE(result.value("result").toString(), QStringLiteral("updated"));
    QCOMPARE(result.value("exit").toInt(), 0);

    const FileTree installed = gameFiles(game);
    QCOMPARE(installed.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" differs")));
    // The folder it was started from is not the game folder: untouched.
    QCOMPARE(folderEntries(work.path()).contains(QStringLiteral("updater.ini")), false);

    const int logStart = nginx.waitForAccessLog(0, expected.size(), isArchive).size();
    QCOMPARE(logStart, expected.size());
    const int requestsBefore = nginx.accessLog().size();
    const CommandRun second = runHeadless({QStringLiteral("--json")}, game, headlessEnvironment(sites.optionsUrl(QStringLiteral("fresh"))));
    QVERIFY2(second.exitCode == 0, qPrintable(second.describe()));
    const QStringList secondLines = second.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!secondLines.isEmpty(), qPrintable(second.describe()));
    QCOMPARE(QJsonDocument::fromJson(secondLines.last().toUtf8()).object().value("result").toString(),
             QStringLiteral("up-to-date"));
    QCOMPARE(nginx.waitForAccessLog(requestsBefore, 0, isArchive).size(), 0);
}

// The server goes away in the middle of the big archive and stays away: the
// run ends with the network code (after whatever retries the controller
// makes), keeping the partial archive; the next run continues it with Range.
void HeadlessTest::stoppedServerGivesNetworkCodeThenResumes()
{
    const QString name = QStringLiteral("stopped");
    // The archives come through the proxy, the options straight from nginx.
    const QString site = sites.publish(name, client, ClientVersion, proxy->url(QLatin1Char('/') + name + QLatin1Char('/')));
    QVERIFY(!site.isEmpty());
    const QString archivePath = QLatin1Char('/') + name + QStringLiteral("/client/") + BigFile + QStringLiteral(".lzma");
    const qint64 archiveSize = QFileInfo(site + QStringLiteral("/client/") + BigFile + QStringLiteral(".lzma")).size();
    const qint64 cutAfter = 1024 * 1024;
    proxy->cutOnceThenStop(archivePath.toUtf8(), cutAfter);
    const QString game = sites.newFolder(name);

    const CommandRun first = runHeadless({}, game, headlessEnvironment(sites.optionsUrl(name)));
    QVERIFY2(proxy->hasCut(), qPrintable(first.describe()));
    QVERIFY2(first.exitCode == 3, qPrintable(first.describe()));
    QVERIFY2(first.err.contains(QLatin1String("could not be reached")), qPrintable(first.describe()));
    const QString partial = QDir(game).filePath(QStringLiteral("tmp/") + BigFile + QStringLiteral(".lzma"));
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY2(kept > 0 && kept <= cutAfter, qPrintable(QStringLiteral("%1 bytes kept").arg(kept)));

    const auto isBigArchive = [&archivePath](const NginxServer::LogLine& line) { return line.path == archivePath; };
    QCOMPARE(nginx.waitForAccessLog(0, 1, isBigArchive).size(), 1);
    const int logStart = nginx.accessLog().size();
    QVERIFY(proxy->relisten());
    const CommandRun second = runHeadless({}, game, headlessEnvironment(sites.optionsUrl(name)));
    QVERIFY2(second.exitCode == 0, qPrintable(second.describe()));

    const QList<NginxServer::LogLine> bigRequests = nginx.waitForAccessLog(logStart, 1, isBigArchive);
    QCOMPARE(bigRequests.size(), 1);
    QCOMPARE(bigRequests[0].range, QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(bigRequests[0].status, 206);
    QCOMPARE(bigRequests[0].bytesSent, archiveSize - kept);
    QVERIFY(readFileBytes(QDir(game).filePath(BigFile)) == client.value(BigFile));
    // No archive is left behind (folders of files the first run installed may be).
    const QStringList leftArchives = gameFiles(QDir(game).filePath(QStringLiteral("tmp"))).keys();
    QVERIFY2(leftArchives.isEmpty(), qPrintable(leftArchives.join(QLatin1Char(' '))));
}

void HeadlessTest::faultsGiveTheirCode_data()
{
    QTest::addColumn<bool>("archiveCorrupted");
    QTest::addColumn<bool>("tmpIsAFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("iniIsAFolder");

    QTest::newRow("archive corrupted on the server") << true << false << 4 << "refused" << false;
    QTest::newRow("tmp cannot be made") << false << true << 5 << "disk-error" << false;
    QTest::newRow("updater.ini cannot be replaced") << false << false << 5 << "disk-error" << true;
}

// What the engine gives up on is no success: refused data and the disk
// have codes of their own, and the engine's message goes to stderr.
void HeadlessTest::faultsGiveTheirCode()
{
    QFETCH(bool, archiveCorrupted);
    QFETCH(bool, tmpIsAFile);
    QFETCH(int, exitCode);
    QFETCH(QString, result);
    QFETCH(bool, iniIsAFolder);

    const QString name = QStringLiteral("fault-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString site = sites.publish(name, {{QStringLiteral("docs/readme.txt"), QByteArray("read me\n").repeated(500)}}, ClientVersion);
    QVERIFY(!site.isEmpty());
    if (archiveCorrupted) {
        const QString archive = site + QStringLiteral("/client/docs/readme.txt.lzma");
        QByteArray bytes = readFileBytes(archive);
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5A);
        QVERIFY(writeFileBytes(archive, bytes));
    }
    const QString game = sites.newFolder(name);
    if (tmpIsAFile)
        QVERIFY(writeFileBytes(QDir(game).filePath(QStringLiteral("tmp")), "not a folder"));
    if (iniIsAFolder)
        QVERIFY(QDir(game).mkdir(QStringLiteral("updater.ini")));

    const CommandRun outcome = runHeadless({QStringLiteral("--json")}, game, headlessEnvironment(sites.optionsUrl(name)));
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    const QStringList lines = outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(outcome.describe()));
    const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    QCOMPARE(last.value("result").toString(), result);
    QCOMPARE(last.value("exit").toInt(), exitCode);
    QVERIFY2(outcome.err.contains(last.value("message").toString()) && !last.value("message").toString().isEmpty(),
             qPrintable(outcome.describe()));
}

// A folder without records cannot be quick-checked: the run installs the
// whole client, as the window's full check would, rather than the files
// the server always checks.
void HeadlessTest::quickCheckOfAFolderWithoutRecords()
{
    QVERIFY(!sites.publish(QStringLiteral("quick"), client, ClientVersion).isEmpty());
    const QString game = sites.newFolder(QStringLiteral("quick"));
    const CommandRun outcome = runHeadless({QStringLiteral("--check"), QStringLiteral("quick")}, game,
                                                headlessEnvironment(sites.optionsUrl(QStringLiteral("quick"))));
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    FileTree expected = client;
    for (auto it = language.begin(); it != language.end(); ++it)
        expected.insert(it.key(), it.value());
    QCOMPARE(gameFiles(game).keys(), expected.keys());
}

// Options of the headless command without --headless would open a window
// that ignores them, on a machine that may have no display: refused.
void HeadlessTest::headlessOptionsNeedTheFlag_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    QTest::newRow("adopt folder") << QStringList{"--adopt-folder"} << "--adopt-folder";
    QTest::newRow("json") << QStringList{"--json"} << "--json";
    QTest::newRow("check with =") << QStringList{"--check=quick"} << "--check";
    QTest::newRow("no self-update") << QStringList{"--no-self-update"} << "--no-self-update";
}

void HeadlessTest::headlessOptionsNeedTheFlag()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const CommandRun outcome = runProgram(arguments, folder.path(),
                                               headlessEnvironment(QStringLiteral("http://127.0.0.1:9/options")),
                                               QStringLiteral(KORVEL_UPDATER_PATH));
    QVERIFY2(outcome.exitCode == 2, qPrintable(outcome.describe()));
    QVERIFY2(outcome.err.contains(option + QStringLiteral(" is an option of --headless")),
             qPrintable(outcome.describe()));
    QCOMPARE(folderEntries(folder.path()), QStringList());
}

void HeadlessTest::refusesWithoutTouchingTheFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("anotherCopyRuns");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown argument") << QStringList{"--frobnicate"} << false << 2 << "unknown argument \"--frobnicate\"";
    QTest::newRow("malformed rate") << QStringList{"--max-rate", "fast"} << false << 2 << "--max-rate takes";
    QTest::newRow("missing game folder") << QStringList{"--game-dir", "no such folder"} << false << 2
                                         << "the game folder \"no such folder\" does not exist";
    QTest::newRow("another copy runs") << QStringList() << true << 6 << "another copy of the updater is running";
    QTest::newRow("another copy runs, json") << QStringList{"--json"} << true << 6
                                             << "another copy of the updater is running";
}

// Refused before the log, the settings and the network: the folder stays
// empty and no request is made.
void HeadlessTest::refusesWithoutTouchingTheFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, anotherCopyRuns);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    LoopbackHttpServer server;
    QVERIFY(server.start());
    const QString key = testInstanceKey(QStringLiteral("refusal"));
    QSharedMemory runningCopy(key);
    if (anotherCopyRuns)
        QVERIFY(runningCopy.create(1));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const CommandRun outcome = runHeadless(arguments, folder.path(), headlessEnvironment(server.url("/updater/options.v2.xml"), key));
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QVERIFY2(outcome.err.contains(message), qPrintable(outcome.describe()));
    if (arguments.contains(QLatin1String("--json"))) {
        const QJsonObject result = QJsonDocument::fromJson(outcome.out.trimmed().toUtf8()).object();
        QCOMPARE(result.value("exit").toInt(), exitCode);
        QCOMPARE(result.value("result").toString(), QStringLiteral("another-copy"));
    }
    QCOMPARE(folderEntries(folder.path()), QStringList());
    QVERIFY(server.requests().isEmpty());
}

// The new updater is the sample game program: it records its arguments and
// folder in "sample-game-started.txt" and quits by itself. The headless run
// waits for it and ends with its exit code.
void HeadlessTest::selfUpdateCarriesOnWithTheSameArguments()
{
    const QString name = QStringLiteral("selfupdate");
    const QString game = publishNewerUpdater(name);
    QVERIFY(!game.isEmpty());
    const QString installed = QDir(game).filePath(QStringLiteral("korvel-updater"));

    QProcessEnvironment environment = headlessEnvironment(sites.optionsUrl(name));
    // For the sample game, which has a window.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KORVEL_SAMPLE_GAME_SECONDS"), QStringLiteral("1"));
    const CommandRun outcome =
        runHeadless({QStringLiteral("--check"), QStringLiteral("full"), QStringLiteral("--json"), QStringLiteral("--game-dir"), game},
                    work.path(), environment, installed);
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QVERIFY(readFileBytes(installed) == readFileBytes(QStringLiteral(KORVEL_SAMPLE_GAME_PATH)));
    // The folder is the working folder of the new copy: it is not passed again.
    const QByteArray record = readFileBytes(QDir(game).filePath(QStringLiteral("sample-game-started.txt")));
    QVERIFY2(record.contains("arguments: --headless --check full --json\n"), record.constData());
    QVERIFY2(record.contains("folder: " + QFile::encodeName(game)), record.constData());
    QVERIFY2(outcome.out.contains(QLatin1String("\"phase\":\"note\"")), qPrintable(outcome.describe()));
}

// The updater stays as it is, the client is installed, and the check is not
// recorded: the window's next start still looks for a newer updater.
void HeadlessTest::noSelfUpdateKeepsTheUpdater()
{
    const QString name = QStringLiteral("noselfupdate");
    const QString game = publishNewerUpdater(name);
    QVERIFY(!game.isEmpty());
    const QString installed = QDir(game).filePath(QStringLiteral("korvel-updater"));

    const CommandRun outcome =
        runHeadless({QStringLiteral("--no-self-update")}, game, headlessEnvironment(sites.optionsUrl(name)), installed);
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QVERIFY(readFileBytes(installed) == readFileBytes(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH)));
    QVERIFY(readFileBytes(QDir(game).filePath(QStringLiteral("korvel.exe"))) == client.value(QStringLiteral("korvel.exe")));
    const QByteArray settings = readFileBytes(QDir(game).filePath(QStringLiteral("updater.ini")));
    QVERIFY2(settings.contains("current_client_version=1\n"), settings.constData());
    QVERIFY2(!settings.contains("last_self_check"), settings.constData());
}

// A local attacker in the game folder races the installs: it puts a link to
// an outside file at every name the run is about to write, and swaps one in
// at every temporary name it sees; one more waits where the previous log
// goes. The run ends by itself, nothing outside changes, and whatever the
// run calls installed is the file it unpacked.
void HeadlessTest::racingLinksNeverCarryGameBytesOut()
{
    FileTree many;
    for (int i = 0; i < 40; ++i)
        many.insert(QStringLiteral("data/file%1.bin").arg(i), noiseBytes(64 * 1024, 100 + quint32(i)));
    QVERIFY(!sites.publish(QStringLiteral("race"), many, ClientVersion).isEmpty());
    const QString game = sites.newFolder(QStringLiteral("race"));
    const QString outside = work.filePath(QStringLiteral("race-outside"));
    const QByteArray victimText = "the player's own file";
    QVERIFY(writeTree(outside, {{QStringLiteral("victim"), victimText}}));
    const QByteArray victim = QFile::encodeName(outside + QStringLiteral("/victim"));
    QVERIFY(QDir(game).mkpath(QStringLiteral("data")));
    QVERIFY(writeTree(game, {{QStringLiteral("updater.log"), "the previous run"}}));
    QVERIFY(QFile::link(QFile::decodeName(victim), game + QStringLiteral("/updater.log.1")));

    std::atomic_bool stop{false};
    int swaps = 0;
    std::thread racer([&] {
        const QByteArray folder = QFile::encodeName(game + QStringLiteral("/data/"));
        const QByteArray bait = folder + "bait";
        // Bounded: the run takes seconds; the loop stops with it or after a minute.
        const QDeadlineTimer deadline(60000);
        while (!stop && !deadline.hasExpired()) {
            const QStringList names = QDir(game + QStringLiteral("/data")).entryList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& name : names) {
                if (!name.startsWith(QLatin1String(".korvel~")))
                    continue;
                ::unlink(bait.constData());
                if (::symlink(victim.constData(), bait.constData()) == 0
                    && std::rename(bait.constData(), (folder + QFile::encodeName(name)).constData()) == 0)
                    ++swaps;
            }
            // At each file's name, and where updaters used to unpack beside it.
            for (auto it = many.cbegin(); it != many.cend(); ++it) {
                const QByteArray target = QFile::encodeName(game + QLatin1Char('/') + it.key());
                for (const QByteArray& name : {target, target + ".unpacking"}) {
                    if (::access(name.constData(), F_OK) != 0)
                        ::symlink(victim.constData(), name.constData());
                }
            }
        }
    });
    const CommandRun outcome =
        runHeadless({QStringLiteral("--check"), QStringLiteral("full")}, game, headlessEnvironment(sites.optionsUrl(QStringLiteral("race"))));
    stop = true;
    racer.join();
    qInfo("exit %d, %d temporary names swapped for links", outcome.exitCode, swaps);

    QVERIFY2(outcome.exitCode == 0 || outcome.exitCode == 5, qPrintable(outcome.describe()));
    QCOMPARE(readTree(outside), (FileTree{{QStringLiteral("victim"), victimText}}));
    QVERIFY(!QFileInfo(game + QStringLiteral("/updater.log.1")).isSymLink());
    QCOMPARE(readFileBytes(game + QStringLiteral("/updater.log.1")), QByteArray("the previous run"));
    // Every record is a file the run wrote, in place, byte for byte.
    const QByteArray records = readFileBytes(game + QStringLiteral("/pathlist.xml"));
    for (auto it = many.cbegin(); it != many.cend(); ++it) {
        const QString path = game + QLatin1Char('/') + it.key();
        if (!records.contains('"' + QString(it.key()).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8() + '"'))
            continue;
        QVERIFY2(!QFileInfo(path).isSymLink(), qPrintable(path));
        QVERIFY2(readFileBytes(path) == it.value(), qPrintable(path));
    }
    if (outcome.exitCode == 0)
        QVERIFY(!records.isEmpty());
}

QString HeadlessTest::publishNewerUpdater(const QString& name)
{
    const QString site = sites.publish(name, {{QStringLiteral("korvel.exe"), client.value(QStringLiteral("korvel.exe"))}}, ClientVersion, QString(),
                                 {QStringLiteral("--updater"), QStringLiteral(KORVEL_SAMPLE_GAME_PATH),
                                  QStringLiteral("--updater-version"), QStringLiteral("2.15"),
                                  QStringLiteral("--updater-name"), QStringLiteral("korvel-updater"),
                                  QStringLiteral("--key"), QStringLiteral(KORVEL_TESTKEY_PATH),
                                  QStringLiteral("--program-key"), QStringLiteral(KORVEL_TESTKEY_PROGRAM_PATH)});
    if (site.isEmpty())
        return QString();
    const QString game = sites.newFolder(name);
    if (!QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), QDir(game).filePath(QStringLiteral("korvel-updater"))))
        return QString();
    return game;
}

namespace {

const QString OptionsFile = QStringLiteral("updater/options.v2.xml");
const QString Signature = QStringLiteral(".sig");

// What a run may change in a game folder without changing what it holds:
// its logs. The settings are compared key by key.
const QStringList RunLogs{QStringLiteral("updater.log"), QStringLiteral("updater.log.1"),
                          QStringLiteral("updater.ini")};

QMap<QString, QString> recordedValues(const QString& game)
{
    QMap<QString, QString> values;
    const QSettings ini(QDir(game).filePath(QStringLiteral("updater.ini")), QSettings::IniFormat);
    for (const QString& key : {QStringLiteral("metadata_sequence"), QStringLiteral("current_client_version"),
                               QStringLiteral("current_lang_version"), QStringLiteral("full_check_running")})
        values.insert(key, ini.value(key).toString());
    return values;
}

// The server's copy of a file and its signature, as a mirror would swap them.
bool copyWithSignature(const QString& from, const QString& to)
{
    for (const QString& suffix : {QString(), Signature}) {
        QFile::remove(to + suffix);
        if (!QFile::copy(from + suffix, to + suffix))
            return false;
    }
    return true;
}

// Rewrites an attribute of the options file's document element and signs
// the result with the test key: what only the key's holder can do.
bool resignOptions(const QString& site, const QString& attribute, const QString& value)
{
    const QString path = QDir(site).filePath(OptionsFile);
    QByteArray options = readFileBytes(path);
    const QRegularExpression pattern(QStringLiteral("%1=\"[^\"]*\"").arg(attribute));
    QString text = QString::fromUtf8(options);
    if (!text.contains(pattern))
        return false;
    text.replace(pattern, QStringLiteral("%1=\"%2\"").arg(attribute, value));
    options = text.toUtf8();
    const QString signature = UpdateSignature::sign(options, readFileBytes(QStringLiteral(KORVEL_TESTKEY_PATH)));
    return !signature.isEmpty() && writeFileBytes(path, options) && writeFileBytes(path + Signature, signature.toLatin1() + '\n');
}

} // namespace

QString HeadlessTest::publishSigned(const QString& name, const QString& clientVersion, const QByteArray& gameProgram,
                                    const QStringList& extra)
{
    const QString english = work.filePath(QStringLiteral("source/lang-en"));
    if (!writeTree(english, {{QStringLiteral("locale/en/strings.txt"), QByteArray("line\n").repeated(200)}}))
        return QString();
    return sites.publish(name, {{QStringLiteral("korvel.exe"), gameProgram}, {QStringLiteral("system/engine.dll"), noiseBytes(20000, 4)}},
                         clientVersion, QString(),
                         QStringList{QStringLiteral("--lang"), QStringLiteral("en=") + english, QStringLiteral("--key"),
                                     QStringLiteral(KORVEL_TESTKEY_PATH)}
                             + extra);
}

QString HeadlessTest::installSigned(const QString& name)
{
    const QString game = sites.newFolder(name);
    if (!QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), QDir(game).filePath(QStringLiteral("korvel-updater"))))
        return QString();
    const CommandRun install = runSigned(game, name);
    if (install.exitCode != 0) {
        qWarning("install failed: %s", qPrintable(install.describe()));
        return QString();
    }
    return game;
}

CommandRun HeadlessTest::runSigned(const QString& game, const QString& name)
{
    return runHeadless({QStringLiteral("--check"), QStringLiteral("full"), QStringLiteral("--json"),
                        QStringLiteral("--no-self-update")},
                       game, headlessEnvironment(sites.optionsUrl(name)), QDir(game).filePath(QStringLiteral("korvel-updater")));
}

void HeadlessTest::hostilePublicationChangesNothing_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("result");

    QTest::newRow("the common list in the language's place") << "common as ru" << "refused";
    QTest::newRow("the language list in the common place") << "ru as common" << "refused";
    QTest::newRow("the en list in the ru place") << "en as ru" << "refused";
    QTest::newRow("newer lists with older options") << "newer lists" << "refused";
    QTest::newRow("an expired publication") << "expired" << "out-of-date";
    QTest::newRow("the largest sequence") << "largest sequence" << "refused";
    QTest::newRow("a sequence ahead whose lists are refused") << "fast-forward" << "refused";
}

// A mirror or proxy that serves genuine signed files out of place, stale or
// fast-forwarded by the key's holder: the real updater ends by itself with
// the refused-data code, the game folder holds what it held, nothing is
// recorded, and the next genuine publication is taken as usual.
void HeadlessTest::hostilePublicationChangesNothing()
{
    QFETCH(QString, attack);
    QFETCH(QString, result);
    const QString name = QStringLiteral("hostile-") + QString(attack).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QByteArray firstProgram = QByteArray("first program\n").repeated(100);
    const QString site = publishSigned(name, QStringLiteral("1.0"), firstProgram);
    QVERIFY(!site.isEmpty());
    const QString game = installSigned(name);
    QVERIFY(!game.isEmpty());
    const FileTree installed = readTree(game, RunLogs);
    const QMap<QString, QString> recorded = recordedValues(game);
    const QStringList neighbours = folderEntries(QDir(game).filePath(QStringLiteral("..")));
    QVERIFY(!recorded.value(QStringLiteral("metadata_sequence")).isEmpty());
    const FileTree genuineSite = readTree(site);

    const QString client = QDir(site).filePath(QStringLiteral("client/patchlist.xml"));
    const QString russian = QDir(site).filePath(QStringLiteral("lang/ru/patchlist.xml"));
    const QString english = QDir(site).filePath(QStringLiteral("lang/en/patchlist.xml"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (attack == QLatin1String("common as ru")) {
        QVERIFY(copyWithSignature(client, russian));
    } else if (attack == QLatin1String("ru as common")) {
        QVERIFY(copyWithSignature(russian, client));
    } else if (attack == QLatin1String("en as ru")) {
        QVERIFY(copyWithSignature(english, russian));
    } else if (attack == QLatin1String("newer lists")) {
        const QByteArray options = readFileBytes(QDir(site).filePath(OptionsFile));
        const QByteArray signature = readFileBytes(QDir(site).filePath(OptionsFile + Signature));
        QVERIFY(!publishSigned(name, QStringLiteral("1.1"), "a newer program\n").isEmpty());
        QVERIFY(writeFileBytes(QDir(site).filePath(OptionsFile), options));
        QVERIFY(writeFileBytes(QDir(site).filePath(OptionsFile + Signature), signature));
    } else if (attack == QLatin1String("expired")) {
        // A genuine publication of two days ago that expired yesterday.
        QVERIFY(resignOptions(site, QStringLiteral("expires"), formatExpiry(now - SecondsPerDay)));
        QVERIFY(resignOptions(site, QStringLiteral("sequence"), QString::number(now - 2 * SecondsPerDay)));
    } else if (attack == QLatin1String("largest sequence")) {
        QVERIFY(resignOptions(site, QStringLiteral("sequence"), QStringLiteral("18446744073709551615")));
    } else if (attack == QLatin1String("fast-forward")) {
        QVERIFY(resignOptions(site, QStringLiteral("expires"), formatExpiry(now + 3 * SecondsPerDay)));
        QVERIFY(resignOptions(site, QStringLiteral("sequence"), QString::number(now + 2 * SecondsPerDay)));
    }

    const CommandRun refused = runSigned(game, name);
    QVERIFY2(refused.exitCode == 4, qPrintable(refused.describe()));
    const QStringList lines = refused.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(refused.describe()));
    QCOMPARE(QJsonDocument::fromJson(lines.last().toUtf8()).object().value("result").toString(), result);
    if (result == QLatin1String("out-of-date"))
        QVERIFY2(refused.err.contains(QLatin1String("out of date")), qPrintable(refused.describe()));
    const FileTree after = readTree(game, RunLogs);
    QCOMPARE(after.keys(), installed.keys());
    QVERIFY(after == installed);
    const QMap<QString, QString> recordedAfter = recordedValues(game);
    for (const QString& key : recorded.keys())
        QVERIFY2(recordedAfter.value(key) == recorded.value(key),
                 qPrintable(QStringLiteral("%1: %2, was %3").arg(key, recordedAfter.value(key), recorded.value(key))));
    QCOMPARE(folderEntries(QDir(game).filePath(QStringLiteral(".."))), neighbours);

    // The genuine server back, with a newer client below any sequence the
    // attack showed: taken, and its publication recorded.
    QDir(site).removeRecursively();
    QVERIFY(writeTree(site, genuineSite));
    const QByteArray secondProgram = QByteArray("second program\n").repeated(100);
    QVERIFY(!publishSigned(name, QStringLiteral("1.1"), secondProgram).isEmpty());
    const CommandRun genuine = runSigned(game, name);
    QVERIFY2(genuine.exitCode == 0, qPrintable(genuine.describe()));
    QVERIFY(readFileBytes(QDir(game).filePath(QStringLiteral("korvel.exe"))) == secondProgram);
    QCOMPARE(recordedValues(game).value(QStringLiteral("metadata_sequence")).toULongLong(),
             publicationSequence(readFileBytes(QDir(site).filePath(OptionsFile))));
}

// A game folder that recorded a sequence far ahead (as updaters before the
// sequence's bound did after a fast-forward) refuses every genuine
// publication, until the operator publishes once with --reset-sequence.
void HeadlessTest::sequenceResetRecoversAFolderAhead()
{
    const QString name = QStringLiteral("sequence-reset");
    const QString site = publishSigned(name, QStringLiteral("1.0"), "program\n");
    QVERIFY(!site.isEmpty());
    const QString game = installSigned(name);
    QVERIFY(!game.isEmpty());
    {
        QSettings ini(QDir(game).filePath(QStringLiteral("updater.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("metadata_sequence"), QStringLiteral("18446744073709551615"));
    }
    QVERIFY(!publishSigned(name, QStringLiteral("1.1"), "newer program\n").isEmpty());
    const CommandRun locked = runSigned(game, name);
    QVERIFY2(locked.exitCode == 4, qPrintable(locked.describe()));
    QVERIFY(readFileBytes(QDir(game).filePath(QStringLiteral("korvel.exe"))) == "program\n");

    const CommandRun reset = runCommand(QStringLiteral(KORVEL_PUBLISH_PATH),
                                        {QStringLiteral("build"), QStringLiteral("--client"),
                                         work.filePath(QStringLiteral("source/") + name), QStringLiteral("--client-version"),
                                         QStringLiteral("1.1"), QStringLiteral("--base-url"),
                                         nginx.url(QLatin1Char('/') + name + QLatin1Char('/')), QStringLiteral("--out"), site,
                                         QStringLiteral("--title"), QStringLiteral("Korvel"), QStringLiteral("--key"),
                                         QStringLiteral(KORVEL_TESTKEY_PATH), QStringLiteral("--reset-sequence")});
    QVERIFY2(reset.exitCode == 0, qPrintable(reset.err));
    const CommandRun recovered = runSigned(game, name);
    QVERIFY2(recovered.exitCode == 0, qPrintable(recovered.describe()));
    QVERIFY(readFileBytes(QDir(game).filePath(QStringLiteral("korvel.exe"))) == "newer program\n");
    const quint64 published = publicationSequence(readFileBytes(QDir(site).filePath(OptionsFile)));
    QCOMPARE(recordedValues(game).value(QStringLiteral("metadata_sequence")).toULongLong(), published);
    QVERIFY(qint64(published) <= QDateTime::currentSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(HeadlessTest)
#include "headless_test.moc"
