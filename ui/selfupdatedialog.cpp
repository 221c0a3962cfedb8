#include "ui/selfupdatedialog.h"

#include <QTimer>

#include <algorithm>

SelfUpdateDialog::SelfUpdateDialog(QSharedMemory* sharedMemory, const RemoteOptions* options,
                                   const QStringList& publicKeys)
    : BasicDialog(nullptr)
    , sharedMemory(sharedMemory)
    , options(options)
    , publicKeys(publicKeys)
{
    setText(tr("Updater checks for self updates.\nPlease, wait..."));
    hideButtons();
    closeLocked = true;
    setProgress(0);
    showProgressBar();
}

void SelfUpdateDialog::showEvent(QShowEvent* event)
{
    BasicDialog::showEvent(event);
    // Once the dialog is on screen, from the event loop.
    QTimer::singleShot(0, this, &SelfUpdateDialog::onUpdate);
}

// Every show starts a new attempt in place of the one before.
void SelfUpdateDialog::onUpdate()
{
    if (job) {
        job->kill();
        job->deleteLater();
    }
    hasFailed = false;
    downloadRate.reset();
    downloadClock.invalidate();
    job = new SelfUpdate(sharedMemory, options, publicKeys, this);
    connect(job, &SelfUpdate::progress, this, &SelfUpdateDialog::onProgress);
    connect(job, &SelfUpdate::downloadProgress, this, &SelfUpdateDialog::onDownloadProgress);
    connect(job, &SelfUpdate::failed, this, &SelfUpdateDialog::onFailed);
    connect(job, &SelfUpdate::newerUpdaterNotInstalled, this, &SelfUpdateDialog::newerUpdaterNotInstalled);
    connect(job, &SelfUpdate::upToDate, this, &SelfUpdateDialog::onUpToDate);
    job->start();
}

void SelfUpdateDialog::onUpToDate()
{
    // Only here: a failure must not continue the start.
    emit withoutSelfUpdate();
    closeLocked = false;
    close();
}

void SelfUpdateDialog::onProgress(float progress)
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
void SelfUpdateDialog::onDownloadProgress(qint64 received, qint64 total)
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

void SelfUpdateDialog::onFailed(const QString& message)
{
    hasFailed = true;
    showMessage(message);
}
