// The whole system as operators and players meet it: korvel-publish writes
// a site from a client folder, a real nginx serves it on 127.0.0.1, and the
// real korvel-updater installs, updates, resumes and replaces itself from it
// in a game folder of its own.
#include "tests/e2e/cuttingproxy.h"
#include "tests/e2e/updaterprocess.h"
#include "tests/support/commandrun.h"
#include "tests/support/nginxserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/sitepublisher.h"
#include "tests/support/tiedprocess.h"

#include <QDomDocument>
#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace {

const QString ClientVersion = QStringLiteral("1.5");
const QString LanguageVersion = QStringLiteral("1.5");
const QString BigFile = QStringLiteral("data/big.pak");
const int BigFileSize = 3 * 1024 * 1024;

// Files of its own that the updater may leave in the game folder, besides
// its logs; the settings' lock file stays when the test stops the updater
// in the middle of writing them.
const QStringList UpdaterFiles{QStringLiteral("updater.ini"), QStringLiteral("updater.ini.lock"),
                               QStringLiteral("pathlist.xml"), QStringLiteral("cache.dat"),
                               QStringLiteral("updater.lock"), QStringLiteral("options.last.xml"),
                               QStringLiteral("options.last.xml.sig")};

// A generous bound for one updater run on a busy machine; runs take seconds.
constexpr int RunTimeoutMs = 90000;

CommandRun runPublish(const QStringList& arguments)
{
    return runCommand(QStringLiteral(KORVEL_PUBLISH_PATH), arguments);
}

quint32 crcOf(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Words that compress, as most game data does; `seed` makes each file differ.
QByteArray textBytes(int size, quint32 seed)
{
    static const char* const words[] = {"korvel ", "sword ", "shield ", "quest ", "dragon ", "map ", "\n"};
    QRandomGenerator random(seed);
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += words[random.bounded(7)];
    bytes.truncate(size);
    return bytes;
}

// A client of a few dozen files in nested folders, a name with spaces, an
// empty file and one large file that does not compress.
FileTree sampleClient()
{
    FileTree client;
    client.insert(QStringLiteral("korvel.exe"), textBytes(40000, 1));
    client.insert(QStringLiteral("system/engine.dll"), textBytes(120000, 2));
    for (int i = 0; i < 12; ++i)
        client.insert(QStringLiteral("system/render/shader_%1.fx").arg(i, 2, 10, QLatin1Char('0')),
                      textBytes(1000 + i * 300, 10 + quint32(i)));
    for (int i = 0; i < 10; ++i)
        client.insert(QStringLiteral("data/maps/map%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                      noiseBytes(5000 + i * 2500, 30 + quint32(i)));
    client.insert(QStringLiteral("data/My Maps/custom map.bin"), noiseBytes(8000, 50));
    client.insert(QStringLiteral("data/empty.dat"), QByteArray());
    client.insert(BigFile, noiseBytes(BigFileSize, 51));
    client.insert(QStringLiteral("config/default.ini"), "[video]\nwidth=1280\nheight=720\n");
    client.insert(QStringLiteral("docs/readme.txt"), textBytes(3000, 52));
    return client;
}

FileTree sampleLanguage()
{
    FileTree language;
    language.insert(QStringLiteral("locale/ru/strings.txt"), textBytes(20000, 60));
    for (int i = 0; i < 5; ++i)
        language.insert(QStringLiteral("locale/ru/voice/line%1.ogg").arg(i), noiseBytes(6000 + i * 1000, 61 + quint32(i)));
    language.insert(QStringLiteral("locale/ru/справка.txt"), textBytes(2500, 70));
    return language;
}

QString windowsName(const QString& path)
{
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// "key=value" lines of the [General] section of an INI file.
QMap<QString, QString> iniValues(const QString& path)
{
    QMap<QString, QString> values;
    const QList<QByteArray> lines = readFileBytes(path).split('\n');
    for (const QByteArray& line : lines) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals).trimmed()), QString::fromUtf8(line.mid(equals + 1).trimmed()));
    }
    return values;
}

bool isArchive(const NginxServer::LogLine& line)
{
    return line.path.endsWith(QLatin1String(".lzma"));
}

QStringList sortedPaths(const QList<NginxServer::LogLine>& lines)
{
    QStringList paths;
    for (const NginxServer::LogLine& line : lines)
        paths.append(line.path);
    paths.sort();
    return paths;
}

void flipByte(const QString& path, qint64 offset)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(path));
    QVERIFY(file.seek(offset));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(offset));
    QVERIFY(file.putChar(char(byte ^ 0x5A)));
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // One game folder through three starts: install, nothing to do, update.
    void freshInstall();
    void secondStartRequestsNoArchive();
    void changedClientDownloadsOnlyChangedFiles();
    void patchedPackFetchesOnlyItsDelta();
    void killedDeltaUpdatesLeaveTrueRecords();

    void cutDownloadResumesWithRange();
    void selfUpdate_data();
    void selfUpdate();
    void verifyFindsCorruptedArchive();
    void linksAtTheUpdatersFiles_data();
    void linksAtTheUpdatersFiles();

    // Where the program and the game live.
    void updaterElsewhereIsReplacedBesideItself_data();
    void updaterElsewhereIsReplacedBesideItself();
    void readOnlyProgramFolderKeepsTheProgram();
    void homeIsNeverTheGameFolder_data();
    void homeIsNeverTheGameFolder();
    void secondUpdaterOnALockedFolderExits6();

