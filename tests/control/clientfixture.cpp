/*
 * Publishes a small game client through a loopback HTTP server: three common files, one ru and one
 * en language file, and an options file. It points the updater at that server through environment
 * variables. Construction starts the server and publishes everything once. Before each test,
 * newGameFolder must make a fresh game folder, enter it, clear the server's recorded faults and
 * requests, and start collecting log lines. The remaining helpers write local state into that
 * working folder and read back what the server received and what was logged.
 */
#include "tests/control/clientfixture.h"

#include "tests/updater/engineharness.h"
#include "updater/updater.h"

#include <QDir>
#include <QMutex>
#include <QRandomGenerator>

namespace {

// Guards logLines, because the message handler may be called from any thread that logs.
QMutex logMutex;
QStringList logLines;

// Keeps only the message text and drops its type and context, so logLinesStartingWith matches on
// text alone.
void collectLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&logMutex);
    logLines.append(message);
    // KORVEL_TEST_LOG=1 shows the program's debug lines while a test runs.
    static const bool echo = qEnvironmentVariableIntValue("KORVEL_TEST_LOG") != 0;
    if (echo)
        fprintf(stderr, "  log: %s\n", qPrintable(message));
}

} // namespace

// The same seed always yields the same bytes, so contents and checksums repeat from run to run.
// Each byte is the low byte of one 32-bit draw.
QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.generate() & 0xFF);
    return bytes;
}

Updater::Timings everyStepReported()
{
    Updater::Timings timings;
    // An interval of 0 ms means no step is held back, so each progress step is reported.
    timings.progressIntervalMs = 0;
    return timings;
}

