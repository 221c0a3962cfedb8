// The run controller against nginx, the way real update servers and the
// networks in front of them behave: redirects to a mirror, a redirect from
// https down to http, a proxy that alone knows the server's name, a missing
// archive, and a server that fails twice before it answers.
#include "control/runcontroller.h"
#include "tests/support/commandrun.h"
#include "tests/support/nginxserver.h"
#include "tests/support/testhttpproxy.h"
#include "tests/updater/engineharness.h"
#include "platform/gamepath.h"

#include <QDir>
#include <QMutex>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QMutex logMutex;
QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&logMutex);
    logLines.append(message);
}

// A name that no resolver knows: only the test's proxy reaches it.
const QByteArray MirrorHost = "korvel-mirror.test";

constexpr int AutomaticRetries = 3;

} // namespace

class NetworkConventionsNginxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installThroughRedirects();
    void httpsToHttpRedirectIsRefused();
    void everyRequestThroughTheProxy();
    void missingArchiveIsNotRetried();
    void serviceUnavailableTwiceThenAnswers();

private:
    // Publishes the client below www/mirror/client and an options file at
    // www/updater/options.v2.xml whose patch list lives at `listBase`.
    void publish(const QString& listBase);
    bool startNginx();
    // Starts a run for the options at `optionsUrl` and waits for its end:
    // completed, or a failure that waits for its answer.
    bool runUntilOutcome(const QString& optionsUrl);
    bool installedAsPublished() const;
    QList<NginxServer::LogLine> nginxLinesFor(const QString& path, int count) const;
    QStringList logLinesWith(const QString& text) const;

    QString tlsConfig;
    QScopedPointer<QTemporaryDir> work;
    QScopedPointer<NginxServer> nginx;
    std::unique_ptr<RunController> controller;
    QMap<QString, QByteArray> contents;
    QList<RunController::Failure> failures;
    QList<int> retries;
    QString startDir;
};

void NetworkConventionsNginxTest::initTestCase()
{
    if (!NginxServer::available())
        QSKIP("nginx is not installed");
    QVERIFY2(QSslSocket::supportsSsl(), "Qt Network has no TLS backend");
    startDir = QDir::currentPath();
}

void NetworkConventionsNginxTest::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    QVERIFY(QDir().mkpath(work->filePath("game")));
    QVERIFY(QDir::setCurrent(work->filePath("game")));
    nginx.reset(new NginxServer);
    failures.clear();
    retries.clear();
    contents.clear();
    tlsConfig.clear();
    QMutexLocker lock(&logMutex);
    logLines.clear();
    qInstallMessageHandler(collectLog);
}

void NetworkConventionsNginxTest::cleanup()
{
    qInstallMessageHandler(nullptr);
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the stopped engine's
    nginx.reset();
    qunsetenv("http_proxy");
    QDir::setCurrent(startDir);
}

void NetworkConventionsNginxTest::publish(const QString& listBase)
{
    PublishedClient client(work->filePath("www/mirror/client"));
    const QStringList names{"system\\korvel.exe", "data\\maps\\a.bin", "readme.txt"};
    for (int i = 0; i < names.size(); ++i) {
        QByteArray data(120000 + 1000 * i, Qt::Uninitialized);
        QRandomGenerator random(quint32(i + 1));
        for (char& c : data)
            c = char(random.bounded(32) + 'A');
        contents.insert(names.at(i), data);
        client.add(names.at(i), data);
    }
    client.writeList();
    writeFile(work->filePath("www/updater/options.v2.xml"),
              QStringLiteral("<options>\n <title>Korvel</title>\n"
                             " <patchlist id=\"1\" version=\"3\">%1</patchlist>\n"
                             " <run><program>system\\korvel.exe</program></run>\n</options>\n")
                  .arg(listBase)
                  .toUtf8());
}

bool NetworkConventionsNginxTest::startNginx()
{
    // Two hops of 302 lead from /redirected/ to the mirror.
    const QString redirects = QStringLiteral(
        "location /redirected/ { rewrite ^/redirected/(.*)$ /hop/$1 redirect; }\n"
        "        location /hop/ { rewrite ^/hop/(.*)$ /mirror/$1 redirect; }");
    const bool started = nginx->start(work->filePath("www"), redirects, tlsConfig);
    if (!started)
        qWarning("%s", qPrintable(nginx->errorLog()));
    return started;
}

