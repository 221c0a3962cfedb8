/*
 * Uses a single-shot trailing timer so show() runs at once after a quiet interval, or else once
 * when the interval ends; pending marks a change not yet shown.
 */
#include "updater/progressthrottle.h"

ProgressThrottle::ProgressThrottle(int intervalMs, std::function<void()> show, QObject* parent)
    : QObject(parent)
    , intervalMs(intervalMs)
    , show(std::move(show))
{
    trailing.setSingleShot(true);
    connect(&trailing, &QTimer::timeout, this, &ProgressThrottle::flush);
}

void ProgressThrottle::changed()
{
    if (!sinceShown.isValid() || sinceShown.elapsed() >= intervalMs) {
        showNow();
        return;
    }
    pending = true;
    // Starts the timer only once per interval, for what remains of it: 120 ms elapsed of 200 means
    // it fires in 80.
    if (!trailing.isActive())
        trailing.start(int(intervalMs - sinceShown.elapsed()));
}

void ProgressThrottle::flush()
{
    if (pending)
        showNow();
}

void ProgressThrottle::discard()
{
    pending = false;
    trailing.stop();
}

void ProgressThrottle::showNow()
{
    pending = false;
    trailing.stop();
    sinceShown.start();
    show();
}
