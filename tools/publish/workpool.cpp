/*
 * Spreads jobs 0..count-1 over worker threads, each claiming the next index from a shared atomic
 * counter, while the calling thread polls the done and byte counters every 100 ms and hands them
 * to the progress bar. Exceptions from jobs are gathered under a mutex and returned sorted.
 */
#include "tools/publish/workpool.h"

#include "tools/publish/progressbar.h"
#include "tools/publish/publisherror.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

int defaultThreadCount()
{
    return qMax(1, QThread::idealThreadCount());
}

QStringList runJobs(const QString& label, int count, qint64 totalBytes, int threads, const Job& job)
{
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<qint64> bytes{0};
    std::mutex failuresLock;
    QStringList failures;

    const auto work = [&] {
        const auto addBytes = [&bytes](qint64 n) { bytes += n; };
        for (int index = next++; index < count; index = next++) {
            try {
                job(index, addBytes);
            } catch (const std::exception& error) {
                const std::lock_guard<std::mutex> guard(failuresLock);
                failures << QString::fromUtf8(error.what());
            }
            ++done;
        }
    };

    ProgressBar bar(label, count, totalBytes);
    std::vector<std::thread> workers;
    // The worker count is clamped to 1..count, and one worker still starts when count is 0; for
    // example, threads 8 and count 3 give three workers.
    for (int i = 0; i < qBound(1, threads, qMax(1, count)); ++i)
        workers.emplace_back(work);
    while (done.load() < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bar.update(done.load(), bytes.load());
    }
    for (std::thread& worker : workers)
        worker.join();
    if (failures.isEmpty())
        bar.finish(done.load(), bytes.load());
    // Threads finish in any order, so sorting makes the returned list the same from run to run.
    failures.sort();
    return failures;
}
