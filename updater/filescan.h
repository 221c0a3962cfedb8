#pragma once

#include "updater/patchentry.h"

#include <QObject>
#include <QVector>

#include <atomic>
#include <memory>

class QThreadPool;

// Compares client files with their records (size, then CRC) on every
// thread of the pool, since a full check reads the whole client. Each result
// comes back to the scan's thread as fileChecked(), in the order the checks
// end; finished() follows the last one. A cancel (the shared flag) stops
// every worker at its next block.
class FileScan : public QObject
{
    Q_OBJECT

public:
    FileScan(QThreadPool& pool, std::shared_ptr<std::atomic_bool> cancelled, QObject* parent);

    // `index` in the signals is the position in `entries`.
    void start(const QVector<PatchEntry>& entries);

signals:
    void fileChecked(int index, bool current);
    void finished();

private:
    struct Work;
    struct Result
    {
        int index;
        bool current;
    };
    void runWorker(const std::shared_ptr<Work>& work);
    void deliver(const QVector<Result>& results);

    QThreadPool& pool;
    std::shared_ptr<std::atomic_bool> cancelled;
};
