#pragma once

#include "process/exitcodes.h"
#include "selfupdate/updaterinstaller.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QSharedMemory;
struct RemoteOptions;

// One attempt to replace the updater's own executable with the newer one the
// options announce: downloads the signed archive, puts the new executable in
// place (where the running one lives, never in the game folder) and restarts
// the program. Each attempt ends in exactly one of
// upToDate(), failed() or restarting(), unless it is killed first; a new
// attempt takes a new object.
class SelfUpdate : public QObject
{
    Q_OBJECT

public:
    enum State {
        Idle,
        Downloading,
        Installing,
        UpToDate,   // no newer updater announced
        Failed,
        Restarting, // the new copy is started and the application told to exit
        Killed,
    };
    Q_ENUM(State)

    // What a failure is about: an update that cannot be trusted, the
    // network, or the disk.
    enum class FailureKind { Refused, Network, Disk };
    Q_ENUM(FailureKind)

    // The exit code of an application that ends for the new copy.
    static constexpr int RestartExitCode = int(ProgramExit::Restarted);

    // A download that receives nothing this long fails; tests shorten it.
    static inline int transferTimeoutMs = 60000;

    // One of `publicKeys` (base64 of raw Ed25519 keys) must have made the
    // release signature. `sharedMemory` (may be null) is the single-instance
    // guard, released for the new copy. `options` must outlive the job.
    SelfUpdate(QSharedMemory* sharedMemory, const RemoteOptions* options, const QStringList& publicKeys,
               QObject* parent = nullptr);

    // Decides at once: upToDate(), or failed() for an update that cannot be
    // verified, is emitted before start() returns; otherwise the download
    // begins. Only an Idle job starts.
    void start();
    // Abandons a job that has not started or is downloading: the download is
    // dropped and no signal follows. The install runs to its end on this
    // thread and cannot be stopped half way.
    void kill();

    State state() const { return currentState; }
    // The kind of the failure reported by failed().
    FailureKind failureKind() const { return failure; }

    // Starts the new copy at `program` (an absolute path). Unset, it starts
    // detached and without arguments; the headless command sets its own, which
    // passes its arguments on and waits for the copy.
    std::function<bool(const QString& program)> startNewCopy;
    // The running program, replaced in its own folder: the staging files
    // lie beside it. Tests name a copy elsewhere.
    QString programPath;

signals:
    // 0..1, first for the download (when the server announces its size),
    // then for the unpacking, which runs without the event loop.
    void progress(float progress);
    // The new updater's bytes as they arrive; `total` is -1 while the
    // server has not announced it.
    void downloadProgress(qint64 received, qint64 total);
    void upToDate();
    // A newer updater is announced, but this copy lies where it cannot
    // replace itself (a package install, a read-only folder): `message`
    // tells the player how to get it. upToDate() follows, for the game's
    // update goes on.
    void newerUpdaterNotInstalled(const QString& message);
    // A message for the player; nothing follows a failure.
    void failed(const QString& message);
    // Emitted right before the application is told to exit with RestartExitCode.
    void restarting();

private:
    void decide();
    void finishPendingRename();
    QString programFolder() const;
    bool mayDownload() const;
    void download();
    void onDownloaded(QNetworkReply* reply);
    void install(const QByteArray& archive);
    UpdaterInstaller::Result installBesideProgram(const QByteArray& archive, const UpdaterPaths& paths);
    void restart(const QString& program);
    void fail(const QString& message, FailureKind kind);

    QSharedMemory* sharedMemory;
    const RemoteOptions* options;
    const QStringList publicKeys;
    QNetworkAccessManager* network = nullptr;
    State currentState = Idle;
    FailureKind failure = FailureKind::Refused;
};
