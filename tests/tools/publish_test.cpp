// korvel-publish as an operator runs it: the tree it writes must be exactly
// what the updater asks for, later runs must only redo what changed, and a
// run stopped at any moment must leave a consistent tree.

#include "lzma/lzmautil.h"
#include "options/publication.h"
#include "options/remoteoptions.h"
#include "tests/support/commandrun.h"
#include "tests/support/nginxserver.h"
#include "trust/updatesignature.h"
#include "updater/patchentry.h"

#include "buildconfig.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QtTest>

#include <algorithm>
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

// Replaces the last four bytes so that the CRC-32 becomes `target`: anyone
// can forge a CRC, which is why the lists carry a SHA-256 as well.
QByteArray withForgedCrc(QByteArray bytes, quint32 target)
{
    quint32 table[256];
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    // The register runs back from the target through four unknown bytes;
    // the top byte of each table entry tells which entry was used.
    quint32 backwards = ~target;
    for (int step = 0; step < 4; ++step) {
        const auto entry = std::find_if(std::begin(table), std::end(table),
                                        [backwards](quint32 value) { return value >> 24 == backwards >> 24; });
        const quint32 index = quint32(entry - std::begin(table));
        backwards = ((backwards ^ *entry) << 8) | index;
    }
    const quint32 before = ~zlibCrc(bytes.left(bytes.size() - 4));
    qToLittleEndian<quint32>(backwards ^ before, bytes.data() + bytes.size() - 4);
    return bytes;
}

// The "sequence" of a document element, read without the updater's code.
quint64 sequenceOf(const QString& path)
{
    QDomDocument document;
    document.setContent(readFileBytes(path));
    return document.documentElement().attribute(QStringLiteral("sequence")).toULongLong();
}

// The metadata files of a tree published with the sample client, relative to it.
const QStringList metadataFiles{QStringLiteral("updater/options.v2.xml"), QStringLiteral("client/patchlist.xml"),
                                QStringLiteral("lang/ru/patchlist.xml")};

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

// Every file below `folder` (hidden ones too) with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(QDir(folder).relativeFilePath(file), readFileBytes(file));
    }
    return files;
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

PublishedTree readPublished(const QString& outFolder)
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
    void signaturesFollowTheKey();
    void stoppedRunsLeaveConsistentTree();
    void verifyFindsDamage_data();
    void verifyFindsDamage();
    void badInput_data();
    void badInput();
    void commandLine_data();
    void commandLine();
    void operatorMistakes_data();
    void operatorMistakes();
    void samePathInTwoLanguages();
    void mirrorsAreAnnouncedAndCarriedOver();
    void verifyComparesAMirror_data();
    void verifyComparesAMirror();
    void verifyChecksDeltas_data();
    void verifyChecksDeltas();
    void droppedLanguage();
    void publicationTermsAndSequenceReset();
    void debugBuildOfTheUpdaterWarns_data();
    void debugBuildOfTheUpdaterWarns();
    void updaterVersionIsReadFromTheProgram_data();
    void updaterVersionIsReadFromTheProgram();

private:
    QString path(const QString& relative) const { return workspace->filePath(relative); }
    void makeSampleClient();
    QStringList buildArguments() const;
    // Only what build requires: no language, program, masks or check days.
    QStringList requiredArguments() const;
    QString makeKey();
    // Writes a new updater of the given size and returns the build arguments
    // that publish it as 2.15, signed with key.pem.
    QStringList signedUpdaterArguments(int updaterBytes);
    CommandRun publishUpdaterEndingIn(const QByteArray& tail);
    void checkTreeMatchesSources(const QString& outFolder);
    // Every metadata file has a .sig of its exact bytes by `publicKey` and
    // the sequence of the options file, which goes to `sequence`.
    void checkSignedPublication(const QString& outFolder, const QString& publicKey, quint64& sequence);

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