bool NetworkConventionsNginxTest::runUntilOutcome(const QString& optionsUrl)
{
    qputenv("KORVEL_OPTIONS_URL", optionsUrl.toUtf8());
    RunConfiguration configuration(QStringLiteral("ru"));
    // Retries come at once here; their count is what the tests look at.
    configuration.automaticRetries = AutomaticRetries;
    configuration.firstRetryWaitMs = 1;
    controller = std::make_unique<RunController>(configuration);
    RunController* run = controller.get();
    connect(run, &RunController::failed, this, [this](RunController::Failure failure) { failures.append(failure); });
    connect(run, &RunController::retrying, this, [this](int attempt, int attempts, int) {
        QCOMPARE(attempts, AutomaticRetries);
        retries.append(attempt);
    });
    run->start();
    return QTest::qWaitFor([&] { return run->state() == RunController::State::Completed || !failures.isEmpty(); },
                           60000);
}

bool NetworkConventionsNginxTest::installedAsPublished() const
{
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        QFile file(diskPath(it.key()));
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != it.value()) {
            qWarning("%s differs", qPrintable(it.key()));
            return false;
        }
    }
    return !QDir(QStringLiteral("tmp")).exists();
}

QList<NginxServer::LogLine> NetworkConventionsNginxTest::nginxLinesFor(const QString& path, int count) const
{
    return nginx->waitForAccessLog(0, count, [&path](const NginxServer::LogLine& line) { return line.path == path; });
}

QStringList NetworkConventionsNginxTest::logLinesWith(const QString& text) const
{
    QMutexLocker lock(&logMutex);
    return logLines.filter(text);
}

void NetworkConventionsNginxTest::installThroughRedirects()
{
    QVERIFY(startNginx());
    publish(nginx->url("/redirected/client/"));
    QVERIFY(runUntilOutcome(nginx->url("/updater/options.v2.xml")));
    QVERIFY(failures.isEmpty());
    QCOMPARE(controller->state(), RunController::State::Completed);
    QVERIFY(installedAsPublished());

    // Every file came from the mirror, after two redirects.
    for (const QString& file : {QStringLiteral("patchlist.xml"), QStringLiteral("data/maps/a.bin.lzma")}) {
        const QList<NginxServer::LogLine> first = nginxLinesFor("/redirected/client/" + file, 1);
        const QList<NginxServer::LogLine> second = nginxLinesFor("/hop/client/" + file, 1);
        const QList<NginxServer::LogLine> mirror = nginxLinesFor("/mirror/client/" + file, 1);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().status, 302);
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.first().status, 302);
        QCOMPARE(mirror.size(), 1);
        QCOMPARE(mirror.first().status, 200);
    }
}

