// korvel-publish as an operator runs it: the tree it writes must be exactly
// what the updater asks for, later runs must only redo what changed, and a
// run stopped at any moment must leave a consistent tree.

#include "lzma/lzmautil.h"
#include "options/remoteoptions.h"
#include "selfupdate/updatesignature.h"
#include "tests/support/commandrun.h"
#include "updater/patchentry.h"

#include <QtTest>

#include <lzma.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

const QString baseUrl = QStringLiteral("http://127.0.0.1:8080/game/");

CommandRun publish(const QStringList& arguments)
{
    return runCommand(QStringLiteral(KORVEL_PUBLISH_EXECUTABLE), arguments);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

quint32 zlibCrc(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Bytes that compress a little but not to nothing.
QByteArray sampleBytes(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char("korvel"[(state >> 16) % 6] + ((state >> 24) & 3));
    }
    return bytes;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->generate());
    return bytes;
}

// liblzma as the reference decoder of the .lzma format.
QByteArray referenceDecode(const QByteArray& archive, bool* ok)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    *ok = lzma_alone_decoder(&stream, UINT64_MAX) == LZMA_OK;
    QByteArray result;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t*>(archive.constData());
    stream.avail_in = size_t(archive.size());
    lzma_ret ret = LZMA_OK;
    while (*ok && ret == LZMA_OK) {
        stream.next_out = reinterpret_cast<uint8_t*>(buffer.data());
        stream.avail_out = size_t(buffer.size());
        ret = lzma_code(&stream, LZMA_FINISH);
        result.append(buffer.constData(), buffer.size() - int(stream.avail_out));
    }
    *ok = *ok && ret == LZMA_STREAM_END && stream.avail_in == 0;
    lzma_end(&stream);
    return result;
}

QByteArray projectDecode(const QString& archive, const QString& scratch)
{
    LzmaUtil decoder(nullptr);
    decoder.decompress(archive, scratch);
    return readFileBytes(scratch);
}

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A published tree read the way the updater reads it.
struct PublishedTree
{
    RemoteOptions options;
    QMap<QString, QList<PatchEntry>> lists; // by lang

    // The file behind an address the updater requests.
    QString localFile(const QString& url, const QString& outFolder) const
    {
        const QUrl parsed(url, QUrl::TolerantMode);
        const QString prefix = QUrl(baseUrl).path();
        const QString path = parsed.path(QUrl::FullyDecoded);
        if (!path.startsWith(prefix))
            return {};
        return QDir(outFolder).filePath(path.mid(prefix.size()));
    }
};

PublishedTree readTree(const QString& outFolder)
{
    PublishedTree tree;
    applyOptionsDocument(readFileBytes(outFolder + QStringLiteral("/updater/options.v2.xml")), tree.options);
    for (const PatchListInfo& list : qAsConst(tree.options.patchLists)) {
        // The engine appends "patchlist.xml" to the announced address as it stands.
        const QString listFile = tree.localFile(list.url + QStringLiteral("patchlist.xml"), outFolder);
        tree.lists.insert(list.lang, readPatchList(readFileBytes(listFile), list.url).entries);
    }
    return tree;
}

// The archive address as the engine builds it.
QString archiveUrl(const PatchEntry& entry)
{
    return entry.baseUrl + QString(entry.filename).replace(QLatin1Char('\\'), QLatin1Char('/'))
        + QStringLiteral(".lzma");
}

} // namespace

class PublishTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keygen();
    void freshTree();
    void laterRunRedoesOnlyChanges();
    void stoppedRunsLeaveConsistentTree();
    void verifyFindsDamage_data();
    void verifyFindsDamage();
    void badInput_data();
    void badInput();

private:
    QString path(const QString& relative) const { return workspace->filePath(relative); }
    void makeSampleClient();
    QStringList buildArguments() const;
    QString makeKey();
    // Writes a new updater of the given size and returns the build arguments
    // that publish it as 2.15, signed with key.pem.
    QStringList signedUpdaterArguments(int updaterBytes);
    void checkTreeMatchesSources(const QString& outFolder);

    std::unique_ptr<QTemporaryDir> workspace;
    QMap<QString, QString> sourceOfList; // lang -> source folder
};