QStringList PublishTest::requiredArguments() const
{
    return {QStringLiteral("build"), QStringLiteral("--client"), path(QStringLiteral("client")),
            QStringLiteral("--client-version"), QStringLiteral("1.5"), QStringLiteral("--base-url"), baseUrl,
            QStringLiteral("--out"), path(QStringLiteral("out")), QStringLiteral("--title"), QStringLiteral("Korvel <test> & co")};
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
    const PublishedTree tree = readPublished(outFolder);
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
            QCOMPARE(entry.archiveLength, qint64(archive.size()));
            QCOMPARE(entry.archiveSha256, QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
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

void PublishTest::checkSignedPublication(const QString& outFolder, const QString& publicKey, quint64& sequence)
{
    sequence = sequenceOf(QDir(outFolder).filePath(metadataFiles.first()));
    for (const QString& file : metadataFiles) {
        const QByteArray signatureFile = readFileBytes(QDir(outFolder).filePath(file + QStringLiteral(".sig")));
        QVERIFY2(signatureFile.endsWith('\n') && signatureFile.count('\n') == 1, qPrintable(file));
        QVERIFY2(UpdateSignature::verify(readFileBytes(QDir(outFolder).filePath(file)),
                                         QString::fromLatin1(signatureFile.chopped(1)), publicKey),
                 qPrintable(file));
        QCOMPARE(sequenceOf(QDir(outFolder).filePath(file)), sequence);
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

    // The public key of a key file made earlier, printed again.
    const CommandRun shown = publish({QStringLiteral("keygen"), QStringLiteral("--show-public"), keyFile});
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(shown.out.trimmed(), publicKey);
    QCOMPARE(readFileBytes(keyFile), before);
    writeFile(path(QStringLiteral("notes.txt")), "not a key\n");
    const CommandRun notAKey = publish({QStringLiteral("keygen"), QStringLiteral("--show-public"),
                                        path(QStringLiteral("notes.txt"))});
    QCOMPARE(notAKey.exitCode, 2);
    QVERIFY2(notAKey.err.contains(QStringLiteral("is not an Ed25519 private key")), qPrintable(notAKey.err));
}

void PublishTest::freshTree()
{
    makeSampleClient();
    const QString publicKey = makeKey();
    const quint64 startedAt = quint64(QDateTime::currentSecsSinceEpoch());
    const CommandRun run = publish(buildArguments() << signedUpdaterArguments(80000)
                                                    << QStringLiteral("--updater-name")
                                                    << QStringLiteral("Korvel Updater.exe"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString out = path(QStringLiteral("out"));
    checkTreeMatchesSources(out);
    // A first publication is numbered by the clock.
    quint64 sequence = 0;
    checkSignedPublication(out, publicKey, sequence);
    QVERIFY(sequence >= startedAt);

    const RemoteOptions options = readPublished(out).options;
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

    const QString updaterArchive = readPublished(out).localFile(options.updaterUrl, out);
    const QByteArray archive = readFileBytes(updaterArchive);
    QVERIFY(UpdateSignature::verify(archive, options.updaterSignature, publicKey));
    QCOMPARE(options.updaterVersionText, QStringLiteral("2.15"));
    QVERIFY(UpdateSignature::verify(
        UpdateSignature::releaseMessage(archive, QStringLiteral("2.15"), QStringLiteral("Korvel Updater.exe")),
        options.updaterReleaseSignature, publicKey));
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
    const RemoteOptions first = readPublished(out).options;
    const QString unchanged = path(QStringLiteral("out/client/system/korvel.exe.lzma"));
    const ino_t unchangedInode = inodeOf(unchanged);

    // Changed, added, removed, a published archive damaged since, and one
    // changed under the same CRC.
    writeFile(path(QStringLiteral("client/system/engine.dll")), randomBytes(50001));
    writeFile(path(QStringLiteral("client/data/new.bin")), sampleBytes(3000, 5));
    QVERIFY(QFile::remove(path(QStringLiteral("client/korvel.ini"))));
    QByteArray damaged = readFileBytes(path(QStringLiteral("out/client/data/maps/deep/nested/map.bin.lzma")));
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x40);
    writeFile(path(QStringLiteral("out/client/data/maps/deep/nested/map.bin.lzma")), damaged);
    const QString forgedArchive = path(QStringLiteral("out/client/data/карта.dat.lzma"));
    QByteArray forged = readFileBytes(forgedArchive);
    forged[20] = char(forged[20] ^ 0x01);
    writeFile(forgedArchive, withForgedCrc(forged, zlibCrc(readFileBytes(forgedArchive))));

    // Signed again, as the first run: unsigned over signed is refused.
    const QStringList raised = buildArguments() << QStringLiteral("--client-version") << QStringLiteral("1.6")
                                                << QStringLiteral("--key") << path(QStringLiteral("key.pem"));
    const CommandRun run = publish(raised);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("client: 7 files, 4 compressed, 3 reused")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("lang/ru: 1 file, 0 compressed, 1 reused")), qPrintable(run.out));
    QCOMPARE(inodeOf(unchanged), unchangedInode); // taken over, not rewritten
    checkTreeMatchesSources(out);

    // A player still on the previous list finds the removed file's archive
    // for one more publication; the one after drops it.
    const QString removedArchive = path(QStringLiteral("out/client/korvel.ini.lzma"));
    QVERIFY(QFileInfo::exists(removedArchive));
    QCOMPARE(publish(raised).exitCode, 0);
    QVERIFY(!QFileInfo::exists(removedArchive));
    checkTreeMatchesSources(out);

    // No --updater this time: the signed updater stays announced and in place.
    const RemoteOptions second = readPublished(out).options;
    QCOMPARE(second.updaterUrl, first.updaterUrl);
    QCOMPARE(second.updaterSignature, first.updaterSignature);
    QCOMPARE(second.updaterReleaseSignature, first.updaterReleaseSignature);
    QCOMPARE(second.updaterVersion, first.updaterVersion);
    QVERIFY(QFileInfo::exists(readPublished(out).localFile(second.updaterUrl, out)));
}

// --key alone signs the metadata; each run numbers all its files alike and
// above the last run, changed or not; a run without the key leaves no
// signature that would no longer match.
void PublishTest::signaturesFollowTheKey()
{
    makeSampleClient();
    const QString publicKey = makeKey();
    const QString out = path(QStringLiteral("out"));
    const QStringList withKey = buildArguments() << QStringLiteral("--key") << path(QStringLiteral("key.pem"));
    QCOMPARE(publish(withKey).exitCode, 0);
    quint64 first = 0;
    checkSignedPublication(out, publicKey, first);

    const CommandRun unchanged = publish(withKey);
    QVERIFY2(unchanged.out.contains(QStringLiteral("client: 7 files, 0 compressed, 7 reused")), qPrintable(unchanged.out));
    quint64 second = 0;
    checkSignedPublication(out, publicKey, second);
    QVERIFY2(second > first, qPrintable(QStringLiteral("%1 then %2").arg(first).arg(second)));
    checkTreeMatchesSources(out);

    // Unsigned over signed would lock every keyed updater out: refused, the
    // tree untouched, unless the operator names that consequence.
    const QMap<QString, QByteArray> signedTree = snapshot(out);
    const CommandRun refused = publish(buildArguments());
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("--lock-out-keyed-updaters")), qPrintable(refused.err));
    QCOMPARE(snapshot(out), signedTree);
    QCOMPARE(publish(buildArguments() << QStringLiteral("--lock-out-keyed-updaters")).exitCode, 0);
    QStringList signatures;
    QDirIterator it(out, {QStringLiteral("*.sig")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        signatures << it.next();
    QCOMPARE(signatures, QStringList());
    for (const QString& file : metadataFiles)
        QVERIFY2(sequenceOf(QDir(out).filePath(file)) > second, qPrintable(file));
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
                                   QStringLiteral("--title"), QStringLiteral("t"),
                                   // every run changes the files under one version
                                   QStringLiteral("--force")};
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
        // A stop between the swap of the list and the write of the options
        // leaves them of two publications until the next run: the one fault
        // that may show, as the list's sequence and as a list the options
        // do not name.
        QStringList faults = verify.out.split(QLatin1Char('\n')).filter(QStringLiteral("BAD"));
        faults.erase(std::remove_if(faults.begin(), faults.end(),
                                    [](const QString& line) {
                                        return line.contains(QStringLiteral("has sequence"))
                                               || line.contains(QStringLiteral("is not the list the options file names"));
                                    }),
                     faults.end());
        QVERIFY2(verify.exitCode <= 1 && faults.isEmpty(),
                 qPrintable(QStringLiteral("stopped at %1/8 of a run: ").arg(step) + verify.out + verify.err));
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
    QTest::addColumn<QStringList>("reported"); // one BAD line each, and no other

    const QString clientList = QStringLiteral("BAD client: patchlist.xml.sig does not match");
    const QString ruList = QStringLiteral("BAD ru: patchlist.xml.sig does not match");
    const QString options = QStringLiteral("BAD updater/options.v2.xml: options.v2.xml.sig does not match");
    const QString clientOutOfPlace = QStringLiteral("BAD client: is not the list the options file names for its place");
    const QString ruOutOfPlace = QStringLiteral("BAD ru: is not the list the options file names for its place");
    QTest::newRow("intact") << QString() << QStringList();
    QTest::newRow("intact, checked with a retired and the current key") << "two keys" << QStringList();

    QTest::newRow("flipped byte") << "flip" << QStringList{"BAD client: system\\korvel.exe: archive CRC"};
    QTest::newRow("truncated") << "truncate" << QStringList{"BAD client: system\\korvel.exe: archive CRC"};
    QTest::newRow("missing") << "remove" << QStringList{"BAD client: system\\korvel.exe: archive"};
    QTest::newRow("another archive in its place, CRC forged")
        << "swap" << QStringList{"BAD client: system\\korvel.exe: archive of"};
    QTest::newRow("changed archive, CRC forged, same length")
        << "forge" << QStringList{"BAD client: system\\korvel.exe: archive SHA-256"};
    QTest::newRow("garbage, list rewritten to match")
        << "garbage" << QStringList{"BAD client: system\\korvel.exe: does not decode", clientList, clientOutOfPlace};
    QTest::newRow("list names a wrong size") << "size" << QStringList{"BAD ru: locale\\text.dat:", ruList, ruOutOfPlace};

    QTest::newRow("changed byte in the options file") << "options byte" << QStringList{options};
    QTest::newRow("changed byte in a list") << "list byte" << QStringList{ruList, ruOutOfPlace};
    QTest::newRow("changed byte in a signature") << "signature byte" << QStringList{clientList};
    QTest::newRow("signature file holds no signature")
        << "signature text" << QStringList{"BAD client: patchlist.xml.sig is not a base64 Ed25519 signature"};
    QTest::newRow("signature file missing") << "no signature" << QStringList{"BAD ru: has no signature file"};
    QTest::newRow("list of another publication")
        << "sequence" << QStringList{"BAD ru: has sequence 1, the options file", ruList, ruOutOfPlace};
    QTest::newRow("the language list in the common place, with its signature")
        << "list swap" << QStringList{clientOutOfPlace, "BAD client: locale\\text.dat: archive"};
    QTest::newRow("expired options") << "expired" << QStringList{"BAD updater/options.v2.xml: expired at", options};
    QTest::newRow("options without expiry") << "no expiry" << QStringList{"BAD updater/options.v2.xml: carries no expiry", options};
    QTest::newRow("updater announced as a higher version")
        << "version" << QStringList{"the release signature does not match", options};
    QTest::newRow("updater announced without release signature")
        << "no release" << QStringList{"has no releaseSignature", options};
    QTest::newRow("signed by another key")
        << "key" << QStringList{options, clientList, ruList, "BAD updater", "the release signature does not match"};
}

void PublishTest::verifyFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, reported);
    makeSampleClient();
    makeKey();
    QCOMPARE(publish(buildArguments() << signedUpdaterArguments(1000)).exitCode, 0);
    QStringList publicKeys{UpdateSignature::publicKeyOf(readFileBytes(path(QStringLiteral("key.pem"))))};

    const QString archive = path(QStringLiteral("out/client/system/korvel.exe.lzma"));
    const QString clientList = path(QStringLiteral("out/client/patchlist.xml"));
    const QString ruList = path(QStringLiteral("out/lang/ru/patchlist.xml"));
    const QString options = path(QStringLiteral("out/updater/options.v2.xml"));
    const auto edit = [](const QString& file, const QString& pattern, const QString& after) {
        const QString text = QString::fromUtf8(readFileBytes(file));
        const QRegularExpression expression(pattern);
        QVERIFY2(text.contains(expression), qPrintable(file + QStringLiteral(": ") + pattern));
        writeFile(file, QString(text).replace(expression, after).toUtf8());
    };
    QByteArray bytes = readFileBytes(archive);
    if (damage == QLatin1String("two keys")) {
        publicKeys.prepend(UpdateSignature::generateKeyPair().publicKey);
    } else if (damage == QLatin1String("flip")) {
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
        writeFile(archive, bytes);
    } else if (damage == QLatin1String("truncate")) {
        writeFile(archive, bytes.left(bytes.size() - 10));
    } else if (damage == QLatin1String("remove")) {
        QVERIFY(QFile::remove(archive));
    } else if (damage == QLatin1String("swap")) {
        const QByteArray other = readFileBytes(path(QStringLiteral("out/client/system/engine.dll.lzma")));
        writeFile(archive, withForgedCrc(other, zlibCrc(bytes)));
    } else if (damage == QLatin1String("forge")) {
        QByteArray changed = bytes;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        writeFile(archive, withForgedCrc(changed, zlibCrc(bytes)));
    } else if (damage == QLatin1String("garbage")) {
        // Consistent with its list, so only decoding can tell.
        const QByteArray garbage = bytes.left(13) + randomBytes(2000);
        writeFile(archive, garbage);
        const auto sha256 = [](const QByteArray& data) {
            return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
        };
        edit(clientList, "checksum=\"" + formatCrcText(zlibCrc(bytes)), "checksum=\"" + formatCrcText(zlibCrc(garbage)));
        edit(clientList, sha256(bytes), sha256(garbage));
        edit(clientList, QStringLiteral("length=\"%1\"").arg(bytes.size()), QStringLiteral("length=\"%1\"").arg(garbage.size()));
    } else if (damage == QLatin1String("size")) {
        edit(ruList, "size=\"5000\"", "size=\"5001\"");
    } else if (damage == QLatin1String("options byte")) {
        edit(options, "co</title>", "cO</title>");
    } else if (damage == QLatin1String("list byte")) {
        edit(ruList, "\n <archive", "\n\t<archive"); // the same list to a parser
    } else if (damage == QLatin1String("signature byte")) {
        QByteArray signature = readFileBytes(clientList + QStringLiteral(".sig"));
        signature[10] = signature[10] == 'A' ? 'B' : 'A';
        writeFile(clientList + QStringLiteral(".sig"), signature);
    } else if (damage == QLatin1String("signature text")) {
        writeFile(clientList + QStringLiteral(".sig"), "not a signature\n");
    } else if (damage == QLatin1String("no signature")) {
        QVERIFY(QFile::remove(ruList + QStringLiteral(".sig")));
    } else if (damage == QLatin1String("sequence")) {
        edit(ruList, "sequence=\"[0-9]+\"", "sequence=\"1\"");
    } else if (damage == QLatin1String("list swap")) {
        for (const QString& suffix : {QString(), QStringLiteral(".sig")}) {
            QVERIFY(QFile::remove(clientList + suffix));
            QVERIFY(QFile::copy(ruList + suffix, clientList + suffix));
        }
    } else if (damage == QLatin1String("expired")) {
        edit(options, "expires=\"[^\"]*\"", "expires=\"2020-01-01T00:00:00Z\"");
    } else if (damage == QLatin1String("no expiry")) {
        edit(options, " expires=\"[^\"]*\"", QString());
    } else if (damage == QLatin1String("version")) {
        edit(options, "version=\"2.15\"", "version=\"9.0\"");
    } else if (damage == QLatin1String("no release")) {
        edit(options, " releaseSignature=\"[^\"]*\"", QString());
    } else if (damage == QLatin1String("key")) {
        publicKeys = QStringList{UpdateSignature::generateKeyPair().publicKey};
    }

    QStringList arguments{QStringLiteral("verify"), path(QStringLiteral("out"))};
    for (const QString& key : qAsConst(publicKeys))
        arguments << QStringLiteral("--public-key") << key;
    const CommandRun run = publish(arguments);
    QCOMPARE(run.exitCode, reported.isEmpty() ? 0 : 1);
    for (const QString& line : qAsConst(reported))
        QVERIFY2(run.out.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + run.out));
    QVERIFY2(run.out.count(QStringLiteral("BAD")) == reported.size(), qPrintable(run.out));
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
    // Every name the updater would skip is refused here first.
    QTest::newRow("device name with an extension") << "device" << QStringList() << "reserved device name";
    QTest::newRow("device name COM0") << "device-com0" << QStringList() << "reserved device name";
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
    // Names players' updaters refuse for a new updater are refused here first.
    const QStringList updaterArguments{"--updater", "@client/system/korvel.exe", "--updater-version", "2.15",
                                       "--key", "@key.pem", "--updater-name"};
    QTest::newRow("updater named updater.ini")
        << "key" << updaterArguments + QStringList{"updater.ini"} << "it is one of the updater's own files";
    QTest::newRow("updater named pathlist.xml")
        << "key" << updaterArguments + QStringList{"PathList.xml"} << "it is one of the updater's own files";
    QTest::newRow("updater named tmp") << "key" << updaterArguments + QStringList{"tmp"}
                                       << "it is one of the updater's own files";
    QTest::newRow("updater named like a device")
        << "key" << updaterArguments + QStringList{"nul.exe"} << "must be a plain file name";
    QTest::newRow("updater named like a skip-listed file")
        << "key" << updaterArguments + QStringList{"korvel.ini"} << "it is a game file of the skip list (\"*.ini\")";
    QTest::newRow("program key without an updater")
        << "key" << QStringList{"--key", "@key.pem", "--program-key", "@key.pem"} << "--program-key belongs to --updater";
    QTest::newRow("private key in the output")
        << "key-in-output" << QStringList{"--updater", "@client/system/korvel.exe", "--updater-version", "2.15", "--key",
                                          "@out/key.pem"}
        << "would be uploaded";
    QTest::newRow("key alone that is no key")
        << "" << QStringList{"--key", "@client/korvel.ini"} << "is not an Ed25519 private key";
    QTest::newRow("key alone in the output")
        << "key-in-output" << QStringList{"--key", "@out/key.pem"} << "would be uploaded";
    QTest::newRow("folder named like the list's signature")
        << "signature-folder" << QStringList() << "the folder patchlist.xml.sig would take the place";
    QTest::newRow("unknown option") << "" << QStringList{"--colour"} << "Unknown option";
    // Mirrors players' updaters would leave out are refused here first.
    QTest::newRow("ftp mirror") << "" << QStringList{"--mirror", "ftp://127.0.0.1/m/"} << "no http:// or https:// address";
    QTest::newRow("mirror with a password")
        << "" << QStringList{"--mirror", "http://op:pw@127.0.0.1/m/"} << "without a user name, password";
    QTest::newRow("mirror order out of range")
        << "" << QStringList{"--mirror", "http://127.0.0.1/m/,order=1001"} << "1001 is not a number from 0 to 1000";
    QTest::newRow("mirror weight 0")
        << "" << QStringList{"--mirror", "http://127.0.0.1/m/,weight=0"} << "0 is not a number from 1 to 1000";
    QTest::newRow("mirror given twice")
        << "" << QStringList{"--mirror", "http://127.0.0.1/m", "--mirror", "http://127.0.0.1/m/,order=2"}
        << "mirror http://127.0.0.1/m/ is given twice";
    QTest::newRow("mirrors and none")
        << "" << QStringList{"--mirror", "http://127.0.0.1/m/", "--no-mirrors"} << "exclude each other";
    QTest::newRow("foreign folder in the output") << "foreign" << QStringList() << "was not written by korvel-publish";
    // A player installs the common list and a language over it.
    QTest::newRow("language file also in the client")
        << "" << QStringList{"--lang", "de=@client-de", "--lang-version", "de=1"}
        << "system\\korvel.exe (client) and system\\korvel.exe (de) would be the same file";
}

