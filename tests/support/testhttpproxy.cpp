#include "tests/support/testhttpproxy.h"

#include <QTcpSocket>
#include <QUrl>

TestHttpProxy::TestHttpProxy(quint16 originPort, const QByteArray& hostName, QObject* parent)
    : QObject(parent)
    , originPort(originPort)
    , hostName(hostName)
{
    connect(&server, &QTcpServer::newConnection, this, &TestHttpProxy::onNewConnection);
}

bool TestHttpProxy::listen()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

QString TestHttpProxy::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void TestHttpProxy::failNext(const QByteArray& path, int count, int status)
{
    failures.insert(path, Failure{count, status});
}

void TestHttpProxy::onNewConnection()
{
    while (QTcpSocket* client = server.nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onRequestHead(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QObject::destroyed, this, [this, client] { heads.remove(client); });
    }
}

void TestHttpProxy::onRequestHead(QTcpSocket* client)
{
    if (!heads.contains(client) && client->property("passed").toBool())
        return; // one request per connection: the answer closes it
    QByteArray& head = heads[client];
    head += client->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    QList<QByteArray> lines = head.left(end).split('\n');
    heads.remove(client);
    client->setProperty("passed", true);
    for (QByteArray& line : lines)
        line = line.trimmed();
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "GET") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    Request request;
    request.target = requestLine.at(1);
    for (const QByteArray& line : qAsConst(lines)) {
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed();
    }
    if (request.target.startsWith('/')) {
        request.path = request.target;
    } else {
        // Only the one name this proxy knows resolves; any other host is
        // not reached, so a request that should not come here shows.
        const QUrl url = QUrl::fromEncoded(request.target);
        if (url.scheme() != QLatin1String("http") || url.host().toUtf8() != hostName) {
            recorded.append(request);
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        request.path = url.path(QUrl::FullyEncoded).toUtf8();
        if (url.hasQuery())
            request.path += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    }
    recorded.append(request);
    Failure& failure = failures[request.path.split('?').first()];
    if (failure.count > 0) {
        --failure.count;
        client->write("HTTP/1.1 " + QByteArray::number(failure.status)
                      + " Failing\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    pass(client, request.path, lines);
}

// Sends the request on to the origin and its answer back, as it comes.
void TestHttpProxy::pass(QTcpSocket* client, const QByteArray& path, const QList<QByteArray>& headerLines)
{
    QByteArray forwarded = "GET " + path + " HTTP/1.1\r\n";
    for (const QByteArray& line : headerLines) {
        const QByteArray name = line.left(line.indexOf(':')).toLower();
        if (!line.isEmpty() && name != "connection" && name != "proxy-connection")
            forwarded += line + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";

    auto* origin = new QTcpSocket(client);
    connect(origin, &QTcpSocket::connected, origin, [origin, forwarded] { origin->write(forwarded); });
    connect(origin, &QTcpSocket::readyRead, client, [origin, client] { client->write(origin->readAll()); });
    connect(origin, &QTcpSocket::disconnected, client, [origin, client] {
        client->write(origin->readAll());
        client->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, origin, &QTcpSocket::abort);
    origin->connectToHost(QHostAddress::LocalHost, originPort);
}
