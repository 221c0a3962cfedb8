// What the self-update dialog shows of the run controller's look for a newer
// updater, against the loopback server: the waiting text and bar, a
// failure's message with the OK button (after which the controller fails the
// start), and the dialog closing as the start goes on when there is nothing
// to update. Every way the self-update itself refuses or fails is in
// selfupdate_test.
#include "control/runcontroller.h"
#include "control/selfupdatestep.h"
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
#include <memory>
#include <QtTest>

namespace {

const QString Waiting = QStringLiteral("Updater checks for self updates.\nPlease, wait...");
const QString Corrupted = QStringLiteral("Downloaded archive is corrupted. Please, try to relaunch updater.");
const QString NetworkFailed = QStringLiteral(
    "Failed to recieve update information. Network connection unavailable or server shut down for maintenance.");
const QString Unverifiable = QStringLiteral(
    "The updater update cannot be verified. Please, download the updater again from the game's site.");
const QString NoUpdate; // the start goes on instead of a message

enum class Serve { Body, NotFound, Stalled };

constexpr int StallTimeoutMs = 300;
constexpr int DefaultTimeoutMs = 60000;
const QByteArray OptionsPath = "/updater/options.v2.xml";
const QByteArray ArchivePath = "/updater/korvel-updater.lzma";
const QString LocalName = QStringLiteral("korvel-updater");

} // namespace

Q_DECLARE_METATYPE(Serve)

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
    void retryLooksAgainWithANewDownload();
    void downloadShowsItsProgress();

private:
    // A controller whose options announce `body` as release `version`,
    // signed with the test key, which it trusts when `buildHasKey`; started.
    RunController& startAnnouncing(const QString& version, const QByteArray& body, bool buildHasKey = true,
                                   int timeoutMs = DefaultTimeoutMs);

    LoopbackHttpServer server;
    UpdateSignature::KeyPair key;
    QScopedPointer<QTemporaryDir> folder;
    std::unique_ptr<RunController> controller;
};

void SelfUpdateDialogTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    QVERIFY(server.start());
    qputenv("KORVEL_OPTIONS_URL", server.url(QString::fromLatin1(OptionsPath)).toUtf8());
    key = UpdateSignature::generateKeyPair();
    QVERIFY(!key.publicKey.isEmpty());
}

// A fresh game folder, where the self-update is due; a failed install may
// leave its working files in the current folder.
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
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

RunController& SelfUpdateDialogTest::startAnnouncing(const QString& version, const QByteArray& body,
                                                     bool buildHasKey, int timeoutMs)
{
    const QString signature = UpdateSignature::sign(UpdateSignature::releaseMessage(body, version, LocalName),
                                                    key.privateKeyPem);
    const QString options = QStringLiteral("<options><title>Korvel</title>"
                                           "<updater version=\"%1\" localName=\"%2\" releaseSignature=\"%3\">%4"
                                           "</updater></options>")
                                .arg(version, LocalName, signature, server.url(QString::fromLatin1(ArchivePath)));
    server.setResponse(OptionsPath, CannedResponse{200, options.toUtf8(), {}});
    RunConfiguration configuration(QStringLiteral("ru"));
    if (buildHasKey)
        configuration.programKeys = QStringList{key.publicKey};
    configuration.selfUpdateTimeoutMs = timeoutMs;
    configuration.automaticRetries = 0;
    controller = std::make_unique<RunController>(configuration);
    controller->start();
    return *controller;
}

void SelfUpdateDialogTest::waitsWithTheBar()
{
    RunController quiet{RunConfiguration()};
    SelfUpdateDialog dialog(quiet);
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
    // Through the stall timeout the controller was configured with.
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

    RunController& run = startAnnouncing(version, body, buildHasKey, StallTimeoutMs);
    SelfUpdateDialog dialog(run);
    int withoutCalls = 0;
    connect(&run, &RunController::withoutSelfUpdate, this, [&] { ++withoutCalls; });
    QList<RunController::Failure> failures;
    connect(&run, &RunController::failed, this, [&](RunController::Failure failure) { failures.append(failure); });
    auto* ok = dialog.findChild<QPushButton*>("btnOk");
    auto* text = dialog.findChild<QLabel*>("lbText");
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QVERIFY(ok && text && bar);

    // Reads the message the moment the OK button appears, then presses it.
    QString shown;
    bool barShown = false;
    bool failedBeforeOk = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &dialog, [&] {
        if (ok->isVisible() && shown.isNull()) {
            shown = text->text();
            barShown = bar->isVisible();
            failedBeforeOk = !failures.isEmpty();
            ok->click();
        }
    });
    watcher.start(10);
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(-1); });
    const int result = dialog.exec();

    if (message.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(withoutCalls, 1);
        // The start went on to its decision.
        QVERIFY(run.state() != RunController::State::CheckingSelfUpdate);
        QVERIFY(shown.isNull());
        QVERIFY(!failures.contains(RunController::Failure::SelfUpdate));
    } else {
        QCOMPARE(result, 1);
        QCOMPARE(shown, message);
        QVERIFY(barShown);
        QCOMPARE(withoutCalls, 0);
        // The prompt that follows the failure waits until the player has read it.
        QVERIFY(!failedBeforeOk);
        QCOMPARE(failures, QList<RunController::Failure>{RunController::Failure::SelfUpdate});
    }
    QCOMPARE(dialog.failed(), !message.isEmpty());
    if (barValue >= 0)
        QCOMPARE(bar->value(), barValue);
}

// After a failed look, a retry looks again with a download of its own; the
// failed one's network access goes with it.
void SelfUpdateDialogTest::retryLooksAgainWithANewDownload()
{
    ServerFault stall;
    stall.stall = true;
    server.setFault(ArchivePath, stall);

    RunController& run = startAnnouncing(QStringLiteral("3.0"), "x", true, StallTimeoutMs);
    SelfUpdateDialog first(run);
    QTimer::singleShot(20000, &first, [&] { first.done(-1); });
    connect(&run, &RunController::selfUpdateFailed, &first, [&first] { first.done(1); });
    QCOMPARE(first.exec(), 1);
    QCOMPARE(run.state(), RunController::State::Failed);

    run.retry();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor(ArchivePath).size(), 2, 10000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* step = run.findChild<SelfUpdateStep*>();
    QVERIFY(step);
    QCOMPARE(step->findChildren<QNetworkAccessManager*>().size(), 1);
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

    RunController& run = startAnnouncing(QStringLiteral("2.15"), body);
    SelfUpdateDialog dialog(run);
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