void PublishTest::badInput()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, extra);
    QFETCH(QString, message);
    makeSampleClient();
    writeFile(path(QStringLiteral("de/de.txt")), "de");
    writeFile(path(QStringLiteral("client-de/system/korvel.exe")), "de");
    if (setup == QLatin1String("no-client"))
        QVERIFY(QDir(path(QStringLiteral("client"))).removeRecursively());
    else if (setup == QLatin1String("backslash"))
        writeFile(path(QStringLiteral("client/data/a\\b.txt")), "x");
    else if (setup == QLatin1String("question"))
        writeFile(path(QStringLiteral("client/data/why?.txt")), "x");
    else if (setup == QLatin1String("device"))
        writeFile(path(QStringLiteral("client/data/nul.tar.gz")), "x");
    else if (setup == QLatin1String("device-com0"))
        writeFile(path(QStringLiteral("client/data/COM0")), "x");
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
    else if (setup == QLatin1String("signature-folder"))
        writeFile(path(QStringLiteral("client/patchlist.xml.sig/readme.txt")), "x");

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

// What an operator types before any folder is read.
void PublishTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on stdout or stderr

    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringLiteral("korvel-publish " KORVEL_BUILD_VERSION "\n");
    QTest::newRow("help of a command names the command, not the binary's path")
        << QStringList{"build", "--help"} << 0 << "Usage: korvel-publish build [options]\n";
    QTest::newRow("every missing option at once")
        << QStringList{"build", "--client", "client"} << 2 << "--client-version, --base-url, --out, --title are required";
    // Told once, before any tree is read, instead of "does not match" per file.
    QTest::newRow("verify with a private key file's path for a public key")
        << QStringList{"verify", "out", "--public-key", "key.pem"} << 2 << "--public-key \"key.pem\" is not a public key";
    QTest::newRow("verify with a key of the wrong length")
        << QStringList{"verify", "out", "--public-key", "AAAA"} << 2 << "is not a public key";
}

void PublishTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const CommandRun run = publish(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
}

// Runs against a tree published with buildArguments() (client 1.5, ru 1.2):
// what players would never see as new is refused with the reason, --force
// overrides it, and what a rerun leaves out stays as published.
void PublishTest::operatorMistakes_data()
{
    QTest::addColumn<QString>("changed");    // the list whose file changes, if any
    QTest::addColumn<bool>("minimal");       // only the required options, not buildArguments()
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages"); // on stdout or stderr
    QTest::addColumn<bool>("written");

    QTest::newRow("changed file, same version")
        << "client" << false << QStringList() << 2
        << QStringList{"client: 1 file changed, but version 1.5 is not above the published 1.5", "--force"} << false;
    QTest::newRow("changed language file, same version")
        << "ru" << false << QStringList() << 2
        << QStringList{"language ru: 1 file changed, but version 1.2 is not above the published 1.2",
                       "--lang-version ru=V"}
        << false;
    QTest::newRow("lower version, nothing changed")
        << "" << false << QStringList{"--client-version", "1.4"} << 2
        << QStringList{"version 1.4 is below the published 1.5"} << false;
    QTest::newRow("1.10 after 1.5 reads as 1.1")
        << "client" << false << QStringList{"--client-version", "1.10"} << 2
        << QStringList{"1.10 (read as 1.1 by the updater) is below the published 1.5"} << false;
    QTest::newRow("changed file, same version, forced")
        << "client" << false << QStringList{"--force"} << 0 << QStringList{"published anyway (--force)"} << true;
    QTest::newRow("lower version, forced")
        << "" << false << QStringList{"--client-version", "1.4", "--force"} << 0
        << QStringList{"published anyway (--force)"} << true;
    QTest::newRow("changed file, version raised")
        << "client" << false << QStringList{"--client-version", "1.6"} << 0
        << QStringList{"client: 7 files, 1 compressed, 6 reused"} << true;
    QTest::newRow("nothing changed, same version")
        << "" << false << QStringList() << 0 << QStringList{"client: 7 files, 0 compressed, 7 reused"} << true;
    QTest::newRow("rerun without languages, program and masks")
        << "" << true << QStringList() << 0
        << QStringList{"carried over from the published options: game program system\\korvel.exe",
                       "carried over from the published options: hard-check masks system\\*.dll",
                       "carried over from the published options: soft-check masks *.ini",
                       "carried over from the published options: language ru, version 1.2"}
        << true;
    QTest::newRow("dry run")
        << "client" << false << QStringList{"--dry-run", "--client-version", "1.6"} << 0
        << QStringList{"client: version 1.5 -> 1.6: 0 added, 1 changed, 0 removed", "changed system\\engine.dll",
                       "lang/ru: version 1.2 -> 1.2: 0 added, 0 changed, 0 removed"}
        << false;
    QTest::newRow("dry run of a change that would be refused")
        << "client" << false << QStringList{"--dry-run"} << 2
        << QStringList{"client: version 1.5 -> 1.5: 0 added, 1 changed, 0 removed", "is not above the published 1.5"}
        << false;
}

