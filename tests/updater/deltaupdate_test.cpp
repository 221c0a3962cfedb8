// The engine with deltas: a file on disk that is exactly a delta's base is
// patched from the delta; every other case, and every failure of the delta,
// ends in the whole archive, fetched once, and never in a wrong file.
#include "delta/deltaencoder.h"
#include "trust/updatesignature.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "tests/updater/engineharness.h"
#include "updater/localfilelist.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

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

private:
    // Publishes pack.bin as `target` with a delta from `base`; returns the delta's bytes.
    QByteArray publish(const QByteArray& base, const QByteArray& target, Spoil spoil);

    QScopedPointer<QTemporaryDir> work;
    QScopedPointer<QTemporaryDir> served;
    QScopedPointer<LoopbackHttpServer> server;
    RemoteOptions options;
    QString startDir;
    const QByteArray deltaUrlPath = "/pack.bin.delta-from-old";
};

void DeltaUpdateTest::init()
{
    startDir = QDir::currentPath();
    work.reset(new QTemporaryDir);
    served.reset(new QTemporaryDir);
    QVERIFY(work->isValid() && served->isValid());
    QVERIFY(QDir::setCurrent(work->path()));
    server.reset(new LoopbackHttpServer);
    QVERIFY(server->start());
    server->serveDirectory(served->path());
    options = RemoteOptions();
    options.patchLists.insert(QString(), {0, 1.0f, QString(), server->url(QStringLiteral("/"))});
}

void DeltaUpdateTest::cleanup()
{
    server.reset();
    QDir::setCurrent(startDir);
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
        writeFile(served->path() + deltaUrlPath, servedDelta);

    const QByteArray archive = lzmaCompress(target);
    writeFile(served->path() + "/pack.bin.lzma", archive);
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
    writeFile(served->path() + "/patchlist.xml", list);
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

    EngineRun run(Updater::FullCheck, &options);
    run.start();
    QVERIFY(run.waitForOutcome());
    QCOMPARE(run.faults, QStringList());
    QCOMPARE(run.networkErrors.size(), 0);
    QCOMPARE(run.finished, 1);
    QVERIFY(readFileBytes("pack.bin") == target);
    QCOMPARE(server->requestsFor(deltaUrlPath).size(), deltaRequests);
    QCOMPARE(server->requestsFor("/pack.bin.lzma").size(), archiveRequests);
    if (spoil == Spoil::PartialDeltaInTmp)
        QCOMPARE(server->requestsFor(deltaUrlPath).first().header("range"),
                 "bytes=" + QByteArray::number(delta.size() / 3) + '-');
    LocalFileList records(QStringLiteral("pathlist.xml"));
    records.readFile();
    QCOMPARE(records.entry(QStringLiteral("pack.bin")).original, zlibCrc(target));
    QVERIFY(!QDir(QStringLiteral("tmp")).exists());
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
    QCOMPARE(server->requestsFor(deltaUrlPath).size(), 0);
    QCOMPARE(server->requestsFor("/pack.bin.lzma").size(), 1);
}

QTEST_GUILESS_MAIN(DeltaUpdateTest)
#include "deltaupdate_test.moc"
