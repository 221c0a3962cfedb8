// The self-update dialog against the loopback server, for every way it can
// refuse or fail. None of these cases may reach the swap: the running test
// program must stay where it is, and the game folder exactly as it was.
#include "options/remoteoptions.h"
#include "selfupdate/selfupdatedialog.h"
#include "selfupdate/updatesignature.h"
#include "tests/lzma/lzmatestsupport.h"
#include "tests/support/loopbackserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Each message is compared whole against the dialog's label text, so any change to the dialog's
// wording must be copied here exactly.
const QString Corrupted = QStringLiteral("Downloaded archive is corrupted. Please, try to relaunch updater.");
const QString NetworkFailed = QStringLiteral(
    "Failed to recieve update information. Network connection unavailable or server shut down for maintenance.");
const QString SaveFailed = QStringLiteral(
    "Failed to save downloaded archive. Please, try to run application with administrative rights.");
const QString Unverifiable = QStringLiteral(
    "The updater update cannot be verified. Please, download the updater again from the game's site.");
// Being empty, it sends outcome down the branch that expects exec to return 0, one listener call,
// and no text read from the dialog.
const QString NoUpdate; // withoutSelfUpdate() instead of a message

// How the archive is offered: Stalled never answers, BodyStalls stops after
// the headers, Endless never ends its body, FileUrl is a local file's address.
enum class Serve { Archive, Tampered, NotLzma, NotFound, Redirect, Dropped, Stalled, BodyStalls, Endless, FileUrl };
// Right signs with the key whose public half the dialog is given, Other with a second pair it
// never sees, and None leaves both signatures unset.
enum class Signer { Right, Other, None };
// What the release signature covers: the announced version and name, or a
// genuine release of 2.15 (or of another name) replayed under other claims,
// or nothing: only the archive-only signature older updaters check.
enum class Release { AsAnnounced, Version215, OtherName, ArchiveOnly };

// Long enough for any answer on loopback, short enough to wait for.
constexpr int StallTimeoutMs = 300;

// How far one case may raise the process's peak memory: a few times the
// archive cap (32 MiB). An endless body that is not cut off passes this
// within a second.
constexpr long PeakRiseBoundKiB = 256 * 1024;

// Filled by collect only while outcome has it installed as the message handler, and cleared before
// each exec, so a row's reason is matched only against that row's log lines.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

// The servings whose full body reaches the dialog, so the progress bar must end at 100; the others
// stop or fail before the body is complete.
bool arrivesWhole(Serve serve)
{
    return serve == Serve::Archive || serve == Serve::Tampered || serve == Serve::NotLzma;
}

// ru_maxrss is the process's resident high-water mark, in KiB on Linux. It never falls, so a
// difference taken around one case is how far that case raised the peak, and it is 0 when the case
// stayed below an earlier one.
long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lists every entry below root, including hidden and system ones, and sorts the list so two calls
// compare equal whatever order the iterator walks in. A file left behind or removed shows as a
// difference.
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

// Registers the enums with the meta-type system so they can serve as Qt Test columns and be read
// back with QFETCH.
Q_DECLARE_METATYPE(Serve)
Q_DECLARE_METATYPE(Signer)
Q_DECLARE_METATYPE(Release)

// Stands in for the main window.
class Listener : public QObject
{
    Q_OBJECT

public:
    // Must be set before the dialog can signal, because onWithoutSelfUpdate dereferences it
    // without a check.
    QWidget* dialog = nullptr;
    int calls = 0;
    // outcome requires this to be true, so the slot has to run before the dialog hides.
    bool dialogOpenAtCall = false;

public slots:
    // The dialog is given this object at construction; on no-update rows outcome expects exactly
    // one call, on failures none.
    void onWithoutSelfUpdate()
    {
        ++calls;
        dialogOpenAtCall = dialog->isVisible();
    }
};

class SelfUpdateDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcome_data();
    void outcome();
    void reshowReplacesTheDownload();

