/*
 * A small HTTP/1.1 server on the loopback address for tests. It answers each request from a canned
 * response set for its path, or else from a file under the served folder, honours a single byte
 * range, and can inject faults for one path or, under "*", for all. The listening socket and its
 * connections run on a thread of their own, while the test thread sets responses and faults and
 * reads recorded requests; a mutex guards that shared state. Each LoopbackConnection parses
 * request heads, gets the answer from answerFor and writes it normally, slowly, endlessly or cut
 * short.
 */
#include "tests/support/loopbackserver.h"

#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Any status not listed still gets a well-formed status line with a generic phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// "bytes=START-" or "bytes=START-END"; false when the header is absent or odd.
bool parseRange(const QByteArray& value, qint64& first, qint64& last)
{
    if (!value.startsWith("bytes="))
        return false;
    // "bytes=100-" gives first 100 and last -1, meaning to the end; "bytes=100-199" gives last
    // 199. A suffix such as "bytes=-500" fails because the first bound is empty, and several
    // ranges split into more than two parts and fail too.
    const QList<QByteArray> bounds = value.mid(6).split('-');
    if (bounds.size() != 2)
        return false;
    bool ok = false;
    first = bounds[0].toLongLong(&ok);
    if (!ok)
        return false;
    last = bounds[1].isEmpty() ? -1 : bounds[1].toLongLong(&ok);
    return ok;
}

} // namespace

