// Swapping the running updater for a downloaded one: the new one only after
// its signature and its unpacking have succeeded, the old one back whenever
// the swap fails halfway.
#include "selfupdate/updaterinstaller.h"
#include "tests/lzma/lzmatestsupport.h"
#include "tests/support/commandrun.h"
#include "trust/updatesignature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

namespace {

// The content of the running updater in every fixture except RunningIsRelease; after a failed
// install the running file is compared against this to show the old program is still in place and
// unchanged.
const QByteArray OldUpdater = "#!/bin/sh\necho old updater\n";

// Writes the whole array in one call and returns true only if the file opened and every byte was
// written, so a short write fails the QVERIFY around it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Only the owner's execute bit is checked: the test sets exactly that bit on the running file and
// expects the installed target to carry it too.
bool isExecutable(const QString& path)
{
    return QFileInfo(path).permissions().testFlag(QFileDevice::ExeOwner);
}

// Every entry of a folder tree with its content, to prove nothing changed.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> entries;
    // Hidden and system entries are included so that any file left behind, even a hidden one,
    // makes the snapshots differ; folders map to a fixed marker because they have no content to
    // compare.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir() ? QByteArray("<dir>") : readFileBytes(path));
    }
    return entries;
}

// Each value sets up one obstacle in the folder before the installer runs; Plain leaves only the
// running updater, which is also the target.
enum class Fixture {
    Plain,
    StaleTarget,         // started under another name; an older copy holds the target name
    ArchivePathIsFolder, // the archive cannot be written
    TargetIsFolder,      // the new one cannot take its place
    RunningMissing,      // the running one cannot be moved aside
    RunningIsRelease,    // the release announced is the program already running
};
// Who signed the release: the build's current key, its retired key (both
// built in while keys rotate), a key it does not know, nobody, or only the
// archive-only signature older updaters check.
enum class Signer { Current, Retired, Unknown, None, ArchiveOnly };
// The public keys handed to the installer as the ones the build trusts; None hands over an empty
// list, and every row using it expects the signature to be rejected.
enum class BuildKeys { Current, CurrentAndRetired, None };

// How the options announce the archive; the rows sign other texts to
// replay it under another version or name.
const QString AnnouncedVersion = QStringLiteral("2.15");
// The same text as the running updater's file name in install().
const QString AnnouncedName = QStringLiteral("korvel updater");

} // namespace

// The enums and the installer's Result are registered so that QTest data columns can hold them and
// QFETCH can read them back.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Signer)
Q_DECLARE_METATYPE(BuildKeys)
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
    QString signatureFor(Signer signer, const QByteArray& archive, const QString& version,
                         const QString& name) const;
    QStringList keysOf(BuildKeys keys) const;

    // Three fresh key pairs are made once in initTestCase and shared by all rows; the unknown one
    // never appears in any list of build keys.
    UpdateSignature::KeyPair currentKey;
    UpdateSignature::KeyPair retiredKey;
    UpdateSignature::KeyPair unknownKey;
    // The program every valid archive unpacks to, compared byte for byte with the target after an
    // install.
    QByteArray newUpdater;
};

void UpdaterInstallerTest::initTestCase()
{
    currentKey = UpdateSignature::generateKeyPair();
    retiredKey = UpdateSignature::generateKeyPair();
    unknownKey = UpdateSignature::generateKeyPair();
    // Only the public halves are checked here; every signature and key list in the rows depends on
    // these pairs.
    QVERIFY(!currentKey.publicKey.isEmpty() && !retiredKey.publicKey.isEmpty() && !unknownKey.publicKey.isEmpty());
    newUpdater = LzmaTest::sampleData(LzmaTest::DataKind::Binary, 300000);
}

// Signs the release message built from archive, version and name, so a row that passes another
// version or name than the announced one gets a signature over claims the installer never sees.
// ArchiveOnly signs the raw archive bytes with the current key, and None returns an empty string.
QString UpdaterInstallerTest::signatureFor(Signer signer, const QByteArray& archive, const QString& version,
                                           const QString& name) const
{
    const QByteArray release = UpdateSignature::releaseMessage(archive, version, name);
    switch (signer) {
    case Signer::Current:
        return UpdateSignature::sign(release, currentKey.privateKeyPem);
    case Signer::Retired:
        return UpdateSignature::sign(release, retiredKey.privateKeyPem);
    case Signer::Unknown:
        return UpdateSignature::sign(release, unknownKey.privateKeyPem);
    case Signer::ArchiveOnly:
        return UpdateSignature::sign(archive, currentKey.privateKeyPem);
    case Signer::None:
        break;
    }
    return QString();
}

// CurrentAndRetired puts the retired key first, so a signature by the current key can only pass if
// keys after the first are also tried.
QStringList UpdaterInstallerTest::keysOf(BuildKeys keys) const
{
    switch (keys) {
    case BuildKeys::Current:
        return {currentKey.publicKey};
    case BuildKeys::CurrentAndRetired:
        return {retiredKey.publicKey, currentKey.publicKey};
    case BuildKeys::None:
        break;
    }
    return {};
}