private:
    // Offers `body` at `path` the way `serve` says; returns the address to announce.
    QString offer(Serve serve, const QByteArray& path, const QByteArray& body);

    // Shared by every case; each case clears its requests and faults, and offer replaces the
    // response at its path.
    LoopbackHttpServer server;
    QTemporaryDir outsideFolder; // reachable through a file:// address only
    // Only its public half reaches the dialog; otherKey's public half never does, so anything it
    // signs must fail verification.
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
    // Built once: 200000 bytes of binary sample data compressed, reused by every row that serves a
    // real archive.
    QByteArray archive;
};

// Q_INIT_RESOURCE registers the compiled resource bundle named resources before any dialog is
// built.
void SelfUpdateDialogTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QVERIFY(server.start());
    QVERIFY(outsideFolder.isValid());
    key = UpdateSignature::generateKeyPair();
    otherKey = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
    archive = LzmaTest::liblzmaDeclared(LzmaTest::sampleData(LzmaTest::DataKind::Binary, 200000), {});
}

// removeResponse first drops whatever an earlier row left at this path, so NotFound, which sets no
// response, really answers 404. FileUrl never touches the server and yields an empty string if the
// write fails, which outcome's QVERIFY catches.
QString SelfUpdateDialogTest::offer(Serve serve, const QByteArray& path, const QByteArray& body)
{
    server.removeResponse(path);
    if (serve == Serve::FileUrl) {
        QFile file(outsideFolder.filePath("korvel-updater.lzma"));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            return QString();
        return QUrl::fromLocalFile(file.fileName()).toString();
    }
    // setFault is called for every served row, so a default fault replaces any stall or cut left
    // by an earlier row.
    ServerFault fault;
    fault.stall = serve == Serve::Stalled;
    fault.endless = serve == Serve::Endless;
    // Cut 1000 bytes in, well inside the compressed archive, so the connection drops mid-body.
    if (serve == Serve::Dropped)
        fault.closeAfterBytes = 1000;
    if (serve == Serve::BodyStalls) {
        fault.slowChunkBytes = 1000; // the first chunk only comes after the whole test
        fault.slowDelayMs = 60000;
    }
    server.setFault(path, fault);
    // The redirect target has no response of its own, so following it would end in a 404.
    if (serve == Serve::Redirect)
        server.setResponse(path, CannedResponse{302, "<html>moved</html>", {{"Location", "/updater/moved.lzma"}}});
    else if (serve != Serve::NotFound)
        server.setResponse(path, CannedResponse{200, body, {}});
    return server.url(QString::fromLatin1(path));
}

