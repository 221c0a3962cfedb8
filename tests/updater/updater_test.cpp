// The update engine against the loopback server: check modes, download with
// resume and its repairs, installation, cancel at each event-processing point.
#include "platform/atomicfile.h"
#include "tests/updater/engineharness.h"
#include "trust/updatesignature.h"
#include "updater/localfilelist.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Seeded, so every run gets the same bytes. Each char keeps the low byte of a 32-bit draw, which
// gives data lzma barely shrinks.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data)
        c = char(random.generate());
    return data;
}

QByteArray textBytes(int size, char seed)
{
    QByteArray data;
    data.reserve(size);
    for (int i = 0; data.size() < size; ++i)
        data += "line " + QByteArray::number(i * 7 + seed) + " of the client file\n";
    data.truncate(size);
    return data;
}

// The updater's temporary files left in a folder: a failed or finished
// install leaves none.
QStringList temporaryFilesIn(const QString& folder)
{
    // Lists the entries of one folder whose names start with TemporaryNamePrefix. Hidden and
    // System are asked for too, so such a file is found whatever attributes it carries.
    return QDir(folder).entryList({TemporaryNamePrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Every logged message in order, kept global so that the plain handler function can reach it.
// Tests clear it, install collectLog with qInstallMessageHandler, and put the previous handler
// back through a qScopeGuard.
QStringList logged;
void collectLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

// Only files count, at any depth under tmp, as paths such as tmp/sub/other.lzma; empty folders
// left there do not appear.
QStringList tmpFiles()
{
    QStringList found;
    QDirIterator it(QStringLiteral("tmp"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The sequence that publishSigned gives the verified options and signs into the list; signedLists
// signs one above it and one below it, and both must be refused.
constexpr quint64 Publication = 1700000000;

// A patch list as the publishing tool writes it for signed publications: the
// CRC attributes plus the archive's length and SHA-256.
QByteArray signedListXml(const QList<PatchEntry>& entries, quint64 sequence)
{
    // The root carries the sequence, and each archive gets one element. The first arg call fills
    // %1 to %3 with the name and the two CRC texts, and each later arg fills the lowest
    // placeholder left: size, then SHA-256, then length.
    QByteArray xml = "<patchlist sequence=\"" + QByteArray::number(sequence) + "\">\n";
    for (const PatchEntry& e : entries) {
        xml += QStringLiteral(" <archive filename=\"%1\" checksum=\"%2\" original=\"%3\" size=\"%4\" "
                              "sha256=\"%5\" length=\"%6\"/>\n")
                   .arg(e.filename, formatCrcText(e.checksum), formatCrcText(e.original))
                   .arg(e.size)
                   .arg(QString::fromLatin1(e.archiveSha256))
                   .arg(e.archiveLength)
                   .toUtf8();
    }
    return xml + "</patchlist>\n";
}

// Four bytes that, appended to `data`, give the CRC-32 `target`. CRC-32 is
// affine in the appended bits, so 32 probes and an elimination over GF(2)
// find them: what anyone can do to a record that carries only CRCs.
QByteArray forgedCrcTail(const QByteArray& data, quint32 target)
{
    // The CRC of data with the four bytes of tail appended in the machine's byte order. The result
    // is returned in the same order, so the bytes found give the CRC computed here.
    const auto crcWith = [&data](quint32 tail) {
        return zlibCrc(data + QByteArray(reinterpret_cast<const char*>(&tail), 4));
    };
    // Since CRC-32 is affine in the tail, the CRC of any tail is base XOR the effects of its set
    // bits; effect[i] is what bit i alone changes.
    const quint32 base = crcWith(0);
    quint32 effect[32]; // what each combination of tail bits does to the CRC
    quint32 bits[32];   // which tail bits make up that combination
    for (int i = 0; i < 32; ++i) {
        effect[i] = crcWith(1u << i) ^ base;
        bits[i] = 1u << i;
    }
    // Gauss-Jordan elimination over GF(2). For each CRC bit, a row having that bit is swapped into
    // place and XORed out of every other row, and bits takes the same steps on the tail bits. Once
    // each bit has its pivot, effect[bit] is that bit alone, and bits[bit] is the tail that flips
    // exactly that CRC bit.
    for (int bit = 0; bit < 32; ++bit) {
        int pivot = bit;
        while (pivot < 32 && !(effect[pivot] & (1u << bit)))
            ++pivot;
        if (pivot == 32)
            continue;
        std::swap(effect[bit], effect[pivot]);
        std::swap(bits[bit], bits[pivot]);
        for (int row = 0; row < 32; ++row) {
            if (row != bit && (effect[row] & (1u << bit))) {
                effect[row] ^= effect[bit];
                bits[row] ^= bits[bit];
            }
        }
    }
    // The CRC change still needed is target XOR base. XORing together the tails of its set bits
    // gives one tail that makes all of those changes at once.
    const quint32 wanted = target ^ base;
    quint32 tail = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (wanted & (1u << bit))
            tail ^= bits[bit];
    return QByteArray(reinterpret_cast<const char*>(&tail), 4);
}

} // namespace

// Each test gets a served game folder from init, publishes files through client, sets options,
// then drives an EngineRun. It checks the disk, the local records, the rows and the requests the
// server saw.
class UpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportsEachStepOfAnInstall();
    void checkModes_data();
    void checkModes();
    void fileInBothLists();
    void namesInAnotherCaseAreRefused();
    void noPatchListIsANetworkFailure();
    void onlyWebAddressesAreFetched();
    void replyThatIsNoPatchList_data();
    void replyThatIsNoPatchList();
    void patchListFailureThenRetry();
    void unsafeNamesNeverTouchTheDisk();
    void updaterFilesAreNeverPatched();
    void namesTheDiskOrTheUpdaterCannotGive_data();
    void namesTheDiskOrTheUpdaterCannotGive();
    void linksAreNeverWrittenThrough_data();
    void linksAreNeverWrittenThrough();
    void filesNoLongerListed_data();
    void filesNoLongerListed();

    void resumesPartialArchive();
    void reusesCompleteArchive();
    void corruptedArchiveAfterOneRepeat();
    void serverIgnoringRangeStartsAfresh();
    void droppedConnectionThenRetry();
    void transferBytesCountThisRunOnly();
    void transfersInFlight_data();
    void transfersInFlight();
    void installsFollowTheQueue();
    void severalTransfersFailAtOnce();
    void resumedTransferCutKeepsItsPart();
    void endlessArchiveIsBounded();
    void unpackedFileMustMatchItsRecord_data();
    void unpackedFileMustMatchItsRecord();
    void foreignFilesInTmpSurvive();
    void stagedFilesOfCurrentFilesGo();
    void stalledServerThenRetry();
    void errorPageIsNotSaved_data();
    void errorPageIsNotSaved();
    void tmpFolderCannotBeCreated();

    void readOnlyTargetIsReplaced();
    void targetThatCannotBeRemoved();
    void archiveThatFailsToUnpack();

    void signedLists_data();
    void signedLists();
    void forgedArchive_data();
    void forgedArchive();

    void cancelDuringCheck();
    void cancelDuringDownload();
    void cancelDuringUnpack();

private:
    // The server path of a name's archive: a slash, the name in disk form, then .lzma. So
    // data\a.bin is asked for as /data/a.bin.lzma, which is how checkModes reads the paths back.
    QString archiveUrlPath(const QString& name) const
    {
        return QLatin1Char('/') + diskPath(name) + QStringLiteral(".lzma");
    }
    // The requests the server recorded for that archive, in the order they came.
    QList<RecordedRequest> archiveRequests(const QString& name) const
    {
        return fixture->server.requestsFor(archiveUrlPath(name).toUtf8());
    }
    // Points the common place, the empty key, at a path of the local server; inserting again
    // replaces what an earlier call set.
    void useCommonList(const QString& path = QStringLiteral("/"))
    {
        options.patchLists.insert(QString(), {0, 1.0f, QString(), fixture->server.url(path)});
    }
    // Serves the client's list as the run's common patch list.
    void publishCommonList()
    {
        client->writeList();
        useCommonList();
    }

    // Serves a.txt in a list signed for the run's verified options.
    void publishSigned();
    void signList(quint64 sequence, const UpdateSignature::KeyPair& key);
    void bindOptionsToList();
    // Two key pairs made per test object: the first signs the lists the options accept, and the
    // second signs the list that must be refused.
    const UpdateSignature::KeyPair signingKey = UpdateSignature::generateKeyPair();
    const UpdateSignature::KeyPair otherSigningKey = UpdateSignature::generateKeyPair();
    // The bytes signList last wrote, which bindOptionsToList hashes and measures.
    QByteArray signedList;
    // The content of a.txt in every signed publication.
    const QByteArray signedContent = "the game's own file\n";

    QScopedPointer<ServedGameFolder> fixture;
    QScopedPointer<PublishedClient> client;
    RemoteOptions options;
};

void UpdaterTest::init()
{
    // Each test gets a new served game folder, a client publishing into its served root, and
    // options back to their defaults, so no test sees another's files or lists.
    fixture.reset(new ServedGameFolder);
    QVERIFY(fixture->isReady());
    client.reset(new PublishedClient(fixture->served.path()));
    options = RemoteOptions();
}

void UpdaterTest::cleanup()
{
    fixture.reset();
}

void UpdaterTest::reportsEachStepOfAnInstall()
{
    // 50000 bytes of text for one file placed two folders deep.
    const QByteArray content = textBytes(50000, 1);
    client->add(QStringLiteral("data\\maps\\a.bin"), content);
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QVERIFY(run.faults.isEmpty());

    QCOMPARE(readFileBytes(QStringLiteral("data/maps/a.bin")), content);
    // After a finished install, neither the tmp folder nor a temporary file beside the installed
    // one is left.
    QVERIFY(!QDir(QStringLiteral("tmp")).exists());
    QCOMPARE(temporaryFilesIn(QStringLiteral("data/maps")), QStringList());
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    // The local record keeps the CRC of the installed content as original.
    QCOMPARE(list.entry(QStringLiteral("data\\maps\\a.bin")).original, zlibCrc(content));

    // Start, check, download start, download progress, installation.
    const EngineRow first = run.rows.first();
    QCOMPARE(first.message, QStringLiteral("Loading patch list..."));
    QCOMPARE(first.count, 0);
    // Returns the first row with exactly this text, or a row of -1 values that fails the checks
    // below when the text never came.
    const auto find = [&run](const QString& text) {
        for (const EngineRow& row : run.rows)
            if (row.message == text)
                return row;
        return EngineRow{-1, -1, -1, -1, QString(), QString()};
    };
    const EngineRow check = find(QStringLiteral("Checking file data\\maps\\a.bin"));
    QCOMPARE(check.item, 0.0f);
    // The check row counts one file of one and shows no progress inside the file.
    QCOMPARE(check.index, 1);
    QCOMPARE(check.count, 1);
    const EngineRow download = find(QStringLiteral("Downloading file data\\maps\\a.bin"));
    QCOMPARE(download.index, 1);
    QCOMPARE(download.item, 0.0f);
    const EngineRow install = find(QStringLiteral("Updating file data\\maps\\a.bin"));
    // Installing shows the item full while the total is still 0, since no file was done when the
    // installation started.
    QCOMPARE(install.item, 1.0f);
    QCOMPARE(install.total, 0.0f);
    QVERIFY(!run.messagesStartingWith(QStringLiteral("Downloading file data\\maps\\a.bin (")).isEmpty());
    // The installation row is also the last row of the run.
    QCOMPARE(run.rows.last().message, install.message);
}

void UpdaterTest::checkModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("hardMasks");
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<int>("checked");

    // a.txt is current; b.dat is damaged on disk but recorded; c.ini is
    // missing; skip\d.bin differs and skip\e.bin is current, both skipped;
    // skip\f.bin is missing, so the skip list does not keep it out.
    QTest::newRow("full check") << int(Updater::FullCheck) << QStringList()
                                << QStringList{"b.dat", "c.ini", "skip\\f.bin"} << 6;
    // A version update trusts the record of b.dat and leaves its damaged copy; only the missing
    // files are fetched.
    QTest::newRow("version update") << int(Updater::VersionUpdate) << QStringList()
                                    << QStringList{"c.ini", "skip\\f.bin"} << 6;
    // A quick check looks only at names the hard masks match: b.dat and c.ini, so 2 checks. b.dat
    // matches both *.DAT and *.dat yet is checked once, and skip\f.bin matches no mask, so it is
    // not fetched.
    QTest::newRow("quick check") << int(Updater::QuickCheck) << QStringList{"*.DAT", "c.*", "*.dat"}
                                 << QStringList{"b.dat", "c.ini"} << 2;
    // Without hard masks, a quick check checks and fetches nothing.
    QTest::newRow("quick check without masks") << int(Updater::QuickCheck) << QStringList()
                                               << QStringList() << 0;
}

void UpdaterTest::checkModes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, hardMasks);
    QFETCH(QStringList, fetched);
    QFETCH(int, checked);

    const QStringList names{"a.txt", "b.dat", "c.ini", "skip\\d.bin", "skip\\e.bin", "skip\\f.bin"};
    QMap<QString, QByteArray> contents;
    // Sizes 3000 to 3005 and seeds a to f make every file's content different from the others.
    for (int i = 0; i < names.size(); ++i)
        contents[names[i]] = textBytes(3000 + i, char('a' + i));
    QList<PatchEntry> published;
    for (const QString& name : names)
        published << client->add(name, contents[name]);
    publishCommonList();
    options.hardCheckMasks = hardMasks;
    // Given in upper case, the skip mask still matches skip\d.bin and skip\e.bin, so the matching
    // does not depend on letter case.
    options.softCheckMasks = QStringList{"SKIP\\*"};

    writeFile("a.txt", contents["a.txt"]);
    QByteArray damaged = contents["b.dat"];
    // One changed byte at offset 10 keeps the length, so only reading the contents shows the
    // damage.
    damaged[10] = '#';
    writeFile("b.dat", damaged);
    // d.bin differs from its published content, yet the skip list keeps it as it is.
    writeFile("skip/d.bin", "old");
    writeFile("skip/e.bin", contents["skip\\e.bin"]);
    {
        // Only a.txt and b.dat are recorded, as published. The scope ends the list object before
        // the run reads pathlist.xml.
        LocalFileList list(QStringLiteral("pathlist.xml"));
        list.recordEntry(published[0]);
        list.recordEntry(published[1]);
    }

    EngineRun run(Updater::CheckMode(mode), &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);

    QStringList requested;
    for (const RecordedRequest& r : fixture->server.requests())
        if (r.path.endsWith(".lzma"))
            requested << QString::fromUtf8(r.path.mid(1).chopped(5)).replace('/', '\\');
    requested.sort();
    QCOMPARE(requested, fetched);
    for (const QString& name : fetched)
        QCOMPARE(readFileBytes(diskPath(name)), contents[name]);

    const QStringList checks = run.messagesStartingWith(QStringLiteral("Checking file "));
    QCOMPARE(checks.size(), checked);
    for (const EngineRow& row : run.rows) {
        // Every check row counts all six listed files, whatever the mode checks.
        if (row.message.startsWith(QStringLiteral("Checking file ")))
            QCOMPARE(row.count, names.size());
        // A row's line and its file name the same file.
        for (const QString& lead : {QStringLiteral("Checking file "), QStringLiteral("Downloading file ")})
            if (row.message.startsWith(lead))
                QCOMPARE(row.file, row.message.mid(lead.size()).section(QStringLiteral(" ("), 0, 0));
    }
    // The skipped file is never replaced, in any mode.
    QCOMPARE(readFileBytes("skip/d.bin"), QByteArray("old"));

    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    // A full check records a skipped file that is up to date.
    QCOMPARE(list.entry(QStringLiteral("skip\\e.bin")).filename.isEmpty(), mode != Updater::FullCheck);
    // The differing skipped file is never recorded.
    QVERIFY(list.entry(QStringLiteral("skip\\d.bin")).filename.isEmpty());
}

void UpdaterTest::fileInBothLists()
{
    // A file named by both the common list and the ru list. With the ru language chosen, each of
    // the two lists fetches its own archive once and the en list is never asked for. Each listed
    // entry is checked, shared.txt once per list, which makes three checks.
    const QByteArray content = textBytes(4000, 'x');
    PublishedClient common(fixture->served.path() + QStringLiteral("/common"));
    PublishedClient russian(fixture->served.path() + QStringLiteral("/ru"));
    common.add(QStringLiteral("shared.txt"), content);
    common.writeList();
    russian.add(QStringLiteral("shared.txt"), content);
    russian.add(QStringLiteral("ru.txt"), "russian");
    russian.writeList();
    useCommonList(QStringLiteral("/common/"));
    // The ru entry matches the language the run is given; the en entry points at a path where
    // nothing is published.
    options.patchLists.insert(QStringLiteral("ru"), {1, 1.0f, QStringLiteral("ru"), fixture->server.url("/ru/")});
    options.patchLists.insert(QStringLiteral("en"), {2, 1.0f, QStringLiteral("en"), fixture->server.url("/en/")});

    EngineRun run(Updater::FullCheck, &options, QStringLiteral("ru"));
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(fixture->server.requestsFor("/common/shared.txt.lzma").size(), 1);
    QCOMPARE(fixture->server.requestsFor("/ru/shared.txt.lzma").size(), 1);
    QCOMPARE(fixture->server.requestsFor("/en/patchlist.xml").size(), 0);
    QCOMPARE(readFileBytes("ru.txt"), QByteArray("russian"));
    QCOMPARE(run.messagesStartingWith(QStringLiteral("Checking file ")).size(), 3);
}

// On Windows the two names are one file: the lists are refused before any
// file is read or fetched, with both names told.
void UpdaterTest::namesInAnotherCaseAreRefused()
{
    PublishedClient common(fixture->served.path() + QStringLiteral("/common"));
    PublishedClient russian(fixture->served.path() + QStringLiteral("/ru"));
    common.add(QStringLiteral("Data\\Map.bin"), "common");
    common.add(QStringLiteral("ok.txt"), "fine");
    common.writeList();
    russian.add(QStringLiteral("data\\map.bin"), "russian");
    russian.writeList();
    useCommonList(QStringLiteral("/common/"));
    options.patchLists.insert(QStringLiteral("ru"), {1, 1.0f, QStringLiteral("ru"), fixture->server.url("/ru/")});

    EngineRun run(Updater::FullCheck, &options, QStringLiteral("ru"));
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 0);
    QCOMPARE(run.faults.size(), 1);
    // The one fault names both spellings.
    QVERIFY2(run.faults.first().contains(QLatin1String("Data\\Map.bin and data\\map.bin")), qPrintable(run.faults.first()));
    QCOMPARE(run.faultKinds.first(), Updater::FaultKind::RefusedData);
    QVERIFY(!run.listsLoaded);
    for (const RecordedRequest& request : fixture->server.requests())
        QVERIFY2(!request.path.endsWith(".lzma"), request.path.constData());
    // Nothing at all is written into the game folder, pathlist.xml included.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void UpdaterTest::noPatchListIsANetworkFailure()
{
    // Options that never arrived name no list: nothing was compared, so the
    // run must not end as a finished one.
    writeFile("tmp/stale.lzma", "x");
    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QVERIFY(!run.listsLoaded);
    QCOMPARE(run.finished, 0);
    // A run without lists ends in one network error, UnknownContentError, not in a fault.
    QCOMPARE(run.networkErrors, QList<QNetworkReply::NetworkError>{QNetworkReply::UnknownContentError});
    // The run touches nothing on disk, and the stale archive in tmp stays.
    QVERIFY(QFile::exists("tmp/stale.lzma"));
    // It never made a request either.
    QVERIFY(fixture->server.requests().isEmpty());
}

void UpdaterTest::onlyWebAddressesAreFetched()
{
    // A list on the local disk, named by the options: never read.
    client->add(QStringLiteral("a.txt"), "alpha");
    client->writeList();
    // A file: URL of the served folder, where the list is written. The run refuses it with one
    // network error and installs nothing.
    options.patchLists.insert(QString(), {0, 1.0f, QString(), QUrl::fromLocalFile(fixture->served.path()).toString() + '/'});

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 0);
    QVERIFY(!run.listsLoaded);
    QCOMPARE(run.networkErrors.size(), 1);
    QVERIFY(!QFile::exists("a.txt"));
}