private:
    // A site whose updater is the sample game, announced as 2.15 and signed
    // with the test's program key.
    QString publishWithNewerUpdater(const QString& name);
    // Runs `program` with `arguments` to its end in `working`, against
    // `site`, with `environment` added to the test's.
    CommandRun runToEnd(const QString& program, const QStringList& arguments, const QString& working,
                           const QString& site, const QProcessEnvironment& environment = QProcessEnvironment());
    // Starts the updater in `game` against `site`, waits for the end of its
    // update run and for the versions on disk, and stops it.
    void runToCompletion(UpdaterProcess& updater, const QString& game, const QString& site,
                         const QString& clientVersion);
    void compareInstalled(const QString& game, const FileTree& clientFiles, const QString& site);

    QTemporaryDir work;
    NginxServer nginx;
    const SitePublisher sites{work.path(), nginx, QStringLiteral(KORVEL_PUBLISH_PATH), LanguageVersion};
    QScopedPointer<CuttingProxy> proxy;
    FileTree language = sampleLanguage();
    FileTree client = sampleClient();
    QString mainGame;
};

void EndToEndTest::initTestCase()
{
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    // The updater reads and writes file names as UTF-8; so must the test.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QVERIFY(work.isValid());
    // Sites, game folders and logs stay for a look after a failure.
    if (qEnvironmentVariableIsSet("KORVEL_E2E_KEEP")) {
        work.setAutoRemove(false);
        qInfo("Keeping %s", qPrintable(work.path()));
    }
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("www"))));
    QVERIFY2(nginx.start(work.filePath(QStringLiteral("www"))), qPrintable(nginx.errorLog()));
    proxy.reset(new CuttingProxy(nginx.port()));
    QVERIFY(proxy->listen());
    QVERIFY(sites.writeLanguage(language));
    mainGame = sites.newFolder(QStringLiteral("game"));
}

void EndToEndTest::runToCompletion(UpdaterProcess& updater, const QString& game, const QString& site,
                                   const QString& clientVersion)
{
    QVERIFY(updater.start(sites.optionsUrl(site), nginx.url(QStringLiteral("/news"))));
    QVERIFY2(updater.waitForLog(QStringLiteral("Update finished"), RunTimeoutMs), qPrintable(updater.describe()));
    // The settings reach the disk when the window's event loop next runs.
    const QString ini = QDir(game).filePath(QStringLiteral("updater.ini"));
    QTRY_COMPARE_WITH_TIMEOUT(iniValues(ini).value(QStringLiteral("current_client_version")), clientVersion, 10000);
    updater.kill();
}

void EndToEndTest::compareInstalled(const QString& game, const FileTree& clientFiles, const QString& site)
{
    FileTree expected = clientFiles;
    for (auto it = language.begin(); it != language.end(); ++it)
        expected.insert(it.key(), it.value());

    // The game folder holds exactly the published files, byte for byte, and
    // the updater's own files; "tmp" is gone.
    FileTree installed = readTree(game);
    for (const QString& own : UpdaterFiles)
        installed.remove(own);
    for (const QString& name : installed.keys()) {
        if (name.startsWith(QLatin1String("updater.log")))
            installed.remove(name);
    }
    const QSet<QString> installedNames(installed.keyBegin(), installed.keyEnd());
    const QSet<QString> expectedNames(expected.keyBegin(), expected.keyEnd());
    QVERIFY2(installedNames == expectedNames,
             qPrintable(QStringLiteral("unexpected: %1; missing: %2")
                            .arg(QStringList((installedNames - expectedNames).values()).join(QStringLiteral(", ")),
                                 QStringList((expectedNames - installedNames).values()).join(QStringLiteral(", ")))));
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(installed.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" differs")));
    QVERIFY(!QFileInfo::exists(QDir(game).filePath(QStringLiteral("tmp"))));

    // "pathlist.xml" records every file once: its size, its CRC and the CRC
    // of the archive it was installed from.
    QDomDocument list;
    QVERIFY(list.setContent(readFileBytes(QDir(game).filePath(QStringLiteral("pathlist.xml")))));
    QCOMPARE(list.documentElement().tagName(), QStringLiteral("list"));
    QMap<QString, QDomElement> records;
    for (QDomElement e = list.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        QCOMPARE(e.tagName(), QStringLiteral("archive"));
        QVERIFY2(!records.contains(e.attribute(QStringLiteral("filename"))), qPrintable(e.attribute(QStringLiteral("filename"))));
        records.insert(e.attribute(QStringLiteral("filename")), e);
    }
    QStringList recordNames;
    for (const QString& path : expected.keys())
        recordNames.append(windowsName(path));
    recordNames.sort();
    QCOMPARE(records.keys(), recordNames);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QDomElement record = records.value(windowsName(it.key()));
        const QString archive = site + (clientFiles.contains(it.key()) ? QStringLiteral("/client/")
                                                                       : QStringLiteral("/lang/") + SitePublisher::Language + QLatin1Char('/'))
                                + it.key() + QStringLiteral(".lzma");
        QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));
        bool ok = false;
        QCOMPARE(record.attribute(QStringLiteral("size")).toLongLong(), qint64(it.value().size()));
        QCOMPARE(record.attribute(QStringLiteral("original")).toUInt(&ok, 16), crcOf(it.value()));
        QVERIFY(ok);
        QCOMPARE(record.attribute(QStringLiteral("checksum")).toUInt(&ok, 16), crcOf(readFileBytes(archive)));
        QVERIFY(ok);
    }
}