QStringList launchRecords()
{
    const QByteArray text = readFileBytes(QStringLiteral("launched.txt"));
    // SkipEmptyParts drops the empty piece after the final newline, which leaves one entry per
    // start.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

ClientFixture::ClientFixture()
{
    // qFatal aborts the whole test program, because no test can run without the server or the
    // published folder.
    if (!server.start() || !published.isValid())
        qFatal("cannot start the loopback server");
    server.serveDirectory(published.path());
    // Set in the process environment so that every later run in this process reaches the loopback
    // server.
    qputenv("KORVEL_OPTIONS_URL", server.url(QStringLiteral("/updater/options.v2.xml")).toUtf8());
    qputenv("KORVEL_NEWS_URL", server.url(QStringLiteral("/news")).toUtf8());

    contentA = noise(3000, 1);
    contentB = noise(300 * 1024, 2); // big enough to be cut in the middle
    contentRu = "language file\r\n";
    contentEn = "english language file\r\n";
    // The test game program's bytes are published as system\game. An empty read means the program
    // could not be read.
    contentGame = readFileBytes(QStringLiteral(KORVEL_TEST_GAME_PATH));
    if (contentGame.isEmpty())
        qFatal("test game program missing");
    publish();
}

ClientFixture::~ClientFixture()
{
    qInstallMessageHandler(nullptr);
}

void ClientFixture::publish()
{
    const QString root = published.path();
    // Each PublishedClient writes under its own folder below the published root; add returns the
    // entry that describes the file, and writeList writes that folder's patch list.
    PublishedClient client(root + QStringLiteral("/client"));
    entryA = client.add(QStringLiteral("data\\a.bin"), contentA);
    entryB = client.add(QStringLiteral("data\\b.bin"), contentB);
    entryGame = client.add(QStringLiteral("system\\game"), contentGame);
    client.writeList();
    // Kept so that republishClientList always starts from the entries as first published.
    clientEntries = client.entries;

    PublishedClient language(root + QStringLiteral("/ru"));
    entryRu = language.add(QStringLiteral("lang\\ru.txt"), contentRu);
    language.writeList();

    PublishedClient english(root + QStringLiteral("/en"));
    entryEn = english.add(QStringLiteral("lang\\en.txt"), contentEn);
    english.writeList();

    publishOptions();
}

void ClientFixture::publishOptions(const QString& extraElements)
{
    // %1 is the server's base URL and %2 is the extra elements, placed just before the closing
    // tag; both are filled in one arg call.
    const QString options = QStringLiteral(
        "<options>\n"
        " <title>Korvel Online</title>\n"
        " <patchlist id=\"1\" version=\"3\">%1/client/</patchlist>\n"
        " <patchlist id=\"2\" version=\"2\" lang=\"ru\">%1/ru/</patchlist>\n"
        " <patchlist id=\"3\" version=\"2\" lang=\"en\">%1/en/</patchlist>\n"
        " <run><program>system\\game</program></run>\n"
        " <hard_check><mask>system\\*</mask></hard_check>\n"
        "%2"
        "</options>\n").arg(server.baseUrl(), extraElements);
    // Written to the same path that KORVEL_OPTIONS_URL names.
    writeFile(published.path() + QStringLiteral("/updater/options.v2.xml"), options.toUtf8());
}

void ClientFixture::republishClientList(const std::function<void(QList<PatchEntry>&)>& edit)
{
    PublishedClient client(published.path() + QStringLiteral("/client"));
    // Starting from the published entries each time means edits from earlier calls do not pile up.
    client.entries = clientEntries;
    edit(client.entries);
    client.writeList();
}

void ClientFixture::newGameFolder()
{
    // Replacing the pointer deletes the previous temporary folder and everything in it.
    base = std::make_unique<QTemporaryDir>();
    QDir(base->path()).mkdir(QStringLiteral("game"));
    if (!QDir::setCurrent(gameFolder()))
        qFatal("cannot enter the game folder");
    server.clearFaults();
    server.clearRequests();
    // Installed here rather than at construction, which comes before the
    // test library installs its own.
    qInstallMessageHandler(collectLog);
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

QString ClientFixture::gameFolder() const
{
    return baseFolder() + QStringLiteral("/game");
}

QString ClientFixture::baseFolder() const
{
    // The canonical path resolves links, so it compares equal to the folder the program and the
    // test game report.
    return QDir(base->path()).canonicalPath();
}

void ClientFixture::installLocal(const PatchEntry& entry)
{
    // Any entry that is not b, ru or the game gets contentA, and that includes entryEn.
    QByteArray content = contentA;
    if (entry.filename == entryB.filename)
        content = contentB;
    else if (entry.filename == entryRu.filename)
        content = contentRu;
    else if (entry.filename == entryGame.filename)
        content = contentGame;
    writeFile(diskPath(entry.filename), content);
}

void ClientFixture::installCurrentClient()
{
    installLocal(entryA);
    installLocal(entryGame);
    installLocal(entryRu);
    QByteArray damaged = contentB;
    // XOR-ing byte 100 with 0x5A changes the content while keeping its size, so only a content
    // check can tell the file is damaged.
    damaged[100] = char(damaged[100] ^ 0x5A);
    writeFile(diskPath(entryB.filename), damaged);
    // data\a.bin is left out of this list, so it is on disk but not recorded; entryB still carries
    // the checksum of the intact file.
    writeLocalList({entryB, entryGame, entryRu});
}

void ClientFixture::writeLocalList(const QList<PatchEntry>& records)
{
    QByteArray xml = "<list>\n";
    for (const PatchEntry& e : records) {
        xml += QStringLiteral(" <archive filename=\"%1\" size=\"%2\" checksum=\"%3\" original=\"%4\"/>\n")
                   .arg(e.filename)
                   .arg(e.size)
                   .arg(formatCrcText(e.checksum), formatCrcText(e.original))
                   .toUtf8();
    }
    // A relative path, so pathlist.xml lands in the current working folder, which is the game
    // folder after newGameFolder.
    writeFile(QStringLiteral("pathlist.xml"), xml + "</list>\n");
}

void ClientFixture::writeIni(const QByteArray& text)
{
    writeFile(QStringLiteral("updater.ini"), "[General]\n" + text);
}

QString ClientFixture::iniValue(const QString& key) const
{
    // Reads the raw text rather than parsing it as settings, so the value appears exactly as
    // written. The first matching line wins, and trimmed removes a trailing \r.
    const QString text = QString::fromUtf8(readFileBytes(QStringLiteral("updater.ini")));
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return QString();
}

QStringList ClientFixture::downloadedFiles() const
{
    QStringList names;
    for (const RecordedRequest& request : server.requests()) {
        if (!request.path.endsWith(".lzma"))
            continue;
        QString name = QString::fromUtf8(request.path);
        // For example, "/client/data/b.bin.lzma" becomes "data/b.bin.lzma"; chop(5) then drops
        // ".lzma", and the replace gives "data\b.bin".
        name = name.mid(name.indexOf(QLatin1Char('/'), 1) + 1); // drop /client or /ru
        name.chop(5);
        names.append(name.replace(QLatin1Char('/'), QLatin1Char('\\')));
    }
    return names;
}

int ClientFixture::patchListRequests() const
{
    int count = 0;
    for (const RecordedRequest& request : server.requests())
        count += request.path.endsWith("/patchlist.xml") ? 1 : 0;
    return count;
}

QStringList ClientFixture::logLinesStartingWith(const QString& prefix) const
{
    // The handler may append to logLines while this runs, so the same lock is taken.
    QMutexLocker lock(&logMutex);
    QStringList found;
    for (const QString& line : qAsConst(logLines))
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}