// Reads requests from one socket and writes the answers, one at a time.
class LoopbackConnection : public QObject
{
public:
    // The connection is a child of its socket, so it is deleted along with the socket once
    // disconnected schedules the socket's deletion.
    LoopbackConnection(LoopbackHttpServer* owner, QTcpSocket* socket)
        : QObject(socket)
        , owner(owner)
        , socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &LoopbackConnection::readRequests);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Requests that arrive together are answered in order; while a reply is being sent slowly or
    // the connection is held, the rest waits in buffer until sendSlowly calls this again.
    void readRequests()
    {
        buffer += socket->readAll();
        while (!busy) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            answer(parse(head));
        }
    }

    // Lines are split on '\n' and trimmed, which also drops the '\r'; header names are lowercased
    // so header("range") matches whatever case the client sent, and lines with no colon, or one at
    // the start, are skipped. The query is everything after the first '?'.
    static RecordedRequest parse(const QByteArray& head)
    {
        RecordedRequest request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const int question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        return request;
    }

    void answer(const RecordedRequest& request)
    {
        const LoopbackHttpServer::Answer reply = owner->answerFor(request);
        // busy is never cleared, so later requests on this connection go unanswered as well.
        if (reply.fault.stall) {
            busy = true; // hold the connection open and never answer
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        for (const auto& header : reply.headers)
            head += header.first + ": " + header.second + "\r\n";
        // The chunked endless reply sends no length; the body goes out as a first chunk only when
        // it is non-empty.
        if (reply.fault.endless && reply.fault.chunked) {
            socket->write(head + "Transfer-Encoding: chunked\r\n\r\n"
                          + (reply.body.isEmpty() ? QByteArray() : httpChunk(reply.body))); // an empty chunk would end it
            streamEndlessly(httpChunk(QByteArray(64 * 1024, 'x')));
            return;
        }
        // Without chunking and without a length, the body ends only when the connection closes,
        // which this reply never does.
        if (reply.fault.endless) {
            socket->write(head + "Connection: close\r\n\r\n" + reply.body);
            streamEndlessly(QByteArray(64 * 1024, 'x'));
            return;
        }
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        socket->write(head);

        QByteArray body = reply.body;
        // A negative closeAfterBytes turns cutting off; with a 1000-byte body and closeAfterBytes
        // 400, Content-Length still says 1000, 400 bytes go out, then the connection drops.
        const bool cut = reply.fault.closeAfterBytes >= 0 && reply.fault.closeAfterBytes < body.size();
        if (cut)
            body.truncate(int(reply.fault.closeAfterBytes));
        if (reply.fault.slowChunkBytes > 0) {
            sendSlowly(body, reply.fault.slowChunkBytes, reply.fault.slowDelayMs, cut);
            return;
        }
        socket->write(body);
        if (cut)
            dropAfterFlush();
    }

    // Sends chunk bytes every delayMs; busy holds off further requests until the last piece, after
    // which the connection either drops (cut) or goes back to the buffered requests.
    void sendSlowly(const QByteArray& body, int chunk, int delayMs, bool cut)
    {
        busy = true;
        pending = body;
        auto* timer = new QTimer(this);
        timer->setInterval(delayMs);
        connect(timer, &QTimer::timeout, this, [this, timer, chunk, cut] {
            socket->write(pending.left(chunk));
            pending.remove(0, chunk);
            if (!pending.isEmpty())
                return;
            timer->deleteLater();
            busy = false;
            if (cut)
                dropAfterFlush();
            else
                readRequests();
        });
        timer->start();
    }

    static QByteArray httpChunk(const QByteArray& data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

    // Keeps a few fillers queued and tops them up as the socket drains, so an
    // endless body costs the server next to no memory.
    void streamEndlessly(const QByteArray& filler)
    {
        busy = true;
        const auto topUp = [this, filler] {
            while (socket->bytesToWrite() < 4 * filler.size()) {
                if (socket->write(filler) < 0)
                    return; // the client has gone
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, topUp);
        topUp();
    }

    // Flushes and waits up to a second so the shortened body reaches the client before the close;
    // busy keeps any further requests from being answered.
    void dropAfterFlush()
    {
        busy = true;
        socket->flush();
        socket->waitForBytesWritten(1000);
        socket->disconnectFromHost();
    }

    LoopbackHttpServer* owner;
    QTcpSocket* socket;
    QByteArray buffer;
    QByteArray pending;
    bool busy = false;
};

LoopbackHttpServer::LoopbackHttpServer() = default;

// Sockets from nextPendingConnection are children of the QTcpServer, so deleting it also removes
// each open connection; wait() returns once that thread has stopped, before the fields that
// connections reach through owner are destroyed.
LoopbackHttpServer::~LoopbackHttpServer()
{
    if (server)
        server->deleteLater(); // runs on the server's thread as it finishes
    thread.quit();
    thread.wait();
}

bool LoopbackHttpServer::start()
{
    // The server listens on this thread and the free port picked for port 0 is read before the
    // move; the lambda uses the server as its context, so after the move it runs on the server's
    // thread.
    server = new QTcpServer;
    QObject::connect(server, &QTcpServer::newConnection, server, [this] {
        while (QTcpSocket* socket = server->nextPendingConnection())
            new LoopbackConnection(this, socket);
    });
    if (!server->listen(QHostAddress::LocalHost, 0))
        return false;
    serverPort = server->serverPort();
    server->moveToThread(&thread);
    thread.start();
    return true;
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort);
}

void LoopbackHttpServer::serveDirectory(const QString& directory)
{
    QMutexLocker lock(&mutex);
    root = directory;
}

void LoopbackHttpServer::setResponse(const QByteArray& path, const CannedResponse& response)
{
    QMutexLocker lock(&mutex);
    responses.insert(path, response);
}

void LoopbackHttpServer::removeResponse(const QByteArray& path)
{
    QMutexLocker lock(&mutex);
    responses.remove(path);
}

void LoopbackHttpServer::setFault(const QByteArray& path, const ServerFault& fault)
{
    QMutexLocker lock(&mutex);
    faults.insert(path, fault);
}

void LoopbackHttpServer::clearFaults()
{
    QMutexLocker lock(&mutex);
    faults.clear();
}

// Returns a copy taken under the lock, so the caller can iterate while the server thread keeps
// recording.
QList<RecordedRequest> LoopbackHttpServer::requests() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

// Paths are compared without the query, exactly as parse split them.
QList<RecordedRequest> LoopbackHttpServer::requestsFor(const QByteArray& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void LoopbackHttpServer::clearRequests()
{
    QMutexLocker lock(&mutex);
    recorded.clear();
}

// Every request is recorded before it is answered, stalled ones included.
LoopbackHttpServer::Answer LoopbackHttpServer::answerFor(const RecordedRequest& request)
{
    QMutexLocker lock(&mutex);
    recorded.append(request);

    Answer answer;
    // A fault set for the exact path wins over "*". remaining 0 means used up, a positive count
    // drops by one per request, and a negative one never runs out: with remaining 2, the first two
    // requests get the fault and the third none.
    const QByteArray faultKey = faults.contains(request.path) ? request.path : QByteArray("*");
    auto fault = faults.find(faultKey);
    if (fault != faults.end() && fault->remaining != 0) {
        answer.fault = *fault;
        if (fault->remaining > 0)
            --fault->remaining;
    }

    QByteArray content;
    // A canned response other than 200 is sent as it stands, without range handling; a canned 200
    // goes through range handling just like a file.
    if (responses.contains(request.path)) {
        const CannedResponse& canned = responses[request.path];
        answer.status = canned.status;
        answer.headers = canned.headers;
        content = canned.body;
        if (canned.status != 200) {
            answer.body = content;
            return answer;
        }
    } else {
        // The path is percent-decoded before it is appended to root, while the ".." check looks at
        // the raw path.
        QFile file(root + QString::fromUtf8(QByteArray::fromPercentEncoding(request.path)));
        if (root.isEmpty() || request.path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            answer.body = "not found";
            return answer;
        }
        content = file.readAll();
    }

    qint64 first = 0;
    qint64 last = -1;
    // ignoreRange sends the whole body with 200 even when the client asked for a range.
    if (answer.fault.ignoreRange || !parseRange(request.header("range"), first, last)) {
        answer.status = 200;
        answer.body = content;
        return answer;
    }
    const qint64 size = content.size();
    if (first >= size) {
        answer.status = 416;
        answer.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return answer;
    }
    if (last < 0 || last >= size)
        last = size - 1;
    answer.status = 206;
    answer.body = content.mid(int(first), int(last - first + 1));
    answer.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                                + '/' + QByteArray::number(size)});
    return answer;
}
