#include "updater/archivetransfer.h"

#include "net/boundedfetch.h"
#include "platform/gamepath.h"
#include "updater/downloadratelimit.h"
#include "updater/stagingpaths.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

// What a reply may hold unread: a slow disk makes the network wait instead
// of filling memory.
constexpr qint64 ReadBufferBytes = 1024 * 1024;

bool isBodyStatus(int status)
{
    return status == 200 || status == 206;
}

FetchLimits withByteCap(FetchLimits limits, qint64 maxBytes)
{
    limits.maxBytes = maxBytes;
    return limits;
}

// An answer whose status says it carries no archive: its page is no part
// of it, and its status, not its length, tells what went wrong.
bool isErrorAnswer(const QNetworkReply* reply)
{
    const int status = httpStatus(reply);
    return status != 0 && !isBodyStatus(status);
}

// The failure an error answer stands for, also when its page was cut short
// for its length.
QNetworkReply::NetworkError statusError(int status, QNetworkReply::NetworkError code)
{
    if (status == 404)
        return QNetworkReply::ContentNotFoundError;
    if (status == 410)
        return QNetworkReply::ContentGoneError;
    return code;
}

} // namespace

ArchiveTransfer::ArchiveTransfer(const PatchEntry& entry, const TransferFile& file, QNetworkAccessManager& manager,
                                 const FetchLimits& timing, DownloadRateLimit* rateLimit, QObject* parent)
    : QObject(parent)
    , fileEntry(entry)
    , file(file)
    , manager(manager)
    , limits(withByteCap(timing, file.byteLimit))
    , rateLimit(rateLimit)
{
}

ArchiveTransfer::~ArchiveTransfer()
{
    dropReply();
}

void ArchiveTransfer::start(qint64 resumeFrom)
{
    dropReply();
    archive.close();
    resumeOffset = resumeFrom;
    bodyReceived = 0;
    bodyExpected = -1;
    outcome = Result::Running;
    replyFinished = false;

    const QUrl url(fileEntry.baseUrl + file.remotePath, QUrl::TolerantMode);
    qCDebug(updaterLog) << url.toString();
    QNetworkRequest request(url);
    if (resumeOffset != 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeOffset) + '-');

    reply = boundedGet(manager, request, limits);
    reply->setReadBufferSize(ReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, &ArchiveTransfer::onReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &ArchiveTransfer::onError);
    connect(reply, &QNetworkReply::finished, this, &ArchiveTransfer::onFinished);
    forwardProgress(reply, this, [this](qint64, qint64 total) {
        if (outcome != Result::Running)
            return;
        bodyExpected = total;
        emit progressed();
    });
}

void ArchiveTransfer::abort()
{
    dropReply();
    archive.close();
}

void ArchiveTransfer::dropReply()
{
    if (rateLimit)
        rateLimit->forget(this);
    if (!reply)
        return;
    // Whatever the reply still reports is of no interest now.
    reply->disconnect(this);
    // A reply that already failed must not be told to fail again.
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    reply->deleteLater();
    reply = nullptr;
}

void ArchiveTransfer::onReadyRead()
{
    if (outcome != Result::Running)
        return;
    if (isErrorAnswer(reply)) {
        // The error that ends the reply tells the rest.
        reply->readAll();
        return;
    }
    if (exceededLimit(reply) || resumeOffset + bodyReceived + reply->bytesAvailable()
                                    > file.byteLimit) {
        qCWarning(updaterLog) << "Archive longer than its file allows:" << fileEntry.filename;
        end(Result::Oversize);
        return;
    }
    if (!saveArrivedBytes()) {
        end(Result::WriteFailed);
        return;
    }
    if (replyFinished && reply->bytesAvailable() == 0)
        finishBody();
}

// What may be read of the buffered body now: all of it, or what the rate
// limit grants; the rest waits in the reply, whose full buffer holds the
// server back.
qint64 ArchiveTransfer::readableNow()
{
    const qint64 buffered = reply->bytesAvailable();
    if (!rateLimit || buffered == 0)
        return buffered;
    return rateLimit->take(this, buffered, [this] {
        if (reply && outcome == Result::Running)
            onReadyRead();
    });
}

// Moves what the reply has buffered to the end of the archive.
bool ArchiveTransfer::saveArrivedBytes()
{
    const int status = httpStatus(reply);
    const QByteArray data = reply->read(readableNow());
    if (data.isEmpty())
        return true;
    if (!archive.isOpen()) {
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
        if (resumeOffset > 0 && status == 200) {
            // The server ignored the range and sends the whole file: start afresh.
            qCDebug(updaterLog) << "Range ignored by the server, downloading the archive from the start.";
            mode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
            resumeOffset = 0;
        }
        archive.setFileName(file.localPath);
        if (!openNoFollow(archive, mode))
            return false;
    }
    if (archive.write(data) != data.size())
        return false;
    bodyReceived += data.size();
    return true;
}

void ArchiveTransfer::onError(QNetworkReply::NetworkError code)
{
    if (outcome != Result::Running)
        return;
    const int status = httpStatus(reply);
    if (resumeOffset > 0 && status == 416) {
        // The server refused the range: the partial archive cannot be
        // continued, so it is fetched again from the start.
        qCDebug(updaterLog) << "Range refused by the server, downloading the archive from the start.";
        dropReply();
        archive.close();
        QFile::remove(file.localPath);
        start(0);
        return;
    }
    if (isErrorAnswer(reply)) {
        end(Result::NetworkFailed, boundedFetchError(statusError(status, code)));
        return;
    }
    if (exceededLimit(reply)) {
        qCWarning(updaterLog) << "Archive longer than its file allows:" << fileEntry.filename;
        end(Result::Oversize);
        return;
    }
    end(Result::NetworkFailed, boundedFetchError(code));
}

void ArchiveTransfer::onFinished()
{
    if (outcome != Result::Running || reply->error() != QNetworkReply::NoError)
        return;
    replyFinished = true;
    if (reply->bytesAvailable() > 0) {
        // Reading the rest may wait for the rate limit, which then calls
        // onReadyRead() again and finishes there.
        onReadyRead();
        return;
    }
    finishBody();
}

// The reply ended without an error and its whole body is in the file.
void ArchiveTransfer::finishBody()
{
    // A connection closed before the announced length can end without an
    // error from the network layer; such a body is a failed transfer all the same.
    if (bodyExpected > 0 && bodyReceived < bodyExpected) {
        end(Result::NetworkFailed, QNetworkReply::RemoteHostClosedError);
        return;
    }
    // A final answer that is no body (too many redirects end with an error
    // of their own) leaves the archive as it was, for the retry.
    const int status = httpStatus(reply);
    if (!isBodyStatus(status)) {
        qCWarning(updaterLog) << "Unexpected HTTP status" << status << "for" << reply->url().toString();
        end(Result::NetworkFailed, QNetworkReply::UnknownContentError);
        return;
    }
    end(Result::Completed);
}

void ArchiveTransfer::end(Result result, QNetworkReply::NetworkError code)
{
    outcome = result;
    networkError = code;
    dropReply();
    archive.close();
    emit finished();
}
