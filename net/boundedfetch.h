#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>

class QNetworkAccessManager;

// What one request may cost: every request the updater makes carries a byte
// cap, a stall timeout and a bound on its whole time, so a stalled, endless or
// drip-fed server ends in a failure, never in a hang or in memory and disk
// filling up. A request past its time fails as a stall does (TimeoutError),
// so the automatic retries answer it.
struct FetchLimits
{
    qint64 maxBytes = 0;    // body bytes accepted; a longer body aborts the reply
    int stallTimeoutMs = 0; // a transfer that receives nothing this long fails
    int deadlineMs = 0;     // the whole request, for small files; 0: none
    // The least a large file must bring in every RateWindowMs; 0: no floor.
    qint64 minBytesPerSecond = 0;
};

// Small files (the options file, signatures, the news feed) are a few KiB
// and at most 4 MiB: a minute brings even the cap over a 1 Mbit/s line, and
// a server that drips a byte now and then must not hold the start longer.
constexpr int SmallFileDeadlineMs = 60000;
// Large files (patch lists, archives, the new updater) may take long, but
// must keep moving: 1 KiB/s averaged over 30 s. The slowest line a player
// plausibly has, 1 Mbit/s shared by eight transfers, brings 16 times that;
// a server sending a byte every few seconds fails within half a minute.
constexpr qint64 LargeFileMinBytesPerSecond = 1024;
constexpr int RateWindowMs = 30000;

// The limits of a small file: `maxBytes`, the stall timeout, the deadline.
FetchLimits smallFileLimits(qint64 maxBytes, int stallTimeoutMs);
// The limits of a large file: `maxBytes`, the stall timeout and a rate
// floor, which a rate limit of the player's own lowers to half the share it
// leaves each of `transfers` (`maxBytesPerSecond` 0: no limit), so that the
// player's limit never trips it.
FetchLimits largeFileLimits(qint64 maxBytes, int stallTimeoutMs, qint64 maxBytesPerSecond = 0,
                            int transfers = 1);

// The small-file deadline and the rate window, shortened for tests by
// KORVEL_TEST_DEADLINE_MS (both take its value); the figures above otherwise.
int smallFileDeadlineMs();
int rateWindowMs();

// Whether the updater may request this address at all: http and https only,
// so an options file or patch list cannot point it at local files.
bool isFetchableUrl(const QUrl& url);

// Issues a GET within `limits`, with the conventions of networkconventions.h
// (redirects followed, the limits then apply to the final answer). It asks
// for the body as it is stored (identity encoding), so every byte counted
// against the cap is a byte held: Qt would otherwise inflate a gzip or
// deflate body whole, before any cap could see it. What the reply buffers
// is bounded by the cap too, so a server faster than its reader cannot fill
// memory (callers may lower the bound further). A URL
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

// Whether the reply was aborted for taking too long: past its deadline, or
// below its rate floor.
bool exceededTime(const QNetworkReply* reply);

// The error a failed bounded reply stands for. Callers disconnect a reply
// before aborting it themselves, so a cancel that still arrives is the stall
// timeout, the deadline or the rate floor, which must read as a stall (and
// reach the automatic retries).
QNetworkReply::NetworkError boundedFetchError(QNetworkReply::NetworkError code);

// The HTTP status of a finished reply, 0 when there is none.
int httpStatus(const QNetworkReply* reply);
