#pragma once

#include "net/boundedfetch.h"
#include "updater/archivetransfer.h"

#include <QHash>
#include <QObject>
#include <QVector>

class DownloadRateLimit;
class QNetworkAccessManager;

// Runs up to a number of archive transfers at once. One network manager
// opens at most six connections to a host, so more transfers than that are
// spread over several managers; each keeps its connections for the next
// transfers. A transfer is known to the caller by the tag it was started with.
// A rate limit, when given, holds for all of them together.
class TransferQueue : public QObject
{
    Q_OBJECT

public:
    // `maxBytesPerSecond` 0: no rate limit.
    TransferQueue(int maxInFlight, int stallTimeoutMs, qint64 maxBytesPerSecond, QObject* parent);

    int inFlight() const { return int(transfers.size()); }
    void start(int tag, const PatchEntry& entry, const TransferFile& file, qint64 resumeFrom);
    // Stops every transfer without a result; the partial archives stay.
    void abortAll();

signals:
    void progressed(int tag, qint64 received, qint64 expected);
    void finished(int tag, ArchiveTransfer::Result result, QNetworkReply::NetworkError error);

private:
    QNetworkAccessManager& leastBusyManager();

    const int maxInFlight;
    const FetchLimits timing; // of every transfer; the byte cap is each archive's own
    DownloadRateLimit* rateLimit = nullptr;
    QVector<QNetworkAccessManager*> managers;
    QHash<int, ArchiveTransfer*> transfers;
    QHash<QNetworkAccessManager*, int> transfersPerManager;
};
