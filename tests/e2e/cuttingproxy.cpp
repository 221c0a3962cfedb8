#include "tests/e2e/cuttingproxy.h"

#include <QTcpSocket>

#include <functional>

namespace {

// One client connection and its connection to the server.
class ProxyPair : public QObject
{
public:
    ProxyPair(QTcpSocket* client, quint16 targetPort, QObject* parent)
        : QObject(parent)
        , client(client)
    {
        client->setParent(this);
        upstream = new QTcpSocket(this);
        connect(client, &QTcpSocket::readyRead, this, &ProxyPair::forwardRequest);
        connect(upstream, &QTcpSocket::connected, this, &ProxyPair::forwardRequest);
        connect(upstream, &QTcpSocket::readyRead, this, &ProxyPair::forwardResponse);
        connect(client, &QTcpSocket::disconnected, this, &ProxyPair::closeBoth);
        connect(upstream, &QTcpSocket::disconnected, this, &ProxyPair::closeBoth);
        upstream->connectToHost(QHostAddress::LocalHost, targetPort);
    }

    // Asked for every request sent: how many response bytes the client may
    // still get from now on, or -1 for all of them.
    std::function<qint64(const QByteArray& requestBytes)> budgetFor;
    // Told once the budget is spent.
    std::function<void()> cut;

private:
    void forwardRequest()
    {
        if (upstream->state() != QAbstractSocket::ConnectedState)
            return; // kept in the client's buffer until connected
        const QByteArray bytes = client->readAll();
        if (budget < 0)
            budget = budgetFor(bytes);
        upstream->write(bytes);
    }

    void forwardResponse()
    {
        QByteArray bytes = upstream->readAll();
        if (budget < 0) {
            client->write(bytes);
            return;
        }
        bytes.truncate(int(qMin<qint64>(budget, bytes.size())));
        budget -= bytes.size();
        client->write(bytes);
        if (budget == 0) {
            upstream->abort();
            client->disconnectFromHost(); // after what was written has gone out
            cut();
        }
    }

    void closeBoth()
    {
        client->disconnectFromHost();
        upstream->disconnectFromHost();
        if (client->state() == QAbstractSocket::UnconnectedState
            && upstream->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QTcpSocket* client;
    QTcpSocket* upstream;
    qint64 budget = -1; // bytes the client may still get; -1: no limit
};

} // namespace

CuttingProxy::CuttingProxy(quint16 targetPort, QObject* parent)
    : QObject(parent)
    , targetPort(targetPort)
{
    connect(&server, &QTcpServer::newConnection, this, &CuttingProxy::onNewConnection);
}

bool CuttingProxy::listen()
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        return false;
    listenedPort = server.serverPort();
    return true;
}

bool CuttingProxy::relisten()
{
    return server.listen(QHostAddress::LocalHost, listenedPort);
}

QString CuttingProxy::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void CuttingProxy::cutOnce(const QByteArray& path, qint64 bytes)
{
    cutPath = path;
    cutBytes = bytes;
    cutDone = false;
    stopAtCut = false;
}

void CuttingProxy::cutOnceThenStop(const QByteArray& path, qint64 bytes)
{
    cutOnce(path, bytes);
    stopAtCut = true;
}

void CuttingProxy::onCut()
{
    if (!stopAtCut)
        return;
    server.close();
    // Every pair is a child; the one that cut is still on the stack.
    const QObjectList pairs = children();
    for (QObject* pair : pairs)
        pair->deleteLater();
}

void CuttingProxy::onNewConnection()
{
    while (QTcpSocket* client = server.nextPendingConnection()) {
        auto* pair = new ProxyPair(client, targetPort, this);
        pair->budgetFor = [this](const QByteArray& request) -> qint64 {
            if (cutDone || cutPath.isEmpty() || !request.contains(" " + cutPath + " "))
                return -1;
            cutDone = true;
            return cutBytes;
        };
        pair->cut = [this] { onCut(); };
    }
}
