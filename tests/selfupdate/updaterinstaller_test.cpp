// Swapping the running updater for a downloaded one: the new one only after
// its signature and its unpacking have succeeded, the old one back whenever
// the swap fails halfway.
#include "selfupdate/updaterinstaller.h"
#include "tests/support/commandrun.h"
#include "selfupdate/updatesignature.h"
#include "tests/lzma/lzmatestsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray OldUpdater = "#!/bin/sh\necho old updater\n";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool isExecutable(const QString& path)
{
    return QFileInfo(path).permissions().testFlag(QFileDevice::ExeOwner);
}

// Every entry of a folder tree with its content, to prove nothing changed.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir() ? QByteArray("<dir>") : readFileBytes(path));
    }
    return entries;
}

enum class Fixture {
    Plain,
    StaleTarget,         // started under another name; an older copy holds the target name
    ArchivePathIsFolder, // the archive cannot be written
    TargetIsFolder,      // the new one cannot take its place
    RunningMissing,      // the running one cannot be moved aside
};
enum class Signer { Right, Other, None };

} // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Signer)
Q_DECLARE_METATYPE(UpdaterInstaller::Result)

class UpdaterInstallerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void install_data();
    void install();
    void plainFileName_data();
    void plainFileName();

private:
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
    QByteArray newUpdater;
};

void UpdaterInstallerTest::initTestCase()
{
    key = UpdateSignature::generateKeyPair();
    otherKey = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty() && !otherKey.publicKey.isEmpty());
    newUpdater = LzmaTest::sampleData(LzmaTest::DataKind::Binary, 300000);
}

void UpdaterInstallerTest::install_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Signer>("signer");
    QTest::addColumn<bool>("buildHasKey");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<UpdaterInstaller::Result>("expected");

    const QByteArray declared = LzmaTest::liblzmaDeclared(newUpdater, {});
    const QByteArray withMarker = LzmaTest::liblzmaAlone(newUpdater, {});
    QByteArray tampered = declared;
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    const QByteArray empty = LzmaTest::liblzmaDeclared(QByteArray(), {});

    using R = UpdaterInstaller;
    QTest::newRow("declared size") << declared << Signer::Right << true << Fixture::Plain << R::Installed;
    QTest::newRow("end marker") << withMarker << Signer::Right << true << Fixture::Plain << R::Installed;
    QTest::newRow("older copy at the target")
        << declared << Signer::Right << true << Fixture::StaleTarget << R::Installed;

    QTest::newRow("another key") << declared << Signer::Other << true << Fixture::Plain << R::SignatureRejected;
    QTest::newRow("no signature") << declared << Signer::None << true << Fixture::Plain << R::SignatureRejected;
    QTest::newRow("build without key") << declared << Signer::Right << false << Fixture::Plain
                                       << R::SignatureRejected;

    // Signed by the right key, yet broken: the publisher made a mistake.
    QTest::newRow("not lzma") << QByteArray("<html>not found</html>") << Signer::Right << true
                              << Fixture::Plain << R::ArchiveCorrupted;
    QTest::newRow("stream damaged") << tampered << Signer::Right << true << Fixture::Plain
                                    << R::ArchiveCorrupted;
    QTest::newRow("truncated") << declared.left(declared.size() - 100) << Signer::Right << true
                               << Fixture::Plain << R::ArchiveCorrupted;
    QTest::newRow("empty program") << empty << Signer::Right << true << Fixture::Plain << R::ArchiveCorrupted;

    QTest::newRow("archive not writable") << declared << Signer::Right << true
                                          << Fixture::ArchivePathIsFolder << R::ArchiveNotSaved;
    QTest::newRow("target taken") << declared << Signer::Right << true << Fixture::TargetIsFolder
                                  << R::NotReplaced;
    QTest::newRow("running not movable") << declared << Signer::Right << true << Fixture::RunningMissing
                                         << R::NotReplaced;
}

