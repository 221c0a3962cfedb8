#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <functional>

// The arithmetic of a rate limit, driven by the caller's clock so that it
// can be checked without waiting: tokens (bytes) accrue at the rate up to a
// small burst, and each read spends them.
class TokenBucket
{
public:
    explicit TokenBucket(qint64 bytesPerSecond);

    qint64 rate() const { return bytesPerSecond; }
    // The most that can be saved up: an eighth of a second, 16 KiB at least.
    qint64 capacity() const { return burst; }
    qint64 available() const { return tokens; }

    // Adds what accrued from the last refill to `nowMs` (a monotonic clock).
    void refill(qint64 nowMs);
    // Spends up to `wanted` bytes; returns what was granted.
    qint64 take(qint64 wanted);
    // Milliseconds until `bytes` (capped at the capacity) are available.
    qint64 msUntilAvailable(qint64 bytes) const;

private:
    const qint64 bytesPerSecond;
    const qint64 burst;
    qint64 tokens = 0;
    qint64 lastMs = -1;
    qint64 carry = 0; // accrued byte-milliseconds short of a whole byte
};

// One limit shared by every archive transfer of a run: the total rate over
// all of them. A transfer reads only what take() grants and leaves the rest
// in its reply's buffer, which then stops the socket when it is full; the
// transfers that wait are resumed in turn when the budget refills, by a
// timer, never by polling.
class DownloadRateLimit : public QObject
{
    Q_OBJECT

public:
    DownloadRateLimit(qint64 bytesPerSecond, QObject* parent);

    // What `reader` may read now, at most `wanted`. When that is less than
    // wanted, `resume` is called (once) when `reader`'s turn comes again.
    qint64 take(QObject* reader, qint64 wanted, const std::function<void()>& resume);
    // `reader` stops waiting (its transfer ended).
    void forget(QObject* reader);

private:
    struct Waiting
    {
        QPointer<QObject> reader;
        std::function<void()> resume;
    };
    void wait(QObject* reader, const std::function<void()>& resume);
    void scheduleWake();
    void onWake();

    TokenBucket bucket;
    QElapsedTimer clock;
    QTimer wakeTimer;
    QVector<Waiting> waiting;   // in turn order
    QObject* serving = nullptr; // the reader whose turn it is
};