void EndToEndTest::freshInstall()
{
    const QString site = sites.publish(QStringLiteral("main"), client, ClientVersion);
    QVERIFY(!site.isEmpty());

    UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), mainGame);
    runToCompletion(updater, mainGame, site, ClientVersion);
    if (QTest::currentTestFailed())
        return;
    const QString ini = QDir(mainGame).filePath(QStringLiteral("updater.ini"));

    const QMap<QString, QString> settings = iniValues(ini);
    QCOMPARE(settings.value(QStringLiteral("current_client_lang_version")), LanguageVersion);
    QCOMPARE(settings.value(QStringLiteral("full_check_running")), QStringLiteral("false"));
    compareInstalled(mainGame, client, site);

    // Every file came from the server once.
    QStringList requests = sortedPaths(nginx.waitForAccessLog(0, client.size() + language.size(), isArchive));
    QCOMPARE(requests.size(), client.size() + language.size());
    QCOMPARE(requests.removeDuplicates(), 0);
}

void EndToEndTest::secondStartRequestsNoArchive()
{
    QVERIFY2(QFileInfo::exists(QDir(mainGame).filePath(QStringLiteral("pathlist.xml"))), "needs freshInstall");
    const int logStart = nginx.accessLog().size();

    UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), mainGame);
    QVERIFY(updater.start(sites.optionsUrl(work.filePath(QStringLiteral("www/main"))), nginx.url(QStringLiteral("/news"))));
    QVERIFY2(updater.waitForLog(QStringLiteral("Patch list URL"), RunTimeoutMs), qPrintable(updater.describe()));
    // Nothing marks "nothing to do": the decision follows the options within
    // milliseconds, so give it ample time to show a run if it started one.
    QTest::qWait(2000);
    QVERIFY2(updater.running(), qPrintable(updater.describe()));
    updater.kill();

    const auto isOptions = [](const NginxServer::LogLine& line) {
        return line.path.endsWith(QLatin1String("/options.v2.xml"));
    };
    QCOMPARE(nginx.waitForAccessLog(logStart, 1, isOptions).size(), 1);
    QCOMPARE(sortedPaths(nginx.waitForAccessLog(logStart, 0, isArchive)), QStringList());
    QVERIFY2(!updater.log().contains(QLatin1String("Downloading [")), qPrintable(updater.describe()));
}

void EndToEndTest::changedClientDownloadsOnlyChangedFiles()
{
    QVERIFY2(QFileInfo::exists(QDir(mainGame).filePath(QStringLiteral("pathlist.xml"))), "needs freshInstall");
    const QString changed = QStringLiteral("system/engine.dll");
    const QString added = QStringLiteral("data/maps/map10.bin");
    const QString version = QStringLiteral("1.6");
    client[changed] = textBytes(client[changed].size() + 100, 99);
    client[added] = noiseBytes(7000, 100);
    const QString site = sites.publish(QStringLiteral("main"), client, version);
    QVERIFY(!site.isEmpty());
    const int logStart = nginx.accessLog().size();

    UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), mainGame);
    runToCompletion(updater, mainGame, site, version);
    if (QTest::currentTestFailed())
        return;
    const QString ini = QDir(mainGame).filePath(QStringLiteral("updater.ini"));

    QCOMPARE(sortedPaths(nginx.waitForAccessLog(logStart, 2, isArchive)),
             (QStringList{QStringLiteral("/main/client/") + added + QStringLiteral(".lzma"),
                          QStringLiteral("/main/client/") + changed + QStringLiteral(".lzma")}));
    compareInstalled(mainGame, client, site);
    QCOMPARE(iniValues(ini).value(QStringLiteral("full_check_running")), QStringLiteral("false"));
}

// A pack with one block rewritten: the player fetches the delta from the
// version on disk, never the archive, and ends with the published file.
void EndToEndTest::patchedPackFetchesOnlyItsDelta()
{
    QVERIFY2(QFileInfo::exists(QDir(mainGame).filePath(QStringLiteral("pathlist.xml"))), "needs freshInstall");
    const QString version = QStringLiteral("1.7");
    client[BigFile].replace(BigFileSize / 3, 32 * 1024, noiseBytes(32 * 1024, 101));
    const QString site = sites.publish(QStringLiteral("main"), client, version);
    QVERIFY(!site.isEmpty());
    const QByteArray list = readFileBytes(site + QStringLiteral("/client/patchlist.xml"));
    QVERIFY2(list.contains("<delta path=\"" + BigFile.toUtf8() + "."), list.constData());
    const int logStart = nginx.accessLog().size();

    UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), mainGame);
    runToCompletion(updater, mainGame, site, version);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(updater.log().contains(QLatin1String("Fetching delta")), qPrintable(updater.describe()));
    const auto isDelta = [](const NginxServer::LogLine& line) { return line.path.endsWith(QLatin1String(".delta")); };
    const QList<NginxServer::LogLine> deltas = nginx.waitForAccessLog(logStart, 1, isDelta);
    QCOMPARE(deltas.size(), 1);
    QVERIFY(deltas.first().path.startsWith(QStringLiteral("/main/client/") + BigFile + QLatin1Char('.')));
    QCOMPARE(sortedPaths(nginx.waitForAccessLog(logStart, 0, isArchive)), QStringList());
    compareInstalled(mainGame, client, site);
}