void UpdaterTest::replyThatIsNoPatchList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("header");

    // A body that is a real patch list, so the 503 row shows that the status decides, not the
    // content.
    const QByteArray list = "<patchlist><archive filename=\"a.txt\"/></patchlist>";
    QTest::newRow("portal page") << 200 << QByteArray("<html><body>Log in</body></html>") << QByteArray();
    // A redirect to another address, port 1 of the loopback, is not followed.
    QTest::newRow("redirect") << 302 << QByteArray() << QByteArray("http://127.0.0.1:1/portal");
    QTest::newRow("error page") << 503 << list << QByteArray();
    QTest::newRow("empty body") << 200 << QByteArray() << QByteArray();
    QTest::newRow("not xml") << 200 << QByteArray("archive a.txt") << QByteArray();
    // XHTML holding an archive element below an html root is no patch list.
    QTest::newRow("xhtml page") << 200
                                << QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><archive "
                                              "filename=\"a.txt\"/></body></html>")
                                << QByteArray();
    // 50000 nested elements inside a patchlist root.
    QTest::newRow("deeply nested") << 200
                                   << QByteArray("<patchlist>") + QByteArray("<a>").repeated(50000)
                                          + QByteArray("</a>").repeated(50000) + "</patchlist>"
                                   << QByteArray();
    // A patchlist root around 17 MiB of spaces, past the size a list may have.
    QTest::newRow("past the size limit") << 200
                                         << "<patchlist>" + QByteArray(17 * 1024 * 1024, ' ')
                                                + "</patchlist>"
                                         << QByteArray();
}