void UpdaterInstallerTest::install_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Signer>("signer");
    QTest::addColumn<QString>("signedVersion");
    QTest::addColumn<QString>("signedName");
    QTest::addColumn<BuildKeys>("buildKeys");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<UpdaterInstaller::Result>("expected");

    // Two archives of the same program, which the rows tagged "declared size" and "end marker"
    // both expect to install.
    const QByteArray declared = LzmaTest::liblzmaDeclared(newUpdater, {});
    const QByteArray withMarker = LzmaTest::liblzmaAlone(newUpdater, {});
    QByteArray tampered = declared;
    // Flipping one bit (mask 0x20) of the middle byte keeps the length, so the damage lies inside
    // the stream rather than at either end; for a 1000-byte archive, byte 500 changes.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    // An archive of an empty program, which the "empty program" row expects to be refused as
    // corrupted.
    const QByteArray empty = LzmaTest::liblzmaDeclared(QByteArray(), {});

    using R = UpdaterInstaller;
    const QString version = AnnouncedVersion;
    const QString name = AnnouncedName;
    // The lambda always signs the announced version and name, so only the explicit newRow calls
    // below sign other claims.
    const auto row = [&](const char* tag, const QByteArray& archive, Signer signer, BuildKeys keys,
                         Fixture fixture, R::Result expected) {
        QTest::newRow(tag) << archive << signer << version << name << keys << fixture << expected;
    };
    row("declared size", declared, Signer::Current, BuildKeys::Current, Fixture::Plain, R::Installed);
    row("end marker", withMarker, Signer::Current, BuildKeys::Current, Fixture::Plain, R::Installed);
    row("older copy at the target", declared, Signer::Current, BuildKeys::Current, Fixture::StaleTarget,
        R::Installed);

    // Keys rotate: a build that knows the retired and the current key takes either.
    row("rotation, current key", declared, Signer::Current, BuildKeys::CurrentAndRetired, Fixture::Plain,
        R::Installed);
    row("rotation, retired key", declared, Signer::Retired, BuildKeys::CurrentAndRetired, Fixture::Plain,
        R::Installed);
    row("rotation, unknown key", declared, Signer::Unknown, BuildKeys::CurrentAndRetired, Fixture::Plain,
        R::SignatureRejected);
    // The retired signature that passed while both keys were built in fails once only the current
    // key is listed.
    row("retired key no longer built in", declared, Signer::Retired, BuildKeys::Current, Fixture::Plain,
        R::SignatureRejected);

    row("another key", declared, Signer::Unknown, BuildKeys::Current, Fixture::Plain, R::SignatureRejected);
    row("no signature", declared, Signer::None, BuildKeys::Current, Fixture::Plain, R::SignatureRejected);
    // The current key signed only the archive bytes, not the release message, so version and name
    // are not covered, and the row expects rejection.
    row("archive-only signature", declared, Signer::ArchiveOnly, BuildKeys::Current, Fixture::Plain,
        R::SignatureRejected);
    row("build without key", declared, Signer::Current, BuildKeys::None, Fixture::Plain, R::SignatureRejected);
    // A genuinely signed older release replayed under other claims.
    QTest::newRow("2.15 release announced as 9.0")
        << declared << Signer::Current << QStringLiteral("9.0") << name << BuildKeys::Current << Fixture::Plain
        << R::SignatureRejected;
    // "2.150" and the announced "2.15" are equal as decimal numbers, yet the row expects
    // rejection, so the signed version text has to match exactly.
    QTest::newRow("2.15 release announced as 2.150")
        << declared << Signer::Current << QStringLiteral("2.150") << name << BuildKeys::Current << Fixture::Plain
        << R::SignatureRejected;
    // This name differs from the announced one only by a hyphen in place of the space.
    QTest::newRow("release of another name")
        << declared << Signer::Current << version << QStringLiteral("korvel-updater") << BuildKeys::Current
        << Fixture::Plain << R::SignatureRejected;

    // Signed by the right key, yet broken: the publisher made a mistake.
    row("not lzma", QByteArray("<html>not found</html>"), Signer::Current, BuildKeys::Current, Fixture::Plain,
        R::ArchiveCorrupted);
    row("stream damaged", tampered, Signer::Current, BuildKeys::Current, Fixture::Plain, R::ArchiveCorrupted);
    row("truncated", declared.left(declared.size() - 100), Signer::Current, BuildKeys::Current, Fixture::Plain,
        R::ArchiveCorrupted);
    row("empty program", empty, Signer::Current, BuildKeys::Current, Fixture::Plain, R::ArchiveCorrupted);

    // A folder at the archive path makes saving the downloaded bytes fail.
    row("archive not writable", declared, Signer::Current, BuildKeys::Current, Fixture::ArchivePathIsFolder,
        R::ArchiveNotSaved);
    row("target taken", declared, Signer::Current, BuildKeys::Current, Fixture::TargetIsFolder, R::NotReplaced);
    row("running not movable", declared, Signer::Current, BuildKeys::Current, Fixture::RunningMissing,
        R::NotReplaced);
    // Announced as newer than it is: nothing is replaced, nothing restarts.
    row("the running program again", declared, Signer::Current, BuildKeys::Current, Fixture::RunningIsRelease,
        R::SameAsRunning);
}

