// The feed over HTTPS: a loopback TLS server whose certificate the test makes.
// A trusted certificate brings the news; an untrusted one fails like any
// network error and the cached news stay.
#include "news/sitedataloader.h"
#include "tests/news/newsfixtures.h"
#include "tests/support/commandrun.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace NewsFixtures;

namespace {

// A certificate with its private key; both members are null when makeIdentity fails, which
// initTestCase checks for.
struct Identity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A fresh self-signed certificate for 127.0.0.1 from the openssl command.
Identity makeIdentity(const QString& folder, const QString& name)
{
    // Both files go into the test's temporary folder, named after the identity, so the trusted and
    // untrusted pairs do not overwrite each other.
    const QString keyFile = folder + "/" + name + ".key";
    const QString certificateFile = folder + "/" + name + ".pem";
    const CommandRun openssl = runCommand(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", keyFile, "-out", certificateFile},
        30000);
    // Any failure gives an empty Identity, not a half-filled one.
    if (openssl.exitCode != 0)
        return Identity();
    QFile keyIn(keyFile), certificateIn(certificateFile);
    if (!keyIn.open(QIODevice::ReadOnly) || !certificateIn.open(QIODevice::ReadOnly))
        return Identity();
    // Both readers take the default PEM encoding; QSsl::Ec matches the elliptic-curve key the
    // openssl command asked for.
    return {QSslCertificate(certificateIn.readAll()), QSslKey(keyIn.readAll(), QSsl::Ec)};
}

// Answers every request on 127.0.0.1 with one body over TLS, then closes.
class LoopbackTlsServer : public QTcpServer
{
public:
    // Set by each test before the loader connects; every new connection uses the identity in place
    // at that moment.
    Identity identity;
    QByteArray body;
    // The first line of each request that reached answer(), that is, each one received after the
    // TLS handshake.
    QList<QByteArray> requestLines;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Parented to the server, so sockets still open are deleted along with it.
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Certificate and key must be in place before startServerEncryption, which begins the
        // handshake with them.
        socket->setLocalCertificate(identity.certificate);
        socket->setPrivateKey(identity.key);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    void answer(QSslSocket* socket)
    {
        // Bytes are gathered per socket, because a request head can arrive over several readyRead
        // signals.
        QByteArray& head = heads[socket];
        head += socket->readAll();
        // The blank line ends the headers; the request body is never read, since the loader's
        // request is a GET.
        if (!head.contains("\r\n\r\n"))
            return;
        requestLines << head.left(head.indexOf("\r\n"));
        // Content-Length and Connection: close let the client know where the body ends.
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
        socket->disconnectFromHost();
        // Dropping the entry once the reply is sent keeps a later socket at the same address from
        // inheriting old bytes.
        heads.remove(socket);
    }

    QHash<QSslSocket*, QByteArray> heads;
};

// Carries only the site timestamp 11 and one site record; the other lists and timestamps are
// absent.
const QByteArray Feed = R"({"last_site_timestamp":11,"site":[{"title":"over TLS"}]})";

} // namespace

class SiteDataLoaderTlsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void trustedCertificateBringsTheNews();
    void untrustedCertificateKeepsTheCachedNews();

private:
    void serveWith(const Identity& identity);
    QTemporaryDir folder;
    Identity trusted;
    Identity untrusted;
    LoopbackTlsServer server;
};

void SiteDataLoaderTlsTest::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt Network has no TLS backend");
    QVERIFY(folder.isValid());
    QVERIFY(QDir::setCurrent(folder.path()));
    trusted = makeIdentity(folder.path(), "trusted");
    untrusted = makeIdentity(folder.path(), "untrusted");
    QVERIFY(!trusted.certificate.isNull() && !trusted.key.isNull());
    QVERIFY(!untrusted.certificate.isNull() && !untrusted.key.isNull());

    // Only the test's own authority is trusted, as if it were a public one.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replacing the whole list also drops the system's authorities, so only the trusted
    // certificate verifies; sockets made after this call use the new default.
    configuration.setCaCertificates({trusted.certificate});
    QSslConfiguration::setDefaultConfiguration(configuration);

    server.body = Feed;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The port comes from listen(), so the feed address is built only after the server is up.
    qputenv("KORVEL_NEWS_URL", QByteArray("https://127.0.0.1:") + QByteArray::number(server.serverPort())
                                   + "/addons/updater/index.php");
}

void SiteDataLoaderTlsTest::init()
{
    // Rewritten with time 4 before each test, because a successful load may rewrite the cache.
    QFile cache(QStringLiteral("cache.dat"));
    QVERIFY(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(cacheBytes(4, {site("cached")}, {forum("f")}, {youtube("y")}));
    server.requestLines.clear();
}

void SiteDataLoaderTlsTest::trustedCertificateBringsTheNews()
{
    server.identity = trusted;
    SiteDataLoader loader;
    QSignalSpy loaded(&loader, &SiteDataLoader::loaded);
    QSignalSpy errors(&loader, &SiteDataLoader::networkError);
    loader.load();
    QVERIFY(loaded.wait(15000));

    QCOMPARE(errors.count(), 0);
    // t=4 comes from the cache that init wrote; the request line shows that the path and query
    // crossed TLS unchanged.
    QCOMPARE(server.requestLines, QList<QByteArray>{"GET /addons/updater/index.php?f=json&t=4 HTTP/1.1"});
    QCOMPARE(loader.siteList.size(), 1);
    QCOMPARE(loader.siteList.first().title, QStringLiteral("over TLS"));
    // The feed's only timestamp, 11, becomes the new time.
    QCOMPARE(loader.cacheTime, 11);
}

void SiteDataLoaderTlsTest::untrustedCertificateKeepsTheCachedNews()
{
    server.identity = untrusted;
    SiteDataLoader loader;
    QSignalSpy loaded(&loader, &SiteDataLoader::loaded);
    QSignalSpy errors(&loader, &SiteDataLoader::networkError);
    loader.load();
    QVERIFY(loaded.wait(15000));

    // Only requires that an error was reported, not how many times.
    QVERIFY(errors.count() >= 1);
    QVERIFY(server.requestLines.isEmpty()); // nothing was sent to an unverified peer
    QCOMPARE(loader.siteList.size(), 1);
    QCOMPARE(loader.siteList.first().title, QStringLiteral("cached"));
    QCOMPARE(loader.forumList.size(), 1);
    QCOMPARE(loader.youtubeList.size(), 1);
}

QTEST_GUILESS_MAIN(SiteDataLoaderTlsTest)
#include "sitedataloader_tls_test.moc"