// kill -9 at moments spread over delta updates: after each, the pack is
// one whole version and every record of "pathlist.xml" is true of its file;
// the next run completes.
void EndToEndTest::killedDeltaUpdatesLeaveTrueRecords()
{
    const QString game = sites.newFolder(QStringLiteral("killed"));
    FileTree files{{QStringLiteral("korvel.exe"), textBytes(30000, 200)},
                   {QStringLiteral("data/pack.pak"), textBytes(6 << 20, 201) + noiseBytes(6 << 20, 202)}};
    QString site = sites.publish(QStringLiteral("killed"), files, QStringLiteral("2.5"));
    QVERIFY(!site.isEmpty());
    UpdaterProcess first(QStringLiteral(KORVEL_UPDATER_PATH), game);
    runToCompletion(first, game, site, QStringLiteral("2.5"));
    if (QTest::currentTestFailed())
        return;
    const QByteArray before = files.value(QStringLiteral("data/pack.pak"));
    files[QStringLiteral("data/pack.pak")].replace(3 << 20, 64 * 1024, noiseBytes(64 * 1024, 203));
    site = sites.publish(QStringLiteral("killed"), files, QStringLiteral("2.6"));
    QVERIFY(!site.isEmpty());

    QRandomGenerator random(204);
    for (int round = 0; round < 6; ++round) {
        UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), game);
        QVERIFY(updater.start(sites.optionsUrl(site), nginx.url(QStringLiteral("/news"))));
        // Half the rounds from the start, half from the delta's arrival.
        // (An earlier round may have finished the update: nothing is fetched.)
        if (round % 2 == 1)
            QTRY_VERIFY_WITH_TIMEOUT(updater.log().contains(QLatin1String("Fetching delta"))
                                         || updater.log().contains(QLatin1String("Check mode: QuickCheck")),
                                     RunTimeoutMs);
        QTest::qWait(int(random.bounded(round % 2 == 1 ? 300 : 2500)));
        updater.kill();

        const QByteArray pack = readFileBytes(QDir(game).filePath(QStringLiteral("data/pack.pak")));
        QVERIFY2(pack == before || pack == files.value(QStringLiteral("data/pack.pak")),
                 qPrintable(QStringLiteral("round %1: the pack is neither version").arg(round)));
        QDomDocument list;
        if (!list.setContent(readFileBytes(QDir(game).filePath(QStringLiteral("pathlist.xml")))))
            continue;
        for (QDomElement e = list.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = e.attribute(QStringLiteral("filename")).replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QByteArray bytes = readFileBytes(QDir(game).filePath(name));
            bool ok = false;
            QVERIFY2(e.attribute(QStringLiteral("size")).toLongLong() == bytes.size()
                         && e.attribute(QStringLiteral("original")).toUInt(&ok, 16) == crcOf(bytes),
                     qPrintable(QStringLiteral("round %1: the record of %2 is not its file").arg(round).arg(name)));
        }
    }
    // The next run completes. A round may already have finished the update,
    // which leaves the window nothing to do until PLAY: a full check reads
    // every file against the new version either way.
    const CommandRun last = runToEnd(QStringLiteral(KORVEL_UPDATER_PATH),
                                     {QStringLiteral("--headless"), QStringLiteral("--check"), QStringLiteral("full"),
                                      QStringLiteral("--game-dir"), game},
                                     game, site);
    QVERIFY2(last.exitCode == 0, qPrintable(last.out + last.err));
    // A killed write leaves its new file under a temporary name beside the
    // old one, which no run removes yet: only those may be extra.
    const QStringList leftovers =
        QDir(QDir(game).filePath(QStringLiteral("data"))).entryList({QStringLiteral(".korvel~*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers)
        QVERIFY(QFile::remove(QDir(game).filePath(QStringLiteral("data/") + name)));
    compareInstalled(game, files, site);
}

void EndToEndTest::cutDownloadResumesWithRange()
{
    FileTree small;
    for (const QString& name : {BigFile, QStringLiteral("korvel.exe"), QStringLiteral("docs/readme.txt")})
        small.insert(name, client.value(name));
    // The archives are fetched through the proxy, the options directly.
    const QString site = sites.publish(QStringLiteral("proxied"), small, ClientVersion, proxy->url(QStringLiteral("/proxied/")));
    QVERIFY(!site.isEmpty());
    const QString archivePath = QStringLiteral("/proxied/client/") + BigFile + QStringLiteral(".lzma");
    const qint64 archiveSize = QFileInfo(site + QStringLiteral("/client/") + BigFile + QStringLiteral(".lzma")).size();
    QVERIFY(archiveSize > BigFileSize);
    const qint64 cutAfter = 1024 * 1024;
    proxy->cutOnce(archivePath.toUtf8(), cutAfter);
    const QString game = sites.newFolder(QStringLiteral("resume"));

    // The first run loses the connection in the middle of the archive and
    // asks the player whether to retry; the player quits instead.
    const QString partial = QDir(game).filePath(QStringLiteral("tmp/") + BigFile + QStringLiteral(".lzma"));
    QString firstRun;
    {
        UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), game);
        QVERIFY(updater.start(sites.optionsUrl(site), nginx.url(QStringLiteral("/news"))));
        QVERIFY2(updater.waitForLog(QStringLiteral("Network error"), RunTimeoutMs), qPrintable(updater.describe()));
        QVERIFY(proxy->hasCut());
        // The bytes buffered when the error came are written right after it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, 10000);
        QTest::qWait(300);
        updater.kill();
        firstRun = updater.describe();
    }
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY2(kept > 0 && kept < cutAfter, qPrintable(QStringLiteral("%1 bytes kept; %2").arg(kept).arg(firstRun)));

    // The next start continues the archive from its end. The cut request's
    // line must be in before this run's lines are told apart from it.
    const auto isBigArchive = [&archivePath](const NginxServer::LogLine& line) { return line.path == archivePath; };
    QCOMPARE(nginx.waitForAccessLog(0, 1, isBigArchive).size(), 1);
    const int logStart = nginx.accessLog().size();
    UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), game);
    runToCompletion(updater, game, site, ClientVersion);
    if (QTest::currentTestFailed())
        return;

    const QList<NginxServer::LogLine> bigRequests = nginx.waitForAccessLog(logStart, 1, isBigArchive);
    QCOMPARE(bigRequests.size(), 1);
    QCOMPARE(bigRequests[0].range, QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(bigRequests[0].status, 206);
    QCOMPARE(bigRequests[0].bytesSent, archiveSize - kept);
    QVERIFY(readFileBytes(QDir(game).filePath(BigFile)) == small.value(BigFile));
    QVERIFY(!QFileInfo::exists(QDir(game).filePath(QStringLiteral("tmp"))));
}