void UpdaterTest::replyThatIsNoPatchList()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, header);
    useCommonList();
    // Status, body and extra headers; only the redirect row adds a Location header.
    CannedResponse answer{status, body, {}};
    if (!header.isEmpty())
        answer.headers.append(qMakePair(QByteArray("Location"), header));
    fixture->server.setResponse("/patchlist.xml", answer);
    // An existing local record, which a refused list must leave byte for byte.
    writeFile("pathlist.xml", "<list/>");

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 0);
    QVERIFY(!run.listsLoaded);
    QCOMPARE(run.networkErrors.size(), 1);
    QCOMPARE(readFileBytes("pathlist.xml"), QByteArray("<list/>"));
}

void UpdaterTest::patchListFailureThenRetry()
{
    client->add(QStringLiteral("a.txt"), "alpha");
    publishCommonList();
    // The list answers 500 until the response is removed, so the first run stops with one network
    // error.
    fixture->server.setResponse("/patchlist.xml", {500, "broken", {}});

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.networkErrors.size(), 1);
    QVERIFY(!run.listsLoaded);

    // Without the canned response, the server serves the written list again, and the retry of the
    // same run finishes with one check of a.txt.
    fixture->server.removeResponse("/patchlist.xml");
    run.retry();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("a.txt"), QByteArray("alpha"));
    QCOMPARE(run.messagesStartingWith(QStringLiteral("Checking file")).size(), 1);
}

void UpdaterTest::unsafeNamesNeverTouchTheDisk()
{
    // The game folder moves one level down into work/game, so a file that escaped by .. would show
    // up in work beside it.
    QDir(fixture->work.path()).mkdir(QStringLiteral("game"));
    QVERIFY(QDir::setCurrent(fixture->work.path() + QStringLiteral("/game")));
    const QStringList unsafe{"..\\escape.txt", "sub\\..\\..\\escape2.txt", "C:\\drive.txt",
                             "\\rooted.txt", QDir::tempPath() + QStringLiteral("/korvel-abs.txt")};
    // Entries with made-up CRCs and sizes and no archive on the server; each name would lead
    // outside the game folder.
    for (const QString& name : unsafe)
        client->addEntry({QString(), name, 1, 2, 3, {}, -1});
    client->add(QStringLiteral("ok.txt"), "fine");
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("ok.txt"), QByteArray("fine"));
    // Only ok.txt is checked: the unsafe names are dropped before checking.
    QCOMPARE(run.messagesStartingWith(QStringLiteral("Checking file")).size(), 1);
    // work holds nothing but game, so nothing was written above it.
    QCOMPARE(QDir(fixture->work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"game"});
    // The absolute name under the system temp folder was not created either.
    QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/korvel-abs.txt")));
    int archiveRequests = 0;
    for (const RecordedRequest& r : fixture->server.requests())
        archiveRequests += r.path.endsWith(".lzma");
    // The only archive asked for is ok.txt's.
    QCOMPARE(archiveRequests, 1);
}

void UpdaterTest::updaterFilesAreNeverPatched()
{
    // The running program and the updater's own records: a patch list must
    // not replace them (the program only through its signed self-update).
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The updater's own program name comes from the options; it is listed below in upper case.
    options.updaterLocalName = QStringLiteral("korvel-updater.exe");
    // Reserved names in mixed case, plus anything under tmp: the running test program, the
    // updater, its records and logs, updater.pack and _rm. Each one gets published content.
    const QStringList reserved{self, "KORVEL-UPDATER.EXE", "updater.ini", "pathlist.xml", "cache.dat",
                               "updater.log", "Updater.Log.1", "updater.pack", "_rm", "tmp\\x.lzma",
                               "TMP\\sub\\y"};
    for (const QString& name : reserved)
        client->add(name, "attacker's bytes");
    client->add(QStringLiteral("ok.txt"), "fine");
    // The same name as updater.ini, but inside data: it is an ordinary game file and is installed.
    client->add(QStringLiteral("data\\updater.ini"), "a game file of that name");
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("ok.txt"), QByteArray("fine"));
    QCOMPARE(readFileBytes("data/updater.ini"), QByteArray("a game file of that name"));
    QCOMPARE(run.messagesStartingWith(QStringLiteral("Checking file")).size(), 2);
    // The game folder ends with only data, ok.txt and the run's own pathlist.xml, so no reserved
    // name was written in any case.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"data", "ok.txt", "pathlist.xml"}));
    // pathlist.xml is the record the run writes, not the bytes published under that name.
    QVERIFY(!readFileBytes("pathlist.xml").contains("attacker"));
}

// A list may name anything beside its files, the names an older updater
// staged them under included; names the updater gives its files while they
// are written, and names too long for a file system, are skipped like unsafe
// names: the rest of the run goes on and ends well.
void UpdaterTest::namesTheDiskOrTheUpdaterCannotGive_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("skipped"); // listed without an archive: never asked for

    const QString cyrillic = QString::fromUtf8("\u0434"); // two bytes in UTF-8
    // x.bin.unpacking is an ordinary listed file now, and it is installed beside x.bin.
    QTest::newRow("a file and its old staging name")
        << QStringList{"data\\x.bin", "data\\x.bin.unpacking"} << QStringList{};
    // Names starting with the temporary prefix, in any case, at the top or inside a folder, are
    // skipped.
    QTest::newRow("the updater's temporary names, in any case and folder")
        << QStringList{"ok.txt"}
        << QStringList{".korvel~abcdefghijkl", "data\\.KORVEL~x.bin", ".Korvel~dir\\y.txt"};
    // A folder name of 256 ASCII bytes, one past 255.
    QTest::newRow("a folder of 256 bytes")
        << QStringList{"ok.txt"} << QStringList{QString(256, 'a') + QStringLiteral("\\f.txt")};
    // 128 two-byte letters make 256 bytes though only 128 characters, so the length is counted in
    // UTF-8 bytes.
    QTest::newRow("a folder of 256 bytes in two-byte letters")
        << QStringList{"ok.txt"} << QStringList{cyrillic.repeated(128) + QStringLiteral("\\f.txt")};
    // 251 bytes plus .lzma make 256, so a file whose own name fits is still skipped when its
    // archive's name would not fit.
    QTest::newRow("a file of 251 bytes, whose archive would take 256")
        << QStringList{"ok.txt"} << QStringList{QString(251, 'b')};
    // A 255-byte folder with a 250-byte file, whose archive takes 255 bytes, and 125 two-byte
    // letters, 250 bytes, whose archive also takes 255: all are installed.
    QTest::newRow("the longest names that fit")
        << QStringList{QString(255, 'c') + QStringLiteral("\\") + QString(250, 'd'), cyrillic.repeated(125)}
        << QStringList{};
}

