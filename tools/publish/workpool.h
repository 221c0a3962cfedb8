#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Runs jobs 0..count-1 on `threads` worker threads while the calling thread
// draws a progress bar. A job reports processed bytes through the callback
// it is given and throws PublishError on failure; the other jobs go on, so
// that every problem is listed at once. Returns the failure messages.
using Job = std::function<void(int index, const std::function<void(qint64)>& addBytes)>;

QStringList runJobs(const QString& label, int count, qint64 totalBytes, int threads, const Job& job);

// Both cores of a typical build machine, or what the machine has.
int defaultThreadCount();
