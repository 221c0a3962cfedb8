// The self-update against the loopback server, for every way it can refuse
// or fail, and when it has nothing to do. None of these cases may reach the
// swap: the running test program must stay where it is, and the game folder
// exactly as it was. The swap and the restart themselves run with real
// processes in selfupdate_restart_test.
#include "options/remoteoptions.h"
#include "selfupdate/selfupdate.h"
#include "tests/lzma/lzmatestsupport.h"
#include "tests/support/commandrun.h"
#include "tests/support/loopbackserver.h"
#include "trust/updatesignature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

namespace {

const QString Corrupted = QStringLiteral("Downloaded archive is corrupted. Please, try to relaunch updater.");
const QString NetworkFailed = QStringLiteral(
    "Failed to recieve update information. Network connection unavailable or server shut down for maintenance.");
const QString SaveFailed = QStringLiteral(
    "Failed to save downloaded archive. Please, try to run application with administrative rights.");
const QString Unverifiable = QStringLiteral(
    "The updater update cannot be verified. Please, download the updater again from the game's site.");
const QString NoUpdate; // upToDate() instead of a message

// How the archive is offered: Stalled never answers, BodyStalls stops after
// the headers, Endless never ends its body, FileUrl is a local file's address.
enum class Serve { Archive, Tampered, NotLzma, NotFound, Redirect, Dropped, Stalled, BodyStalls, Endless, FileUrl };
enum class Signer { Right, Other, None };
// What the release signature covers: the announced version and name, or a
// genuine release of 2.15 (or of another name) replayed under other claims,
// or nothing: only the archive-only signature older updaters check.
enum class Release { AsAnnounced, Version215, OtherName, ArchiveOnly };

// Long enough for any answer on loopback, short enough to wait for.
constexpr int StallTimeoutMs = 300;
// The program's own, where nothing stalls.
constexpr int DefaultTimeoutMs = 60000;

// How far one case may raise the process's peak memory: a few times the
// archive cap (32 MiB). An endless body that is not cut off passes this
// within a second.
constexpr long PeakRiseBoundKiB = 256 * 1024;

QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

bool arrivesWhole(Serve serve)
{
    return serve == Serve::Archive || serve == Serve::Tampered || serve == Serve::NotLzma;
}

long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QStringList snapshot(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

} // namespace

Q_DECLARE_METATYPE(Serve)
Q_DECLARE_METATYPE(Signer)
Q_DECLARE_METATYPE(Release)

class SelfUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcome_data();
    void outcome();
    void killDropsTheDownload();
    void programInASystemFolderOnlyTells();

private:
    // Offers `body` at `path` the way `serve` says; returns the address to announce.
    QString offer(Serve serve, const QByteArray& path, const QByteArray& body);

    LoopbackHttpServer server;
    QTemporaryDir outsideFolder; // reachable through a file:// address only
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
    QByteArray archive;
};

void SelfUpdateTest::initTestCase()
{
    QVERIFY(server.start());
    QVERIFY(outsideFolder.isValid());
    key = UpdateSignature::generateKeyPair();
    otherKey = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
    archive = LzmaTest::liblzmaDeclared(LzmaTest::sampleData(LzmaTest::DataKind::Binary, 200000), {});
}

QString SelfUpdateTest::offer(Serve serve, const QByteArray& path, const QByteArray& body)
{
    server.removeResponse(path);
    if (serve == Serve::FileUrl) {
        QFile file(outsideFolder.filePath("korvel-updater.lzma"));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            return QString();
        return QUrl::fromLocalFile(file.fileName()).toString();
    }
    ServerFault fault;
    fault.stall = serve == Serve::Stalled;
    fault.endless = serve == Serve::Endless;
    if (serve == Serve::Dropped)
        fault.closeAfterBytes = 1000;
    if (serve == Serve::BodyStalls) {
        fault.slowChunkBytes = 1000; // the first chunk only comes after the whole test
        fault.slowDelayMs = 60000;
    }
    server.setFault(path, fault);
    if (serve == Serve::Redirect)
        server.setResponse(path, CannedResponse{302, "<html>moved</html>", {{"Location", "/updater/moved.lzma"}}});
    else if (serve != Serve::NotFound)
        server.setResponse(path, CannedResponse{200, body, {}});
    return server.url(QString::fromLatin1(path));
}