void PublishTest::operatorMistakes()
{
    QFETCH(QString, changed);
    QFETCH(bool, minimal);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);
    QFETCH(bool, written);
    makeSampleClient();
    const QString out = path(QStringLiteral("out"));
    QCOMPARE(publish(buildArguments()).exitCode, 0);
    const QMap<QString, QByteArray> before = snapshot(out);
    const RemoteOptions first = readPublished(out).options;

    if (changed == QLatin1String("client"))
        writeFile(path(QStringLiteral("client/system/engine.dll")), randomBytes(50000));
    else if (changed == QLatin1String("ru"))
        writeFile(path(QStringLiteral("ru/locale/text.dat")), sampleBytes(5001, 4));
    const CommandRun run = publish((minimal ? requiredArguments() : buildArguments()) + extra);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    for (const QString& message : qAsConst(messages))
        QVERIFY2((run.out + run.err).contains(message), qPrintable(message + QStringLiteral(" not in:\n") + run.out + run.err));
    if (!written) {
        QCOMPARE(snapshot(out), before);
        return;
    }
    checkTreeMatchesSources(out);
    const RemoteOptions after = readPublished(out).options;
    QCOMPARE(after.patchLists.value(QStringLiteral("ru")).version, first.patchLists.value(QStringLiteral("ru")).version);
    QCOMPARE(after.gameProgram, first.gameProgram);
    QCOMPARE(after.hardCheckMasks, first.hardCheckMasks);
    QCOMPARE(after.softCheckMasks, first.softCheckMasks);
    QCOMPARE(after.fullCheckDays, first.fullCheckDays);
}

