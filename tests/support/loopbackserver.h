#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

class QTcpServer;

// One request as the server saw it. Header names are lower-case.
struct RecordedRequest
{
    QByteArray method;
    QByteArray path; // without the query
    QByteArray query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// A fixed answer for one path.
struct CannedResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// How the server misbehaves for a path (or for every path under "*").
struct ServerFault
{
    bool ignoreRange = false;     // answer 200 with the whole body even to a Range request
    qint64 closeAfterBytes = -1;  // drop the connection after this many body bytes
    bool stall = false;           // read the request, never answer
    int slowChunkBytes = 0;       // when > 0, send the body in chunks of this size...
    int slowDelayMs = 0;          // ...one chunk per delay
    bool endless = false;         // no Content-Length: after the body, filler bytes until the client leaves
    bool chunked = false;         // with endless: the body and filler as HTTP chunks, never a last one
    int remaining = -1;           // requests this fault still applies to; -1 forever
};

// An HTTP/1.1 server for tests, on 127.0.0.1 and a free port, running on a
// thread of its own so that a test may block without starving it. It serves
// files from a folder and canned bodies, honours Range (206 with
// Content-Range, 416 past the end) and records every request.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    bool start();
    quint16 port() const { return serverPort; }
    QString baseUrl() const;
    QString url(const QString& path) const { return baseUrl() + path; }

    void serveDirectory(const QString& root);
    void setResponse(const QByteArray& path, const CannedResponse& response);
    void removeResponse(const QByteArray& path);
    void setFault(const QByteArray& path, const ServerFault& fault);
    void clearFaults();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsFor(const QByteArray& path) const;
    void clearRequests();

private:
    friend class LoopbackConnection;
    struct Answer
    {
        int status = 404;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        ServerFault fault;
    };
    Answer answerFor(const RecordedRequest& request);

    mutable QMutex mutex;
    QString root;
    QMap<QByteArray, CannedResponse> responses;
    QMap<QByteArray, ServerFault> faults;
    QList<RecordedRequest> recorded;

    QThread thread;
    QTcpServer* server = nullptr;
    quint16 serverPort = 0;
};
