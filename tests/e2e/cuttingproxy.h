#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A TCP proxy on 127.0.0.1 in front of a local server. It passes everything
// through, except that it can cut one connection: the first time a request
// for a given path goes through, the client gets only the first `bytes`
// bytes of the response and then the connection is closed, as a broken
// network would do in the middle of a download.
class CuttingProxy : public QObject
{
    Q_OBJECT

public:
    explicit CuttingProxy(quint16 targetPort, QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return server.serverPort(); }
    QString url(const QString& path) const;

    void cutOnce(const QByteArray& path, qint64 bytes);
    bool hasCut() const { return cutDone; }
    // As cutOnce, and at the cut the proxy goes down as a stopped server
    // does: its connections drop and new ones are refused until relisten().
    void cutOnceThenStop(const QByteArray& path, qint64 bytes);
    bool relisten();

private:
    void onNewConnection();
    void onCut();

    QTcpServer server;
    quint16 targetPort;
    QByteArray cutPath;
    qint64 cutBytes = 0;
    bool cutDone = false;
    bool stopAtCut = false;
    quint16 listenedPort = 0;
};
