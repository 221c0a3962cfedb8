#include "updater/transferqueue.h"

#include "updater/downloadratelimit.h"

#include <QNetworkAccessManager>

#include <algorithm>

namespace {
constexpr int ConnectionsPerManager = 6;
}

TransferQueue::TransferQueue(int maxInFlight, int stallTimeoutMs, qint64 maxBytesPerSecond,
                             QObject* parent)
    : QObject(parent)
    , maxInFlight(std::max(1, maxInFlight))
    , timing(largeFileLimits(0, stallTimeoutMs, maxBytesPerSecond, this->maxInFlight))
{
    if (maxBytesPerSecond > 0)
        rateLimit = new DownloadRateLimit(maxBytesPerSecond, this);
    const int managerCount = (this->maxInFlight + ConnectionsPerManager - 1) / ConnectionsPerManager;
    for (int i = 0; i < managerCount; ++i) {
        auto* manager = new QNetworkAccessManager(this);
        managers.append(manager);
        transfersPerManager.insert(manager, 0);
    }
}

QNetworkAccessManager& TransferQueue::leastBusyManager()
{
    return **std::min_element(managers.cbegin(), managers.cend(),
                              [this](QNetworkAccessManager* a, QNetworkAccessManager* b) {
                                  return transfersPerManager.value(a) < transfersPerManager.value(b);
                              });
}

void TransferQueue::start(int tag, const PatchEntry& entry, const TransferFile& file, qint64 resumeFrom)
{
    QNetworkAccessManager& manager = leastBusyManager();
    auto* transfer = new ArchiveTransfer(entry, file, manager, timing, rateLimit, this);
    transfers.insert(tag, transfer);
    ++transfersPerManager[&manager];
    connect(transfer, &ArchiveTransfer::progressed, this, [this, tag, transfer] {
        emit progressed(tag, transfer->received(), transfer->expected());
    });
    connect(transfer, &ArchiveTransfer::finished, this, [this, tag, transfer, &manager] {
        transfers.remove(tag);
        --transfersPerManager[&manager];
        transfer->deleteLater();
        emit finished(tag, transfer->result(), transfer->error());
    });
    transfer->start(resumeFrom);
}

void TransferQueue::abortAll()
{
    for (ArchiveTransfer* transfer : qAsConst(transfers)) {
        transfer->disconnect(this);
        transfer->abort();
        transfer->deleteLater();
    }
    transfers.clear();
    for (int& count : transfersPerManager)
        count = 0;
}