// Columns: what is announced and signed, whether the build holds a key, how the archive is served,
// whether the pack path is blocked, then the expected message, whether a request reaches the
// server, and a log substring.
void SelfUpdateDialogTest::outcome_data()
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
    // An empty text converts to 0.0, so a missing version reads as older than this one.
    QTest::newRow("no version attribute") << "" << name << Signer::Right << Release::AsAnnounced << true << Serve::Archive << false
                                          << NoUpdate << false << none;

    // The download fails: nothing of it is kept.
    const QString stalled = QStringLiteral("nothing received for %1 ms").arg(StallTimeoutMs);
    // Every such row announces 2.15 with a correct release signature, so the checks pass and a
    // request is made; only the serving differs.
    const auto failedDownload = [&](const char* row, Serve serve, const QString& reason) {
        QTest::newRow(row) << "2.15" << name << Signer::Right << Release::AsAnnounced << true << serve << false << NetworkFailed << true
                           << reason;
    };
    failedDownload("404", Serve::NotFound, "ContentNotFoundError");
    // The dialog treats the 302 itself as the failure and logs its status, so the moved address is
    // never requested.
    failedDownload("302 is not followed", Serve::Redirect, "HTTP status 302");
    failedDownload("connection dropped", Serve::Dropped, "RemoteHostClosedError");
    failedDownload("server never answers", Serve::Stalled, stalled);
    failedDownload("body stalls after the headers", Serve::BodyStalls, stalled);
    // 33554432 is 32 × 1024 × 1024, the archive cap also behind PeakRiseBoundKiB.
    failedDownload("endless body, cut at 32 MiB", Serve::Endless, "the archive is larger than 33554432 bytes");
    // downloads is false because no request reaches the loopback server; the network layer refuses
    // the scheme.
    QTest::newRow("file:// address") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::FileUrl << false
                                     << NetworkFailed << false << "ProtocolUnknownError";

    // The signatures are made over the untouched body, and the byte is flipped only afterwards,
    // before serving.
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
    // The HTML body is signed properly, so verification passes and the failure comes from
    // unpacking.
    QTest::newRow("not an archive") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::NotLzma << false
                                    << Corrupted << true << "Failed to unpack";
    // A folder named updater.pack in the working folder keeps the archive from being saved under
    // that name.
    QTest::newRow("updater.pack not writable") << "2.15" << name << Signer::Right << Release::AsAnnounced << true << Serve::Archive
                                               << true << SaveFailed << true << none;

    // Refused before anything is fetched.
    QTest::newRow("no signature") << "2.15" << name << Signer::None << Release::AsAnnounced << true << Serve::Archive
                                  << false << Unverifiable << false << "no updater release signature";
    // updaterSignature is still set here; only its absence of a release signature makes the dialog
    // refuse.
    QTest::newRow("archive-only signature") << "2.15" << name << Signer::Right << Release::ArchiveOnly << true
                                            << Serve::Archive << false << Unverifiable << false
                                            << "no updater release signature";
    // The dialog gets an empty key list, so nothing can be verified and nothing is fetched.
    QTest::newRow("build without key") << "2.15" << name << Signer::Right << Release::AsAnnounced << false << Serve::Archive << false
                                       << Unverifiable << false << "This build has no key";
    // The last three are the swap's own working files.
    const QStringList unsafeNames = {"../korvel-updater", "bin/korvel-updater", "..\\korvel.exe", "..", "",
                                     "_rm", "updater.pack", "Updater.Part"};
    // addRow puts the name into the row title; the empty name gives a title ending in two quotes.
    for (const QString& unsafe : unsafeNames)
        QTest::addRow("unsafe name \"%s\"", qPrintable(unsafe))
            << "2.15" << unsafe << Signer::Right << Release::AsAnnounced << true << Serve::Archive << false << Unverifiable << false
            << "Refusing updater file name";
}

