// What the self-update dialog shows while the self-update runs against the
// loopback server: the waiting text and bar, a failure's message with the OK
// button, and the listener told while the dialog is still open when there is
// nothing to update. Every way the self-update itself refuses or fails is in
// selfupdate_test.
#include "options/remoteoptions.h"
#include "tests/support/loopbackserver.h"
#include "trust/updatesignature.h"
#include "ui/selfupdatedialog.h"

#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <QtTest>

namespace {

const QString Waiting = QStringLiteral("Updater checks for self updates.\nPlease, wait...");
const QString Corrupted = QStringLiteral("Downloaded archive is corrupted. Please, try to relaunch updater.");
const QString NetworkFailed = QStringLiteral(
    "Failed to recieve update information. Network connection unavailable or server shut down for maintenance.");
const QString Unverifiable = QStringLiteral(
    "The updater update cannot be verified. Please, download the updater again from the game's site.");
const QString NoUpdate; // withoutSelfUpdate() instead of a message

enum class Serve { Body, NotFound, Stalled };

constexpr int StallTimeoutMs = 300;
const QByteArray ArchivePath = "/updater/korvel-updater.lzma";
const QString LocalName = QStringLiteral("korvel-updater");

} // namespace

Q_DECLARE_METATYPE(Serve)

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
    void init();
    void cleanup();
    void waitsWithTheBar();
    void shows_data();
    void shows();
    void reshowReplacesTheDownload();
    void downloadShowsItsProgress();

private:
    // Options announcing `body` as release `version`, signed with the test key.
    RemoteOptions announce(const QString& version, const QByteArray& body) const;

    LoopbackHttpServer server;
    UpdateSignature::KeyPair key;
    QScopedPointer<QTemporaryDir> folder;
};

void SelfUpdateDialogTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QVERIFY(server.start());
    key = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
}

// A failed install may leave its working files in the current folder.
void SelfUpdateDialogTest::init()
{
    folder.reset(new QTemporaryDir);
    QVERIFY(folder->isValid());
    QVERIFY(QDir::setCurrent(folder->path()));
    server.clearFaults();
    server.clearRequests();
    server.removeResponse(ArchivePath);
}

void SelfUpdateDialogTest::cleanup()
{
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

RemoteOptions SelfUpdateDialogTest::announce(const QString& version, const QByteArray& body) const
{
    RemoteOptions options;
    options.updaterUrl = server.url(QString::fromLatin1(ArchivePath));
    options.updaterVersion = version.toFloat();
    options.updaterVersionText = version;
    options.updaterLocalName = LocalName;
    options.updaterReleaseSignature = UpdateSignature::sign(
        UpdateSignature::releaseMessage(body, version, LocalName), key.privateKeyPem);
    return options;
}

void SelfUpdateDialogTest::waitsWithTheBar()
{
    const RemoteOptions options = announce(QStringLiteral("2.14"), QByteArray());
    Listener listener;
    SelfUpdateDialog dialog(nullptr, &options, QStringList{key.publicKey});
    connect(&dialog, &SelfUpdateDialog::withoutSelfUpdate, &listener, &Listener::onWithoutSelfUpdate);
    QCOMPARE(dialog.findChild<QLabel*>("lbText")->text(), Waiting);
    QVERIFY(!dialog.findChild<QPushButton*>("btnOk")->isVisibleTo(&dialog));
    QVERIFY(!dialog.findChild<QPushButton*>("btnCancel")->isVisibleTo(&dialog));
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QVERIFY(bar->isVisibleTo(&dialog));
    QCOMPARE(bar->value(), 0);
}

void SelfUpdateDialogTest::shows_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("buildHasKey");
    QTest::addColumn<Serve>("serve");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("barValue"); // -1: not checked

    QTest::newRow("no newer updater") << "2.14" << true << Serve::Body << NoUpdate << 0;
    QTest::newRow("cannot be verified") << "2.15" << false << Serve::Body << Unverifiable << 0;
    QTest::newRow("download fails") << "2.15" << true << Serve::NotFound << NetworkFailed << -1;
    // Through the dialog's own stall timeout.
    QTest::newRow("download stalls") << "2.15" << true << Serve::Stalled << NetworkFailed << 0;
    // Signed, downloaded in full, then it does not unpack.
    QTest::newRow("not an archive") << "2.15" << true << Serve::Body << Corrupted << 100;
}