void PublishTest::initTestCase()
{
    // The updater's parser and decoder narrate every step.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void PublishTest::init()
{
    workspace = std::make_unique<QTemporaryDir>();
    QVERIFY(workspace->isValid());
    sourceOfList = {{QString(), path(QStringLiteral("client"))}, {QStringLiteral("ru"), path(QStringLiteral("ru"))}};
}

void PublishTest::makeSampleClient()
{
    writeFile(path(QStringLiteral("client/system/korvel.exe")), sampleBytes(200000, 1));
    writeFile(path(QStringLiteral("client/system/engine.dll")), randomBytes(50000));
    writeFile(path(QStringLiteral("client/data/maps/deep/nested/map.bin")), sampleBytes(12345, 2));
    writeFile(path(QStringLiteral("client/data/with space & more.txt")), "spaces");
    writeFile(path(QStringLiteral("client/data/карта.dat")), sampleBytes(999, 3));
    writeFile(path(QStringLiteral("client/empty.txt")), QByteArray());
    writeFile(path(QStringLiteral("client/korvel.ini")), "[game]\n");
    writeFile(path(QStringLiteral("ru/locale/text.dat")), sampleBytes(5000, 4));
}

QStringList PublishTest::buildArguments() const
{
    return {QStringLiteral("build"), QStringLiteral("--client"), path(QStringLiteral("client")),
            QStringLiteral("--client-version"), QStringLiteral("1.5"),
            QStringLiteral("--lang"), QStringLiteral("ru=") + path(QStringLiteral("ru")),
            QStringLiteral("--lang-version"), QStringLiteral("ru=1.2"),
            QStringLiteral("--base-url"), baseUrl.chopped(1), // the tool adds the slash
            QStringLiteral("--out"), path(QStringLiteral("out")),
            QStringLiteral("--title"), QStringLiteral("Korvel <test> & co"),
            QStringLiteral("--program"), QStringLiteral("system/korvel.exe"),
            QStringLiteral("--hard-check"), QStringLiteral("system\\*.dll"),
            QStringLiteral("--soft-check"), QStringLiteral("*.ini"),
            QStringLiteral("--full-check-days"), QStringLiteral("7")};
}

QString PublishTest::makeKey()
{
    const CommandRun run = publish({QStringLiteral("keygen"), path(QStringLiteral("key.pem"))});
    return run.out.trimmed();
}

QStringList PublishTest::signedUpdaterArguments(int updaterBytes)
{
    writeFile(path(QStringLiteral("new-updater.exe")), sampleBytes(updaterBytes, 9));
    return {QStringLiteral("--updater"), path(QStringLiteral("new-updater.exe")),
            QStringLiteral("--updater-version"), QStringLiteral("2.15"),
            QStringLiteral("--key"), path(QStringLiteral("key.pem"))};
}

// Every file of every source folder is announced with its size and CRC and
// has an archive, at the address the updater requests, that the updater's
// decoder and liblzma both turn back into the file.
void PublishTest::checkTreeMatchesSources(const QString& outFolder)
{
    const PublishedTree tree = readTree(outFolder);
    QCOMPARE(tree.lists.keys(), sourceOfList.keys());
    for (auto list = sourceOfList.cbegin(); list != sourceOfList.cend(); ++list) {
        QStringList expectedNames;
        QDirIterator it(list.value(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            expectedNames << QDir(list.value()).relativeFilePath(it.next()).replace(QLatin1Char('/'), QLatin1Char('\\'));
        QStringList names;
        for (const PatchEntry& entry : tree.lists.value(list.key())) {
            names << entry.filename;
            const QByteArray source = readFileBytes(QDir(list.value()).filePath(diskPath(entry.filename)));
            QCOMPARE(entry.size, qint32(source.size()));
            QCOMPARE(entry.original, zlibCrc(source));

            const QString archivePath = tree.localFile(archiveUrl(entry), outFolder);
            const QByteArray archive = readFileBytes(archivePath);
            QVERIFY2(!archive.isEmpty(), qPrintable(archiveUrl(entry)));
            QCOMPARE(zlibCrc(archive), entry.checksum);
            QCOMPARE(qFromLittleEndian<quint64>(archive.constData() + 5), quint64(source.size()));
            bool ok = false;
            QCOMPARE(referenceDecode(archive, &ok), source);
            QVERIFY(ok);
            QCOMPARE(projectDecode(archivePath, path(QStringLiteral("decoded"))), source);
        }
        names.sort();
        expectedNames.sort();
        QCOMPARE(names, expectedNames);
    }
}

void PublishTest::keygen()
{
    const QString keyFile = path(QStringLiteral("key.pem"));
    const CommandRun run = publish({QStringLiteral("keygen"), keyFile});
    QCOMPARE(run.exitCode, 0);
    const QString publicKey = run.out.trimmed();
    QCOMPARE(QByteArray::fromBase64(publicKey.toLatin1()).size(), 32);
    QCOMPARE(UpdateSignature::publicKeyOf(readFileBytes(keyFile)), publicKey);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    const QByteArray before = readFileBytes(keyFile);
    const CommandRun again = publish({QStringLiteral("keygen"), keyFile});
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(QStringLiteral("never overwritten")), qPrintable(again.err));
    QCOMPARE(readFileBytes(keyFile), before);
}

void PublishTest::freshTree()
{
    makeSampleClient();
    const QString publicKey = makeKey();
    const CommandRun run = publish(buildArguments() << signedUpdaterArguments(80000)
                                                    << QStringLiteral("--updater-name")
                                                    << QStringLiteral("Korvel Updater.exe"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString out = path(QStringLiteral("out"));
    checkTreeMatchesSources(out);

    const RemoteOptions options = readTree(out).options;
    QCOMPARE(options.title, QStringLiteral("Korvel <test> & co"));
    QCOMPARE(options.optionsUrl, baseUrl + QStringLiteral("updater/options.v2.xml"));
    QCOMPARE(options.patchLists.value(QString()).url, baseUrl + QStringLiteral("client/"));
    QCOMPARE(options.patchLists.value(QString()).version, 1.5f);
    QCOMPARE(options.patchLists.value(QStringLiteral("ru")).url, baseUrl + QStringLiteral("lang/ru/"));
    QCOMPARE(options.patchLists.value(QStringLiteral("ru")).version, 1.2f);
    QCOMPARE(options.gameProgram, QStringLiteral("system\\korvel.exe"));
    QCOMPARE(options.hardCheckMasks, QStringList{QStringLiteral("system\\*.dll")});
    QCOMPARE(options.softCheckMasks, QStringList{QStringLiteral("*.ini")});
    QCOMPARE(options.fullCheckDays, 7);
    QCOMPARE(options.updaterVersion, 2.15f);
    QCOMPARE(options.updaterLocalName, QStringLiteral("Korvel Updater.exe"));

    const QString updaterArchive = readTree(out).localFile(options.updaterUrl, out);
    const QByteArray archive = readFileBytes(updaterArchive);
    QVERIFY(UpdateSignature::verify(archive, options.updaterSignature, publicKey));
    QCOMPARE(projectDecode(updaterArchive, path(QStringLiteral("decoded"))), sampleBytes(80000, 9));

    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/.publish"))));
    const CommandRun verify = publish({QStringLiteral("verify"), out, QStringLiteral("--public-key"), publicKey});
    QVERIFY2(verify.exitCode == 0, qPrintable(verify.out + verify.err));
}

void PublishTest::laterRunRedoesOnlyChanges()
{
    makeSampleClient();
    makeKey();
    QCOMPARE(publish(buildArguments() << signedUpdaterArguments(1000)).exitCode, 0);
    const QString out = path(QStringLiteral("out"));
    const RemoteOptions first = readTree(out).options;
    const QString unchanged = path(QStringLiteral("out/client/system/korvel.exe.lzma"));
    const ino_t unchangedInode = inodeOf(unchanged);

    // Changed, added, removed, and a published archive damaged since.
    writeFile(path(QStringLiteral("client/system/engine.dll")), randomBytes(50001));
    writeFile(path(QStringLiteral("client/data/new.bin")), sampleBytes(3000, 5));
    QVERIFY(QFile::remove(path(QStringLiteral("client/korvel.ini"))));
    QByteArray damaged = readFileBytes(path(QStringLiteral("out/client/data/maps/deep/nested/map.bin.lzma")));
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x40);
    writeFile(path(QStringLiteral("out/client/data/maps/deep/nested/map.bin.lzma")), damaged);

    const CommandRun run = publish(buildArguments());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("client: 7 files, 3 compressed, 4 reused")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("lang/ru: 1 files, 0 compressed, 1 reused")), qPrintable(run.out));
    QCOMPARE(inodeOf(unchanged), unchangedInode); // taken over, not rewritten
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/client/korvel.ini.lzma"))));
    checkTreeMatchesSources(out);

    // No --updater this time: the signed updater stays announced and in place.
    const RemoteOptions second = readTree(out).options;
    QCOMPARE(second.updaterUrl, first.updaterUrl);
    QCOMPARE(second.updaterSignature, first.updaterSignature);
    QCOMPARE(second.updaterVersion, first.updaterVersion);
    QVERIFY(QFileInfo::exists(readTree(out).localFile(second.updaterUrl, out)));
}

// Whenever a run is stopped, every live patch list names only archives that
// are there and match it: the tree verifies.
void PublishTest::stoppedRunsLeaveConsistentTree()
{
    const auto changeEveryFile = [this] {
        for (int i = 0; i < 6; ++i)
            writeFile(path(QStringLiteral("client/file%1.bin").arg(i)), randomBytes(150000));
    };
    changeEveryFile();
    sourceOfList.remove(QStringLiteral("ru"));
    const QStringList arguments = {QStringLiteral("build"), QStringLiteral("--client"), path(QStringLiteral("client")),
                                   QStringLiteral("--client-version"), QStringLiteral("1"),
                                   QStringLiteral("--base-url"), baseUrl, QStringLiteral("--out"), path(QStringLiteral("out")),
                                   QStringLiteral("--title"), QStringLiteral("t")};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(publish(arguments).exitCode, 0);
    const qint64 fullRun = timer.elapsed();

    // Stops spread over a whole run: scanning, compressing, swapping, writing
    // (runCommand kills a run that outlasts its time).
    for (int step = 1; step <= 8; ++step) {
        changeEveryFile();
        runCommand(QStringLiteral(KORVEL_PUBLISH_EXECUTABLE), arguments, int(fullRun * step / 8));

        const CommandRun verify = publish({QStringLiteral("verify"), path(QStringLiteral("out"))});
        QVERIFY2(verify.exitCode == 0, qPrintable(QStringLiteral("stopped at %1/8 of a run: ").arg(step) + verify.out));
    }
    // Neither the stale lock nor the scratch folder blocks the next run.
    changeEveryFile();
    const CommandRun last = publish(arguments);
    QVERIFY2(last.exitCode == 0, qPrintable(last.err));
    checkTreeMatchesSources(path(QStringLiteral("out")));
}

void PublishTest::verifyFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reported");
    QTest::newRow("intact") << QString() << QString();
    QTest::newRow("flipped byte") << "flip" << "BAD client: system\\korvel.exe: archive CRC";
    QTest::newRow("truncated") << "truncate" << "BAD client: system\\korvel.exe: archive CRC";
    QTest::newRow("missing") << "remove" << "BAD client: system\\korvel.exe: archive";
    QTest::newRow("garbage under a matching CRC") << "garbage" << "BAD client: system\\korvel.exe: does not decode";
    QTest::newRow("list names a wrong size") << "size" << "BAD ru: locale\\text.dat:";
    QTest::newRow("updater signed by another key") << "key" << "BAD updater";
}

