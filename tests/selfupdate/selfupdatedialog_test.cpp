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
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString Corrupted = QStringLiteral("Downloaded archive is corrupted. Please, try to relaunch updater.");
const QString NetworkFailed = QStringLiteral(
    "Failed to recieve update information. Network connection unavailable or server shut down for maintenance.");
const QString SaveFailed = QStringLiteral(
    "Failed to save downloaded archive. Please, try to run application with administrative rights.");
const QString NoUpdate; // withoutSelfUpdate() instead of a message

enum class Serve { Archive, Tampered, NotLzma, NotFound, Dropped };
enum class Signer { Right, Other, None };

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

// Stands in for the main window.
class Listener : public QObject
{
    Q_OBJECT

public:
    QWidget* dialog = nullptr;
    int calls = 0;
    bool dialogOpenAtCall = false;

public slots:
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
    LoopbackHttpServer server;
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
    QByteArray archive;
};

void SelfUpdateDialogTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QVERIFY(server.start());
    key = UpdateSignature::generateKeyPair();
    otherKey = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
    archive = LzmaTest::liblzmaDeclared(LzmaTest::sampleData(LzmaTest::DataKind::Binary, 200000), {});
}

void SelfUpdateDialogTest::outcome_data()
{
    QTest::addColumn<float>("version");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<Signer>("signer");
    QTest::addColumn<bool>("buildHasKey");
    QTest::addColumn<Serve>("serve");
    QTest::addColumn<bool>("packIsFolder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("downloads");

    const QString name = QStringLiteral("korvel-updater");
    // 2.14f widened is 2.1400001: inside the tolerance, so not newer.
    QTest::newRow("2.14 is this version") << 2.14f << name << Signer::Right << true << Serve::Archive << false
                                          << NoUpdate << false;
    QTest::newRow("2.1 is older") << 2.1f << name << Signer::Right << true << Serve::Archive << false
                                  << NoUpdate << false;
    QTest::newRow("no version attribute") << 0.0f << name << Signer::Right << true << Serve::Archive << false
                                          << NoUpdate << false;

    QTest::newRow("404") << 2.15f << name << Signer::Right << true << Serve::NotFound << false
                         << NetworkFailed << true;
    QTest::newRow("connection dropped") << 2.15f << name << Signer::Right << true << Serve::Dropped << false
                                        << NetworkFailed << true;
    QTest::newRow("tampered byte") << 2.15f << name << Signer::Right << true << Serve::Tampered << false
                                   << Corrupted << true;
    QTest::newRow("signed by another key") << 2.15f << name << Signer::Other << true << Serve::Archive << false
                                           << Corrupted << true;
    QTest::newRow("not an archive") << 2.15f << name << Signer::Right << true << Serve::NotLzma << false
                                    << Corrupted << true;
    QTest::newRow("updater.pack not writable") << 2.15f << name << Signer::Right << true << Serve::Archive
                                               << true << SaveFailed << true;

    // Refused before anything is fetched.
    QTest::newRow("no signature") << 2.15f << name << Signer::None << true << Serve::Archive << false
                                  << Corrupted << false;
    QTest::newRow("build without key") << 2.15f << name << Signer::Right << false << Serve::Archive << false
                                       << Corrupted << false;
    // The last three are the swap's own working files.
    const QStringList unsafeNames = {"../korvel-updater", "bin/korvel-updater", "..\\korvel.exe", "..", "",
                                     "_rm", "updater.pack", "Updater.Part"};
    for (const QString& unsafe : unsafeNames)
        QTest::addRow("unsafe name \"%s\"", qPrintable(unsafe))
            << 2.15f << unsafe << Signer::Right << true << Serve::Archive << false << Corrupted << false;
}

void SelfUpdateDialogTest::outcome()
{
    QFETCH(float, version);
    QFETCH(QString, localName);
    QFETCH(Signer, signer);
    QFETCH(bool, buildHasKey);
    QFETCH(Serve, serve);
    QFETCH(bool, packIsFolder);
    QFETCH(QString, message);
    QFETCH(bool, downloads);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir::setCurrent(folder.path()));
    if (packIsFolder)
        QVERIFY(QDir(folder.path()).mkdir("updater.pack"));
    const QStringList before = snapshot(folder.path());

    const QByteArray path = "/updater/korvel-updater.lzma";
    server.clearRequests();
    server.clearFaults();
    server.removeResponse(path);
    QByteArray body = serve == Serve::NotLzma ? QByteArray("<html>moved</html>") : archive;
    RemoteOptions options;
    options.updaterUrl = server.url(QString::fromLatin1(path));
    options.updaterVersion = version;
    options.updaterLocalName = localName;
    if (signer != Signer::None)
        options.updaterSignature = UpdateSignature::sign(
            body, signer == Signer::Right ? key.privateKeyPem : otherKey.privateKeyPem);
    if (serve == Serve::Tampered)
        body[body.size() / 3] = char(body[body.size() / 3] ^ 0x01);
    if (serve != Serve::NotFound)
        server.setResponse(path, CannedResponse{200, body, {}});
    if (serve == Serve::Dropped) {
        ServerFault fault;
        fault.closeAfterBytes = 1000;
        server.setFault(path, fault);
    }

    Listener listener;
    SelfUpdateDialog dialog(nullptr, &listener, &options, buildHasKey ? key.publicKey : QString());
    listener.dialog = &dialog;
    auto* ok = dialog.findChild<QPushButton*>("btnOk");
    auto* text = dialog.findChild<QLabel*>("lbText");
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QVERIFY(ok && text && bar);

    // Reads the message the moment the OK button appears, then presses it.
    QString shown;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &dialog, [&] {
        if (ok->isVisible() && shown.isNull()) {
            shown = text->text();
            QVERIFY(bar->isVisible());
            ok->click();
        }
    });
    watcher.start(10);
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(-1); });
    const int result = dialog.exec();

    QCOMPARE(server.requestsFor(path).isEmpty(), !downloads);
    if (message.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(listener.calls, 1);
        QVERIFY2(listener.dialogOpenAtCall, "the window must hear of it before the dialog closes");
        QVERIFY(shown.isNull());
    } else {
        QCOMPARE(result, 1);
        QCOMPARE(shown, message);
        QCOMPARE(listener.calls, 0);
        if (serve != Serve::NotFound && serve != Serve::Dropped && downloads)
            QCOMPARE(bar->value(), 100);
    }
    QCOMPARE(snapshot(folder.path()), before);
    QVERIFY(QFile::exists(QCoreApplication::applicationFilePath()));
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
    options.updaterLocalName = QStringLiteral("korvel-updater");
    options.updaterSignature = UpdateSignature::sign("x", key.privateKeyPem);

    Listener listener;
    SelfUpdateDialog dialog(nullptr, &listener, &options, key.publicKey);
    listener.dialog = &dialog;
    QTimer::singleShot(300, &dialog, [&] {
        QShowEvent shown;
        QCoreApplication::sendEvent(&dialog, &shown);
    });
    QTimer::singleShot(900, &dialog, [&] { dialog.done(7); });
    QCOMPARE(dialog.exec(), 7);
    QCOMPARE(server.requestsFor(path).size(), 2);
    QCOMPARE(dialog.findChildren<QNetworkAccessManager*>().size(), 1);
    server.clearFaults();
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

QTEST_MAIN(SelfUpdateDialogTest)
#include "selfupdatedialog_test.moc"