void UpdaterInstallerTest::install()
{
    QFETCH(QByteArray, archive);
    QFETCH(Signer, signer);
    QFETCH(QString, signedVersion);
    QFETCH(QString, signedName);
    QFETCH(BuildKeys, buildKeys);
    QFETCH(Fixture, fixture);
    QFETCH(UpdaterInstaller::Result, expected);

    // Each row gets its own temporary folder, removed when the row ends.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    // The game folder is the working folder; the updater names its own
    // files relative to it.
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // QVERIFY and QCOMPARE return early on failure; the guard restores the starting folder on
    // every exit, so the next row does not start inside a removed folder.
    const auto restoreFolder = qScopeGuard([&startFolder] { QDir::setCurrent(startFolder); });
    UpdaterPaths paths;
    // archive and unpacked are relative and land in the temporary folder only because it is the
    // current folder; running and movedAside are absolute.
    paths.archive = QStringLiteral("updater.pack");
    paths.unpacked = QStringLiteral("updater.part");
    paths.running = dir.filePath("korvel updater");
    paths.movedAside = dir.filePath("_rm");
    // In most fixtures the new updater replaces the running one in place.
    paths.target = paths.running;

    // In RunningIsRelease the running file already holds the very program the release contains.
    const QByteArray running = fixture == Fixture::RunningIsRelease ? newUpdater : OldUpdater;
    if (fixture != Fixture::RunningMissing) {
        QVERIFY(writeFile(paths.running, running));
        // The execute bit is set so that, after a failed install, the check below shows the old
        // program kept it.
        QVERIFY(QFile::setPermissions(paths.running, QFile::permissions(paths.running) | QFileDevice::ExeOwner));
    }
    if (fixture == Fixture::ArchivePathIsFolder)
        QVERIFY(dir.mkdir("updater.pack"));
    // The target becomes a folder holding one file, so the new updater cannot be moved there; the
    // keep file later shows the folder was left alone.
    if (fixture == Fixture::TargetIsFolder) {
        paths.target = dir.filePath("korvel");
        QVERIFY(dir.mkdir("korvel"));
        QVERIFY(writeFile(dir.filePath("korvel/keep"), "x"));
    }
    // The running updater is renamed away from the target name and a different file is written at
    // the target, so the install has to replace an existing file that is not the running one.
    if (fixture == Fixture::StaleTarget) {
        paths.running = dir.filePath("korvel.new");
        QVERIFY(QFile::rename(paths.target, paths.running));
        QVERIFY(writeFile(paths.target, "stale copy"));
    }
    // Taken after every fixture is in place, so a rejected signature has to leave exactly this
    // state.
    const auto before = snapshot(folder.path());

    const UpdaterRelease release{AnnouncedVersion, AnnouncedName,
                                 signatureFor(signer, archive, signedVersion, signedName)};
    UpdaterInstaller installer;
    // Records each decompressionProgress signal; an install that succeeds must have emitted at
    // least one.
    QSignalSpy progress(&installer, &UpdaterInstaller::decompressionProgress);
    const auto result = installer.install(archive, release, keysOf(buildKeys), paths);
    QCOMPARE(result, expected);

    // Whatever the result, the unpacked file and the moved-aside copy must be gone; the archive
    // check is skipped when the fixture put a folder at its path.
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
    // A rejected signature must leave every entry and every byte as it was, so nothing written for
    // the attempt may remain.
    if (result == UpdaterInstaller::SignatureRejected) {
        QCOMPARE(snapshot(folder.path()), before);
        return;
    }
    // Every other failure, SameAsRunning included, must leave the running updater with its old
    // bytes and its execute bit; RunningMissing is skipped because there was no running file.
    if (fixture != Fixture::RunningMissing) {
        QCOMPARE(readFileBytes(paths.running), running);
        QVERIFY(isExecutable(paths.running));
    }
    if (fixture == Fixture::TargetIsFolder)
        QCOMPARE(readFileBytes(dir.filePath("korvel/keep")), QByteArray("x"));
}

// A plain name has to name one file in the current folder: dots inside a name and non-ASCII
// letters pass, while ".", "..", either slash, drive prefixes, colons, control characters and the
// empty name are refused.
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
    // The explicit length of 11 keeps the embedded NUL and the characters after it; without a
    // length the string would end at the NUL.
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