void PublishTest::verifyFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(QString, reported);
    makeSampleClient();
    makeKey();
    QCOMPARE(publish(buildArguments() << signedUpdaterArguments(1000)).exitCode, 0);
    QString publicKey = UpdateSignature::publicKeyOf(readFileBytes(path(QStringLiteral("key.pem"))));

    const QString archive = path(QStringLiteral("out/client/system/korvel.exe.lzma"));
    const QString ruList = path(QStringLiteral("out/lang/ru/patchlist.xml"));
    QByteArray bytes = readFileBytes(archive);
    if (damage == QLatin1String("flip")) {
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
        writeFile(archive, bytes);
    } else if (damage == QLatin1String("truncate")) {
        writeFile(archive, bytes.left(bytes.size() - 10));
    } else if (damage == QLatin1String("remove")) {
        QVERIFY(QFile::remove(archive));
    } else if (damage == QLatin1String("garbage")) {
        // Consistent with its list, so only decoding can tell.
        const QByteArray garbage = bytes.left(13) + randomBytes(2000);
        writeFile(archive, garbage);
        const QString list = path(QStringLiteral("out/client/patchlist.xml"));
        const PatchEntry entry = readPatchList(readFileBytes(list), QString()).entries.last();
        writeFile(list, readFileBytes(list).replace(formatCrcText(entry.checksum).toLatin1(),
                                              formatCrcText(zlibCrc(garbage)).toLatin1()));
    } else if (damage == QLatin1String("size")) {
        writeFile(ruList, readFileBytes(ruList).replace("size=\"5000\"", "size=\"5001\""));
    } else if (damage == QLatin1String("key")) {
        publicKey = UpdateSignature::generateKeyPair().publicKey;
    }

    const CommandRun run = publish({QStringLiteral("verify"), path(QStringLiteral("out")), QStringLiteral("--public-key"), publicKey});
    if (reported.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(!run.out.contains(QStringLiteral("BAD")));
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(reported), qPrintable(run.out));
    QCOMPARE(run.out.count(QStringLiteral("BAD")), 1); // only the damaged file
}

