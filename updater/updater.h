#pragma once

#include "options/remoteoptions.h"
#include "updater/patchentry.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QThread>

class LocalFileList;
namespace UpdateSignature {
class Sha256;
}
class LzmaUtil;
class QFile;
class QNetworkAccessManager;
class QNetworkRequest;

// The update engine of one run: loads the patch lists named by the options,
// checks the client files, then downloads, verifies and installs every file
// that differs.
//
// The object lives on the GUI thread; its own thread only emits
// startThread(), which arrives back there as a queued call. Long steps let
// the event loop run, so stop() may arrive in the middle of a step: after it
// every pending step returns at once. Delete the engine with deleteLater()
// only, never from inside one of its signals.
class Updater : public QThread
{
    Q_OBJECT

public:
    enum State { Idle = 0, LoadingPatchList = 1, UpdatingFiles = 2, Finished = 3 };
    enum CheckMode { FullCheck = 0, VersionUpdate = 1, QuickCheck = 2 };

    Updater(int checkMode, const QString& language, QObject* parent);
    ~Updater() override;

    // Not owned; set by the controller right after construction.
    RemoteOptions* options = nullptr;
    // The keys that sign patch lists; used when the options were verified.
    QStringList publicKeys;

    // Decides which files to update; called once the patch lists have loaded.
    void checkFiles();
    // Cancels a decompression in progress and makes every pending step a no-op.
    void stop();
    int currentState() const { return state; }

    // A transfer that receives nothing for this long fails as a network
    // error, so a stalled server leads to the retry prompt instead of a hang.
    static inline int transferTimeoutMs = 60000;

public slots:
    // Starts the run, or retries it after a network error: reloads the patch
    // lists, or fetches the current file again.
    void onStartThread();

signals:
    void startThread();
    void progress(float currentItemProgress, float totalProgress, int currentItemIndex,
                  int totalItems, QString& message);
    void compressionProgress(float progress);
    void fault(QString& message);
    void patchListLoaded();
    void updateFinished();
    void networkError(QNetworkReply::NetworkError code);

protected:
    void run() override;

private slots:
    void onNetworkError(QNetworkReply::NetworkError code);
    void patchListFileProgress(qint64 current, qint64 total);
    void patchListFileDownloaded(QNetworkReply* reply);
    void patchListSignatureDownloaded(QNetworkReply* reply);
    void patchFileProgress(qint64 current, qint64 total);
    void patchFileDownloaded(QNetworkReply* reply);
    void fileDecompressionProgress(float progress);

private:
    void loadPatchLists();
    void loadNextPatchList();
    bool needsUpdate(const PatchEntry& entry);
    bool maskMatches(const QStringList& masks, const QString& filename) const;
    // The CRC-32 of the whole file, which the caller has opened (without
    // following links); `alsoHash`, when given, sees the same bytes.
    quint32 fileCrc(QFile& file, UpdateSignature::Sha256* alsoHash = nullptr);
    bool archiveMatchesRecord(QFile& archive, const PatchEntry& entry);
    void acceptPatchList(const QList<PatchEntry>& listed);
    void downloadNextFile();
    void installCurrentFile();
    void finishRun();

    QNetworkReply* startRequest(const QNetworkRequest& request, qint64 maxBytes);
    bool appendReceivedBytes();
    void noteTransferProgress(qint64 current, qint64 total);
    bool transferWasCut() const;
    void failTransfer(QNetworkReply::NetworkError code);
    void rejectOversizeArchive();
    void repeatOrReportCorrupted();
    bool unpackedMatchesRecord(const QString& path, const PatchEntry& entry);
    void removeOwnTemporaryFiles();
    void emitProgress(float item, float total, int index, int count, QString message);
    void emitFault(QString message);
    QString behindLinkMessage(const PatchEntry& entry) const;

    QString language;
    int checkMode;
    // One manager serves every request of the run, so connections are reused.
    QNetworkAccessManager* manager = nullptr;
    QPointer<QNetworkReply> reply;
    qint64 transferReceived = 0; // bytes of the current request so far
    qint64 transferExpected = -1;
    LocalFileList* localList;
    int currentIndex = 0;
    QStringList patchListUrls;
    int patchListIndex = 0;
    QList<PatchEntry> queue;
    QList<PatchEntry> entries;
    // A signed patch list while its signature is fetched.
    QList<PatchEntry> pendingList;
    QByteArray pendingListBody;
    int retryCount = 0;
    qint64 resumeOffset = 0; // length of the partial archive the current request continues
    int state = Idle;
    bool cancelled = false;
    QPointer<LzmaUtil> lzmaUtil;
    QByteArray crcBuffer;
};
