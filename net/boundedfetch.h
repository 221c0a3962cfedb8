#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>

class QNetworkAccessManager;

// What one request may cost: every request the updater makes carries both
// bounds, so a stalled or endless server ends in a failure, never in a hang
// or in memory and disk filling up.
struct FetchLimits
{
    qint64 maxBytes = 0;   // body bytes accepted; a longer body aborts the reply
    int stallTimeoutMs = 0; // a transfer that receives nothing this long fails
};

// Whether the updater may request this address at all: http and https only,
// so an options file or patch list cannot point it at local files.
bool isFetchableUrl(const QUrl& url);

// Issues a GET within `limits`, with the conventions of networkconventions.h
// (redirects followed, the limits then apply to the final answer). A URL
// that is not fetchable, or a redirect to one, gives a reply that fails with
// ProtocolUnknownError, like any other failed request. A 404 or 410 is
// logged as missing on the server, with its address.
QNetworkReply* boundedGet(QNetworkAccessManager& manager, QNetworkRequest request,
                          const FetchLimits& limits);

// Passes the reply's download progress to `handler` (called in `context`)
// until the body passes the byte limit: the report that crossed it arrives
// after the failure was told, and must not undo it.
void forwardProgress(QNetworkReply* reply, QObject* context,
                     const std::function<void(qint64 received, qint64 total)>& handler);

// Whether the body passed the byte limit: the reply was aborted for it, or
// more than the limit waits unread in its buffer.
bool exceededLimit(const QNetworkReply* reply);

// The error a failed bounded reply stands for. Callers disconnect a reply
// before aborting it themselves, so a cancel that still arrives is the stall
// timeout, which must read as one (and reach the retry prompt).
QNetworkReply::NetworkError boundedFetchError(QNetworkReply::NetworkError code);

// The HTTP status of a finished reply, 0 when there is none.
int httpStatus(const QNetworkReply* reply);
