#pragma once

#include "selfupdate/updaterinstaller.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
struct RemoteOptions;

// One attempt to replace the updater's own executable with the newer one the
// options announce: downloads the signed archive, puts the new executable in
// place (where the running one lives, never in the game folder); whoever
// runs it starts the new copy. Each attempt ends in exactly one of
// upToDate(), failed() or installed(), unless it is killed first; a new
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
        Installed, // the new updater is in place
        Killed,
    };
    Q_ENUM(State)

    // What a failure is about: an update that cannot be trusted, the
    // network, or the disk.
    enum class FailureKind { Refused, Network, Disk };
    Q_ENUM(FailureKind)

    // One of `publicKeys` (base64 of raw Ed25519 keys) must have made the
    // release signature. A download that receives nothing for
    // `transferTimeoutMs` fails. `options` must outlive the job.
    SelfUpdate(const RemoteOptions* options, const QStringList& publicKeys, int transferTimeoutMs,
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
    // The new updater is in place at `program` (an absolute path): this copy
    // has served its turn.
    void installed(const QString& program);

private:
    void decide();
    void finishPendingRename();
    QString programFolder() const;
    bool mayDownload() const;
    void download();
    void onDownloaded(QNetworkReply* reply);
    void install(const QByteArray& archive);
    UpdaterInstaller::Result installBesideProgram(const QByteArray& archive, const UpdaterPaths& paths);
    void fail(const QString& message, FailureKind kind);

    const RemoteOptions* options;
    const QStringList publicKeys;
    const int transferTimeoutMs;
    QNetworkAccessManager* network = nullptr;
    State currentState = Idle;
    FailureKind failure = FailureKind::Refused;
};
