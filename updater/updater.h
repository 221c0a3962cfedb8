#pragma once

#include "net/mirrorset.h"
#include "options/remoteoptions.h"
#include "updater/archivetransfer.h"
#include "updater/patchentry.h"
#include "updater/progressrows.h"

#include <QBitArray>
#include <QList>
#include <QNetworkReply>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QVector>

#include <atomic>
#include <memory>

class FileScan;
class LocalFileList;
class PatchListFetch;
class ProgressThrottle;
class QNetworkAccessManager;
class TransferQueue;
struct InstallOutcome;

// The update engine of one run: loads the patch lists named by the options,
// checks the client files, then downloads, verifies and installs every file
// that differs.
//
// The engine lives on the thread that made it (the GUI thread) and never
// blocks it: file checks, archive verification and unpacking run on a pool
// of worker threads, up to `maxTransfers` archives download at once, and
// installations follow the queue's order. Progress is coalesced to what a
// window can show. The first failure that is not repaired by itself stops
// every transfer and is told once; start() then continues every unfinished
// file. stop() ends all work; delete the engine with deleteLater()
// (it waits for its workers, which a stop ends within one block of work).
class Updater : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, LoadingPatchList = 1, UpdatingFiles = 2, Finished = 3 };
    enum CheckMode { FullCheck = 0, VersionUpdate = 1, QuickCheck = 2 };
    Q_ENUM(CheckMode)
    // What a fault is about: data that cannot be trusted (refused lists, a
    // corrupted archive), the disk (a file that cannot be written, removed
    // or reached) or a game file another program holds open (the game runs).
    enum class FaultKind { RefusedData, DiskError, FileInUse };
    Q_ENUM(FaultKind)

    // Where the engine's work stopped: the run finished, or a failure
    // halted every transfer (a fault no retry mends, or a network failure
    // that start() may carry on from).
    struct Outcome
    {
        enum class Result { Finished, Fault, NetworkError };
        Result result = Result::Finished;
        FaultKind kind = FaultKind::RefusedData; // of a Fault
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        QString message; // of a Fault, translated, for the player

        static Outcome finished() { return {}; }
        static Outcome fault(FaultKind kind, const QString& message)
        {
            return {Result::Fault, kind, QNetworkReply::NoError, message};
        }
        static Outcome networkFailure(QNetworkReply::NetworkError code)
        {
            return {Result::NetworkError, FaultKind::RefusedData, code, QString()};
        }
    };

    // How patient the engine is with a silent server, and how often it
    // reports; tests pass their own.
    struct Timings
    {
        // A transfer that receives nothing for this long fails as a network
        // error, so a stalled server leads to the retry prompt instead of a hang.
        int transferTimeoutMs = 60000;
        // Progress reaches listeners at most once in this many milliseconds;
        // 0 reports every step.
        int progressIntervalMs = 33;
    };

    // What one run is given, for its whole life.
    struct Configuration
    {
        CheckMode checkMode = FullCheck;
        QString language; // picks the language patch list
        // Not owned; outlives the engine.
        const RemoteOptions* options = nullptr;
        // The keys that sign patch lists; used when the options were verified.
        QStringList publicKeys;
        // Archives downloading at once.
        int maxTransfers = 8;
        // Bytes per second over all archive downloads, 0: unlimited.
        qint64 maxDownloadRate = 0;
        Timings timings;
    };

    Updater(const Configuration& configuration, QObject* parent);
    ~Updater() override;

    // Begins the run from the event loop, or carries it on after a network
    // failure: reloads the patch lists, or continues every file that is not
    // installed yet. The check follows the patch lists by itself.
    void start();
    // Ends every transfer and worker; no signal follows.
    void stop();
    State currentState() const { return state; }
    // Bytes per second over all archive downloads, 0: unlimited.
    qint64 downloadRateLimit() const { return maxDownloadRate; }
    // False until the first download starts: a run that stops before it
    // has changed no file of the client.
    bool downloadsBegan() const { return transfers != nullptr; }
    // The files this run still has to install; -1 until the check has
    // decided which files differ.
    int filesLeft() const { return filesDecided ? int(queue.size()) - installCursor : -1; }

signals:
    // What the engine does now; ProgressRows words it for the player.
    void progress(const ProgressStep& step);
    void compressionProgress(float progress);
    // Every patch list of the run arrived and verified; the check of the
    // files follows unless a listener stop()s the engine.
    void patchListLoaded();
    // Sent once for each start(): the run finished, or a failure halted it.
    void stopped(const Updater::Outcome& outcome);
    // The archives of this run: bytes fetched and to fetch over the network,
    // without what earlier runs left in tmp/. Archives not started yet count
    // with their recorded or unpacked size until their length is announced.
    void transferProgress(qint64 bytesDone, qint64 bytesTotal);
    // The file the progress reports are about now (the list's name), empty
    // between files; sent when it changes, before the step that names it.
    void currentFileChanged(const QString& filename);
    // The place (the base address of the primary or a mirror) that begins
    // to serve a file's archive.
    void sourceChanged(const QString& filename, const QString& mirror);