void EndToEndTest::selfUpdate_data()
{
    QTest::addColumn<bool>("tampered");
    QTest::addColumn<bool>("programKey"); // signed with the program's key, not the metadata's
    QTest::newRow("signed") << false << true;
    QTest::newRow("tampered") << true << true;
    // The metadata key lives online: what it alone signed is no program.
    QTest::newRow("metadata key") << false << false;
}

// The new updater is the sample game program: it records its start in
// "sample-game-started.txt" and quits by itself.
void EndToEndTest::selfUpdate()
{
    QFETCH(bool, tampered);
    QFETCH(bool, programKey);
    const QString name = QStringLiteral("selfupdate-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    FileTree tiny;
    tiny.insert(QStringLiteral("korvel.exe"), client.value(QStringLiteral("korvel.exe")));
    QStringList options{QStringLiteral("--updater"), QStringLiteral(KORVEL_SAMPLE_GAME_PATH),
                        QStringLiteral("--updater-version"), QStringLiteral("2.15"),
                        QStringLiteral("--updater-name"), QStringLiteral("korvel-updater"),
                        QStringLiteral("--key"), QStringLiteral(KORVEL_TESTKEY_PATH)};
    if (programKey)
        options << QStringLiteral("--program-key") << QStringLiteral(KORVEL_TESTKEY_PROGRAM_PATH);
    const QString site = sites.publish(name, tiny, ClientVersion, QString(), options);
    QVERIFY(!site.isEmpty());
    const QStringList archives = QDir(site + QStringLiteral("/updater")).entryList({QStringLiteral("*.lzma")}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    const QString archive = site + QStringLiteral("/updater/") + archives.first();
    if (tampered)
        flipByte(archive, QFileInfo(archive).size() / 2);

    // The player's updater lies in the game folder, as installed.
    const QString game = sites.newFolder(name);
    const QString installed = QDir(game).filePath(QStringLiteral("korvel-updater"));
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), installed));
    const QByteArray oldUpdater = readFileBytes(installed);
    const QString marker = QDir(game).filePath(QStringLiteral("sample-game-started.txt"));

    UpdaterProcess updater(installed, game);
    updater.setEnvironment(QStringLiteral("KORVEL_SAMPLE_GAME_SECONDS"), QStringLiteral("1"));
    QVERIFY(updater.start(sites.optionsUrl(site), nginx.url(QStringLiteral("/news"))));
    if (!tampered && programKey) {
        QVERIFY2(updater.waitForExit(RunTimeoutMs), qPrintable(updater.describe()));
        QCOMPARE(updater.exitCode(), 12);
        QVERIFY(readFileBytes(installed) == readFileBytes(QStringLiteral(KORVEL_SAMPLE_GAME_PATH)));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(readFileBytes(marker).contains("folder: " + QFile::encodeName(game)), 5000);
        return;
    }
    QVERIFY2(updater.waitForLog(QStringLiteral("Updater archive rejected"), RunTimeoutMs), qPrintable(updater.describe()));
    // The refusal is final: no restart follows.
    QTest::qWait(1000);
    QVERIFY2(updater.running(), qPrintable(updater.describe()));
    updater.kill();
    QVERIFY(readFileBytes(installed) == oldUpdater);
    QVERIFY(!QFileInfo::exists(marker));
}

