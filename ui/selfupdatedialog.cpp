#include "ui/selfupdatedialog.h"

#include "control/runcontroller.h"

#include <algorithm>

SelfUpdateDialog::SelfUpdateDialog(RunController& controller)
    : BasicDialog(nullptr)
{
    setText(tr("Updater checks for self updates.\nPlease, wait..."));
    hideButtons();
    closeLocked = true;
    setProgress(0);
    showProgressBar();
    connect(&controller, &RunController::selfUpdateProgress, this, &SelfUpdateDialog::showProgress);
    connect(&controller, &RunController::selfUpdateDownloadProgress, this, &SelfUpdateDialog::showDownloadProgress);
    connect(&controller, &RunController::selfUpdateFailed, this,
            [this](SelfUpdate::FailureKind, const QString& message) { showFailure(message); });
    connect(&controller, &RunController::withoutSelfUpdate, this, &SelfUpdateDialog::closeWithoutUpdate);
    // Told only after the player's OK: the failure's prompt is not to cover the message.
    connect(this, &QDialog::finished, &controller, [this, &controller] {
        if (hasFailed)
            controller.selfUpdateFailureTold();
    });
}

void SelfUpdateDialog::closeWithoutUpdate()
{
    closeLocked = false;
    close();
}

void SelfUpdateDialog::showProgress(float progress)
{
    setProgress(progress);
    // Unpacking runs on this thread without the event loop: paint the bar
    // now, once per percent.
    const int percent = int(progress * 100.0f);
    if (percent != paintedPercent) {
        paintedPercent = percent;
        repaint();
    }
}

// A download of several MiB: how much has come, of how much, how fast.
void SelfUpdateDialog::showDownloadProgress(qint64 received, qint64 total)
{
    if (!downloadClock.isValid())
        downloadClock.start();
    downloadRate.update(received, std::max<qint64>(total, received), downloadClock.elapsed());
    QString text = total > 0 ? tr("Downloading the new updater: %1 of %2 MiB")
                                   .arg(formatMebibytes(received), formatMebibytes(total))
                             : tr("Downloading the new updater: %1 MiB").arg(formatMebibytes(received));
    if (downloadRate.bytesPerSecond() > 0)
        text = tr("%1, %2").arg(text, formatRate(downloadRate.bytesPerSecond()));
    setText(text);
}

void SelfUpdateDialog::showFailure(const QString& message)
{
    hasFailed = true;
    showMessage(message);
}