// Sets up the working folder, signatures and serving for one row, runs the dialog's event loop
// until OK is pressed or the listener is told, then checks the result, the log, memory and that
// nothing on disk changed.
void SelfUpdateDialogTest::outcome()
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

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir::setCurrent(folder.path()));
    if (packIsFolder)
        QVERIFY(QDir(folder.path()).mkdir("updater.pack"));
    // Taken after the optional mkdir, so a blocking folder counts as expected and must still be
    // there afterwards.
    const QStringList before = snapshot(folder.path());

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
        // With Version215 the signature claims 2.15 while 9.0 is announced; with OtherName it
        // claims korvel-other while localName is announced.
        const QString signedVersion = release == Release::Version215 ? QStringLiteral("2.15") : version;
        const QString signedName = release == Release::OtherName ? QStringLiteral("korvel-other") : localName;
        if (release != Release::ArchiveOnly)
            options.updaterReleaseSignature = UpdateSignature::sign(
                UpdateSignature::releaseMessage(body, signedVersion, signedName), privateKey);
    }
    // Flips the low bit of the byte one third in, changing the served bytes but neither signature.
    if (serve == Serve::Tampered)
        body[body.size() / 3] = char(body[body.size() / 3] ^ 0x01);
    options.updaterUrl = offer(serve, path, body);
    QVERIFY(!options.updaterUrl.isEmpty());

    // transferTimeoutMs is static and so affects every dialog; the scope guard restores it even
    // when a QVERIFY below returns early.
    const int defaultTimeout = SelfUpdateDialog::transferTimeoutMs;
    if (serve == Serve::Stalled || serve == Serve::BodyStalls)
        SelfUpdateDialog::transferTimeoutMs = StallTimeoutMs;
    auto restoreTimeout = qScopeGuard([defaultTimeout] { SelfUpdateDialog::transferTimeoutMs = defaultTimeout; });

    Listener listener;
    SelfUpdateDialog dialog(nullptr, &listener, &options, buildHasKey ? QStringList{key.publicKey} : QStringList());
    listener.dialog = &dialog;
    // Looked up by object name; the QVERIFY stops the row if the dialog's widgets are renamed.
    auto* ok = dialog.findChild<QPushButton*>("btnOk");
    auto* text = dialog.findChild<QLabel*>("lbText");
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QVERIFY(ok && text && bar);

    // Reads the message the moment the OK button appears, then presses it.
    QString shown;
    // Polls every 10 ms; the isNull guard makes it read and click only once, even if OK stays
    // visible.
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &dialog, [&] {
        if (ok->isVisible() && shown.isNull()) {
            shown = text->text();
            QVERIFY(bar->isVisible());
            ok->click();
        }
    });
    watcher.start(10);
    // Ends a hung dialog after 20 s; the result -1 then fails both branches below.
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(-1); });
    logged.clear();
    qInstallMessageHandler(collect);
    const long peakBefore = peakMemoryKiB();
    const int result = dialog.exec();
    // Taken right after exec, whose event loop runs the whole download and unpacking.
    const long peakRise = peakMemoryKiB() - peakBefore;
    qInstallMessageHandler(nullptr);

    QVERIFY2(peakRise < PeakRiseBoundKiB, qPrintable(QStringLiteral("peak rose by %1 KiB").arg(peakRise)));

    QCOMPARE(server.requestsFor(path).isEmpty(), !downloads);
    if (message.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(listener.calls, 1);
        QVERIFY2(listener.dialogOpenAtCall, "the window must hear of it before the dialog closes");
        QVERIFY(shown.isNull());
    } else {
        // Pressing OK ends exec with 1, and a failure must never reach the listener.
        QCOMPARE(result, 1);
        QCOMPARE(shown, message);
        QCOMPARE(listener.calls, 0);
        if (arrivesWhole(serve) && downloads)
            QCOMPARE(bar->value(), 100);
    }
    if (!reason.isEmpty())
        QVERIFY2(!logged.filter(reason).isEmpty(), qPrintable(logged.join('\n')));
    QCOMPARE(snapshot(folder.path()), before);
    // The running test binary still exists, so no swap took place.
    QVERIFY(QFile::exists(QCoreApplication::applicationFilePath()));
    // Leaves the temporary folder before QTemporaryDir removes it at the end of scope.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// A second show starts the check again; the first manager and its reply go.
void SelfUpdateDialogTest::reshowReplacesTheDownload()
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
    // A release signature over arbitrary bytes is enough to pass the checks before fetching; the
    // stalled download never arrives to be checked against it.
    options.updaterReleaseSignature = UpdateSignature::sign("x", key.privateKeyPem);

    Listener listener;
    SelfUpdateDialog dialog(nullptr, &listener, &options, QStringList{key.publicKey});
    listener.dialog = &dialog;
    // Re-sends a show event at 300 ms while the first request is still stalled; the timeout stays
    // at its default here, so neither request fails before 900 ms.
    QTimer::singleShot(300, &dialog, [&] {
        QShowEvent shown;
        QCoreApplication::sendEvent(&dialog, &shown);
    });
    QTimer::singleShot(900, &dialog, [&] { dialog.done(7); });
    QCOMPARE(dialog.exec(), 7);
    // Two requests show the second show started a new download; one manager among the dialog's
    // children shows the first was removed.
    QCOMPARE(server.requestsFor(path).size(), 2);
    QCOMPARE(dialog.findChildren<QNetworkAccessManager*>().size(), 1);
    server.clearFaults();
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

QTEST_MAIN(SelfUpdateDialogTest)
#include "selfupdatedialog_test.moc"
