#pragma once

#include "selfupdate/updatesignature.h"
#include "ui/basicdialog.h"

#include <QNetworkReply>
#include <QStringList>

class QNetworkAccessManager;
class QSharedMemory;
struct RemoteOptions;

// Replaces the updater's own executable when the options announce a newer
// one: downloads the signed archive, puts the new executable in place and
// restarts the program (exit code 12). When no newer updater is announced it
// emits withoutSelfUpdate(), which the listener receives through its slot
// onWithoutSelfUpdate() while the dialog is still open, and closes.
// A failure shows its message with the OK button and nothing follows.
class SelfUpdateDialog : public BasicDialog
{
    Q_OBJECT

public:
    // One of `publicKeys` (base64 of raw Ed25519 keys) must have made the
    // release signature; tests pass their own, the program the ones it was
    // built with.
    SelfUpdateDialog(QSharedMemory* sharedMemory, QObject* listener, const RemoteOptions* options,
                     const QStringList& publicKeys = UpdateSignature::buildPublicKeys());

    // A download that receives nothing this long fails; tests shorten it.
    static inline int transferTimeoutMs = 60000;

signals:
    void withoutSelfUpdate();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onUpdate();
    void onUpdateFailed();
    void onUpdateFileLoaded(QNetworkReply* reply);
    void onUpdateDecompressProgress(float progress);
    void onUpdateFileDownloadProgress(qint64 current, qint64 total);

private:
    void finishPendingRename();
    bool mayDownload() const;
    void download();
    void install(const QByteArray& archive);
    void restart(const QString& program);

    QObject* listener;
    QNetworkAccessManager* network = nullptr;
    QSharedMemory* sharedMemory;
    const RemoteOptions* options;
    const QStringList publicKeys;
    int paintedPercent = -1;
};
