// The real korvel-updater --headless against a hostile server on 127.0.0.1:
// bodies that inflate without end (gzip, deflate), endless chunked bodies,
// answers dripped a byte at a time, and a signed announcement of a new
// updater under a name that is one of the player's files. Every run must end
// by itself, stay within 128 MiB, change nothing outside the game folder and
// record nothing that did not happen.

#include "options/publication.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/programenvironment.h"
#include "tests/support/tiedprocess.h"
#include "trust/updatesignature.h"
#include "updater/crc32.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <lzma.h>
#include <sys/resource.h>
#include <zlib.h>

namespace {

constexpr int RunTimeoutMs = 120000;
constexpr long PeakLimitKib = 128 * 1024;
// What an inflating client would hold: far past the memory bound.
constexpr qint64 BombBytes = qint64(512) * 1024 * 1024;
const QByteArray GameFile = "data.bin";

// `size` zeros deflated once, with the gzip header or the zlib one.
QByteArray deflateBomb(bool gzip)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    for (qint64 fed = 0; fed < BombBytes; fed += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        const int flush = fed + zeros.size() >= BombBytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// The .lzma archive of `data`, as korvel-publish writes one.
QByteArray lzmaArchive(const QByteArray& data)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return QByteArray();
    QByteArray out(data.size() + data.size() / 2 + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    stream.avail_in = size_t(data.size());
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = size_t(out.size());
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    out.truncate(int(stream.total_out));
    lzma_end(&stream);
    return result == LZMA_STREAM_END ? out : QByteArray();
}

QByteArray crcText(const QByteArray& bytes)
{
    return QByteArray::number(crc32Update(0, bytes.constData(), bytes.size()), 16).toUpper();
}

// The largest resident set any finished child reached, in KiB. The server
// runs in this process, so the children are the updater runs alone.
long childrenPeakKib()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

} // namespace

class HostileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsBounded_data();
    void endsBounded();
    void reservedUpdaterName_data();
    void reservedUpdaterName();

private:
    QString site(const QString& path) const { return server.url(path); }
    QByteArray optionsDocument(const QByteArray& extra = QByteArray(), const QByteArray& root = "<options>") const;
    QByteArray goodList() const;
    void serveGoodSite();
    CommandRun run(const QString& program, const QString& game);
    void checkOutside() const;

    QTemporaryDir work;
    LoopbackHttpServer server;
    QByteArray gzipBomb;
    QByteArray zlibBomb;
    QByteArray gameBytes;
    QByteArray gameArchive;
    FileTree outside; // what lies beside the game folders
};

void HostileTest::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(server.start());
    gzipBomb = deflateBomb(true);
    zlibBomb = deflateBomb(false);
    QVERIFY(!gzipBomb.isEmpty() && !zlibBomb.isEmpty());
    gameBytes = noiseBytes(64 * 1024, 7);
    gameArchive = lzmaArchive(gameBytes);
    QVERIFY(!gameArchive.isEmpty());
    outside = {{QStringLiteral("outside/keep.txt"), "the player's own file\n"},
               {QStringLiteral("outside/updater.ini"), "[General]\nnot=touched\n"}};
    QVERIFY(writeTree(work.filePath(QStringLiteral("outside")), {}));
    for (auto file = outside.cbegin(); file != outside.cend(); ++file)
        QVERIFY(writeFileBytes(work.filePath(file.key()), file.value()));
}

QByteArray HostileTest::optionsDocument(const QByteArray& extra, const QByteArray& root) const
{
    return "<?xml version=\"1.0\"?>\n" + root + "\n <title>Hostile</title>\n <patchlist id=\"1\" version=\"2\">"
           + site(QStringLiteral("/client/")).toUtf8() + "</patchlist>\n" + extra
           + " <run><program>game.exe</program></run>\n <soft_check><mask>*.cfg</mask></soft_check>\n</options>\n";
}

QByteArray HostileTest::goodList() const
{
    return "<?xml version=\"1.0\"?>\n<patchlist>\n <archive filename=\"" + GameFile + "\" checksum=\""
           + crcText(gameArchive) + "\" original=\"" + crcText(gameBytes) + "\" size=\""
           + QByteArray::number(gameBytes.size()) + "\"/>\n</patchlist>\n";
}

