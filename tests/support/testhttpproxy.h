#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP proxy on 127.0.0.1 in front of one local server (nginx). It
// takes both forms of a GET: as a forward proxy (an absolute URL, as a client
// with http_proxy sends it) for the one host name it resolves itself, and as
// a plain front (a path). Each request is passed on with "Connection: close"
// and recorded; the first requests for a path can be answered with an error
// status instead, as a struggling server would.
class TestHttpProxy : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray target; // as the request line gave it
        QByteArray path;
        QByteArray userAgent;
    };

    TestHttpProxy(quint16 originPort, const QByteArray& hostName, QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return server.serverPort(); }
    // An address of the plain front.
    QString url(const QString& path) const;
    // The next `count` requests for `path` get `status` with an empty body.
    void failNext(const QByteArray& path, int count, int status);
    QList<Request> requests() const { return recorded; }

private:
    void onNewConnection();
    void onRequestHead(QTcpSocket* client);
    void pass(QTcpSocket* client, const QByteArray& path, const QList<QByteArray>& headerLines);

    QTcpServer server;
    const quint16 originPort;
    const QByteArray hostName;
    struct Failure
    {
        int count = 0;
        int status = 0;
    };
    QHash<QByteArray, Failure> failures;
    QHash<QTcpSocket*, QByteArray> heads;
    QList<Request> recorded;
};