void EndToEndTest::verifyFindsCorruptedArchive()
{
    FileTree tiny;
    for (const QString& name : {QStringLiteral("korvel.exe"), QStringLiteral("docs/readme.txt"), QStringLiteral("system/engine.dll")})
        tiny.insert(name, client.value(name));
    const QString site = sites.publish(QStringLiteral("verify"), tiny, ClientVersion);
    QVERIFY(!site.isEmpty());
    CommandRun run = runPublish({QStringLiteral("verify"), site});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.out.contains(QLatin1String("BAD")), qPrintable(run.out));

    const QString archive = site + QStringLiteral("/client/docs/readme.txt.lzma");
    flipByte(archive, QFileInfo(archive).size() / 2);
    run = runPublish({QStringLiteral("verify"), site});
    QCOMPARE(run.exitCode, 1);
    QStringList badLines;
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("BAD")))
            badLines.append(line);
    }
    QCOMPARE(badLines.size(), 1);
    QVERIFY2(badLines.first().contains(QLatin1String("readme.txt")), qPrintable(badLines.first()));
}

void EndToEndTest::linksAtTheUpdatersFiles_data()
{
    QTest::addColumn<QString>("name");     // in the game folder
    QTest::addColumn<bool>("hardLink");    // else a symbolic link
    QTest::addColumn<bool>("selfUpdate");  // a run that replaces the updater

    // The previous log (updater.log.1) is the headless tests' case: UpdaterProcess
    // moves each run's log aside before the start.
    for (const char* name : {"updater.ini", "pathlist.xml", "cache.dat", "updater.log", "korvel.exe",
                             "tmp/korvel.exe.lzma"})
        QTest::newRow(name) << QString::fromLatin1(name) << false << false;
    for (const char* name : {"updater.ini", "pathlist.xml", "korvel.exe"})
        QTest::addRow("hard link at %s", name) << QString::fromLatin1(name) << true << false;
    for (const char* name : {"updater.pack", "updater.part", "_rm"})
        QTest::newRow(name) << QString::fromLatin1(name) << false << true;
}

// A link at a name the updater writes, leading to a read-only file outside
// the game folder: the run replaces the name and never writes, truncates or
// chmods what the link leads to.
void EndToEndTest::linksAtTheUpdatersFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, hardLink);
    QFETCH(bool, selfUpdate);
    const QString outside = work.filePath(QStringLiteral("outside/") + QTest::currentDataTag());
    const QString victim = outside + QStringLiteral("/victim");
    QVERIFY(writeTree(outside, {{QStringLiteral("victim"), "the player's own file"}}));
    QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::ReadUser));
    const QString game = sites.newFolder(QStringLiteral("links-") + QTest::currentDataTag());
    // A game file there makes a folder of other files, which the window asks
    // about before a first install; records of the updater make it a game folder.
    if (name == QLatin1String("korvel.exe"))
        QVERIFY(writeFileBytes(QDir(game).filePath(QStringLiteral("updater.ini")), "[General]\n"));
    const QString link = QDir(game).filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QFile::remove(link);
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);
    else
        QVERIFY(QFile::link(victim, link));
    // A news feed newer than any cache, so that the cache is written.
    QVERIFY(writeTree(work.filePath(QStringLiteral("www")),
                      {{QStringLiteral("linknews"),
                        R"({"last_site_timestamp": 7, "site": [{"title": "news", "date": "today"}]})"}}));
    const QString newsUrl = nginx.url(QStringLiteral("/linknews"));

    if (selfUpdate) {
        const QString site = sites.publish(QStringLiteral("links-self"), {{QStringLiteral("korvel.exe"), "tiny"}}, ClientVersion, QString(),
                                     {QStringLiteral("--updater"), QStringLiteral(KORVEL_SAMPLE_GAME_PATH),
                                      QStringLiteral("--updater-version"), QStringLiteral("2.15"),
                                      QStringLiteral("--updater-name"), QStringLiteral("korvel-updater"),
                                      QStringLiteral("--key"), QStringLiteral(KORVEL_TESTKEY_PATH),
                                      QStringLiteral("--program-key"), QStringLiteral(KORVEL_TESTKEY_PROGRAM_PATH)});
        QVERIFY(!site.isEmpty());
        const QString installed = QDir(game).filePath(QStringLiteral("korvel-updater"));
        QVERIFY(QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), installed));
        UpdaterProcess updater(installed, game);
        updater.setEnvironment(QStringLiteral("KORVEL_SAMPLE_GAME_SECONDS"), QStringLiteral("1"));
        QVERIFY(updater.start(sites.optionsUrl(site), newsUrl));
        QVERIFY2(updater.waitForExit(RunTimeoutMs), qPrintable(updater.describe()));
        QCOMPARE(updater.exitCode(), 12);
        QVERIFY(readFileBytes(installed) == readFileBytes(QStringLiteral(KORVEL_SAMPLE_GAME_PATH)));
    } else {
        const QString site = sites.publish(QStringLiteral("links"), {{QStringLiteral("korvel.exe"), "the game"}}, ClientVersion);
        QVERIFY(!site.isEmpty());
        UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), game);
        QVERIFY(updater.start(sites.optionsUrl(site), newsUrl));
        QVERIFY2(updater.waitForLog(QStringLiteral("Update finished"), RunTimeoutMs), qPrintable(updater.describe()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QDir(game).filePath(QStringLiteral("cache.dat"))).isFile()
                                     && !QFileInfo(QDir(game).filePath(QStringLiteral("cache.dat"))).isSymLink(),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(iniValues(QDir(game).filePath(QStringLiteral("updater.ini"))).value(QStringLiteral("current_client_version")),
                                  ClientVersion, 10000);
        updater.kill();
        QCOMPARE(readFileBytes(QDir(game).filePath(QStringLiteral("korvel.exe"))), QByteArray("the game"));
    }

    QCOMPARE(readTree(outside), (FileTree{{QStringLiteral("victim"), "the player's own file"}}));
    QCOMPARE(QFileInfo(victim).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
             QFile::ReadOwner);
    QVERIFY2(!QFileInfo(link).isSymLink(), qPrintable(link));
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(victim).constData(), &status), 0);
    QCOMPARE(status.st_nlink, nlink_t(1)); // the game folder's name holds a file of its own now
}