// A well-behaved publication: options, the common list, one archive.
void HostileTest::serveGoodSite()
{
    server.clearFaults();
    server.setResponse("/options.xml", {200, optionsDocument(), {}});
    server.setResponse("/client/patchlist.xml", {200, goodList(), {}});
    server.setResponse("/client/" + GameFile + ".lzma", {200, gameArchive, {}});
    server.setResponse("/news", {404, "no news", {}});
}

CommandRun HostileTest::run(const QString& program, const QString& game)
{
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("KORVEL_OPTIONS_URL"), site(QStringLiteral("/options.xml")));
    environment.insert(QStringLiteral("KORVEL_NEWS_URL"), site(QStringLiteral("/news")));
    // A drip-fed answer fails within 1.5 s instead of a minute; the byte caps
    // stay as shipped.
    environment.insert(QStringLiteral("KORVEL_TEST_DEADLINE_MS"), QStringLiteral("1500"));
    TiedProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(game);
    process.setProcessChannelMode(QProcess::MergedChannels);
    return runServing(process, program, {QStringLiteral("--headless")}, RunTimeoutMs);
}

void HostileTest::checkOutside() const
{
    const FileTree now = readTree(work.filePath(QStringLiteral("outside")));
    QCOMPARE(now.size(), outside.size());
    for (auto file = outside.cbegin(); file != outside.cend(); ++file)
        QCOMPARE(now.value(file.key().mid(QStringLiteral("outside/").size())), file.value());
}

void HostileTest::endsBounded_data()
{
    QTest::addColumn<QByteArray>("path");   // the answer that is hostile
    QTest::addColumn<QByteArray>("prefix"); // what it starts like, for the endless and dripped kinds
    QTest::addColumn<QString>("attack");
    const QByteArray options = "/options.xml";
    const QByteArray list = "/client/patchlist.xml";
    const QByteArray archive = "/client/" + GameFile + ".lzma";
    const QByteArray optionsStart = "<?xml version=\"1.0\"?>\n<options>\n";
    const QByteArray listStart = "<?xml version=\"1.0\"?>\n<patchlist>\n";
    for (const QString& attack : {QStringLiteral("gzip"), QStringLiteral("deflate"), QStringLiteral("chunked"),
                                  QStringLiteral("drip")}) {
        QTest::addRow("options %s", qPrintable(attack)) << options << optionsStart << attack;
        QTest::addRow("list %s", qPrintable(attack)) << list << listStart << attack;
        QTest::addRow("archive %s", qPrintable(attack)) << archive << QByteArray("]\0\0\x80\0", 5) << attack;
    }
}

// Whatever one answer does, the run fails on its own as a network failure
// or a refused download, well within the memory bound.
void HostileTest::endsBounded()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, prefix);
    QFETCH(QString, attack);
    serveGoodSite();
    if (attack == QLatin1String("gzip") || attack == QLatin1String("deflate")) {
        const QByteArray body = attack == QLatin1String("gzip") ? gzipBomb : zlibBomb;
        server.setResponse(path, {200, body, {{"Content-Encoding", attack.toLatin1()}}});
    } else if (attack == QLatin1String("chunked")) {
        server.setResponse(path, {200, prefix, {}});
        ServerFault endless;
        endless.endless = true;
        endless.chunked = true;
        server.setFault(path, endless);
    } else {
        ServerFault drip; // the well-formed answer, a byte every 200 ms
        drip.slowChunkBytes = 1;
        drip.slowDelayMs = 200;
        server.setFault(path, drip);
    }
    const QString game = work.filePath(QStringLiteral("game-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(QDir().mkpath(game));

    const CommandRun outcome = run(QStringLiteral(KORVEL_UPDATER_PATH), game);
    QVERIFY2(outcome.exitCode == 3 || outcome.exitCode == 4, qPrintable(outcome.describe()));
    QVERIFY2(childrenPeakKib() <= PeakLimitKib,
             qPrintable(QStringLiteral("peak %1 KiB\n%2").arg(childrenPeakKib()).arg(outcome.describe())));
    checkOutside();
    // Nothing recorded: no version, and the file was never installed.
    const QByteArray settings = readFileBytes(QDir(game).filePath(QStringLiteral("updater.ini")));
    QVERIFY2(!settings.contains("current_client_version"), settings.constData());
    QVERIFY(!QFileInfo::exists(QDir(game).filePath(QString::fromLatin1(GameFile))));
    QVERIFY(!readFileBytes(QDir(game).filePath(QStringLiteral("pathlist.xml"))).contains(GameFile));
}

void HostileTest::reservedUpdaterName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("settings") << QStringLiteral("updater.ini");
    QTest::newRow("file list") << QStringLiteral("pathlist.xml");
    QTest::newRow("skip-listed game file") << QStringLiteral("player.cfg");
    QTest::newRow("game program") << QStringLiteral("game.exe");
    QTest::newRow("download folder") << QStringLiteral("tmp");
    QTest::newRow("device") << QStringLiteral("CON");
}