void PublishTest::badInput_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing client folder") << "no-client" << QStringList() << "does not exist";
    QTest::newRow("output inside the client")
        << "" << QStringList{"--out", "@client/out"} << "lies inside the input folder";
    QTest::newRow("language inside the client")
        << "" << QStringList{"--lang", "de=@client/system", "--lang-version", "de=1"} << "overlap";
    QTest::newRow("backslash in a name") << "backslash" << QStringList() << "contains \"\\\"";
    QTest::newRow("question mark in a name") << "question" << QStringList() << "contains \"?\"";
    QTest::newRow("names differing in case") << "case" << QStringList() << "would be the same file";
    QTest::newRow("not a regular file") << "fifo" << QStringList() << "not a regular file";
    QTest::newRow("link to a folder") << "dirlink" << QStringList() << "a link to a folder";
    QTest::newRow("language without version") << "" << QStringList{"--lang", "de=@de"} << "no version for language de";
    QTest::newRow("bad version") << "" << QStringList{"--client-version", "1.x"} << "is not a version number";
    QTest::newRow("ftp base URL") << "" << QStringList{"--base-url", "ftp://127.0.0.1/"} << "http:// or https://";
    QTest::newRow("password in base URL")
        << "" << QStringList{"--base-url", "http://op:secret@127.0.0.1/"} << "user name or password";
    QTest::newRow("updater without key")
        << "" << QStringList{"--updater", "@client/system/korvel.exe", "--updater-version", "2.15"} << "--key is required";
    QTest::newRow("key that is no key")
        << "" << QStringList{"--updater", "@client/system/korvel.exe", "--updater-version", "2.15", "--key", "@client/korvel.ini"}
        << "is not an Ed25519 private key";
    QTest::newRow("updater name with a folder")
        << "key" << QStringList{"--updater", "@client/system/korvel.exe", "--updater-version", "2.15", "--key", "@key.pem",
                                "--updater-name", "../evil.exe"}
        << "must be a plain file name";
    QTest::newRow("private key in the output")
        << "key-in-output" << QStringList{"--updater", "@client/system/korvel.exe", "--updater-version", "2.15", "--key",
                                          "@out/key.pem"}
        << "would be uploaded";
    QTest::newRow("unknown option") << "" << QStringList{"--colour"} << "Unknown option";
    QTest::newRow("foreign folder in the output") << "foreign" << QStringList() << "was not written by korvel-publish";
}