void UpdaterTest::namesTheDiskOrTheUpdaterCannotGive()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, skipped);
    QMap<QString, QByteArray> contents;
    for (const QString& name : installed) {
        // The expected contents are keyed by the slash form the disk walk below gives. Each file
        // holds its name three times, so no two files are alike.
        contents.insert(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')), name.toUtf8().repeated(3));
        client->add(name, name.toUtf8().repeated(3));
    }
    // Skipped names get entries with no archive published.
    for (const QString& name : skipped)
        client->addEntry({QString(), name, 1, 2, 3, {}, -1});
    publishCommonList();
    logged.clear();
    // Logging is captured for the whole run and restored when the test returns, even after a
    // failed check.
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList());
    QCOMPARE(run.finished, 1);
    QMap<QString, QByteArray> onDisk;
    // Every file at any depth, hidden ones included, so a leftover temporary name would show;
    // mid(2) cuts the leading "./".
    QDirIterator it(QStringLiteral("."), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(2);
        if (path != QLatin1String("pathlist.xml"))
            onDisk.insert(path, readFileBytes(path));
    }
    // The disk holds exactly the installed files: no skipped name, and no temporary or staging
    // file.
    QCOMPARE(onDisk, contents);
    QCOMPARE(run.messagesStartingWith(QStringLiteral("Checking file")).size(), installed.size());
    int skips = 0;
    for (const QString& line : qAsConst(logged))
        skips += line.startsWith(QLatin1String("Skipping"));
    // One Skipping line per skipped name.
    QCOMPARE(skips, skipped.size());
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    // Every installed file is recorded with the CRC of its content.
    for (const QString& name : installed)
        QCOMPARE(list.entry(name).original, zlibCrc(name.toUtf8().repeated(3)));
}

void UpdaterTest::linksAreNeverWrittenThrough_data()
{
    QTest::addColumn<QString>("link");    // made in the game folder
    QTest::addColumn<QString>("pointsTo"); // "file" or "folder" outside it
    QTest::addColumn<bool>("installed");   // else the run stops with the link fault

    // A link at a name the run writes is replaced, never followed.
    QTest::newRow("link at the file") << "data/a.bin" << "file" << true;
    QTest::newRow("link at an older updater's staging name") << "data/a.bin.unpacking" << "file" << true;
    QTest::newRow("link at the archive") << "tmp/data/a.bin.lzma" << "file" << true;
    // tmp itself is a link to the outside folder. It is replaced, and the archive is written into
    // a real tmp.
    QTest::newRow("link at the tmp folder") << "tmp" << "folder" << true;
    // A linked folder on the way would carry every write outside.
    QTest::newRow("linked folder") << "data" << "folder" << false;
}

void UpdaterTest::linksAreNeverWrittenThrough()
{
    QFETCH(QString, link);
    QFETCH(QString, pointsTo);
    QFETCH(bool, installed);
    const QString outside = fixture->work.path() + QStringLiteral("/outside");
    // The outside folder holds victim and a.bin.lzma, the names a write through a link would hit.
    writeFile(outside + QStringLiteral("/victim"), "not the updater's");
    writeFile(outside + QStringLiteral("/a.bin.lzma"), "not the updater's");
    // The game folder moves into work/game, so outside lies beside it, out of the game folder.
    QDir(fixture->work.path()).mkdir(QStringLiteral("game"));
    QVERIFY(QDir::setCurrent(fixture->work.path() + QStringLiteral("/game")));
    // Creates the link's parent, such as tmp/data for the archive's link; for a top-level link
    // this is the game folder itself.
    QDir().mkpath(QFileInfo(link).path());
    // A file link points at victim, and a folder link at the outside folder itself.
    QVERIFY(QFile::link(pointsTo == QLatin1String("file") ? outside + QStringLiteral("/victim") : outside,
                        link));
    const QByteArray content = textBytes(4000, 'l');
    client->add(QStringLiteral("data\\a.bin"), content);
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(readFileBytes(outside + QStringLiteral("/victim")), QByteArray("not the updater's"));
    QCOMPARE(readFileBytes(outside + QStringLiteral("/a.bin.lzma")), QByteArray("not the updater's"));
    // outside still holds only its two files: nothing was added there under any name.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"a.bin.lzma", "victim"}));
    if (installed) {
        QCOMPARE(run.finished, 1);
        QCOMPARE(readFileBytes("data/a.bin"), content);
        // The installed file took the link's place as an ordinary file.
        QVERIFY(!QFileInfo(QStringLiteral("data/a.bin")).isSymLink());
    } else {
        // A linked data folder stops the run with this fault instead.
        QCOMPARE(run.faults, QStringList{"File data\\a.bin lies behind a link that leads out of the "
                                         "game folder. Please, remove the link and repeat update."});
    }
}

// What a finished run removes of the files an earlier run installed.
void UpdaterTest::filesNoLongerListed_data()
{
    // The three layouts of the old file: a plain file, a link at its name to outside/old.dat, or
    // its folder linked to outside. filesNoLongerListed declares the same enum in the same order.
    enum { Plain, LinkAtName, LinkedFolder };
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("emptyLanguageList");
    QTest::addColumn<bool>("removed");

    const int full = Updater::FullCheck;
    const QString old = QStringLiteral("old.dat");
    const QString inFolder = QStringLiteral("data\\old.dat");
    // Each row gives the mode, the recorded name and the layout. It then says whether the name was
    // recorded before the run, whether the list still names it, whether an empty second list is
    // served, and whether the file goes.
    QTest::newRow("recorded, no longer listed: removed") << full << old << int(Plain) << true << false << false << true;
    QTest::newRow("version update: removed")
        << int(Updater::VersionUpdate) << old << int(Plain) << true << false << false << true;
    // A quick check removes nothing, though the file is recorded and unlisted.
    QTest::newRow("quick check: kept") << int(Updater::QuickCheck) << old << int(Plain) << true << false << false << false;
    QTest::newRow("in a folder: removed") << full << inFolder << int(Plain) << true << false << false << true;
    QTest::newRow("never recorded: kept") << full << old << int(Plain) << false << false << false << false;
    QTest::newRow("still listed: kept") << full << old << int(Plain) << true << true << false << false;
    // The common list is complete, but a second list comes back empty, so nothing is removed.
    QTest::newRow("a patch list came back empty: kept") << full << old << int(Plain) << true << false << true << false;
    QTest::newRow("on the skip list: kept")
        << full << QStringLiteral("user.cfg") << int(Plain) << true << false << false << false;
    QTest::newRow("the updater's own file: kept")
        << full << QStringLiteral("updater.ini") << int(Plain) << true << false << false << false;
    QTest::newRow("a link at the name: not followed") << full << old << int(LinkAtName) << true << false << false << false;
    QTest::newRow("a linked folder on the way: not followed")
        << full << inFolder << int(LinkedFolder) << true << false << false << false;
}

void UpdaterTest::filesNoLongerListed()
{
    enum { Plain, LinkAtName, LinkedFolder };
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(int, layout);
    QFETCH(bool, recorded);
    QFETCH(bool, listed);
    QFETCH(bool, emptyLanguageList);
    QFETCH(bool, removed);

    const QByteArray kept = "a file that stays listed\n";
    const QByteArray oldContent = "a file of an older client\n";
    const QString path = diskPath(name);
    const QString outside = fixture->work.path() + QStringLiteral("/outside");
    // outside/old.dat is what both link layouts lead to, and it must stay whole in every row.
    writeFile(outside + QStringLiteral("/old.dat"), oldContent);
    switch (layout) {
    case Plain:
        writeFile(path, oldContent);
        break;
    case LinkAtName:
        QVERIFY(QFile::link(outside + QStringLiteral("/old.dat"), path));
        break;
    case LinkedFolder:
        // For data\old.dat this links the data folder to outside, so data/old.dat reads
        // outside/old.dat.
        QVERIFY(QFile::link(outside, QFileInfo(path).path()));
        break;
    }
    // keep.dat is on disk, listed and recorded, and it stays in every row.
    writeFile(QStringLiteral("keep.dat"), kept);

    const PatchEntry keptEntry = client->add(QStringLiteral("keep.dat"), kept);
    // When listed, the file is published like keep.dat. Otherwise it gets an entry with the CRC
    // and size of the old content but nothing on the server.
    const PatchEntry oldEntry = listed ? client->add(name, oldContent)
                                       : PatchEntry{QString(), name, 0, zlibCrc(oldContent), qint32(oldContent.size())};
    publishCommonList();
    if (emptyLanguageList) {
        // A second list, ru, that names no archive.
        writeFile(fixture->served.path() + QStringLiteral("/ru/patchlist.xml"), "<patchlist/>\n");
        options.patchLists.insert(QStringLiteral("ru"), {0, 1.0f, QStringLiteral("ru"), fixture->server.url("/ru/")});
    }
    options.softCheckMasks = QStringList{QStringLiteral("*.cfg")};
    {
        // The records are written before the run: keep.dat always, and the old file only when the
        // row says so.
        LocalFileList list(QStringLiteral("pathlist.xml"));
        list.recordEntry(keptEntry);
        if (recorded)
            list.recordEntry(oldEntry);
    }

    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    EngineRun run(Updater::CheckMode(mode), &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);

    QCOMPARE(readFileBytes(QStringLiteral("keep.dat")), kept);
    QCOMPARE(readFileBytes(outside + QStringLiteral("/old.dat")), oldContent);
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    QCOMPARE(list.entry(QStringLiteral("keep.dat")).original, keptEntry.original);
    // The log lines the run writes for each file it removes.
    const QStringList removals = logged.filter(QStringLiteral("Removed file no longer listed:"));
    if (removed) {
        QVERIFY(!QFileInfo::exists(path));
        // A folder the removal emptied goes with it.
        if (name.contains(QLatin1Char('\\')))
            QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
        // The removed file's record goes too.
        QVERIFY(list.entry(name).filename.isEmpty());
        QCOMPARE(removals.size(), 1);
        // The log line names the removed file.
        QVERIFY2(removals.first().contains(QFileInfo(path).fileName()), qPrintable(removals.first()));
    } else {
        // The name is still there; isSymLink also covers a link, since exists() follows a link to
        // its target.
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        // The record stays exactly when the file was recorded.
        QCOMPARE(!list.entry(name).filename.isEmpty(), recorded);
        QVERIFY2(removals.isEmpty(), qPrintable(removals.join('\n')));
    }
}