// A new updater, signed as it should be, announced under a name the program
// must never land on: refused before anything is fetched, and the file
// there stays as it was.
void HostileTest::reservedUpdaterName()
{
    QFETCH(QString, name);
    const QByteArray program = noiseBytes(256 * 1024, 11);
    const QByteArray archive = lzmaArchive(program);
    QVERIFY(!archive.isEmpty());
    const QByteArray programKey = readFileBytes(QStringLiteral(KORVEL_TESTKEY_PROGRAM_PATH));
    const QByteArray metadataKey = readFileBytes(QStringLiteral(KORVEL_TESTKEY_PATH));
    const QString release = UpdateSignature::sign(UpdateSignature::releaseMessage(archive, QStringLiteral("99"), name),
                                                  programKey);
    QVERIFY(!release.isEmpty());
    const QByteArray updater = " <updater version=\"99\" localName=\"" + name.toUtf8() + "\" signature=\""
                               + UpdateSignature::sign(archive, programKey).toLatin1() + "\" releaseSignature=\""
                               + release.toLatin1() + "\">" + site(QStringLiteral("/updater.lzma")).toUtf8()
                               + "</updater>\n";
    // Signed terms as korvel-publish writes them: the clock's sequence, an
    // expiry, and the common list bound to its place.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray list = goodList();
    const QByteArray options =
        optionsDocument(updater, "<options sequence=\"" + QByteArray::number(now) + "\" expires=\""
                                     + formatExpiry(now + 3 * 86400).toLatin1() + "\">")
            .replace("<patchlist id=\"1\" version=\"2\">",
                     "<patchlist id=\"1\" version=\"2\" role=\"common\" sha256=\""
                         + QCryptographicHash::hash(list, QCryptographicHash::Sha256).toHex() + "\" length=\""
                         + QByteArray::number(list.size()) + "\">");
    serveGoodSite();
    server.setResponse("/options.xml", {200, options, {}});
    server.setResponse("/options.xml.sig", {200, UpdateSignature::sign(options, metadataKey).toLatin1() + '\n', {}});
    server.setResponse("/updater.lzma", {200, archive, {}});
    server.clearRequests();

    const QString game = work.filePath(QStringLiteral("named-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    const FileTree before{{QStringLiteral("player.cfg"), "volume=3\n"}, {QStringLiteral("game.exe"), "the game\n"}};
    QVERIFY(writeTree(game, before));
    // An installed game: the updater's records beside the player's files.
    QVERIFY(writeFileBytes(QDir(game).filePath(QStringLiteral("updater.ini")), "[General]\n"));
    QVERIFY(QFile::copy(QStringLiteral(KORVEL_TESTKEY_UPDATER_PATH), QDir(game).filePath(QStringLiteral("korvel-updater"))));

    const CommandRun outcome = run(QDir(game).filePath(QStringLiteral("korvel-updater")), game);
    QVERIFY2(outcome.exitCode == 4, qPrintable(outcome.describe()));
    QVERIFY2(readFileBytes(QDir(game).filePath(QStringLiteral("updater.log"))).contains("Refusing updater file name"),
             qPrintable(outcome.describe()));
    QVERIFY(server.requestsFor("/updater.lzma").isEmpty());
    const FileTree after = readTree(game);
    for (auto file = before.cbegin(); file != before.cend(); ++file)
        QCOMPARE(after.value(file.key()), file.value());
    for (const QByteArray& bytes : after)
        QVERIFY(bytes != program);
    QVERIFY(childrenPeakKib() <= PeakLimitKib);
    checkOutside();
}

QTEST_GUILESS_MAIN(HostileTest)
#include "hostile_test.moc"
