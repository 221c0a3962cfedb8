// The conventions every request carries: what it says it is, the redirects
// it follows and the bounds that hold for where they lead, the proxy that
// the environment names, and how failures are told apart.
#include "buildconfig.h"
#include "net/boundedfetch.h"
#include "net/networkconventions.h"
#include "tests/support/loopbackserver.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QtTest>

// Every test runs against one loopback server and one QNetworkAccessManager shared by the whole
// run, so requests the server recorded for one test are still there in the next unless they are
// cleared first.
class NetworkConventionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestsSayWhoTheyAre();
    void redirects_data();
    void redirects();
    void proxyFromEnvironment_data();
    void proxyFromEnvironment();
    void failureKinds_data();
    void failureKinds();

private:
    // Started once in initTestCase; responses registered on it persist across tests and data rows.
    LoopbackHttpServer server;
    QNetworkAccessManager manager;
};

void NetworkConventionsTest::initTestCase()
{
    // A failed check in initTestCase stops every later test, and all of them need the server.
    QVERIFY(server.start());
    // /file is 1000 bytes, under the 4096-byte bound the fetches pass, and /big is 5000 bytes,
    // over it, so a redirect chain ending at /big must trip the limit.
    server.setResponse("/file", CannedResponse{200, QByteArray(1000, 'f'), {}});
    server.setResponse("/big", CannedResponse{200, QByteArray(5000, 'b'), {}});
}

void NetworkConventionsTest::requestsSayWhoTheyAre()
{
    const QByteArray agent = userAgent();
    // The agent must open with the updater's name, a slash, the build version and an opening
    // parenthesis; on failure QVERIFY2 prints the agent it got.
    QVERIFY2(agent.startsWith("korvel-updater/" KORVEL_BUILD_VERSION " ("), agent.constData());
    // sizeof on a literal counts its closing NUL, so this requires at least two characters inside
    // the parentheses: if the bare form were 20 characters, sizeof gives 21 and the agent must be
    // 22 or longer.
    QVERIFY(agent.endsWith(')') && agent.size() > int(sizeof("korvel-updater/" KORVEL_BUILD_VERSION " ()")));

    // Without this, requests left over from earlier tests would be counted against /file.
    server.clearRequests();
    QScopedPointer<QNetworkReply> reply(boundedGet(manager, QNetworkRequest(QUrl(server.url("/file"))), {4096, 10000}));
    // Spins the event loop until the reply finishes or ten seconds pass; the QScopedPointer
    // deletes the reply when the test ends.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    // Exactly one request reached /file, and the User-Agent it carried must match the built string
    // byte for byte.
    QCOMPARE(server.requestsFor("/file").size(), 1);
    QCOMPARE(server.requestsFor("/file").first().header("User-Agent"), agent);
}

// Each row builds a chain of 302 answers starting at /hop0; hops is the length of that chain.
void NetworkConventionsTest::redirects_data()
{
    QTest::addColumn<int>("hops");       // redirects before the final answer
    QTest::addColumn<QByteArray>("last"); // where the last one leads; empty: /file
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("error"); // -1: whichever (a body past the limit may arrive whole)
    QTest::addColumn<bool>("overLimit");

    QTest::newRow("one hop") << 1 << QByteArray() << QByteArray("/file") << int(QNetworkReply::NoError) << false;
    QTest::newRow("five hops") << 5 << QByteArray() << QByteArray("/file") << int(QNetworkReply::NoError) << false;
    // Six redirects are more than the five that are followed, so the chain stops with
    // TooManyRedirectsError before /file is ever asked for.
    QTest::newRow("six hops") << 6 << QByteArray() << QByteArray("/file")
                              << int(QNetworkReply::TooManyRedirectsError) << false;
    // A redirect to a file: address must not be followed; target is empty, so no server path is
    // expected to be requested.
    QTest::newRow("to a local file") << 1 << QByteArray("file:///etc/hostname") << QByteArray()
                                     << int(QNetworkReply::ProtocolUnknownError) << false;
    // The byte limit is the final answer's.
    QTest::newRow("to a larger body") << 2 << QByteArray() << QByteArray("/big") << -1 << true;
    // The chain ends at a path with no registered response, and the reply must report
    // ContentNotFoundError.
    QTest::newRow("to a missing file") << 1 << QByteArray() << QByteArray("/nothing")
                                       << int(QNetworkReply::ContentNotFoundError) << false;
}

