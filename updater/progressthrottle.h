#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Coalesces progress reports: the first change after a quiet interval is
// shown at once, later ones at most once an interval, the latest winning.
// A window that repaints per file would otherwise spend more time painting
// than the engine spends checking. An interval of 0 shows every change.
class ProgressThrottle : public QObject
{
    Q_OBJECT

public:
    ProgressThrottle(int intervalMs, std::function<void()> show, QObject* parent);

    // The state to show has changed; may call show() before it returns.
    void changed();
    // Shows a pending change now (before a run ends or fails).
    void flush();
    // Forgets a pending change.
    void discard();

private:
    void showNow();

    const int intervalMs;
    const std::function<void()> show;
    QElapsedTimer sinceShown;
    QTimer trailing;
    bool pending = false;
};
