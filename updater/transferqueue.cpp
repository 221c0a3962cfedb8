/*
 * Runs archive and delta downloads keyed by a caller's tag and moves each one between mirror
 * places when it fails. Each started transfer gets a Route, which holds the network manager it
 * runs on, the places already tried and the places that supplied bytes. A transfer's finish either
 * fails over to another place, carrying on from the bytes received so far, or removes the route
 * and emits finished. Per-manager counters track how many routes use each manager, so new
 * transfers go to the least loaded one. abortAll drops every route without any finished signal.
 */
#include "updater/transferqueue.h"
#include "updater/updaterlog.h"

#include "net/mirrorset.h"
#include "updater/downloadratelimit.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>

#include <algorithm>

namespace {
constexpr int ConnectionsPerManager = 6;

const char* errorName(QNetworkReply::NetworkError code)
{
    return QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
}
} // namespace

TransferQueue::TransferQueue(int maxInFlight, int stallTimeoutMs, qint64 maxBytesPerSecond,
                             MirrorSet& mirrors, QObject* parent)
    : QObject(parent)
    , maxInFlight(std::max(1, maxInFlight))
    , timing(largeFileLimits(0, stallTimeoutMs, maxBytesPerSecond, this->maxInFlight))
    , mirrors(mirrors)
{
    if (maxBytesPerSecond > 0)
        rateLimit = new DownloadRateLimit(maxBytesPerSecond, this);
    // Ceiling division: 6 transfers need 1 manager, 8 need (8 + 5) / 6 = 2. Since maxInFlight is
    // at least 1, there is always at least one manager, so leastBusyManager never dereferences an
    // end iterator.
    const int managerCount = (this->maxInFlight + ConnectionsPerManager - 1) / ConnectionsPerManager;
    for (int i = 0; i < managerCount; ++i) {
        auto* manager = new QNetworkAccessManager(this);
        managers.append(manager);
        transfersPerManager.insert(manager, 0);
    }
}

QNetworkAccessManager& TransferQueue::leastBusyManager()
{
    // On a tie, the first manager in `managers` wins.
    return **std::min_element(managers.cbegin(), managers.cend(),
                              [this](QNetworkAccessManager* a, QNetworkAccessManager* b) {
                                  return transfersPerManager.value(a) < transfersPerManager.value(b);
                              });
}

void TransferQueue::start(int tag, const PatchEntry& entry, const TransferFile& file, qint64 resumeFrom,
                          const QSet<int>& avoid)
{
    Route route;
    route.manager = &leastBusyManager();
    route.entry = entry;
    route.file = file;
    route.tried = avoid;
    // Counted at once, so the next start() sees this manager as busier. The count goes down only
    // when the route is taken in onTransferFinished, or is reset in abortAll.
    ++transfersPerManager[route.manager];
    int place = mirrors.pick(entry.baseUrl, route.tried);
    // Every place is in `avoid`: the list is emptied so that a place that sent a bad copy is asked
    // again rather than none at all.
    if (place < 0) {
        route.tried.clear();
        place = mirrors.pick(entry.baseUrl, route.tried);
    }
    transfers.insert(tag, route);
    startOn(tag, place, resumeFrom);
}

void TransferQueue::startOn(int tag, int place, qint64 resumeFrom)
{
    // Also reached from failOver for a route that already exists. The new transfer replaces the
    // old one, which onTransferFinished has already scheduled for deletion.
    Route& route = transfers[tag];
    PatchEntry located = route.entry;
    located.baseUrl = mirrors.locate(route.entry.baseUrl, place);
    auto* transfer = new ArchiveTransfer(located, route.file, *route.manager, timing, rateLimit, this);
    route.transfer = transfer;
    route.place = place;
    // The byte count at which this place took over, compared later to decide whether it
    // contributed bytes.
    route.startedAt = resumeFrom;
    connect(transfer, &ArchiveTransfer::progressed, this, [this, tag, transfer] {
        emit progressed(tag, transfer->received(), transfer->expected());
    });
    connect(transfer, &ArchiveTransfer::finished, this, [this, tag] { onTransferFinished(tag); });
    emit sourceChanged(tag, place);
    transfer->start(resumeFrom);
}

void TransferQueue::onTransferFinished(int tag)
{
    Route& route = transfers[tag];
    ArchiveTransfer* transfer = route.transfer;
    // Deferred deletion, because this runs from the transfer's own signal and the transfer is
    // still read below and in the emit.
    transfer->deleteLater();
    // The place whose answer ends the transfer is judged by it, also when
    // it brought no byte (a body longer than the archive may be).
    if (transfer->received() > route.startedAt || transfer->result() != ArchiveTransfer::Result::NetworkFailed)
        route.sources.insert(route.place);
    const QString served = mirrors.name(route.place);
    switch (transfer->result()) {
    case ArchiveTransfer::Result::Completed:
        mirrors.reportSuccess(route.place);
        if (mirrors.size() > 1)
            qCInfo(updaterLog).noquote() << "Archive" << route.entry.filename << "fetched from" << served;
        break;
    case ArchiveTransfer::Result::NetworkFailed:
        // Another place continues the transfer: the route stays under the same tag and the caller
        // hears nothing.
        if (failOver(tag))
            return;
        break;
    default:
        break;
    }
    // Taken out before emitting, so a listener that restarts the same tag from its slot gets a
    // fresh route and a fresh count.
    const Route ended = transfers.take(tag);
    --transfersPerManager[ended.manager];
    emit finished(tag, transfer->result(), transfer->error(), ended.sources);
}

// Hands a failed transfer to the next place, from the bytes on disk;
// false when every place it could ask has failed it.
bool TransferQueue::failOver(int tag)
{
    Route& route = transfers[tag];
    const ArchiveTransfer* failed = route.transfer;
    mirrors.reportFailure(route.place);
    // Kept in `tried`, so this place is not picked again for this transfer.
    route.tried.insert(route.place);
    const int next = mirrors.pick(route.entry.baseUrl, route.tried);
    if (next < 0)
        return false;
    qCInfo(updaterLog).noquote() << "Mirror" << mirrors.name(route.place) << "failed for" << route.entry.filename << "("
                      << errorName(failed->error()) << "), continuing from byte" << failed->received() << "on"
                      << mirrors.name(next);
    startOn(tag, next, failed->received());
    return true;
}

void TransferQueue::abortAll()
{
    for (const Route& route : qAsConst(transfers)) {
        // Disconnected first, so nothing the aborted transfer still sends reaches
        // onTransferFinished for a route that is already cleared.
        route.transfer->disconnect(this);
        route.transfer->abort();
        route.transfer->deleteLater();
    }
    transfers.clear();
    // Counts are zeroed rather than removed, so every manager stays selectable.
    for (int& count : transfersPerManager)
        count = 0;
}