void UpdaterTest::resumesPartialArchive()
{
    const QByteArray content = randomBytes(300000, 7);
    const PatchEntry entry = client->add(QStringLiteral("big.bin"), content);
    const QByteArray archive = readFileBytes(fixture->served.path() + "/big.bin.lzma");
    publishCommonList();
    // The first 1000 bytes of the published archive are left in tmp.
    writeFile("tmp/big.bin.lzma", archive.left(1000));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("big.bin"), content);

    const QList<RecordedRequest> requests = archiveRequests(entry.filename);
    QCOMPARE(requests.size(), 1);
    // The only request for the archive asks from byte 1000 on.
    QCOMPARE(requests.first().header("range"), QByteArray("bytes=1000-"));
    // Both numbers of the text count the resumed part.
    const QString total = QString::number(archive.size() / 1048576.0, 'f', 2);
    const QStringList texts = run.messagesStartingWith(QStringLiteral("Downloading file big.bin ("));
    QVERIFY(!texts.isEmpty());
    QCOMPARE(texts.last(), QStringLiteral("Downloading file big.bin (%1/%1 MB)").arg(total));
    // No download row's fraction falls below the 1000 bytes already there.
    for (const EngineRow& row : run.rows)
        if (row.message.startsWith(QStringLiteral("Downloading file big.bin (")))
            QVERIFY(row.item > 1000.0f / archive.size() - 1e-6f);
}

void UpdaterTest::reusesCompleteArchive()
{
    const QByteArray content = textBytes(20000, 3);
    client->add(QStringLiteral("dir\\done.txt"), content);
    publishCommonList();
    // The whole published archive already sits in tmp.
    writeFile("tmp/dir/done.txt.lzma", readFileBytes(fixture->served.path() + "/dir/done.txt.lzma"));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("dir/done.txt"), content);
    // The archive is not asked for again.
    QVERIFY(archiveRequests(QStringLiteral("dir\\done.txt")).isEmpty());
    bool reported = false;
    // The reused archive gives a verifying row: empty text, item full, file 1 of 1.
    for (const EngineRow& row : run.rows)
        reported |= row.message.isEmpty() && row.item == 1.0f && row.index == 1 && row.count == 1;
    QVERIFY(reported);
    // tmp is gone once the archive is used.
    QVERIFY(!QDir(QStringLiteral("tmp")).exists());
}

void UpdaterTest::corruptedArchiveAfterOneRepeat()
{
    PatchEntry entry = client->add(QStringLiteral("bad.bin"), textBytes(5000, 5));
    // The listed checksum of the archive is off by one bit, so the served archive never passes.
    client->entries.first().checksum ^= 1;
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList{"Downloaded patch file bad.bin is corrupted. Please, try to "
                                     "relaunch updater or repeat update."});
    QVERIFY(run.networkErrors.isEmpty());
    // A complete archive with the wrong CRC cannot be continued: the repeat
    // fetches it whole, and the bad copy is not kept.
    const QList<RecordedRequest> requests = archiveRequests(entry.filename);
    // Two requests, both without a Range header: the repeat fetched the archive whole.
    QCOMPARE(requests.size(), 2);
    for (const RecordedRequest& request : requests)
        QVERIFY(request.header("range").isEmpty());
    // Neither the file nor the archive is left.
    QVERIFY(!QFile::exists("bad.bin"));
    QVERIFY(!QFile::exists("tmp/bad.bin.lzma"));
}

void UpdaterTest::serverIgnoringRangeStartsAfresh()
{
    const QByteArray content = randomBytes(100000, 11);
    client->add(QStringLiteral("r.bin"), content);
    publishCommonList();
    const QByteArray archive = readFileBytes(fixture->served.path() + "/r.bin.lzma");
    // 4000 bytes of r.bin's archive are left in tmp.
    writeFile("tmp/r.bin.lzma", archive.left(4000));
    ServerFault fault;
    // The server sends the whole body whatever Range it is asked for.
    fault.ignoreRange = true;
    fixture->server.setFault("/r.bin.lzma", fault);

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QVERIFY(run.faults.isEmpty());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("r.bin"), content);
    const QList<RecordedRequest> requests = archiveRequests(QStringLiteral("r.bin"));
    QCOMPARE(requests.size(), 1);
    // The one request asked to resume, and the file still came out right, so the whole body
    // replaced the partial one instead of being appended to it.
    QCOMPARE(requests.first().header("range"), QByteArray("bytes=4000-"));
}

void UpdaterTest::droppedConnectionThenRetry()
{
    // The drop in the second file must be reported, since its partial
    // archive is all that was received; the first, running beside it, is
    // stopped with it or done, and the retry finishes both.
    const QByteArray first = randomBytes(30000, 1);
    const QByteArray second = randomBytes(200000, 2);
    client->add(QStringLiteral("one.bin"), first);
    client->add(QStringLiteral("two.bin"), second);
    publishCommonList();
    // one.bin has 500 bytes of its archive to resume from.
    writeFile("tmp/one.bin.lzma", readFileBytes(fixture->served.path() + "/one.bin.lzma").left(500));
    ServerFault drop;
    // The first request for two.bin's archive is closed after 70000 bytes; remaining 1 makes only
    // that one request cut.
    drop.closeAfterBytes = 70000;
    drop.remaining = 1;
    fixture->server.setFault("/two.bin.lzma", drop);

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    // The run reports exactly one network error, the closed connection.
    QCOMPARE(run.networkErrors, QList<QNetworkReply::NetworkError>{QNetworkReply::RemoteHostClosedError});
    const qint64 kept = QFileInfo("tmp/two.bin.lzma").size();
    QVERIFY(kept > 0);
    // What arrived of two.bin stays in tmp, at most the 70000 bytes sent.
    QVERIFY(kept <= 70000);

    run.retry();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("one.bin"), first);
    QCOMPARE(readFileBytes("two.bin"), second);
    const QList<RecordedRequest> requests = archiveRequests(QStringLiteral("two.bin"));
    // The network layer may itself resend the cut request once; the retry
    // is the last request and continues the partial archive.
    QVERIFY(requests.size() >= 2);
    // The retry resumed from exactly the bytes kept.
    QCOMPARE(requests.last().header("range"), "bytes=" + QByteArray::number(kept) + '-');
}

// The byte counts are of what this run fetches: archives an earlier run
// left (whole or in part) are not counted, and bytes fetched before a retry
// are counted once.
void UpdaterTest::transferBytesCountThisRunOnly()
{
    const QByteArray partial = randomBytes(60000, 21);
    const QByteArray complete = textBytes(9000, 22);
    const QByteArray dropped = randomBytes(200000, 23);
    client->add(QStringLiteral("partial.bin"), partial);
    client->add(QStringLiteral("complete.txt"), complete);
    client->add(QStringLiteral("dropped.bin"), dropped);
    publishCommonList();
    const QString site = fixture->served.path();
    const qint64 partialArchive = QFileInfo(site + "/partial.bin.lzma").size();
    // partial.bin has its first 1000 bytes in tmp, complete.txt has its whole archive there, and
    // dropped.bin's first request is cut after 70000 bytes.
    writeFile("tmp/partial.bin.lzma", readFileBytes(site + "/partial.bin.lzma").left(1000));
    writeFile("tmp/complete.txt.lzma", readFileBytes(site + "/complete.txt.lzma"));
    ServerFault drop;
    drop.closeAfterBytes = 70000;
    drop.remaining = 1;
    fixture->server.setFault("/dropped.bin.lzma", drop);

    EngineRun run(Updater::FullCheck, &options);
    QList<QPair<qint64, qint64>> counts;
    // Every byte count the engine reports, in order, across both runs.
    connect(run.engine, &Updater::transferProgress, this,
            [&counts](qint64 done, qint64 total) { counts.append({done, total}); });
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.networkErrors.size(), 1);
    run.retry();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);

    // partial.bin counts only the part after byte 1000, and complete.txt counts nothing.
    // dropped.bin counts its whole archive once: the bytes before the cut and the rest after the
    // retry together.
    const qint64 fetched = partialArchive - 1000 + QFileInfo(site + "/dropped.bin.lzma").size();
    QVERIFY(!counts.isEmpty());
    // The last count has the whole total done.
    QCOMPARE(counts.last(), qMakePair(fetched, fetched));
    // No count goes below zero or past its total.
    for (const auto& count : qAsConst(counts))
        QVERIFY2(count.first >= 0 && count.first <= count.second,
                 qPrintable(QStringLiteral("%1 of %2").arg(count.first).arg(count.second)));
}

void UpdaterTest::transfersInFlight_data()
{
    QTest::addColumn<int>("maxTransfers");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("three") << 3;
    // 8 is more than the six connections a QNetworkAccessManager opens to one host.
    QTest::newRow("the default, past one manager's six connections") << 8;
}

