#include "net/boundedfetch.h"

#include "net/netlog.h"
#include "net/networkconventions.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const char OversizeProperty[] = "korvelOversize";
const char LimitProperty[] = "korvelByteLimit";
const char OvertimeProperty[] = "korvelOvertime";

int testDeadlineMs(int fallback)
{
    bool ok = false;
    const int overridden = qEnvironmentVariableIntValue("KORVEL_TEST_DEADLINE_MS", &ok);
    return ok && overridden > 0 ? overridden : fallback;
}

// Aborts the reply once, marked with `property` so that its callers can
// tell why it failed.
void abortMarked(QNetworkReply* reply, const char* property, const QString& why)
{
    if (reply->property(property).toBool())
        return;
    qCWarning(netLog).noquote() << "Reply" << why << "aborted:" << reply->url().toString();
    reply->setProperty(property, true);
    reply->abort();
}

void abortForTime(QNetworkReply* reply, const char* why)
{
    abortMarked(reply, OvertimeProperty, QString::fromLatin1(why));
}

void abortOversize(QNetworkReply* reply, qint64 maxBytes)
{
    abortMarked(reply, OversizeProperty, QStringLiteral("larger than %1 bytes,").arg(maxBytes));
}

// The deadline and the rate floor of `limits`, measured on what arrives;
// both end with the reply.
void watchTime(QNetworkReply* reply, const FetchLimits& limits)
{
    if (limits.deadlineMs > 0) {
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply,
                         [reply] { abortForTime(reply, "took longer than its deadline,"); });
        QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
        deadline->start(limits.deadlineMs);
    }
    if (limits.minBytesPerSecond > 0) {
        const int window = rateWindowMs();
        const qint64 minBytes = std::max<qint64>(1, limits.minBytesPerSecond * window / 1000);
        auto* windowEnd = new QTimer(reply);
        // Bytes arrived so far, and at the end of the last window.
        auto arrived = std::make_shared<qint64>(0);
        auto counted = std::make_shared<qint64>(0);
        QObject::connect(reply, &QNetworkReply::downloadProgress, windowEnd,
                         [arrived](qint64 received, qint64) { *arrived = received; });
        QObject::connect(windowEnd, &QTimer::timeout, reply, [reply, arrived, counted, minBytes] {
            if (*arrived - *counted < minBytes)
                abortForTime(reply, "slower than its rate floor,");
            *counted = *arrived;
        });
        QObject::connect(reply, &QNetworkReply::finished, windowEnd, &QTimer::stop);
        windowEnd->start(window);
    }
}

} // namespace

FetchLimits smallFileLimits(qint64 maxBytes, int stallTimeoutMs)
{
    FetchLimits limits{maxBytes, stallTimeoutMs};
    limits.deadlineMs = smallFileDeadlineMs();
    return limits;
}

FetchLimits largeFileLimits(qint64 maxBytes, int stallTimeoutMs, qint64 maxBytesPerSecond, int transfers)
{
    FetchLimits limits{maxBytes, stallTimeoutMs};
    limits.minBytesPerSecond = LargeFileMinBytesPerSecond;
    // A limit below 2 bytes a second per transfer leaves no floor (0).
    if (maxBytesPerSecond > 0)
        limits.minBytesPerSecond = std::min(limits.minBytesPerSecond,
                                            maxBytesPerSecond / std::max(1, transfers) / 2);
    return limits;
}

int smallFileDeadlineMs()
{
    return testDeadlineMs(SmallFileDeadlineMs);
}

int rateWindowMs()
{
    return testDeadlineMs(RateWindowMs);
}

bool isFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QNetworkReply* boundedGet(QNetworkAccessManager& manager, QNetworkRequest request,
                          const FetchLimits& limits)
{
    if (!isFetchableUrl(request.url())) {
        qCWarning(netLog) << "Refusing to fetch" << request.url().toString();
        // An empty URL fails asynchronously, through the usual error path.
        request.setUrl(QUrl());
    }
    applyNetworkConventions(request);
    request.setTransferTimeout(limits.stallTimeoutMs);
    // Set by hand, it also keeps Qt from inflating what a server encodes
    // anyway: such a body arrives as it was sent and fails its checks.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = manager.get(request);
    // Qt stops filling the buffer somewhat short of its size (data still on
    // its way between its threads counts already): the margin lets a body
    // past the cap show as such, instead of stalling just below it.
    constexpr qint64 BufferMargin = 1024 * 1024;
    reply->setReadBufferSize(limits.maxBytes + BufferMargin);
    watchTime(reply, limits);
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply](QNetworkReply::NetworkError code) {
        if (isMissingOnServer(code))
            qCWarning(netLog) << "Missing on the server: HTTP status" << httpStatus(reply) << reply->url().toString();
    });
    const qint64 maxBytes = limits.maxBytes;
    reply->setProperty(LimitProperty, maxBytes);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes)
                             abortOversize(reply, maxBytes);
                     });
    // Progress reports come at most every few milliseconds; the one that
    // would tell of the byte past the cap may never come once the full
    // buffer holds the server back. Every delivery is seen here.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            abortOversize(reply, maxBytes);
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

bool exceededTime(const QNetworkReply* reply)
{
    return reply->property(OvertimeProperty).toBool();
}

int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QNetworkReply::NetworkError boundedFetchError(QNetworkReply::NetworkError code)
{
    return code == QNetworkReply::OperationCanceledError ? QNetworkReply::TimeoutError : code;
}