void SelfUpdateTest::outcome_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<Signer>("signer");
    QTest::addColumn<Release>("release");
    QTest::addColumn<bool>("buildHasKey");
    QTest::addColumn<Serve>("serve");
    QTest::addColumn<bool>("packIsFolder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<QString>("reason"); // a debug line says why; empty: not checked

    const QString name = QStringLiteral("korvel-updater");
    const QString none;
    // 2.14f widened is 2.1400001: inside the tolerance, so not newer.
    QTest::newRow("2.14 is this version") << "2.14" << name << Signer::Right << Release::AsAnnounced << true << Serve::Archive << false
                                          << NoUpdate << false << none;
    QTest::newRow("2.1 is older") << "2.1" << name << Signer::Right << Release::AsAnnounced << true << Serve::Archive << false
                                  << NoUpdate << false << none;
    QTest::newRow("no version attribute") << "" << name << Signer::Right << Release::AsAnnounced << true << Serve::Archive << false
                                          << NoUpdate << false << none;

    // The download fails: nothing of it is kept.
    const QString stalled = QStringLiteral("nothing received for %1 ms").arg(StallTimeoutMs);
    const auto failedDownload = [&](const char* row, Serve serve, const QString& reason) {
        QTest::newRow(row) << "2.15" << name << Signer::Right << Release::AsAnnounced << true << serve << false << NetworkFailed << true
                           << reason;
    };
    failedDownload("404", Serve::NotFound, "ContentNotFoundError");
    // A redirect is followed; the final answer decides.
    failedDownload("302 to a missing file", Serve::Redirect, "ContentNotFoundError");
    failedDownload("connection dropped", Serve::Dropped, "RemoteHostClosedError");
    failedDownload("server never answers", Serve::Stalled, stalled);
    failedDownload("body stalls after the headers", Serve::BodyStalls, stalled);
    failedDownload("endless body, cut at 32 MiB", Serve::Endless, "the archive is larger than 33554432 bytes");
    QTest::newRow("file:// address") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::FileUrl << false
                                     << NetworkFailed << false << "ProtocolUnknownError";

    QTest::newRow("tampered byte") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::Tampered << false
                                   << Corrupted << true << "signature does not match";
    QTest::newRow("signed by another key") << "2.15" << name << Signer::Other << Release::AsAnnounced << true << Serve::Archive << false
                                           << Corrupted << true << "signature does not match";
    // A genuine older release announced as newer, or under another name:
    // the signature does not cover these claims.
    QTest::newRow("2.15 release announced as 9.0") << "9.0" << name << Signer::Right << Release::Version215
                                                   << true << Serve::Archive << false << Corrupted << true
                                                   << "release signature does not match";
    QTest::newRow("release of another name") << "2.15" << name << Signer::Right << Release::OtherName << true
                                             << Serve::Archive << false << Corrupted << true
                                             << "release signature does not match";
    QTest::newRow("not an archive") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::NotLzma << false
                                    << Corrupted << true << "Failed to unpack";
    QTest::newRow("updater.pack not writable") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::Archive
                                               << true << SaveFailed << true << none;

    // Refused before anything is fetched.
    QTest::newRow("no signature") << "2.15" << name << Signer::None << Release::AsAnnounced << true << Serve::Archive
                                  << false << Unverifiable << false << "no updater release signature";
    QTest::newRow("archive-only signature") << "2.15" << name << Signer::Right << Release::ArchiveOnly << true
                                            << Serve::Archive << false << Unverifiable << false
                                            << "no updater release signature";
    QTest::newRow("build without key") << "2.15" << name << Signer::Right << Release::AsAnnounced << false << Serve::Archive << false
                                       << Unverifiable << false << "This build has no key";
    // The last three are the swap's own working files.
    const QStringList unsafeNames = {"../korvel-updater", "bin/korvel-updater", "..\\korvel.exe", "..", "",
                                     "_rm", "updater.pack", "Updater.Part"};
    for (const QString& unsafe : unsafeNames)
        QTest::addRow("unsafe name \"%s\"", qPrintable(unsafe))
            << "2.15" << unsafe << Signer::Right << Release::AsAnnounced << true << Serve::Archive << false << Unverifiable << false
            << "Refusing updater file name";
}