// Each player installs one language's list, so two languages may each hold
// their own copy of a path.
void PublishTest::samePathInTwoLanguages()
{
    makeSampleClient();
    writeFile(path(QStringLiteral("en/locale/text.dat")), sampleBytes(4000, 6));
    sourceOfList.insert(QStringLiteral("en"), path(QStringLiteral("en")));
    const CommandRun run = publish(buildArguments() << QStringLiteral("--lang") << QStringLiteral("en=") + path(QStringLiteral("en"))
                                                    << QStringLiteral("--lang-version") << QStringLiteral("en=1"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    checkTreeMatchesSources(path(QStringLiteral("out")));
}

// The mirrors go into the options as players' updaters read them, stay
// when a later run leaves them out, and go with --no-mirrors.
void PublishTest::mirrorsAreAnnouncedAndCarriedOver()
{
    makeSampleClient();
    const auto mirrorsOf = [this] {
        QStringList found;
        const MirrorList list = readPublished(path(QStringLiteral("out"))).options.mirrorList;
        for (const Mirror& mirror : list.mirrors)
            found << QStringLiteral("%1 %2:%3").arg(mirror.baseUrl).arg(mirror.order).arg(mirror.weight);
        return list.base + QLatin1Char('|') + found.join(QLatin1Char('|'));
    };
    CommandRun run = publish(buildArguments() << QStringLiteral("--mirror") << QStringLiteral("https://m1.example/k,order=2")
                                              << QStringLiteral("--mirror") << QStringLiteral("http://m2.example/a,b/,weight=3")
                                              << QStringLiteral("--mirror") << baseUrl + QStringLiteral(",weight=2"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString announced = baseUrl + QStringLiteral("|https://m1.example/k/ 2:1|http://m2.example/a,b/ 1:3|")
                              + baseUrl + QStringLiteral(" 1:2");
    QCOMPARE(mirrorsOf(), announced);

    run = publish(requiredArguments());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("carried over from the published options: mirrors https://m1.example/k/ "
                                             "http://m2.example/a,b/ ") + baseUrl),
             qPrintable(run.out));
    QCOMPARE(mirrorsOf(), announced);

    run = publish(requiredArguments() << QStringLiteral("--no-mirrors"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(mirrorsOf(), QStringLiteral("|"));
    QVERIFY(!readFileBytes(path(QStringLiteral("out/updater/options.v2.xml"))).contains("mirrors"));
}

void PublishTest::verifyComparesAMirror_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QStringList>("bad"); // the files verify must name, each with its reason

    QTest::newRow("a good copy") << "good" << QStringList();
    QTest::newRow("an archive changed")
        << "tampered" << QStringList{"client/system/engine.dll.lzma: other bytes than the publication's"};
    QTest::newRow("an archive missing") << "missing" << QStringList{"client/empty.txt.lzma: HTTP status 404"};
    QTest::newRow("an archive cut short")
        << "short" << QStringList{"client/data/maps/deep/nested/map.bin.lzma: 100 bytes, the publication has"};
    QTest::newRow("a list longer than published")
        << "long" << QStringList{"lang/ru/patchlist.xml: longer than the published"};
    QTest::newRow("the publication before")
        << "stale"
        << QStringList{"updater/options.v2.xml: other bytes", "updater/options.v2.xml.sig: other bytes",
                       "client/patchlist.xml: ", "client/patchlist.xml.sig: other bytes",
                       // every list carries the publication's sequence
                       "lang/ru/patchlist.xml: ", "lang/ru/patchlist.xml.sig: other bytes",
                       "client/system/korvel.exe.lzma: "};
}

// A mirror synced by hand is compared file by file with the signed tree.
void PublishTest::verifyComparesAMirror()
{
    QFETCH(QString, copy);
    QFETCH(QStringList, bad);
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    makeSampleClient();
    makeKey();
    const QStringList signing{QStringLiteral("--key"), path(QStringLiteral("key.pem"))};
    QVERIFY(publish(buildArguments() + signing).exitCode == 0);
    const FileTree before = readTree(path(QStringLiteral("out")));
    writeFile(path(QStringLiteral("client/system/korvel.exe")), sampleBytes(200001, 11));
    QVERIFY(publish(buildArguments() + signing << QStringLiteral("--client-version") << QStringLiteral("1.6")).exitCode == 0);

    FileTree mirrored = copy == QLatin1String("stale") ? before : readTree(path(QStringLiteral("out")));
    if (copy == QLatin1String("tampered")) {
        QByteArray& archive = mirrored[QStringLiteral("client/system/engine.dll.lzma")];
        archive[7] = char(archive.at(7) ^ 1);
    }
    else if (copy == QLatin1String("missing"))
        mirrored.remove(QStringLiteral("client/empty.txt.lzma"));
    else if (copy == QLatin1String("short"))
        mirrored[QStringLiteral("client/data/maps/deep/nested/map.bin.lzma")].truncate(100);
    else if (copy == QLatin1String("long"))
        mirrored[QStringLiteral("lang/ru/patchlist.xml")] += "<!-- more -->";
    QVERIFY(writeTree(path(QStringLiteral("www/mirror")), mirrored));
    NginxServer mirror;
    QVERIFY2(mirror.start(path(QStringLiteral("www"))), qPrintable(mirror.errorLog()));

    const CommandRun run = publish({QStringLiteral("verify"), path(QStringLiteral("out")), QStringLiteral("--mirror"),
                                    mirror.url(QStringLiteral("/mirror"))});
    QCOMPARE(run.exitCode, bad.isEmpty() ? 0 : 1);
    const QStringList badLines = run.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^BAD ")));
    QCOMPARE(badLines.size(), bad.size());
    for (const QString& expected : bad) {
        const QString line = QStringLiteral("BAD mirror %1%2").arg(mirror.url(QStringLiteral("/mirror/")), expected);
        QVERIFY2(run.out.contains(line), qPrintable(line + QLatin1Char('\n') + run.out));
    }
    QVERIFY2(run.out.contains(QStringLiteral(" files compared, %1 differ").arg(bad.size())), qPrintable(run.out));
}

void PublishTest::verifyChecksDeltas_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("mirror"); // the mirror's copy of the delta; empty: no mirror checked
    // One BAD line each and no other; "%delta" stands for the delta's path below its list.
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QString>("summary");

    const QString prefix = QStringLiteral("BAD client: data\\pack.bin: delta %delta: ");
    const QString listRewritten = QStringLiteral("BAD client: is not the list the options file names for its place");
    const QString applied = QStringLiteral("1 delta (1 applied to their kept base)");
    const QString notApplied = QStringLiteral("1 delta (0 applied to their kept base)");
    QTest::newRow("intact") << QString() << QString() << QStringList() << applied;
    QTest::newRow("intact, the publisher's kept bases gone") << "no bases" << QString() << QStringList() << notApplied;
    QTest::newRow("flipped byte") << "flip" << QString() << QStringList{prefix + "SHA-256"} << notApplied;
    QTest::newRow("missing") << "remove" << QString() << QStringList{prefix + "is missing"} << notApplied;
    QTest::newRow("other bytes, list rewritten to match")
        << "rewritten" << QString() << QStringList{prefix + "applied to its base, makes", listRewritten} << applied;
    QTest::newRow("listed for another target")
        << "target" << QString() << QStringList{prefix + "is listed to make SHA-256", listRewritten} << notApplied;
    QTest::newRow("a good mirror") << QString() << "good" << QStringList() << applied;
    QTest::newRow("a mirror without the delta")
        << QString() << "missing" << QStringList{"client/%delta: HTTP status 404"} << applied;
    QTest::newRow("a mirror with a changed delta")
        << QString() << "tampered" << QStringList{"client/%delta: other bytes than the publication's"} << applied;
}

// A file changed a little gets a delta; verify holds it against its record
// and, from the kept base, against the file it must make.
void PublishTest::verifyChecksDeltas()
{
    QFETCH(QString, damage);
    QFETCH(QString, mirror);
    QFETCH(QStringList, reported);
    QFETCH(QString, summary);
    if (!mirror.isEmpty() && !NginxServer::available())
        QSKIP("nginx is not installed");
    makeSampleClient();
    const QString pack = path(QStringLiteral("client/data/pack.bin"));
    QByteArray bytes = sampleBytes(1 << 20, 21);
    writeFile(pack, bytes);
    QCOMPARE(publish(buildArguments()).exitCode, 0);
    writeFile(pack, bytes.replace(300000, 4096, sampleBytes(4096, 22)));
    QCOMPARE(publish(buildArguments() << QStringLiteral("--client-version") << QStringLiteral("1.6")).exitCode, 0);

    const QList<PatchEntry> entries = readPublished(path(QStringLiteral("out"))).lists.value(QString());
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [](const PatchEntry& e) { return e.filename == QLatin1String("data\\pack.bin"); });
    QVERIFY(entry != entries.cend());
    QCOMPARE(entry->deltas.size(), 1);
    const DeltaRecord record = entry->deltas.first();
    const QString delta = path(QStringLiteral("out/client/") + record.path);
    const QString list = path(QStringLiteral("out/client/patchlist.xml"));
    const auto edit = [&list](const QByteArray& before, const QByteArray& after) {
        const QByteArray text = readFileBytes(list);
        QVERIFY2(text.contains(before), before.constData());
        writeFile(list, QByteArray(text).replace(before, after));
    };
    QByteArray deltaBytes = readFileBytes(delta);
    const FileTree served = readTree(path(QStringLiteral("out")));
    if (damage == QLatin1String("no bases")) {
        QVERIFY(QDir(path(QStringLiteral("out/.bases"))).removeRecursively());
    } else if (damage == QLatin1String("flip")) {
        deltaBytes[deltaBytes.size() / 2] = char(deltaBytes.at(deltaBytes.size() / 2) ^ 1);
        writeFile(delta, deltaBytes);
    } else if (damage == QLatin1String("remove")) {
        QVERIFY(QFile::remove(delta));
    } else if (damage == QLatin1String("rewritten")) {
        // Consistent with its record, so only applying it can tell.
        deltaBytes[deltaBytes.size() / 2] = char(deltaBytes.at(deltaBytes.size() / 2) ^ 1);
        writeFile(delta, deltaBytes);
        edit(record.sha256, QCryptographicHash::hash(deltaBytes, QCryptographicHash::Sha256).toHex());
    } else if (damage == QLatin1String("target")) {
        edit("target_sha256=\"" + record.targetSha256, "target_sha256=\"" + record.baseSha256);
    }

    QStringList arguments{QStringLiteral("verify"), path(QStringLiteral("out"))};
    NginxServer server;
    if (!mirror.isEmpty()) {
        FileTree mirrored = served;
        const QString key = QStringLiteral("client/") + record.path;
        QVERIFY(mirrored.contains(key));
        if (mirror == QLatin1String("missing"))
            mirrored.remove(key);
        else if (mirror == QLatin1String("tampered"))
            mirrored[key][7] = char(mirrored[key].at(7) ^ 1);
        QVERIFY(writeTree(path(QStringLiteral("www/mirror")), mirrored));
        QVERIFY2(server.start(path(QStringLiteral("www"))), qPrintable(server.errorLog()));
        arguments << QStringLiteral("--mirror") << server.url(QStringLiteral("/mirror"));
        for (QString& line : reported)
            line.prepend(QStringLiteral("BAD mirror %1").arg(server.url(QStringLiteral("/mirror/"))));
    }
    const CommandRun run = publish(arguments);
    QCOMPARE(run.exitCode, reported.isEmpty() ? 0 : 1);
    for (const QString& line : qAsConst(reported)) {
        const QString expected = QString(line).replace(QStringLiteral("%delta"), record.path);
        QVERIFY2(run.out.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + run.out));
    }
    QVERIFY2(run.out.count(QStringLiteral("BAD")) == reported.size(), qPrintable(run.out));
    QVERIFY2(run.out.contains(summary), qPrintable(run.out));
}