private:
    // Where one queued file is on its way to the disk.
    enum class Stage { Waiting, Probing, Downloading, Verifying, Verified, Installing, Installed };
    struct QueuedFile
    {
        PatchEntry entry;
        Stage stage = Stage::Waiting;
        bool repeated = false;   // fetched once more after a bad archive
        int sameFileBefore = -1; // an earlier queued file with the same path
        qint64 received = 0;
        qint64 expected = -1;
        bool started = false; // a transfer of this run has written to the archive
        qint64 carried = 0;   // archive bytes an earlier run left
        QSet<int> sources = {};    // the places whose bytes are in the archive
        QSet<int> badSources = {}; // places that sent a bad copy of it
        int delta = -1;       // the entry's delta it is fetched as; -1: its archive
        bool deltaRefused = false; // none fits, or one failed: the archive from now on
    };

    // What the next progress report is about: the lists loading, the latest
    // checked file, or the queue's lowest file not yet installed.
    enum class StepSource { Lists, Checked, Queue };

    void resume();
    void loadPatchLists();
    void checkFiles();
    void onPatchListsLoaded();
    void onFileChecked(int index, bool current);

    void onScanFinished();
    void beginDownloads();
    bool refuseWithoutSpace();
    QList<PatchEntry> queuedEntries() const;
    QList<PatchEntry> entriesNotQueued() const;
    void advance();
    void startNextFetches();
    void setStage(int index, Stage stage);
    void fetch(int index);
    bool prepareFolders(const PatchEntry& entry);
    bool wantsDelta(int index) const;
    void checkDeltaBase(int index);
    void onDeltaBaseChecked(int index, int delta);
    void fetchStaged(int index);
    void fallBackToArchive(int index);
    TransferFile transferFile(int index) const;
    void startTransfer(int index, qint64 resumeFrom);
    void verifyArchive(int index, bool probing);
    void onArchiveChecked(int index, bool probing, bool matches);
    void onTransferFinished(int index, ArchiveTransfer::Result result, QNetworkReply::NetworkError error,
                            const QSet<int>& sources);
    void repeatOrReportCorrupted(int index);
    void startInstall(int index);
    void onUnpackProgress();
    void onInstalled(int index, const InstallOutcome& outcome);
    void finishRun();
    void removeUnlistedFiles();

    bool halt();
    void failTransfer(QNetworkReply::NetworkError code);
    void emitFault(QString message, FaultKind kind);
    void postListsStep(float fraction);
    void postCheckedStep(const PatchEntry& entry);
    void postQueueStep();
    ProgressStep queueStep() const;
    void showProgressStep();
    void emitTransferProgress();
    QString behindLinkMessage(const PatchEntry& entry) const;

    const RemoteOptions* options;
    const QStringList publicKeys;
    const int maxTransfers;
    const qint64 maxDownloadRate;
    const int transferTimeoutMs;
    const QString language;
    const CheckMode checkMode;
    State state = Idle;
    // Set by stop() and read by every worker.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    // Set by the first failure until a retry: nothing new starts.
    bool halted = false;

    // Where the lists and archives of this run are served.
    MirrorSet mirrors;
    QNetworkAccessManager* listManager = nullptr;
    PatchListFetch* listFetch = nullptr;
    QStringList listUrls; // the folders of this run's patch lists
    QList<PatchEntry> entries;

    LocalFileList* localList;
    FileScan* scan = nullptr;
    QVector<PatchEntry> scanned;  // the entries whose content the scan compares
    QBitArray checkedCurrent;     // by position in `scanned`
    int checkedCount = 0;
    int checkTotal = 0;
    QString lastChecked;

    QVector<QueuedFile> queue;
    bool filesDecided = false; // the queue holds every file of the run
    TransferQueue* transfers = nullptr;
    int fetchCursor = 0;   // no Waiting file before this one
    int installCursor = 0; // every file before this one is installed
    bool installing = false;
    int probesRunning = 0;
    qint64 stagedBytes = 0; // sizes of the files between Waiting and Installed
    bool advancing = false;
    bool advanceAgain = false;

    StepSource stepSource = StepSource::Lists;
    float listsFraction = 0;
    QString shownFile;
    ProgressThrottle* stepThrottle;
    std::shared_ptr<std::atomic<float>> unpacked = std::make_shared<std::atomic<float>>(0.0f);
    ProgressThrottle* unpackThrottle;

    // Declared last: destroyed first, after the destructor has waited for it.
    QThreadPool workers;
};

Q_DECLARE_METATYPE(Updater::Outcome)