void SelfUpdateTest::outcome()
{
    QFETCH(QString, version);
    QFETCH(QString, localName);
    QFETCH(Signer, signer);
    QFETCH(Release, release);
    QFETCH(bool, buildHasKey);
    QFETCH(Serve, serve);
    QFETCH(bool, packIsFolder);
    QFETCH(QString, message);
    QFETCH(bool, downloads);
    QFETCH(QString, reason);

    // The game folder is the working folder; the program lies elsewhere,
    // and its staging files would go beside it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir::setCurrent(folder.path()));
    QTemporaryDir programFolder;
    const QString program = programFolder.filePath(QStringLiteral("korvel-updater"));
    QVERIFY(writeFileBytes(program, "the running updater"));
    if (packIsFolder)
        QVERIFY(QDir(programFolder.path()).mkdir("updater.pack"));
    const QStringList before = snapshot(folder.path());
    const QStringList programBefore = snapshot(programFolder.path());

    const QByteArray path = "/updater/korvel-updater.lzma";
    server.clearRequests();
    server.clearFaults();
    // A local file holds no archive: should it be read after all, it fails as corrupted, not installed.
    QByteArray body = serve == Serve::NotLzma || serve == Serve::FileUrl ? QByteArray("<html>moved</html>") : archive;
    RemoteOptions options;
    options.updaterVersion = version.toFloat();
    options.updaterVersionText = version;
    options.updaterLocalName = localName;
    if (signer != Signer::None) {
        const QByteArray& privateKey = signer == Signer::Right ? key.privateKeyPem : otherKey.privateKeyPem;
        options.updaterSignature = UpdateSignature::sign(body, privateKey);
        const QString signedVersion = release == Release::Version215 ? QStringLiteral("2.15") : version;
        const QString signedName = release == Release::OtherName ? QStringLiteral("korvel-other") : localName;
        if (release != Release::ArchiveOnly)
            options.updaterReleaseSignature = UpdateSignature::sign(
                UpdateSignature::releaseMessage(body, signedVersion, signedName), privateKey);
    }
    if (serve == Serve::Tampered)
        body[body.size() / 3] = char(body[body.size() / 3] ^ 0x01);
    options.updaterUrl = offer(serve, path, body);
    QVERIFY(!options.updaterUrl.isEmpty());

    const bool stalls = serve == Serve::Stalled || serve == Serve::BodyStalls;
    SelfUpdate job(&options, buildHasKey ? QStringList{key.publicKey} : QStringList(),
                   stalls ? StallTimeoutMs : DefaultTimeoutMs);
    job.programPath = program;
    QSignalSpy upToDate(&job, &SelfUpdate::upToDate);
    QSignalSpy failed(&job, &SelfUpdate::failed);
    QSignalSpy installed(&job, &SelfUpdate::installed);
    QSignalSpy progress(&job, &SelfUpdate::progress);
    logged.clear();
    qInstallMessageHandler(collect);
    const long peakBefore = peakMemoryKiB();
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(job.state() != SelfUpdate::Downloading, 20000);
    const long peakRise = peakMemoryKiB() - peakBefore;
    qInstallMessageHandler(nullptr);

    QVERIFY2(peakRise < PeakRiseBoundKiB, qPrintable(QStringLiteral("peak rose by %1 KiB").arg(peakRise)));

    QCOMPARE(server.requestsFor(path).isEmpty(), !downloads);
    QCOMPARE(installed.size(), 0);
    if (message.isEmpty()) {
        QCOMPARE(job.state(), SelfUpdate::UpToDate);
        QCOMPARE(upToDate.size(), 1);
        QCOMPARE(failed.size(), 0);
    } else {
        QCOMPARE(job.state(), SelfUpdate::Failed);
        QCOMPARE(upToDate.size(), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
        // The download reports its whole size, and the unpacking never reports less.
        if (arrivesWhole(serve) && downloads) {
            QVERIFY(!progress.isEmpty());
            QCOMPARE(progress.last().at(0).toFloat(), 1.0f);
        }
    }
    if (!reason.isEmpty())
        QVERIFY2(!logged.filter(reason).isEmpty(), qPrintable(logged.join('\n')));
    QCOMPARE(snapshot(folder.path()), before);
    QCOMPARE(snapshot(programFolder.path()), programBefore);
    QCOMPARE(readFileBytes(program), QByteArray("the running updater"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A killed download neither fails at its stall timeout nor leaves its
// manager behind.
void SelfUpdateTest::killDropsTheDownload()
{
    QTemporaryDir folder;
    QVERIFY(QDir::setCurrent(folder.path()));
    const QByteArray path = "/updater/stalled.lzma";
    ServerFault stall;
    stall.stall = true;
    server.setFault(path, stall);
    server.clearRequests();

    RemoteOptions options;
    options.updaterUrl = server.url(QString::fromLatin1(path));
    options.updaterVersion = 3.0f;
    options.updaterVersionText = QStringLiteral("3.0");
    options.updaterLocalName = QStringLiteral("korvel-updater");
    options.updaterReleaseSignature = UpdateSignature::sign("x", key.privateKeyPem);

    SelfUpdate job(&options, QStringList{key.publicKey}, StallTimeoutMs);
    QSignalSpy failed(&job, &SelfUpdate::failed);
    job.start();
    QCOMPARE(job.state(), SelfUpdate::Downloading);
    QTRY_COMPARE(server.requestsFor(path).size(), 1);
    job.kill();
    QCOMPARE(job.state(), SelfUpdate::Killed);
    QTest::qWait(3 * StallTimeoutMs);
    QCOMPARE(failed.size(), 0);
    QVERIFY(job.findChildren<QNetworkAccessManager*>().isEmpty());
    // A killed job does not start again.
    job.start();
    QCOMPARE(job.state(), SelfUpdate::Killed);
    QCOMPARE(server.requestsFor(path).size(), 1);
    server.clearFaults();
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A package install: the package manager owns the program, so a newer one
// is only told of, nothing is fetched, and the start goes on.
void SelfUpdateTest::programInASystemFolderOnlyTells()
{
    QTemporaryDir folder;
    QVERIFY(QDir::setCurrent(folder.path()));
    const QByteArray path = "/updater/packaged.lzma";
    server.clearRequests();
    RemoteOptions options;
    options.updaterVersion = 2.15f;
    options.updaterVersionText = QStringLiteral("2.15");
    options.updaterLocalName = QStringLiteral("korvel-updater");
    options.updaterReleaseSignature = UpdateSignature::sign(
        UpdateSignature::releaseMessage(archive, options.updaterVersionText, options.updaterLocalName), key.privateKeyPem);
    options.updaterUrl = offer(Serve::Archive, path, archive);

    SelfUpdate job(&options, QStringList{key.publicKey}, DefaultTimeoutMs);
    job.programPath = QStringLiteral("/usr/bin/korvel-updater");
    QSignalSpy told(&job, &SelfUpdate::newerUpdaterNotInstalled);
    QSignalSpy upToDate(&job, &SelfUpdate::upToDate);
    QSignalSpy failed(&job, &SelfUpdate::failed);
    job.start();
    QCOMPARE(job.state(), SelfUpdate::UpToDate);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.at(0).at(0).toString().contains(QLatin1String("version 2.15")), qPrintable(told.at(0).at(0).toString()));
    QVERIFY(told.at(0).at(0).toString().contains(QLatin1String("package manager")));
    QCOMPARE(upToDate.size(), 1);
    QCOMPARE(failed.size(), 0);
    QTest::qWait(200);
    QCOMPARE(server.requestsFor(path).size(), 0);
    QCOMPARE(snapshot(folder.path()), QStringList());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

QTEST_GUILESS_MAIN(SelfUpdateTest)
#include "selfupdate_test.moc"