void NetworkConventionsNginxTest::httpsToHttpRedirectIsRefused()
{
    // A certificate for 127.0.0.1 that the test trusts as if it were public.
    const QString certificate = work->filePath("tls.pem");
    const QString key = work->filePath("tls.key");
    const CommandRun openssl = runCommand(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate},
        30000);
    QVERIFY2(openssl.exitCode == 0, qPrintable(openssl.err));
    QFile certificateFile(certificate);
    QVERIFY(certificateFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({QSslCertificate(certificateFile.readAll())});
    QSslConfiguration::setDefaultConfiguration(configuration);

    // The https server sends every request down to plain http, to a port
    // where nothing listens: a followed redirect would fail as a refused
    // connection, and be retried.
    const quint16 tlsPort = NginxServer::freePort();
    tlsConfig = QStringLiteral("server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                               "        location / { return 302 http://127.0.0.1:%4$request_uri; } }")
                    .arg(tlsPort)
                    .arg(certificate, key)
                    .arg(NginxServer::freePort());
    QVERIFY(startNginx());
    publish(QStringLiteral("https://127.0.0.1:%1/mirror/client/").arg(tlsPort));

    QVERIFY(runUntilOutcome(nginx->url("/updater/options.v2.xml")));
    QCOMPARE(failures, QList<RunController::Failure>{RunController::Failure::ConnectionLost});
    QVERIFY(retries.isEmpty()); // refused for good, not retried
    const QList<NginxServer::LogLine> redirected = nginxLinesFor("/mirror/client/patchlist.xml", 1);
    QCOMPARE(redirected.size(), 1);
    QCOMPARE(redirected.first().status, 302);
    QVERIFY(logLinesWith("InsecureRedirectError").size() == 1);
}

void NetworkConventionsNginxTest::everyRequestThroughTheProxy()
{
    QVERIFY(startNginx());
    TestHttpProxy proxy(nginx->port(), MirrorHost);
    QVERIFY(proxy.listen());
    const QString mirror = QStringLiteral("http://%1:%2").arg(QString::fromLatin1(MirrorHost)).arg(nginx->port());
    publish(mirror + "/mirror/client/");
    qputenv("http_proxy", proxy.url(QString()).toUtf8());

    QVERIFY(runUntilOutcome(mirror + "/updater/options.v2.xml"));
    QVERIFY(failures.isEmpty());
    QVERIFY(installedAsPublished());

    // The options, the patch list and each archive, all as a proxy is asked.
    QStringList expected{"/updater/options.v2.xml", "/mirror/client/patchlist.xml"};
    for (const QString& name : contents.keys())
        expected << "/mirror/client/" + QString(name).replace('\\', '/') + ".lzma";
    QStringList paths;
    for (const TestHttpProxy::Request& request : proxy.requests()) {
        QVERIFY2(request.target.startsWith("http://" + MirrorHost + ':'), request.target.constData());
        QVERIFY2(request.userAgent.startsWith("korvel-updater/"), request.userAgent.constData());
        paths << QString::fromUtf8(request.path);
    }
    paths.sort();
    expected.sort();
    QCOMPARE(paths, expected);
    QCOMPARE(nginx->waitForAccessLog(0, expected.size()).size(), expected.size());
}

void NetworkConventionsNginxTest::missingArchiveIsNotRetried()
{
    QVERIFY(startNginx());
    publish(nginx->url("/mirror/client/"));
    QVERIFY(QFile::remove(work->filePath("www/mirror/client/readme.txt.lzma")));

    QVERIFY(runUntilOutcome(nginx->url("/updater/options.v2.xml")));
    QCOMPARE(failures, QList<RunController::Failure>{RunController::Failure::MissingOnServer});
    QVERIFY(retries.isEmpty());
    QCOMPARE(controller->state(), RunController::State::Failed);
    QTest::qWait(200); // a retry would come now
    const QList<NginxServer::LogLine> requests = nginxLinesFor("/mirror/client/readme.txt.lzma", 2);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().status, 404);
    // The log names what is missing.
    const QStringList missing = logLinesWith("Missing on the server");
    QCOMPARE(missing.size(), 1);
    QVERIFY2(missing.first().contains(nginx->url("/mirror/client/readme.txt.lzma")), qPrintable(missing.first()));
}

void NetworkConventionsNginxTest::serviceUnavailableTwiceThenAnswers()
{
    QVERIFY(startNginx());
    TestHttpProxy front(nginx->port(), MirrorHost);
    QVERIFY(front.listen());
    publish(front.url("/mirror/client/"));
    front.failNext("/mirror/client/data/maps/a.bin.lzma", 2, 503);

    QVERIFY(runUntilOutcome(nginx->url("/updater/options.v2.xml")));
    QVERIFY(failures.isEmpty());
    QCOMPARE(controller->state(), RunController::State::Completed);
    // Two retries; other files finishing in between may give the run its
    // retries back, so only their number tells.
    QCOMPARE(retries.size(), 2);
    QVERIFY(installedAsPublished());
    QCOMPARE(logLinesWith("automatic retry").size(), 2);
}

QTEST_GUILESS_MAIN(NetworkConventionsNginxTest)
#include "networkconventions_nginx_test.moc"