void PublishTest::badInput()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, extra);
    QFETCH(QString, message);
    makeSampleClient();
    writeFile(path(QStringLiteral("de/de.txt")), "de");
    if (setup == QLatin1String("no-client"))
        QVERIFY(QDir(path(QStringLiteral("client"))).removeRecursively());
    else if (setup == QLatin1String("backslash"))
        writeFile(path(QStringLiteral("client/data/a\\b.txt")), "x");
    else if (setup == QLatin1String("question"))
        writeFile(path(QStringLiteral("client/data/why?.txt")), "x");
    else if (setup == QLatin1String("case"))
        writeFile(path(QStringLiteral("client/SYSTEM/Korvel.exe")), "x");
    else if (setup == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("client/pipe"))).constData(), 0600), 0);
    else if (setup == QLatin1String("dirlink"))
        QVERIFY(QFile::link(path(QStringLiteral("de")), path(QStringLiteral("client/linked"))));
    else if (setup == QLatin1String("key"))
        makeKey();
    else if (setup == QLatin1String("key-in-output") && QDir().mkpath(path(QStringLiteral("out"))))
        QCOMPARE(publish({QStringLiteral("keygen"), path(QStringLiteral("out/key.pem"))}).exitCode, 0);
    else if (setup == QLatin1String("foreign"))
        writeFile(path(QStringLiteral("out/client/precious.txt")), "operator's own file");

    QStringList arguments = buildArguments() + extra;
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^@")), workspace->path() + QLatin1Char('/'));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("=@")), QStringLiteral("=") + workspace->path() + QLatin1Char('/'));
    const CommandRun run = publish(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Nothing was published.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/updater/options.v2.xml"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("client/out/updater/options.v2.xml"))));
    if (setup == QLatin1String("foreign"))
        QCOMPARE(readFileBytes(path(QStringLiteral("out/client/precious.txt"))), QByteArray("operator's own file"));
}

QTEST_GUILESS_MAIN(PublishTest)
#include "publish_test.moc"