// A language left out stays published; --drop-lang takes it out of the
// options, and the lists that remain still verify.
void PublishTest::droppedLanguage()
{
    makeSampleClient();
    QCOMPARE(publish(buildArguments()).exitCode, 0);
    const CommandRun run = publish(requiredArguments() << QStringLiteral("--drop-lang") << QStringLiteral("ru"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("language ru is no longer announced")), qPrintable(run.out));
    sourceOfList.remove(QStringLiteral("ru"));
    checkTreeMatchesSources(path(QStringLiteral("out")));
    const CommandRun verify = publish({QStringLiteral("verify"), path(QStringLiteral("out"))});
    QVERIFY2(verify.exitCode == 0, qPrintable(verify.out + verify.err));
}

// The options bind every list to the file written for its place and
// expire; a sequence ahead of the clock stops the run until --reset-sequence.
void PublishTest::publicationTermsAndSequenceReset()
{
    makeSampleClient();
    makeKey();
    const QString out = path(QStringLiteral("out"));
    const QString optionsPath = QDir(out).filePath(QStringLiteral("updater/options.v2.xml"));
    const QStringList withKey = buildArguments() << QStringLiteral("--key") << path(QStringLiteral("key.pem"));
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(publish(QStringList(withKey) << QStringLiteral("--expires-days") << QStringLiteral("3")).exitCode, 0);
    const RemoteOptions options = readPublished(out).options;
    QVERIFY(options.expiresAt >= startedAt + 3 * SecondsPerDay);
    QVERIFY(options.expiresAt <= QDateTime::currentSecsSinceEpoch() + 3 * SecondsPerDay);
    QVERIFY(!options.sequenceReset);
    for (const PatchListInfo& list : options.patchLists) {
        const QString folder = list.lang.isEmpty() ? QStringLiteral("client") : QStringLiteral("lang/") + list.lang;
        const QByteArray bytes = readFileBytes(QDir(out).filePath(folder + QStringLiteral("/patchlist.xml")));
        QVERIFY2(listSnapshotMismatch(list, bytes).isEmpty(), qPrintable(folder));
    }
    QCOMPARE(publish(QStringList(withKey) << QStringLiteral("--expires-days") << QStringLiteral("31")).exitCode, 2);

    // A sequence ten days ahead, as a publisher with a wrong clock wrote it.
    const QString ahead = QString::number(QDateTime::currentSecsSinceEpoch() + 10 * SecondsPerDay);
    writeFile(optionsPath, QString::fromUtf8(readFileBytes(optionsPath))
                               .replace(QRegularExpression(QStringLiteral("sequence=\"[0-9]+\"")),
                                        QStringLiteral("sequence=\"%1\"").arg(ahead))
                               .toUtf8());
    const CommandRun refused = publish(withKey);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("--reset-sequence")), qPrintable(refused.err));
    QCOMPARE(sequenceOf(optionsPath), ahead.toULongLong());

    const CommandRun reset = publish(QStringList(withKey) << QStringLiteral("--reset-sequence"));
    QVERIFY2(reset.exitCode == 0, qPrintable(reset.err));
    QVERIFY(sequenceOf(optionsPath) <= quint64(QDateTime::currentSecsSinceEpoch()));
    QVERIFY(readPublished(out).options.sequenceReset);
    QCOMPARE(publish({QStringLiteral("verify"), out}).exitCode, 0);
    // Once is enough: the next run goes on from the reset.
    QCOMPARE(publish(withKey).exitCode, 0);
    QVERIFY(!readPublished(out).options.sequenceReset);
}