void NetworkConventionsTest::redirects()
{
    QFETCH(int, hops);
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, target);
    QFETCH(int, error);
    QFETCH(bool, overLimit);

    // Each /hopN points to /hopN+1, and the last one points to last if it is set, else to target;
    // with hops 2 and target /big this gives /hop0 to /hop1 and /hop1 to /big.
    for (int hop = 0; hop < hops; ++hop) {
        const QByteArray location = hop + 1 < hops ? "/hop" + QByteArray::number(hop + 1)
                                                   : (last.isEmpty() ? target : last);
        // Earlier rows leave their hops registered, but each row rewrites every hop it uses, and
        // the fetch always starts at /hop0.
        server.setResponse("/hop" + QByteArray::number(hop), CannedResponse{302, "moved", {{"Location", location}}});
    }
    // Cleared so that the count of requests for target covers only this row's chain.
    server.clearRequests();
    QScopedPointer<QNetworkReply> reply(boundedGet(manager, QNetworkRequest(QUrl(server.url("/hop0"))), {4096, 10000}));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    if (error >= 0)
        QCOMPARE(int(reply->error()), error);
    // Only the row whose chain ends at the 5000-byte /big may report the limit as exceeded.
    QCOMPARE(exceededLimit(reply.data()), overLimit);
    // On success the reply carries the final URL rather than /hop0, so its path must equal target,
    // and the body must be /file's 1000 bytes.
    if (error == QNetworkReply::NoError) {
        QCOMPARE(httpStatus(reply.data()), 200);
        QCOMPARE(reply->url().path().toUtf8(), target);
        QCOMPARE(reply->readAll(), QByteArray(1000, 'f'));
    }
    // At most five hops are followed.
    QCOMPARE(server.requestsFor(target).size(), hops <= MaxRedirects && !target.isEmpty() ? 1 : 0);
}

// Each row sets the three variables, with an empty value meaning unset, and names the proxy
// expected for url.
void NetworkConventionsTest::proxyFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("httpProxy");
    QTest::addColumn<QByteArray>("httpsProxy");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // "host:port", empty: no proxy

    const QByteArray http = "http://proxy.example:3128";
    const QByteArray https = "http://secure-proxy.example:8443";
    QTest::newRow("http") << http << https << QByteArray() << "http://update.example/o.xml" << "proxy.example:3128";
    QTest::newRow("https") << http << https << QByteArray() << "https://update.example/o.xml"
                           << "secure-proxy.example:8443";
    // With https_proxy unset, an https address falls back to the http_proxy value.
    QTest::newRow("https through http_proxy") << http << QByteArray() << QByteArray()
                                              << "https://update.example/o.xml" << "proxy.example:3128";
    QTest::newRow("none set") << QByteArray() << QByteArray() << QByteArray() << "http://update.example/"
                              << QString();
    // no_proxy holds comma-separated entries with spaces around them, and the leading-dot entry
    // .example matches update.example.
    QTest::newRow("no_proxy domain") << http << https << QByteArray("localhost, .example")
                                     << "http://update.example/o.xml" << QString();
    // A bare host in no_proxy also covers its subdomains, so cdn.update.example goes direct.
    QTest::newRow("no_proxy host") << http << https << QByteArray("update.example")
                                   << "https://cdn.update.example/a.lzma" << QString();
    // Matching works on whole domain labels rather than raw suffixes: notupdate.example ends in
    // the same letters as update.example, yet it still goes through the proxy.
    QTest::newRow("no_proxy other host") << http << https << QByteArray("update.example")
                                         << "http://notupdate.example/o.xml" << "proxy.example:3128";
}