void SelfUpdateDialogTest::shows()
{
    QFETCH(QString, version);
    QFETCH(bool, buildHasKey);
    QFETCH(Serve, serve);
    QFETCH(QString, message);
    QFETCH(int, barValue);

    const QByteArray body = "<html>moved</html>";
    if (serve == Serve::Stalled) {
        ServerFault stall;
        stall.stall = true;
        server.setFault(ArchivePath, stall);
    }
    if (serve != Serve::NotFound)
        server.setResponse(ArchivePath, CannedResponse{200, body, {}});
    const int defaultTimeout = SelfUpdateDialog::transferTimeoutMs;
    SelfUpdateDialog::transferTimeoutMs = StallTimeoutMs;
    auto restoreTimeout = qScopeGuard([defaultTimeout] { SelfUpdateDialog::transferTimeoutMs = defaultTimeout; });

    const RemoteOptions options = announce(version, body);
    Listener listener;
    SelfUpdateDialog dialog(nullptr, &options, buildHasKey ? QStringList{key.publicKey} : QStringList());
    connect(&dialog, &SelfUpdateDialog::withoutSelfUpdate, &listener, &Listener::onWithoutSelfUpdate);
    listener.dialog = &dialog;
    auto* ok = dialog.findChild<QPushButton*>("btnOk");
    auto* text = dialog.findChild<QLabel*>("lbText");
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QVERIFY(ok && text && bar);

    // Reads the message the moment the OK button appears, then presses it.
    QString shown;
    bool barShown = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &dialog, [&] {
        if (ok->isVisible() && shown.isNull()) {
            shown = text->text();
            barShown = bar->isVisible();
            ok->click();
        }
    });
    watcher.start(10);
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(-1); });
    const int result = dialog.exec();

    if (message.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(listener.calls, 1);
        QVERIFY2(listener.dialogOpenAtCall, "the window must hear of it before the dialog closes");
        QVERIFY(shown.isNull());
    } else {
        QCOMPARE(result, 1);
        QCOMPARE(shown, message);
        QVERIFY(barShown);
        QCOMPARE(listener.calls, 0);
    }
    // What the window then tells the player about.
    QCOMPARE(dialog.failed(), !message.isEmpty());
    if (barValue >= 0)
        QCOMPARE(bar->value(), barValue);
}

// A second show starts the check again; the first download and its manager go.
void SelfUpdateDialogTest::reshowReplacesTheDownload()
{
    ServerFault stall;
    stall.stall = true;
    server.setFault(ArchivePath, stall);

    const RemoteOptions options = announce(QStringLiteral("3.0"), "x");
    Listener listener;
    SelfUpdateDialog dialog(nullptr, &options, QStringList{key.publicKey});
    connect(&dialog, &SelfUpdateDialog::withoutSelfUpdate, &listener, &Listener::onWithoutSelfUpdate);
    listener.dialog = &dialog;
    QTimer::singleShot(300, &dialog, [&] {
        QShowEvent shown;
        QCoreApplication::sendEvent(&dialog, &shown);
    });
    QTimer::singleShot(900, &dialog, [&] { dialog.done(7); });
    QCOMPARE(dialog.exec(), 7);
    QCOMPARE(server.requestsFor(ArchivePath).size(), 2);
    QCOMPARE(dialog.findChildren<QNetworkAccessManager*>().size(), 1);
}

// A download of several MiB tells how much of it has come, instead of the
// waiting text over a bar that does not say what it counts.
void SelfUpdateDialogTest::downloadShowsItsProgress()
{
    const QByteArray body(2 * 1024 * 1024, 'u');
    server.setResponse(ArchivePath, CannedResponse{200, body, {}});
    ServerFault slow;
    slow.slowChunkBytes = 64 * 1024;
    slow.slowDelayMs = 40;
    server.setFault(ArchivePath, slow);

    const RemoteOptions options = announce(QStringLiteral("2.15"), body);
    Listener listener;
    SelfUpdateDialog dialog(nullptr, &options, QStringList{key.publicKey});
    connect(&dialog, &SelfUpdateDialog::withoutSelfUpdate, &listener, &Listener::onWithoutSelfUpdate);
    auto* text = dialog.findChild<QLabel*>("lbText");
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QStringList texts;
    QList<int> bars;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &dialog, [&] {
        if (texts.isEmpty() || texts.constLast() != text->text()) {
            texts.append(text->text());
            bars.append(bar->value());
        }
        if (texts.size() >= 12)
            dialog.done(3);
    });
    watcher.start(15);
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(-1); });
    QCOMPARE(dialog.exec(), 3);

    const QRegularExpression counted(QStringLiteral("^Downloading the new updater: \\d+\\.\\d\\d of 2\\.00 MiB"));
    QStringList downloading;
    for (const QString& shown : qAsConst(texts))
        if (counted.match(shown).hasMatch())
            downloading.append(shown);
    QVERIFY2(downloading.size() >= 5, qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(std::any_of(bars.cbegin(), bars.cend(), [](int value) { return value > 0 && value < 100; }));
}

QTEST_MAIN(SelfUpdateDialogTest)
#include "selfupdatedialog_test.moc"
