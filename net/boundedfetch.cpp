#include "net/boundedfetch.h"

#include "net/networkconventions.h"

#include <QDebug>
#include <QNetworkAccessManager>

namespace {

const char OversizeProperty[] = "korvelOversize";
const char LimitProperty[] = "korvelByteLimit";

} // namespace

bool isFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QNetworkReply* boundedGet(QNetworkAccessManager& manager, QNetworkRequest request,
                          const FetchLimits& limits)
{
    if (!isFetchableUrl(request.url())) {
        qDebug() << "Refusing to fetch" << request.url().toString();
        // An empty URL fails asynchronously, through the usual error path.
        request.setUrl(QUrl());
    }
    applyNetworkConventions(request);
    request.setTransferTimeout(limits.stallTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply](QNetworkReply::NetworkError code) {
        if (isMissingOnServer(code))
            qDebug() << "Missing on the server: HTTP status" << httpStatus(reply) << reply->url().toString();
    });
    const qint64 maxBytes = limits.maxBytes;
    reply->setProperty(LimitProperty, maxBytes);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         if (received <= maxBytes && total <= maxBytes)
                             return;
                         if (reply->property(OversizeProperty).toBool())
                             return;
                         qDebug() << "Reply larger than" << maxBytes << "bytes, aborted:"
                                  << reply->url().toString();
                         reply->setProperty(OversizeProperty, true);
                         reply->abort();
                     });
    return reply;
}

void forwardProgress(QNetworkReply* reply, QObject* context,
                     const std::function<void(qint64 received, qint64 total)>& handler)
{
    // Connected after boundedGet's own handler, which runs first and marks
    // a reply past the limit.
    QObject::connect(reply, &QNetworkReply::downloadProgress, context,
                     [reply, handler](qint64 received, qint64 total) {
                         if (!exceededLimit(reply))
                             handler(received, total);
                     });
}

bool exceededLimit(const QNetworkReply* reply)
{
    // A body that arrives at once can finish before any progress report
    // could abort it: what is still buffered counts too.
    return reply->property(OversizeProperty).toBool()
           || reply->bytesAvailable() > reply->property(LimitProperty).toLongLong();
}

int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QNetworkReply::NetworkError boundedFetchError(QNetworkReply::NetworkError code)
{
    return code == QNetworkReply::OperationCanceledError ? QNetworkReply::TimeoutError : code;
}
