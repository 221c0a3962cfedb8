#include "updater/filescan.h"

#include "updater/filecheck.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>

struct FileScan::Work
{
    QVector<PatchEntry> entries;
    std::atomic_int next{0};
    std::atomic_int workersLeft{0};
};

FileScan::FileScan(QThreadPool& pool, std::shared_ptr<std::atomic_bool> cancelled, QObject* parent)
    : QObject(parent)
    , pool(pool)
    , cancelled(std::move(cancelled))
{
}

void FileScan::start(const QVector<PatchEntry>& entries)
{
    auto work = std::make_shared<Work>();
    work->entries = entries;
    const int workers = std::max(1, std::min(pool.maxThreadCount(), int(entries.size())));
    work->workersLeft = workers;
    for (int i = 0; i < workers; ++i)
        pool.start([this, work] { runWorker(work); });
}

// Runs on a worker thread. The owner waits for the pool before it goes, so
// `this` outlives every worker. Results travel in small batches: one event
// per file costs more than checking a small file.
void FileScan::runWorker(const std::shared_ptr<Work>& work)
{
    constexpr int MaxBatch = 256;
    constexpr int MaxBatchAgeMs = 10;
    FileCheck check(*cancelled);
    QVector<Result> batch;
    QElapsedTimer batchAge;
    batchAge.start();
    const auto send = [this, &batch, &batchAge] {
        QMetaObject::invokeMethod(
            this, [this, results = std::move(batch)] { deliver(results); }, Qt::QueuedConnection);
        batch = QVector<Result>();
        batchAge.restart();
    };
    for (int index = work->next++; index < work->entries.size() && !check.cancelled();
         index = work->next++) {
        const bool current = check.clientFileIsCurrent(work->entries.at(index));
        if (check.cancelled())
            break;
        batch.append({index, current});
        if (batch.size() >= MaxBatch || batchAge.elapsed() >= MaxBatchAgeMs)
            send();
    }
    if (!batch.isEmpty() && !check.cancelled())
        send();
    // Posted after every result of this worker, and the last worker's after
    // everyone's: the end arrives after every result.
    if (--work->workersLeft == 0 && !check.cancelled())
        QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
}

void FileScan::deliver(const QVector<Result>& results)
{
    for (const Result& result : results) {
        if (cancelled->load())
            return;
        emit fileChecked(result.index, result.current);
    }
}
