#include "updater/downloadratelimit.h"

#include <algorithm>

namespace {

constexpr qint64 MinimumBurst = 16 * 1024;

// A waiting reader is woken for at least this share of a second's budget:
// at most twenty wake-ups a second, whatever the rate.
constexpr qint64 WakeShare = 20;

} // namespace

TokenBucket::TokenBucket(qint64 bytesPerSecond)
    : bytesPerSecond(std::max<qint64>(1, bytesPerSecond))
    , burst(std::max(MinimumBurst, this->bytesPerSecond / 8))
{
}

void TokenBucket::refill(qint64 nowMs)
{
    if (lastMs < 0 || nowMs <= lastMs) {
        lastMs = std::max(lastMs, nowMs);
        return;
    }
    const qint64 accrued = (nowMs - lastMs) * bytesPerSecond + carry;
    lastMs = nowMs;
    tokens += accrued / 1000;
    carry = accrued % 1000;
    if (tokens >= burst) {
        tokens = burst;
        carry = 0;
    }
}

qint64 TokenBucket::take(qint64 wanted)
{
    const qint64 granted = std::clamp<qint64>(wanted, 0, tokens);
    tokens -= granted;
    return granted;
}

qint64 TokenBucket::msUntilAvailable(qint64 bytes) const
{
    const qint64 missing = std::min(bytes, burst) - tokens;
    if (missing <= 0)
        return 0;
    // Rounded up: waking early would find the bytes not there yet.
    return (missing * 1000 - carry + bytesPerSecond - 1) / bytesPerSecond;
}

DownloadRateLimit::DownloadRateLimit(qint64 bytesPerSecond, QObject* parent)
    : QObject(parent)
    , bucket(bytesPerSecond)
{
    clock.start();
    bucket.refill(0);
    wakeTimer.setSingleShot(true);
    connect(&wakeTimer, &QTimer::timeout, this, &DownloadRateLimit::onWake);
}

qint64 DownloadRateLimit::take(QObject* reader, qint64 wanted, const std::function<void()>& resume)
{
    bucket.refill(clock.elapsed());
    // Those already waiting go first, so that every transfer keeps moving.
    const bool othersFirst = reader != serving && !waiting.isEmpty();
    const qint64 granted = othersFirst ? 0 : bucket.take(wanted);
    if (granted < wanted)
        wait(reader, resume);
    return granted;
}

void DownloadRateLimit::forget(QObject* reader)
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [reader](const Waiting& w) { return w.reader == reader; }),
                  waiting.end());
}

void DownloadRateLimit::wait(QObject* reader, const std::function<void()>& resume)
{
    const bool queued = std::any_of(waiting.cbegin(), waiting.cend(),
                                    [reader](const Waiting& w) { return w.reader == reader; });
    if (!queued)
        waiting.append(Waiting{reader, resume});
    scheduleWake();
}

void DownloadRateLimit::scheduleWake()
{
    if (wakeTimer.isActive() || waiting.isEmpty())
        return;
    wakeTimer.start(int(bucket.msUntilAvailable(std::max<qint64>(1, bucket.rate() / WakeShare))));
}

void DownloadRateLimit::onWake()
{
    bucket.refill(clock.elapsed());
    while (!waiting.isEmpty() && bucket.available() > 0) {
        const Waiting next = waiting.takeFirst();
        if (!next.reader)
            continue;
        // A reader that still wants more after its turn queues up again at the end.
        serving = next.reader;
        next.resume();
        serving = nullptr;
    }
    scheduleWake();
}