// Every archive stalls: the requests the server sees are exactly those in
// flight at once.
void UpdaterTest::transfersInFlight()
{
    QFETCH(int, maxTransfers);
    ServerFault stall;
    stall.stall = true;
    // Twelve archives, more than any row's limit, all stalling so that no transfer ever ends.
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("s%1.bin").arg(i);
        client->add(name, textBytes(1000, char('a' + i)));
        fixture->server.setFault(archiveUrlPath(name).toUtf8(), stall);
    }
    publishCommonList();

    // The configuration carries both the options and the limit on transfers.
    Updater::Configuration configuration;
    configuration.options = &options;
    configuration.maxTransfers = maxTransfers;
    EngineRun run(configuration);
    run.start();
    const auto archiveRequestCount = [this] {
        int count = 0;
        for (const RecordedRequest& r : fixture->server.requests())
            count += r.path.endsWith(".lzma");
        return count;
    };
    // Waits up to 10 s for the limit to be reached.
    QTRY_COMPARE_WITH_TIMEOUT(archiveRequestCount(), maxTransfers, 10000);
    QTest::qWait(300); // nothing has ended, so nothing more may start
    QCOMPARE(archiveRequestCount(), maxTransfers);
    run.cancel();
    // The cancel ends the stalled transfers, and the test waits for the engine to be deleted.
    QVERIFY(run.waitForDeletion());
}

// Archives arrive in any order; files are installed in the list's order,
// and the progress names the lowest file not yet installed.
void UpdaterTest::installsFollowTheQueue()
{
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        names << QStringLiteral("q%1.bin").arg(i);
        // q0 is 300000 bytes and the rest 2000 each, and q0's archive is served slowly.
        client->add(names.last(), randomBytes(i == 0 ? 300000 : 2000, quint32(60 + i)));
    }
    publishCommonList();
    ServerFault slow; // the first archive arrives last
    slow.slowChunkBytes = 32768;
    slow.slowDelayMs = 30;
    fixture->server.setFault(archiveUrlPath(names.first()).toUtf8(), slow);

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QStringList installed;
    int downloadRows = 0;
    for (const EngineRow& row : run.rows) {
        // mid(14) cuts "Updating file ", which has 14 characters like "Checking file ".
        if (row.message.startsWith(QStringLiteral("Updating file ")))
            installed << row.message.mid(14);
        // Until the first file is in, it is the one the progress names.
        if (installed.isEmpty() && row.message.startsWith(QStringLiteral("Downloading file "))) {
            ++downloadRows;
            QVERIFY2(row.message.startsWith(QStringLiteral("Downloading file q0.bin")),
                     qPrintable(row.message));
        }
    }
    // Installation follows the list's order even though q0 arrived last.
    QCOMPARE(installed, names);
    // At least one download row was seen before q0 was installed.
    QVERIFY(downloadRows > 0);
}

// Transfers run side by side, so several can break at the same moment (a
// lost connection): the player is asked once, every partial archive stays,
// and one retry continues all of them.
void UpdaterTest::severalTransfersFailAtOnce()
{
    QList<QByteArray> contents;
    ServerFault drop;
    // Each of the five archives is cut after 20000 bytes on its first request.
    drop.closeAfterBytes = 20000;
    drop.remaining = 1;
    for (int i = 0; i < 5; ++i) {
        contents << randomBytes(120000, quint32(40 + i));
        const QString name = QStringLiteral("part%1.bin").arg(i);
        client->add(name, contents.last());
        fixture->server.setFault(archiveUrlPath(name).toUtf8(), drop);
    }
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QTest::qWait(300); // the other breaks arrive, and must not be told again
    QCOMPARE(run.networkErrors.size(), 1);
    QVERIFY(run.faults.isEmpty());
    // No file was installed, and no fault was told.
    QCOMPARE(run.finished, 0);
    QMap<QString, qint64> kept;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("part%1.bin").arg(i);
        // The bytes kept for each file; QFileInfo gives 0 for an archive that was never started.
        kept.insert(name, QFileInfo(QStringLiteral("tmp/") + name + QStringLiteral(".lzma")).size());
        QVERIFY(!QFile::exists(name));
    }

    // Transfers stopped before the server answered them have not met their
    // fault yet: the connection is back now.
    fixture->server.clearFaults();
    run.retry();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    // The retry adds no network error.
    QCOMPARE(run.networkErrors.size(), 1);
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("part%1.bin").arg(i);
        QCOMPARE(readFileBytes(name), contents.at(i));
        const QByteArray range = archiveRequests(name).last().header("range");
        const qint64 partial = kept.value(name);
        // An archive with a kept part resumes from its size; one with none is asked for whole,
        // with no Range header.
        QCOMPARE(range, partial > 0 ? "bytes=" + QByteArray::number(partial) + '-' : QByteArray());
    }
}

void UpdaterTest::resumedTransferCutKeepsItsPart()
{
    // A link that drops more often than a whole archive takes must still get
    // there: every cut keeps what arrived, and the retry continues from it.
    const QByteArray content = randomBytes(200000, 21);
    client->add(QStringLiteral("flaky.bin"), content);
    publishCommonList();
    // 1000 bytes are kept from an earlier run.
    writeFile("tmp/flaky.bin.lzma", readFileBytes(fixture->served.path() + "/flaky.bin.lzma").left(1000));
    ServerFault drop;
    drop.closeAfterBytes = 60000;
    // The first two requests are each cut after 60000 bytes.
    drop.remaining = 2;
    fixture->server.setFault("/flaky.bin.lzma", drop);

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    qint64 kept = 1000;
    // Each outcome with network errors must have grown the partial archive before the next retry;
    // the loop ends at the first outcome without one.
    while (run.waitForOutcome() && !run.networkErrors.isEmpty()) {
        const qint64 now = QFileInfo("tmp/flaky.bin.lzma").size();
        QVERIFY2(now > kept, "a cut transfer lost its part");
        kept = now;
        QVERIFY(run.networkErrors.size() <= 2);
        // Cleared so that the next outcome shows only its own errors.
        run.networkErrors.clear();
        run.retry();
    }
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("flaky.bin"), content);
    // Every request resumed, since even the first had the 1000 kept bytes.
    for (const RecordedRequest& request : archiveRequests(QStringLiteral("flaky.bin")))
        QVERIFY(request.header("range").startsWith("bytes="));
}

void UpdaterTest::endlessArchiveIsBounded()
{
    // A server that never ends the body: the archive may not grow past what
    // its file allows, and after one repeat the run reports it.
    client->add(QStringLiteral("endless.bin"), randomBytes(5000, 5));
    publishCommonList();
    ServerFault endless;
    endless.endless = true;
    fixture->server.setFault("/endless.bin.lzma", endless);

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList{"Downloaded patch file endless.bin is corrupted. Please, try to "
                                     "relaunch updater or repeat update."});
    // Two requests: the first and one repeat.
    QCOMPARE(archiveRequests(QStringLiteral("endless.bin")).size(), 2);
    // No file is left anywhere under tmp.
    QVERIFY(tmpFiles().isEmpty());
    QVERIFY(!QFile::exists("endless.bin"));
}

void UpdaterTest::unpackedFileMustMatchItsRecord_data()
{
    QTest::addColumn<int>("sizeChange");
    QTest::addColumn<quint32>("crcChange");
    QTest::addColumn<QByteArray>("archive");

    const QByteArray content = textBytes(1024 * 1024, 7);
    // A small archive that unpacks to far more than its record says.
    QTest::newRow("bomb") << -(content.size() - 100) << quint32(0) << QByteArray();
    // The recorded CRC of the content is off by one bit.
    QTest::newRow("content other than recorded") << 0 << quint32(1) << QByteArray();
    // The record claims ten bytes more than the archive unpacks to.
    QTest::newRow("recorded longer than the archive") << 10 << quint32(0) << QByteArray();
}

void UpdaterTest::unpackedFileMustMatchItsRecord()
{
    QFETCH(int, sizeChange);
    QFETCH(quint32, crcChange);
    const QByteArray content = textBytes(1024 * 1024, 7);
    client->add(QStringLiteral("claimed.bin"), content);
    client->entries.first().size += sizeChange;
    client->entries.first().original ^= crcChange;
    publishCommonList();
    // The old file must survive a refused unpack.
    writeFile("claimed.bin", "the old file");

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 0);
    QCOMPARE(run.faults.size(), 1);
    QCOMPARE(readFileBytes("claimed.bin"), QByteArray("the old file"));
    // No temporary file is left in the game folder, and claimed.bin is not recorded.
    QCOMPARE(temporaryFilesIn(QStringLiteral(".")), QStringList());
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    QVERIFY(list.entry(QStringLiteral("claimed.bin")).filename.isEmpty());
}

void UpdaterTest::foreignFilesInTmpSurvive()
{
    // Started from a folder that already had a "tmp" of its own.
    writeFile("tmp/project/notes.txt", "mine");
    // An archive in tmp whose file no list names, so it is not this run's.
    writeFile("tmp/sub/other.lzma", "not from this run");
    // What a killed run leaves: folders whose archives are gone.
    QVERIFY(QDir().mkpath(QStringLiteral("tmp/locale/ru/dialogs")));
    client->add(QStringLiteral("sub\\a.txt"), "alpha");
    client->add(QStringLiteral("b.txt"), "beta");
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("sub/a.txt"), QByteArray("alpha"));
    QCOMPARE(readFileBytes("tmp/project/notes.txt"), QByteArray("mine"));
    // Only the two foreign files are left in tmp.
    QCOMPARE(tmpFiles(), (QStringList{"tmp/project/notes.txt", "tmp/sub/other.lzma"}));
    // The empty folders from the killed run are removed.
    QVERIFY(!QFileInfo::exists(QStringLiteral("tmp/locale")));

    // Once nothing foreign is left, the folder goes with the run.
    QVERIFY(QDir(QStringLiteral("tmp")).removeRecursively());
    EngineRun second(Updater::FullCheck, &options);
    // b.txt differs, so the second run fetches again, and it makes and then removes tmp.
    writeFile("b.txt", "changed");
    second.start();
    QVERIFY(second.waitForOutcome());
    QCOMPARE(second.finished, 1);
    QVERIFY(!QFileInfo::exists("tmp"));
}

