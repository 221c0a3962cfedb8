#pragma once

#include "control/transferrate.h"
#include "selfupdate/selfupdate.h"
#include "trust/updatesignature.h"
#include "ui/basicdialog.h"

#include <QElapsedTimer>
#include <QStringList>

class QSharedMemory;
struct RemoteOptions;

// Shows a self-update (SelfUpdate) while it runs: the waiting text and the
// progress bar. When no newer updater is announced it emits
// withoutSelfUpdate() while it is still open, then closes.
// A failure shows its message with the OK button and nothing follows; a
// successful update restarts the program (exit code 12).
class SelfUpdateDialog : public BasicDialog
{
    Q_OBJECT

public:
    // One of `publicKeys` (base64 of raw Ed25519 keys) must have made the
    // release signature; tests pass their own, the program the ones it was
    // built with.
    SelfUpdateDialog(QSharedMemory* sharedMemory, const RemoteOptions* options,
                     const QStringList& publicKeys = UpdateSignature::buildProgramKeys());

    // The self-update failed and the player has read why: the start is
    // not to go on as if the updater were current.
    bool failed() const { return hasFailed; }

    // The download's stall timeout, which the self-update owns.
    static inline int& transferTimeoutMs = SelfUpdate::transferTimeoutMs;

signals:
    void withoutSelfUpdate();
    // Before withoutSelfUpdate(): a newer updater exists that this copy
    // cannot install where it lies (see SelfUpdate).
    void newerUpdaterNotInstalled(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onUpdate();
    void onUpToDate();
    void onProgress(float progress);
    void onDownloadProgress(qint64 received, qint64 total);
    void onFailed(const QString& message);

private:
    QSharedMemory* sharedMemory;
    const RemoteOptions* options;
    const QStringList publicKeys;
    SelfUpdate* job = nullptr;
    int paintedPercent = -1;
    bool hasFailed = false;
    TransferRate downloadRate;
    QElapsedTimer downloadClock;
};