QString EndToEndTest::publishWithNewerUpdater(const QString& name)
{
    FileTree tiny;
    tiny.insert(QStringLiteral("korvel.exe"), client.value(QStringLiteral("korvel.exe")));
    return sites.publish(name, tiny, ClientVersion, QString(),
                   {QStringLiteral("--updater"), QStringLiteral(KORVEL_SAMPLE_GAME_PATH),
                    QStringLiteral("--updater-version"), QStringLiteral("2.15"),
                    QStringLiteral("--updater-name"), QStringLiteral("korvel-updater"),
                    QStringLiteral("--key"), QStringLiteral(KORVEL_TESTKEY_PATH),
                    QStringLiteral("--program-key"), QStringLiteral(KORVEL_TESTKEY_PROGRAM_PATH)});
}

CommandRun EndToEndTest::runToEnd(const QString& program, const QStringList& arguments, const QString& working,
                                     const QString& site, const QProcessEnvironment& environment)
{
    QProcessEnvironment full = programEnvironment();
    full.insert(QStringLiteral("KORVEL_OPTIONS_URL"), sites.optionsUrl(site));
    full.insert(QStringLiteral("KORVEL_NEWS_URL"), nginx.url(QStringLiteral("/news")));
    full.insert(QStringLiteral("KORVEL_SAMPLE_GAME_SECONDS"), QStringLiteral("1"));
    // The user's own configuration is never the test's.
    full.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config-unused")));
    for (const QString& name : environment.keys())
        full.insert(name, environment.value(name));
    TiedProcess process;
    process.setProcessEnvironment(full);
    process.setWorkingDirectory(working);
    process.start(program, arguments);
    CommandRun run;
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

void EndToEndTest::updaterElsewhereIsReplacedBesideItself_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("headless, --game-dir") << true;
    QTest::newRow("window, started in the game folder") << false;
}

// The program lies in a folder of its own: the new one takes its place
// there, and nothing of the replacement lands in the game folder or the
// folder it was started in.
void EndToEndTest::updaterElsewhereIsReplacedBesideItself()
{
    QFETCH(bool, headless);
    const QString name = QStringLiteral("elsewhere-") + (headless ? QStringLiteral("headless") : QStringLiteral("window"));
    const QString site = publishWithNewerUpdater(name);
    QVERIFY(!site.isEmpty());
    const QString programFolder = sites.newFolder(name + QStringLiteral("-bin"));
    const QString installed = QDir(programFolder).filePath(QStringLiteral("korvel-updater"));
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), installed));
    const QString game = sites.newFolder(name);
    const QString started = sites.newFolder(name + QStringLiteral("-started-in"));

    if (headless) {
        const CommandRun run = runToEnd(installed, {QStringLiteral("--headless"), QStringLiteral("--game-dir"), game}, started, site);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    } else {
        UpdaterProcess updater(installed, game);
        updater.setEnvironment(QStringLiteral("KORVEL_SAMPLE_GAME_SECONDS"), QStringLiteral("1"));
        QVERIFY(updater.start(sites.optionsUrl(site), nginx.url(QStringLiteral("/news"))));
        QVERIFY2(updater.waitForExit(RunTimeoutMs), qPrintable(updater.describe()));
        QCOMPARE(updater.exitCode(), 12);
    }
    // The new copy (the sample game) started in the game folder.
    const QString marker = QDir(game).filePath(QStringLiteral("sample-game-started.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    QVERIFY(readFileBytes(installed) == readFileBytes(QStringLiteral(KORVEL_SAMPLE_GAME_PATH)));
    QCOMPARE(QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList(QStringLiteral("korvel-updater")));
    for (const QString& staging : {QStringLiteral("korvel-updater"), QStringLiteral("updater.pack"),
                                   QStringLiteral("updater.part"), QStringLiteral("_rm")})
        QVERIFY2(!QFileInfo::exists(QDir(game).filePath(staging)), qPrintable(staging));
    QCOMPARE(QDir(started).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A package install or a read-only mount: the program cannot replace itself,
// says that a newer one exists, and the game is still brought up to date.
// The folder is made read-only by a bind mount in a mount namespace of the
// run's own, so that it holds even for root.
void EndToEndTest::readOnlyProgramFolderKeepsTheProgram()
{
    if (runCommand(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
                                               QStringLiteral("true")}).exitCode != 0)
        QSKIP("no private mount namespaces here (unshare --mount)");
    const QString site = publishWithNewerUpdater(QStringLiteral("readonly"));
    QVERIFY(!site.isEmpty());
    const QString programFolder = sites.newFolder(QStringLiteral("readonly-bin"));
    const QString installed = QDir(programFolder).filePath(QStringLiteral("korvel-updater"));
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), installed));
    const QByteArray before = readFileBytes(installed);
    const QString game = sites.newFolder(QStringLiteral("readonly"));

    const QString script = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"");
    const CommandRun run = runToEnd(QStringLiteral("unshare"),
                                    {QStringLiteral("--mount"), QStringLiteral("--map-root-user"), QStringLiteral("sh"),
                                     QStringLiteral("-c"), script, QStringLiteral("sh"), programFolder, installed,
                                     QStringLiteral("--headless")},
                                    game, site);
    const QString output = run.out + run.err;
    QVERIFY2(run.exitCode == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("A newer updater (version 2.15) is available")), qPrintable(output));
    QVERIFY(readFileBytes(installed) == before);
    QCOMPARE(QDir(programFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList(QStringLiteral("korvel-updater")));
    QCOMPARE(readFileBytes(QDir(game).filePath(QStringLiteral("korvel.exe"))), client.value(QStringLiteral("korvel.exe")));
    QVERIFY(!QFileInfo::exists(QDir(game).filePath(QStringLiteral("sample-game-started.txt"))));
}

