#pragma once

#include "net/boundedfetch.h"
#include "updater/archivetransfer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>

class DownloadRateLimit;
class MirrorSet;
class QNetworkAccessManager;

// Runs up to a number of archive transfers at once. One network manager
// opens at most six connections to a host, so more transfers than that are
// spread over several managers; each keeps its connections for the next
// transfers. A transfer is known to the caller by the tag it was started with.
// A rate limit, when given, holds for all of them together.
//
// Each transfer asks the places of `mirrors` in turn: one that fails (a
// stall, a refused connection, an error status) hands the transfer to the
// next, which continues the archive from the bytes on disk. A transfer
// fails only when every place it could ask has failed it.
class TransferQueue : public QObject
{
    Q_OBJECT

public:
    // `maxBytesPerSecond` 0: no rate limit. `mirrors` outlives the queue.
    TransferQueue(int maxInFlight, int stallTimeoutMs, qint64 maxBytesPerSecond, MirrorSet& mirrors,
                  QObject* parent);

    int inFlight() const { return int(transfers.size()); }
    // `file`: the entry's archive or one of its deltas. `avoid`: places not
    // to ask for it (they sent a bad copy of it), unless no other is left.
    void start(int tag, const PatchEntry& entry, const TransferFile& file, qint64 resumeFrom,
               const QSet<int>& avoid = {});
    // Stops every transfer without a result; the partial archives stay.
    void abortAll();

signals:
    void progressed(int tag, qint64 received, qint64 expected);
    // A place begins to serve the transfer (`place` a number of the mirror set).
    void sourceChanged(int tag, int place);
    // `sources`: the places whose bytes are in the archive.
    void finished(int tag, ArchiveTransfer::Result result, QNetworkReply::NetworkError error,
                  const QSet<int>& sources);

private:
    // One archive's way through the places.
    struct Route
    {
        ArchiveTransfer* transfer = nullptr;
        QNetworkAccessManager* manager = nullptr;
        PatchEntry entry; // as the list gives it, on the primary
        TransferFile file;
        int place = 0;
        qint64 startedAt = 0; // bytes on disk when this place began
        QSet<int> tried;
        QSet<int> sources;
    };
    QNetworkAccessManager& leastBusyManager();
    void startOn(int tag, int place, qint64 resumeFrom);
    void onTransferFinished(int tag);
    bool failOver(int tag);

    const int maxInFlight;
    const FetchLimits timing; // of every transfer; the byte cap is each archive's own
    DownloadRateLimit* rateLimit = nullptr;
    MirrorSet& mirrors;
    QVector<QNetworkAccessManager*> managers;
    QHash<int, Route> transfers;
    QHash<QNetworkAccessManager*, int> transfersPerManager;
};