void UpdaterInstallerTest::install()
{
    QFETCH(QByteArray, archive);
    QFETCH(Signer, signer);
    QFETCH(bool, buildHasKey);
    QFETCH(Fixture, fixture);
    QFETCH(UpdaterInstaller::Result, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    UpdaterPaths paths;
    paths.archive = dir.filePath("updater.pack");
    paths.unpacked = dir.filePath("updater.part");
    paths.running = dir.filePath("korvel updater");
    paths.movedAside = dir.filePath("_rm");
    paths.target = paths.running;

    if (fixture != Fixture::RunningMissing) {
        QVERIFY(writeFile(paths.running, OldUpdater));
        QVERIFY(QFile::setPermissions(paths.running, QFile::permissions(paths.running) | QFileDevice::ExeOwner));
    }
    if (fixture == Fixture::ArchivePathIsFolder)
        QVERIFY(dir.mkdir("updater.pack"));
    if (fixture == Fixture::TargetIsFolder) {
        paths.target = dir.filePath("korvel");
        QVERIFY(dir.mkdir("korvel"));
        QVERIFY(writeFile(dir.filePath("korvel/keep"), "x"));
    }
    if (fixture == Fixture::StaleTarget) {
        paths.running = dir.filePath("korvel.new");
        QVERIFY(QFile::rename(paths.target, paths.running));
        QVERIFY(writeFile(paths.target, "stale copy"));
    }
    const auto before = snapshot(folder.path());

    QString signature;
    if (signer == Signer::Right)
        signature = UpdateSignature::sign(archive, key.privateKeyPem);
    else if (signer == Signer::Other)
        signature = UpdateSignature::sign(archive, otherKey.privateKeyPem);

    UpdaterInstaller installer;
    QSignalSpy progress(&installer, &UpdaterInstaller::decompressionProgress);
    const auto result = installer.install(archive, signature, buildHasKey ? key.publicKey : QString(), paths);
    QCOMPARE(result, expected);

    QVERIFY(!QFileInfo::exists(paths.unpacked));
    QVERIFY(!QFileInfo::exists(paths.movedAside));
    if (fixture != Fixture::ArchivePathIsFolder)
        QVERIFY(!QFileInfo::exists(paths.archive));

    if (result == UpdaterInstaller::Installed) {
        QCOMPARE(readFileBytes(paths.target), newUpdater);
        QVERIFY(isExecutable(paths.target));
        QVERIFY(!progress.isEmpty());
        return;
    }
    if (result == UpdaterInstaller::SignatureRejected) {
        QCOMPARE(snapshot(folder.path()), before);
        return;
    }
    if (fixture != Fixture::RunningMissing) {
        QCOMPARE(readFileBytes(paths.running), OldUpdater);
        QVERIFY(isExecutable(paths.running));
    }
    if (fixture == Fixture::TargetIsFolder)
        QCOMPARE(readFileBytes(dir.filePath("korvel/keep")), QByteArray("x"));
}

void UpdaterInstallerTest::plainFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("exe") << "korvel-updater.exe" << true;
    QTest::newRow("space") << "Korvel Updater.exe" << true;
    QTest::newRow("dots inside") << "a..b" << true;
    QTest::newRow("cyrillic") << QString::fromUtf8("обновление.exe") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("parent path") << "../korvel.exe" << false;
    QTest::newRow("slash") << "bin/korvel.exe" << false;
    QTest::newRow("absolute") << "/usr/bin/korvel" << false;
    QTest::newRow("backslash") << "..\\korvel.exe" << false;
    QTest::newRow("drive") << "C:korvel.exe" << false;
    QTest::newRow("stream") << "korvel.exe:payload" << false;
    QTest::newRow("newline") << "korvel\n.exe" << false;
    QTest::newRow("nul") << QString::fromLatin1("korvel\0.exe", 11) << false;
}

void UpdaterInstallerTest::plainFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(isPlainFileName(name), plain);
}

QTEST_GUILESS_MAIN(UpdaterInstallerTest)
#include "updaterinstaller_test.moc"