void EndToEndTest::homeIsNeverTheGameFolder_data()
{
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("remembered"); // a game folder chosen at an earlier first start
    QTest::newRow("headless, nothing remembered") << true << false;
    QTest::newRow("headless, a folder remembered") << true << true;
    QTest::newRow("window, a folder remembered") << false << true;
}

// Started in the home folder, as the menu starts it: the home folder is
// never written; the remembered game folder is updated, or the headless
// command refuses.
void EndToEndTest::homeIsNeverTheGameFolder()
{
    QFETCH(bool, headless);
    QFETCH(bool, remembered);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(','));
    const QString site = sites.publish(QStringLiteral("home-") + tag, {{QStringLiteral("docs/readme.txt"), "the game's readme"},
                                                                 {QStringLiteral("korvel.exe"), "the game"}},
                                 ClientVersion);
    QVERIFY(!site.isEmpty());
    const QString home = sites.newFolder(QStringLiteral("home-") + tag);
    const FileTree players{{QStringLiteral("docs/readme.txt"), "the player's own readme"}};
    QVERIFY(writeTree(home, players));
    const QString config = work.filePath(QStringLiteral("config-") + tag);
    const QString game = sites.newFolder(QStringLiteral("remembered-") + tag);
    if (remembered)
        QVERIFY(writeFileBytes(config + QStringLiteral("/Korvel/korvel-updater.json"),
                               "{\"game_folder\": \"" + game.toUtf8() + "\"}"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);

    if (headless) {
        const CommandRun run = runToEnd(QStringLiteral(KORVEL_UPDATER_PATH), {QStringLiteral("--headless")}, home, site, environment);
        QCOMPARE(run.exitCode, remembered ? 0 : 2);
        if (!remembered)
            QVERIFY2(run.err.contains(QLatin1String("it is the home folder")), qPrintable(run.err));
    } else {
        UpdaterProcess updater(QStringLiteral(KORVEL_UPDATER_PATH), game);
        updater.setWorkingFolder(home);
        updater.setEnvironment(QStringLiteral("HOME"), home);
        updater.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), config);
        runToCompletion(updater, game, site, ClientVersion);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(readTree(home), players);
    if (remembered)
        QCOMPARE(readFileBytes(QDir(game).filePath(QStringLiteral("docs/readme.txt"))), QByteArray("the game's readme"));
}

// Two updaters under different single-instance keys on one folder: the
// second says so and ends with 6; the lock dies with a holder that is killed.
void EndToEndTest::secondUpdaterOnALockedFolderExits6()
{
    const QString site = sites.publish(QStringLiteral("locked"), {{QStringLiteral("korvel.exe"), "the game"}}, ClientVersion);
    QVERIFY(!site.isEmpty());
    const QString game = sites.newFolder(QStringLiteral("locked"));
    UpdaterProcess window(QStringLiteral(KORVEL_UPDATER_PATH), game);
    QVERIFY(window.start(sites.optionsUrl(site), nginx.url(QStringLiteral("/news"))));
    QVERIFY2(window.waitForLog(QStringLiteral("Update finished"), RunTimeoutMs), qPrintable(window.describe()));

    QProcessEnvironment otherKey;
    otherKey.insert(QStringLiteral("KORVEL_INSTANCE_KEY"), testInstanceKey(QStringLiteral("second")));
    const QStringList headless{QStringLiteral("--headless"), QStringLiteral("--game-dir"), game};
    CommandRun second = runToEnd(QStringLiteral(KORVEL_UPDATER_PATH), headless, work.path(), site, otherKey);
    QCOMPARE(second.exitCode, 6);
    QVERIFY2(second.err.contains(QLatin1String("another updater is working on this game folder")), qPrintable(second.err));
    QVERIFY2(window.running(), qPrintable(window.describe()));

    window.kill(); // as a crash: SIGKILL
    second = runToEnd(QStringLiteral(KORVEL_UPDATER_PATH), headless, work.path(), site, otherKey);
    QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
}

QTEST_MAIN(EndToEndTest)
#include "e2e_test.moc"
