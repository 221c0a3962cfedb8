// The engine with deltas: a file on disk that is exactly a delta's base is
// patched from the delta; every other case, and every failure of the delta,
// ends in the whole archive, fetched once, and never in a wrong file.
#include "delta/deltaencoder.h"
#include "platform/atomicfile.h"
#include "trust/updatesignature.h"
#include "tests/support/commandrun.h"
#include "tests/updater/engineharness.h"
#include "updater/localfilelist.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

namespace {

// Blocks of text and of random bytes, as a pack of game data holds.
QByteArray packBytes(int blocks, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes;
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(4096, Qt::Uninitialized);
        for (char& c : block)
            c = b % 3 == 0 ? char(random.generate()) : "quest loot mesh 42\n"[random.bounded(19)];
        bytes += block;
    }
    return bytes;
}

QByteArray changedPack(QByteArray pack)
{
    pack.replace(4096 * 5, 4096, packBytes(1, 99));
    return pack;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return UpdateSignature::sha256Hex(bytes);
}

bool privateMounts = false;

bool mountTmpfs(const QString& folder, qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

// The name the new file of an interrupted install had beside its target.
const QString KilledSideFile = QStringLiteral(".korvel~k1lled0patch");

// How a case spoils what the delta path needs.
enum class Spoil {
    Nothing,
    BaseChangedOnDisk,   // the player's file is not the delta's base
    DeltaCorrupt,        // served delta bytes differ from the signed SHA-256
    DeltaOverLength,     // the server sends more than the signed length
    DeltaForOtherFile,   // a genuine delta, but of another target: the result is wrong
    DeltaMissing,        // 404 for the delta
    PartialDeltaInTmp,   // a killed run left the delta's first bytes
    CompleteDeltaInTmp,  // a killed run left the whole delta
    SideFileLeftByKill,  // a run killed while patching left the new file's first bytes
};

} // namespace
Q_DECLARE_METATYPE(Spoil)

class DeltaUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deltaOrArchive_data();
    void deltaOrArchive();
    void versionUpdateChecksTheBaseToo();
    void sideFileOfAKilledRunMakesRoom();

private:
    // Publishes pack.bin as `target` with a delta from `base`; returns the delta's bytes.
    QByteArray publish(const QByteArray& base, const QByteArray& target, Spoil spoil);

    QScopedPointer<ServedGameFolder> fixture;
    RemoteOptions options;
    QString mountedGame; // a small filesystem of this test
    const QByteArray deltaUrlPath = "/pack.bin.delta-from-old";
};

void DeltaUpdateTest::init()
{
    fixture.reset(new ServedGameFolder);
    QVERIFY(fixture->isReady());
    options = RemoteOptions();
    options.patchLists.insert(QString(), {0, 1.0f, QString(), fixture->server.url(QStringLiteral("/"))});
}

void DeltaUpdateTest::cleanup()
{
    // Out of the small filesystem, and that gone, before its folder is.
    if (!mountedGame.isEmpty()) {
        QDir::setCurrent(QDir::rootPath());
        ::umount2(QFile::encodeName(mountedGame).constData(), MNT_DETACH);
        mountedGame.clear();
    }
    fixture.reset();
}

QByteArray DeltaUpdateTest::publish(const QByteArray& base, const QByteArray& target, Spoil spoil)
{
    QTemporaryDir scratch;
    writeFile(scratch.filePath("base"), base);
    writeFile(scratch.filePath("target"), target);
    const QByteArray other = target + "another target";
    writeFile(scratch.filePath("other"), other);
    const bool otherTarget = spoil == Spoil::DeltaForOtherFile;
    if (!makeDelta(scratch.filePath("base"), scratch.filePath(otherTarget ? "other" : "target"),
                   scratch.filePath("delta"))
             .isEmpty())
        qFatal("makeDelta failed");
    const QByteArray delta = readFileBytes(scratch.filePath("delta"));
    QByteArray servedDelta = delta;
    if (spoil == Spoil::DeltaCorrupt)
        servedDelta[servedDelta.size() / 2] = char(servedDelta.at(servedDelta.size() / 2) ^ 0x55);
    if (spoil == Spoil::DeltaOverLength)
        servedDelta += QByteArray(5000, 'x');
    if (spoil != Spoil::DeltaMissing)
        writeFile(fixture->served.path() + deltaUrlPath, servedDelta);

    const QByteArray archive = lzmaCompress(target);
    writeFile(fixture->served.path() + "/pack.bin.lzma", archive);
    const QByteArray list =
        QStringLiteral("<patchlist>\n <archive filename=\"pack.bin\" checksum=\"%1\" original=\"%2\" size=\"%3\" "
                       "sha256=\"%4\" length=\"%5\">\n"
                       "  <delta path=\"%6\" length=\"%7\" sha256=\"%8\" target_sha256=\"%9\" base_size=\"%10\" "
                       "base_crc=\"%11\" base_sha256=\"%12\"/>\n </archive>\n</patchlist>\n")
            .arg(formatCrcText(zlibCrc(archive)), formatCrcText(zlibCrc(target)))
            .arg(target.size())
            .arg(QString::fromLatin1(sha256Hex(archive)))
            .arg(archive.size())
            .arg(QString::fromLatin1(deltaUrlPath.mid(1)))
            .arg(delta.size())
            .arg(QString::fromLatin1(sha256Hex(delta)), QString::fromLatin1(sha256Hex(otherTarget ? other : target)))
            .arg(base.size())
            .arg(formatCrcText(zlibCrc(base)), QString::fromLatin1(sha256Hex(base)))
            .toUtf8();
    writeFile(fixture->served.path() + "/patchlist.xml", list);
    return delta;
}

