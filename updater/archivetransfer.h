#pragma once

#include "net/boundedfetch.h"
#include "updater/patchentry.h"
#include "updater/stagingpaths.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class DownloadRateLimit;
class QNetworkAccessManager;

// The download of one archive into tmp/. Bytes reach the file as they
// arrive, so a killed program leaves a prefix that the next run continues
// with a Range request. Ends once, with finished(); result() tells how.
class ArchiveTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Running,
        Completed,     // the whole body is in the file (not yet verified)
        NetworkFailed, // see error(); the partial archive stays for a retry
        Oversize,      // longer than any archive of this file: not this file's
        WriteFailed,   // the archive cannot be written
    };

    // `timing`: the stall timeout and rate floor (its byte cap is replaced by
    // the entry's). `rateLimit` (none: unlimited) is shared with the run's
    // other transfers.
    // `file`: the entry's archive or one of its deltas.
    ArchiveTransfer(const PatchEntry& entry, const TransferFile& file, QNetworkAccessManager& manager,
                    const FetchLimits& timing, DownloadRateLimit* rateLimit, QObject* parent);
    ~ArchiveTransfer() override;

    // Continues the partial archive of `resumeFrom` bytes (0: a fresh one).
    void start(qint64 resumeFrom);
    // Stops without a result; what arrived stays on disk.
    void abort();

    const PatchEntry& entry() const { return fileEntry; }
    Result result() const { return outcome; }
    QNetworkReply::NetworkError error() const { return networkError; }
    // Bytes of the whole archive on disk so far, and its announced length (-1: unknown).
    qint64 received() const { return resumeOffset + bodyReceived; }
    qint64 expected() const { return bodyExpected < 0 ? -1 : resumeOffset + bodyExpected; }

signals:
    void progressed();
    void finished();

private:
    void onReadyRead();
    void onError(QNetworkReply::NetworkError code);
    void onFinished();
    bool saveArrivedBytes();
    qint64 readableNow();
    void finishBody();
    void end(Result result, QNetworkReply::NetworkError code = QNetworkReply::NoError);
    void dropReply();

    const PatchEntry fileEntry;
    const TransferFile file;
    QNetworkAccessManager& manager;
    const FetchLimits limits;
    // Guarded: the limit may go first when the queue that owns both ends.
    const QPointer<DownloadRateLimit> rateLimit;
    QPointer<QNetworkReply> reply;
    QFile archive;
    qint64 resumeOffset = 0;
    qint64 bodyReceived = 0;
    qint64 bodyExpected = -1;
    Result outcome = Result::Running;
    bool replyFinished = false; // the reply ended; what it holds is still being read
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
};