// An updater that carries debug information is published, but the operator
// is told: every player would download it.
// Publishes the sample client with a signed updater program whose file ends
// in `tail` (sections, a version marker) after its code.
CommandRun PublishTest::publishUpdaterEndingIn(const QByteArray& tail)
{
    makeSampleClient();
    makeKey();
    const QStringList arguments = buildArguments() << signedUpdaterArguments(5000);
    QFile program(path(QStringLiteral("new-updater.exe")));
    if (!program.open(QIODevice::Append) || program.write(tail) != tail.size())
        return CommandRun();
    program.close();
    return publish(arguments);
}

void PublishTest::debugBuildOfTheUpdaterWarns_data()
{
    QTest::addColumn<QByteArray>("sections"); // bytes of the program beside its code
    QTest::addColumn<bool>("warned");
    QTest::newRow("debug information") << QByteArray(".text\0.debug_info\0.debug_line\0", 30) << true;
    QTest::newRow("release build") << QByteArray(".text\0.data\0.bss\0", 17) << false;
}

void PublishTest::debugBuildOfTheUpdaterWarns()
{
    QFETCH(QByteArray, sections);
    QFETCH(bool, warned);
    const CommandRun run = publishUpdaterEndingIn(sections);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err.contains(QStringLiteral("carries debug information")), warned);
}

void PublishTest::updaterVersionIsReadFromTheProgram_data()
{
    QTest::addColumn<QByteArray>("marker"); // bytes of the program beside its code
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("the announced version") << QByteArray("x\0korvel-updater-version:2.15\0y", 31) << 0 << QString();
    QTest::newRow("the same number written otherwise")
        << QByteArray("korvel-updater-version:2.150\0", 29) << 0 << QString();
    QTest::newRow("the marker's text alone before it")
        << QByteArray("korvel-updater-version:\0korvel-updater-version:2.15\0", 52) << 0 << QString();
    QTest::newRow("an older program announced as newer")
        << QByteArray("korvel-updater-version:2.14\0", 28) << 2 << QStringLiteral("is version 2.14, not the --updater-version 2.15");
    QTest::newRow("no marker") << QByteArray("plain program", 13) << 0 << QStringLiteral("carries no version marker");
}

// The program says which version it is; the publisher refuses to announce it
// as another (every player would download it again at every check).
void PublishTest::updaterVersionIsReadFromTheProgram()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const CommandRun run = publishUpdaterEndingIn(marker);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    if (!said.isEmpty())
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
    if (exitCode != 0)
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/updater/options.v2.xml"))));
}

QTEST_GUILESS_MAIN(PublishTest)
#include "publish_test.moc"