void DeltaUpdateTest::deltaOrArchive_data()
{
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("deltaRequests");
    QTest::addColumn<int>("archiveRequests");

    QTest::newRow("the base on disk: the delta alone") << Spoil::Nothing << 1 << 0;
    QTest::newRow("base changed on disk: the archive alone") << Spoil::BaseChangedOnDisk << 0 << 1;
    QTest::newRow("delta corrupt") << Spoil::DeltaCorrupt << 1 << 1;
    QTest::newRow("delta over its signed length") << Spoil::DeltaOverLength << 1 << 1;
    QTest::newRow("delta makes another file") << Spoil::DeltaForOtherFile << 1 << 1;
    QTest::newRow("delta not on the server") << Spoil::DeltaMissing << 1 << 1;
    QTest::newRow("partial delta continued") << Spoil::PartialDeltaInTmp << 1 << 0;
    QTest::newRow("complete delta taken as it is") << Spoil::CompleteDeltaInTmp << 0 << 0;
    QTest::newRow("side file of a killed run removed") << Spoil::SideFileLeftByKill << 1 << 0;
}

void DeltaUpdateTest::deltaOrArchive()
{
    QFETCH(Spoil, spoil);
    QFETCH(int, deltaRequests);
    QFETCH(int, archiveRequests);
    const QByteArray base = packBytes(40, 1);
    const QByteArray target = changedPack(base);
    const QByteArray delta = publish(base, target, spoil);
    writeFile("pack.bin", spoil == Spoil::BaseChangedOnDisk ? changedPack(packBytes(40, 2)) : base);
    if (spoil == Spoil::PartialDeltaInTmp)
        writeFile("tmp/pack.bin.delta", delta.left(delta.size() / 3));
    if (spoil == Spoil::CompleteDeltaInTmp)
        writeFile("tmp/pack.bin.delta", delta);
    if (spoil == Spoil::SideFileLeftByKill)
        writeFile(KilledSideFile, target.left(target.size() / 2));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList());
    QCOMPARE(run.networkErrors.size(), 0);
    QCOMPARE(run.finished, 1);
    QVERIFY(readFileBytes("pack.bin") == target);
    QCOMPARE(fixture->server.requestsFor(deltaUrlPath).size(), deltaRequests);
    QCOMPARE(fixture->server.requestsFor("/pack.bin.lzma").size(), archiveRequests);
    if (spoil == Spoil::PartialDeltaInTmp)
        QCOMPARE(fixture->server.requestsFor(deltaUrlPath).first().header("range"),
                 "bytes=" + QByteArray::number(delta.size() / 3) + '-');
    LocalFileList records(QStringLiteral("pathlist.xml"));
    records.readFile();
    QCOMPARE(records.entry(QStringLiteral("pack.bin")).original, zlibCrc(target));
    QVERIFY(!QDir(QStringLiteral("tmp")).exists());
    QCOMPARE(QDir().entryList({TemporaryNamePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList());
}

// The records say nothing of the file's bytes: the base is read all the same.
void DeltaUpdateTest::versionUpdateChecksTheBaseToo()
{
    const QByteArray base = packBytes(40, 3);
    const QByteArray target = changedPack(base);
    publish(base, target, Spoil::Nothing);
    writeFile("pack.bin", base.left(base.size() - 1) + "!");

    EngineRun run(Updater::VersionUpdate, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.finished, 1);
    QVERIFY(readFileBytes("pack.bin") == target);
    QCOMPARE(fixture->server.requestsFor(deltaUrlPath).size(), 0);
    QCOMPARE(fixture->server.requestsFor("/pack.bin.lzma").size(), 1);
}

// A run killed while it patched a big pack left a new file as large beside
// it; on a disk with room only without that file, the next run removes it
// before it counts the space, and completes.
void DeltaUpdateTest::sideFileOfAKilledRunMakesRoom()
{
    if (!privateMounts)
        QSKIP("no mount namespace of our own here: small filesystems cannot be made");
    const QByteArray base = packBytes(40, 5);
    const QByteArray target = changedPack(base);
    publish(base, target, Spoil::Nothing);
    const QString game = fixture->work.filePath(QStringLiteral("game"));
    QVERIFY(QDir().mkdir(game));
    constexpr qint64 leftoverBytes = 4 << 20;
    constexpr qint64 slack = 64 << 10; // less than the pack and its archive take
    QVERIFY(mountTmpfs(game, base.size() + leftoverBytes + slack));
    mountedGame = game;
    QVERIFY(QDir::setCurrent(game));
    writeFile("pack.bin", base);
    writeFile(KilledSideFile, QByteArray(leftoverBytes, 'k'));

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList());
    QCOMPARE(run.finished, 1);
    QVERIFY(readFileBytes("pack.bin") == target);
    QVERIFY(!QFile::exists(KilledSideFile));
}

int main(int argc, char** argv)
{
    // Before anything starts a thread; private, so that nothing mounted here
    // reaches the system's namespace.
    privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication application(argc, argv);
    DeltaUpdateTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "deltaupdate_test.moc"