void NetworkConventionsTest::proxyFromEnvironment()
{
    QFETCH(QByteArray, httpProxy);
    QFETCH(QByteArray, httpsProxy);
    QFETCH(QByteArray, noProxy);
    QFETCH(QString, url);
    QFETCH(QString, expected);

    const QList<QPair<const char*, QByteArray>> variables{
        {"http_proxy", httpProxy}, {"https_proxy", httpsProxy}, {"no_proxy", noProxy}};
    for (const auto& variable : variables) {
        // Empty values are unset rather than set to empty, so a variable from the outer
        // environment or from an earlier row cannot leak into this row.
        if (variable.second.isEmpty())
            qunsetenv(variable.first);
        else
            qputenv(variable.first, variable.second);
    }
    // The guard also runs when a failed QCOMPARE returns early, and it unsets all three variables,
    // so later tests see no proxy.
    auto restore = qScopeGuard([&variables] {
        for (const auto& variable : variables)
            qunsetenv(variable.first);
    });
    // What every request is given, then the proxy the network layer asks for.
    QNetworkRequest request{QUrl(url)};
    applyNetworkConventions(request);
    // The static proxyForQuery asks the application-wide proxy factory, so this checks what
    // applyNetworkConventions leaves in effect for every request, not a setting stored on this one
    // request.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request.url()));
    // A direct connection has to come back as a NoProxy entry rather than as an empty list; only
    // the first entry is compared.
    QVERIFY(!proxies.isEmpty());
    const QNetworkProxy& proxy = proxies.first();
    if (expected.isEmpty()) {
        QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
    } else {
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        // The proxy's host and port are joined as host:port, so a proxy on port 3128 must give a
        // string ending in :3128.
        QCOMPARE(QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port()), expected);
    }
}

// Each row names a QNetworkReply error and how the two classifiers must sort it; no row is both
// transient and missing.
void NetworkConventionsTest::failureKinds_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("transient");
    QTest::addColumn<bool>("missing");

    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << true << false;
    QTest::newRow("closed or reset") << int(QNetworkReply::RemoteHostClosedError) << true << false;
    QTest::newRow("timeout") << int(QNetworkReply::TimeoutError) << true << false;
    QTest::newRow("500") << int(QNetworkReply::InternalServerError) << true << false;
    QTest::newRow("503") << int(QNetworkReply::ServiceUnavailableError) << true << false;
    // 502 and 504 share a row because Qt reports both as UnknownServerError.
    QTest::newRow("502, 504") << int(QNetworkReply::UnknownServerError) << true << false;
    QTest::newRow("404") << int(QNetworkReply::ContentNotFoundError) << false << true;
    QTest::newRow("410") << int(QNetworkReply::ContentGoneError) << false << true;
    // This row and the ones after it must be classed as neither transient nor missing.
    QTest::newRow("403") << int(QNetworkReply::ContentAccessDenied) << false << false;
    QTest::newRow("https to http") << int(QNetworkReply::InsecureRedirectError) << false << false;
    QTest::newRow("too many redirects") << int(QNetworkReply::TooManyRedirectsError) << false << false;
    QTest::newRow("not a document") << int(QNetworkReply::UnknownContentError) << false << false;
    QTest::newRow("bad certificate") << int(QNetworkReply::SslHandshakeFailedError) << false << false;
}

void NetworkConventionsTest::failureKinds()
{
    QFETCH(int, error);
    QFETCH(bool, transient);
    QFETCH(bool, missing);
    // The int column is cast back to the enum before it reaches each classifier.
    QCOMPARE(isTransientNetworkError(QNetworkReply::NetworkError(error)), transient);
    QCOMPARE(isMissingOnServer(QNetworkReply::NetworkError(error)), missing);
}

QTEST_GUILESS_MAIN(NetworkConventionsTest)
#include "networkconventions_test.moc"