// A killed run left the archive and delta of a file that is current now (the
// publication went back, the player restored it): of no use, they go.
void UpdaterTest::stagedFilesOfCurrentFilesGo()
{
    client->add(QStringLiteral("a.txt"), "alpha");
    client->add(QStringLiteral("b.txt"), "beta");
    publishCommonList();
    writeFile("a.txt", "alpha");
    // 4096 bytes of junk under a.txt's archive name, with a delta beside it.
    writeFile("tmp/a.txt.lzma", QByteArray(4096, 's'));
    writeFile("tmp/a.txt.delta", "stale");

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("b.txt"), QByteArray("beta"));
    // a.txt is current, so its archive is never asked for.
    QVERIFY(archiveRequests(QStringLiteral("a.txt")).isEmpty());
    // The stale archive and delta went, and tmp with them.
    QVERIFY(!QFileInfo::exists("tmp"));
}

void UpdaterTest::stalledServerThenRetry()
{
    // A server that accepts the request and then sends nothing must end in
    // the retry prompt, not in a window waiting forever.
    const QByteArray content = randomBytes(5000, 4);
    client->add(QStringLiteral("s.bin"), content);
    publishCommonList();
    ServerFault stall;
    stall.stall = true;
    // The server stalls only the first request for s.bin's archive.
    stall.remaining = 1;
    fixture->server.setFault("/s.bin.lzma", stall);
    Updater::Configuration configuration;
    configuration.options = &options;
    // A 300 ms transfer timeout ends the stall with a TimeoutError.
    configuration.timings.transferTimeoutMs = 300;
    EngineRun run(configuration);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.networkErrors, QList<QNetworkReply::NetworkError>{QNetworkReply::TimeoutError});

    // The retry gets an answer and installs the file.
    run.retry();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("s.bin"), content);
}

// An error answer is told by its status, whatever its page: a page longer
// than the archive may be (a signed list gives the exact length) is no
// corrupted archive but a missing one.
void UpdaterTest::errorPageIsNotSaved_data()
{
    QTest::addColumn<bool>("signedList");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("pageBytes");
    QTest::addColumn<int>("error");
    const int notFound = QNetworkReply::ContentNotFoundError;
    const int gone = QNetworkReply::ContentGoneError;
    QTest::newRow("unsigned, 404, short page") << false << 404 << 25 << notFound;
    QTest::newRow("unsigned, 410, short page") << false << 410 << 25 << gone;
    // 100000 bytes, past the bound of the unsigned archive.
    QTest::newRow("unsigned, 404, page over the archive's bound") << false << 404 << 100000 << notFound;
    // 2000 bytes, past the exact length the signed list gives.
    QTest::newRow("signed, 404, page over the exact length") << true << 404 << 2000 << notFound;
    QTest::newRow("signed, 410, page over the exact length") << true << 410 << 2000 << gone;
    // A 10-byte length still leaves the 25-byte page whole, since leftJustified pads but does not
    // cut.
    QTest::newRow("signed, 404, short page") << true << 404 << 10 << notFound;
}

void UpdaterTest::errorPageIsNotSaved()
{
    QFETCH(bool, signedList);
    QFETCH(int, status);
    QFETCH(int, pageBytes);
    QFETCH(int, error);
    QString name = QStringLiteral("a.txt");
    QByteArray content = signedContent;
    if (signedList) {
        // The signed publication serves a.txt; otherwise late.txt is published in a plain list.
        publishSigned();
    } else {
        name = QStringLiteral("late.txt");
        content = textBytes(8000, 9);
        client->add(name, content);
        publishCommonList();
    }
    const QByteArray path = "/" + name.toLatin1() + ".lzma";
    // The error page is padded with spaces to pageBytes.
    fixture->server.setResponse(path, {status, QByteArray("<html>not here yet</html>").leftJustified(pageBytes, ' '), {}});

    Updater::Configuration configuration;
    configuration.options = &options;
    configuration.publicKeys = QStringList{signingKey.publicKey};
    EngineRun run(configuration);
    run.start();
    QVERIFY(run.waitForOutcome());
    QVERIFY(run.faults.isEmpty());
    QCOMPARE(run.networkErrors, QList<QNetworkReply::NetworkError>{QNetworkReply::NetworkError(error)});
    // Nothing of the page was kept: the archive file in tmp is empty or absent, and QFileInfo
    // gives 0 for both.
    QCOMPARE(QFileInfo("tmp/" + name + ".lzma").size(), 0);

    // With the page gone, the server serves the archive, and the retry installs it.
    fixture->server.removeResponse(path);
    run.retry();
    QVERIFY(run.waitForOutcome());
    QVERIFY(run.faults.isEmpty());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes(name), content);
}

void UpdaterTest::tmpFolderCannotBeCreated()
{
    client->add(QStringLiteral("a.txt"), "alpha");
    publishCommonList();
    // A file named tmp stands where the folder must go.
    writeFile("tmp", "a file where the folder should be");

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList{"Updater failed to create temporary directory for downloaded "
                                     "files. Please, try to run updater with administrative rights."});
    // The run stops before asking for the archive.
    QVERIFY(archiveRequests(QStringLiteral("a.txt")).isEmpty());
}

void UpdaterTest::readOnlyTargetIsReplaced()
{
    const QByteArray content = textBytes(6000, 4);
    client->add(QStringLiteral("ro.txt"), content);
    publishCommonList();
    writeFile("ro.txt", "old");
    // Read-only for owner, user and others.
    QVERIFY(QFile::setPermissions("ro.txt", QFile::ReadOwner | QFile::ReadUser | QFile::ReadOther));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QCOMPARE(readFileBytes("ro.txt"), content);
}

void UpdaterTest::targetThatCannotBeRemoved()
{
    client->add(QStringLiteral("busy"), textBytes(6000, 6));
    publishCommonList();
    // A folder with a file in it sits at the name the file must take.
    writeFile("busy/inside.txt", "a folder where the file should be");

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList{"Failed remove file: busy. Please, remove the file and restart "
                                     "downloading. Code: 9."});
    // The downloaded archive stays in tmp, and the folder and its file are untouched.
    QVERIFY(QFile::exists("tmp/busy.lzma"));
    QCOMPARE(readFileBytes("busy/inside.txt"), QByteArray("a folder where the file should be"));
    QCOMPARE(temporaryFilesIn(QStringLiteral(".")), QStringList());
}

void UpdaterTest::archiveThatFailsToUnpack()
{
    const QByteArray content = textBytes(6000, 8);
    QByteArray damaged = lzmaCompress(content);
    // XORing 0x5A into every seventh byte from offset 20 spoils the lzma stream past its start.
    for (int i = 20; i < damaged.size(); i += 7)
        damaged[i] = char(damaged[i] ^ 0x5A);
    // The damaged bytes are served as x.dat's archive, with the record of the real content.
    client->add(QStringLiteral("x.dat"), content, damaged);
    publishCommonList();
    writeFile("x.dat", "the old file");

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList{"Failed to unpack archive file: x.dat. Please, restart downloading."});
    QCOMPARE(readFileBytes("x.dat"), QByteArray("the old file"));
    QCOMPARE(temporaryFilesIn(QStringLiteral(".")), QStringList());
    // The damaged archive is kept in tmp byte for byte.
    QCOMPARE(readFileBytes("tmp/x.dat.lzma"), damaged);
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    QVERIFY(list.entry(QStringLiteral("x.dat")).filename.isEmpty());
}

// The check reads files on every core. A cancel stops it at once: what was
// recorded is exactly what was reported as checked before the cancel, and
// nothing is recorded or fetched after it.
void UpdaterTest::cancelDuringCheck()
{
    // Current files only: their archives are never asked for.
    for (int i = 0; i < 48; ++i) {
        // 48 files of 4 MiB each, one letter repeated, already on disk with their CRCs listed, so
        // every one is current.
        const QString name = QStringLiteral("c%1.bin").arg(i);
        const QByteArray content(4 * 1024 * 1024, char('a' + i % 26));
        writeFile(name, content);
        client->addEntry(PatchEntry{QString(), name, 0, zlibCrc(content), content.size()});
    }
    publishCommonList();

    EngineRun run(Updater::FullCheck, &options);
    QStringList checkedBeforeCancel;
    // Collects each check row's file name while the engine lives, and cancels at the second one.
    run.onProgress = [&run, &checkedBeforeCancel](const EngineRow& row) {
        if (!run.engine || !row.message.startsWith(QStringLiteral("Checking file ")))
            return;
        checkedBeforeCancel << row.message.mid(14);
        if (checkedBeforeCancel.size() == 2)
            run.cancel();
    };
    run.start();
    QVERIFY(run.waitForDeletion());
    // A short wait lets any late row arrive; there must be none.
    QTest::qWait(50);
    QCOMPARE(checkedBeforeCancel.size(), 2);
    QCOMPARE(run.finished, 0);
    QVERIFY(run.faults.isEmpty());
    for (const RecordedRequest& r : fixture->server.requests())
        QVERIFY2(!r.path.endsWith(".lzma"), r.path);
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    for (int i = 0; i < 48; ++i) {
        const QString name = QStringLiteral("c%1.bin").arg(i);
        // A file is recorded exactly when its check row came before the cancel.
        QCOMPARE(!list.entry(name).filename.isEmpty(), checkedBeforeCancel.contains(name));
    }
}

void UpdaterTest::cancelDuringDownload()
{
    // 400000 random bytes, served slowly.
    client->add(QStringLiteral("slow.bin"), randomBytes(400000, 3));
    publishCommonList();
    ServerFault slow;
    slow.slowChunkBytes = 16384;
    slow.slowDelayMs = 20;
    fixture->server.setFault("/slow.bin.lzma", slow);

    EngineRun run(Updater::FullCheck, &options);
    // Cancels at the first download row that shows sizes, so part of the archive has arrived.
    run.onProgress = [&run](const EngineRow& row) {
        if (row.message.startsWith(QStringLiteral("Downloading file slow.bin (")))
            run.cancel();
    };
    run.start();
    QVERIFY(run.waitForDeletion());
    const qint64 kept = QFileInfo("tmp/slow.bin.lzma").size();
    QVERIFY(kept > 0);
    // 200 ms later the archive has not grown.
    QTest::qWait(200);
    QCOMPARE(QFileInfo("tmp/slow.bin.lzma").size(), kept); // nothing written after the cancel
    QVERIFY(!QFile::exists("slow.bin"));
    QVERIFY(run.faults.isEmpty() && run.networkErrors.isEmpty() && run.finished == 0);
}

void UpdaterTest::cancelDuringUnpack()
{
    const QByteArray content = textBytes(3 * 1024 * 1024, 2);
    client->add(QStringLiteral("big.txt"), content);
    publishCommonList();
    // The whole archive is already in tmp, so the run goes straight to unpacking.
    writeFile("tmp/big.txt.lzma", readFileBytes(fixture->served.path() + "/big.txt.lzma"));
    writeFile("big.txt", "the old file");

    EngineRun run(Updater::FullCheck, &options);
    // Cancels at the first unpack progress the engine reports.
    run.onCompression = [&run](float) {
        if (run.engine)
            run.cancel();
    };
    run.start();
    QVERIFY(run.waitForDeletion());
    QTest::qWait(50);
    // The old file stays, and there are no temporaries, no files in tmp and no record: the
    // cancelled unpack left nothing.
    QCOMPARE(readFileBytes("big.txt"), QByteArray("the old file"));
    QCOMPARE(temporaryFilesIn(QStringLiteral(".")), QStringList());
    QVERIFY(tmpFiles().isEmpty());
    QVERIFY(run.faults.isEmpty() && run.finished == 0);
    LocalFileList list(QStringLiteral("pathlist.xml"));
    list.readFile();
    QVERIFY(list.entry(QStringLiteral("big.txt")).filename.isEmpty());
}

void UpdaterTest::publishSigned()
{
    // The options expect this publication's sequence.
    options.verifiedSequence = Publication;
    useCommonList();
    PatchEntry entry = client->add(QStringLiteral("a.txt"), signedContent);
    const QByteArray bytes = readFileBytes(fixture->served.path() + QStringLiteral("/a.txt.lzma"));
    // The signed entry carries the SHA-256, in hex, and the length of the archive as served.
    entry.archiveSha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    entry.archiveLength = bytes.size();
    client->entries = {entry};
    // The list is signed before the options are bound, since bindOptionsToList hashes the signed
    // bytes.
    signList(Publication, signingKey);
    bindOptionsToList();
}

// The options name the served list for the common place, as published.
void UpdaterTest::bindOptionsToList()
{
    // The common entry that useCommonList made. Its role and the list's SHA-256 and length tie the
    // options to these exact bytes.
    PatchListInfo& common = options.patchLists[QString()];
    common.role = QStringLiteral("common");
    common.sha256 = QString::fromLatin1(QCryptographicHash::hash(signedList, QCryptographicHash::Sha256).toHex());
    common.length = signedList.size();
}

void UpdaterTest::signList(quint64 sequence, const UpdateSignature::KeyPair& key)
{
    // Writes the list and, beside it, the signature text with a newline.
    signedList = signedListXml(client->entries, sequence);
    writeFile(fixture->served.path() + QStringLiteral("/patchlist.xml"), signedList);
    writeFile(fixture->served.path() + QStringLiteral("/patchlist.xml.sig"),
              UpdateSignature::sign(signedList, key.privateKeyPem).toLatin1() + '\n');
}

void UpdaterTest::signedLists_data()
{
    QTest::addColumn<QString>("tampering");
    QTest::addColumn<bool>("installed");

    QTest::newRow("signed") << "" << true;
    QTest::newRow("a newer publication than the options") << "newer" << false;
    QTest::newRow("the list re-signed, not the one the options name") << "re-signed" << false;
    QTest::newRow("no signature file") << "unsigned" << false;
    QTest::newRow("signed with another key") << "other key" << false;
    QTest::newRow("one byte of the list changed") << "list byte" << false;
    QTest::newRow("one byte of the signature changed") << "signature byte" << false;
    QTest::newRow("an older publication replayed") << "older" << false;
}

// With verified options, a list is used only when it is the file the options
// name for its place and carries a valid signature of this publication;
// otherwise nothing of it is fetched.
void UpdaterTest::signedLists()
{
    QFETCH(QString, tampering);
    QFETCH(bool, installed);
    publishSigned();
    const QString signaturePath = fixture->served.path() + QStringLiteral("/patchlist.xml.sig");
    if (tampering == QLatin1String("newer")) {
        // Signed by the right key but with the sequence after the options'; the options still name
        // the earlier bytes.
        signList(Publication + 1, signingKey);
    } else if (tampering == QLatin1String("re-signed")) {
        // One size changed and the list re-signed: the signature is valid, but the bytes are no
        // longer those the options name.
        client->entries.first().size += 1;
        signList(Publication, signingKey);
    } else if (tampering == QLatin1String("unsigned")) {
        QVERIFY(QFile::remove(signaturePath));
    } else if (tampering == QLatin1String("other key")) {
        signList(Publication, otherSigningKey);
    } else if (tampering == QLatin1String("list byte")) {
        // a.txt becomes b.txt, the same length, after signing.
        writeFile(fixture->served.path() + QStringLiteral("/patchlist.xml"),
                  QByteArray(signedList).replace("a.txt", "b.txt"));
    } else if (tampering == QLatin1String("signature byte")) {
        QByteArray signature = readFileBytes(signaturePath);
        // The sixth character of the signature swaps between A and B.
        signature[5] = signature[5] == 'A' ? 'B' : 'A';
        writeFile(signaturePath, signature);
    } else if (tampering == QLatin1String("older")) {
        // A valid signature of the sequence before.
        signList(Publication - 1, signingKey);
    }

    Updater::Configuration configuration;
    configuration.options = &options;
    configuration.publicKeys = QStringList{signingKey.publicKey};
    EngineRun run(configuration);
    run.start();
    QVERIFY(run.waitForOutcome());
    if (installed) {
        QCOMPARE(run.finished, 1);
        QCOMPARE(readFileBytes("a.txt"), signedContent);
        return;
    }
    QTest::qWait(50); // a second outcome would follow at once
    QCOMPARE(run.faults, QStringList{"The update information could not be verified. The game files "
                                     "were not changed."});
    QVERIFY(run.networkErrors.isEmpty());
    QVERIFY(!run.listsLoaded);
    // Neither a.txt nor b.txt was asked for.
    QVERIFY(archiveRequests(QStringLiteral("a.txt")).isEmpty());
    QVERIFY(archiveRequests(QStringLiteral("b.txt")).isEmpty());
    // The game folder stays empty.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void UpdaterTest::forgedArchive_data()
{
    QTest::addColumn<bool>("hashesListed");

    QTest::newRow("other archive with the published length and CRC") << true;
    QTest::newRow("signed list without hashes") << false;
}

// CRC-32 can be forged with four appended bytes: with signed lists only the
// archive's SHA-256 and length let an archive in.
void UpdaterTest::forgedArchive()
{
    QFETCH(bool, hashesListed);
    publishSigned();
    const QString archivePath = fixture->served.path() + QStringLiteral("/a.txt.lzma");
    if (hashesListed) {
        const QByteArray real = readFileBytes(archivePath);
        // Another compressed text is padded with zero bytes, or cut, to four bytes less than the
        // real archive. It is then given the four bytes that bring its CRC to the real one's.
        QByteArray forged = lzmaCompress("another program").leftJustified(real.size() - 4, '\0', true);
        forged += forgedCrcTail(forged, zlibCrc(real));
        // Length and CRC now match the real archive; only the SHA-256 differs.
        QCOMPARE(zlibCrc(forged), zlibCrc(real));
        QCOMPARE(forged.size(), real.size());
        writeFile(archivePath, forged);
    } else {
        // Without a hash, the list is signed and bound anew, so it is valid except for the missing
        // SHA-256, and the real archive is still refused.
        client->entries.first().archiveSha256.clear();
        signList(Publication, signingKey);
        bindOptionsToList();
    }

    Updater::Configuration configuration;
    configuration.options = &options;
    configuration.publicKeys = QStringList{signingKey.publicKey};
    EngineRun run(configuration);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList{"Downloaded patch file a.txt is corrupted. Please, try to "
                                     "relaunch updater or repeat update."});
    // Neither row installs a.txt or records it.
    QVERIFY(!QFile::exists("a.txt"));
    LocalFileList local(QStringLiteral("pathlist.xml"));
    local.readFile();
    QVERIFY(local.entry(QStringLiteral("a.txt")).filename.isEmpty());
}

QTEST_GUILESS_MAIN(UpdaterTest)
#include "updater_test.moc"
