// Progress display: what the bars, the status line and the buttons show.
#include "ui/mainwindow.h"
#include "ui/uilog.h"
#include "ui_mainwindow.h"

#include <QDebug>

namespace {

// A fraction as whole percent, cut towards zero (0.999 shows 99). Anything
// that is no fraction (a division by an unknown or empty total) gives -1,
// which the bars ignore, so they keep their value.
int percent(float fraction)
{
    if (!(fraction >= 0.0f && fraction <= 1.0f))
        return -1;
    return static_cast<int>(fraction * 100.0f);
}

} // namespace

void MainWindow::showOptionsProgress(qint64 current, qint64 total)
{
    qCDebug(uiLog) << "[Options file] Current Progress:" << current << "/" << total;
    // Without an announced size there is no fraction to show.
    const float fraction = total > 0 ? float(current) / float(total) : -1.0f;
    if (fraction <= 0.0f)
        ui->pbCompressionProgress->setValue(0);
    const QString initialising = tr("Initialization...");
    if (!initialising.isEmpty())
        ui->lbCurrentDownloading->setText(initialising);
    ui->pbCurrentFileProgress->setValue(percent(fraction));
}

void MainWindow::showProgress(float itemFraction, int itemIndex, int itemCount, const QString& message)
{
    ui->pbCurrentFileProgress->show();
    if (itemFraction <= 0.0f)
        ui->pbCompressionProgress->setValue(0);
    if (!message.isEmpty())
        ui->lbCurrentDownloading->setText(message);
    if (itemIndex > 0 && itemCount > 0) {
        ui->pbTotalProgress->setMaximum(itemCount);
        ui->pbTotalProgress->setFormat(QStringLiteral("%p% (%v / %m)"));
        ui->pbTotalProgress->setValue(itemIndex);
    }
    ui->pbCurrentFileProgress->setValue(percent(itemFraction));
}

// While the controller waits to try a broken step again by itself: the
// player sees why nothing moves and that no answer is needed.
void MainWindow::showRetrying(int attempt, int attempts, int waitMs)
{
    ui->lbSpeed->clear();
    ui->lbCurrentDownloading->setText(tr("Connection lost. Retrying in %1 s (attempt %2 of %3)...")
                                          .arg((waitMs + 999) / 1000)
                                          .arg(attempt)
                                          .arg(attempts));
}

void MainWindow::showDecompressionProgress(float fraction)
{
    ui->pbCompressionProgress->setValue(percent(fraction));
}

void MainWindow::showTransferProgress(qint64 bytesDone, qint64 bytesTotal)
{
    if (!transferClock.isValid())
        transferClock.start();
    transferRate.update(bytesDone, bytesTotal, transferClock.elapsed());
    // Nothing until the first second has given a speed, nothing once all is fetched.
    const bool downloading = transferRate.bytesPerSecond() > 0 && bytesDone < bytesTotal;
    ui->lbSpeed->setText(downloading ? tr("%1, %2 left")
                                           .arg(formatRate(transferRate.bytesPerSecond()),
                                                formatDuration(transferRate.secondsLeft()))
                                     : QString());
}

void MainWindow::showFault(const Updater::Outcome& outcome)
{
    // The run stays open and the buttons as they are: the user leaves it
    // with the cancel button.
    resetProgress();
    showLongStatus(outcome.message);
}

// A text of two lines reaches down over the file bar, which is empty here:
// the bar steps aside until the next run so that no border crosses the words.
void MainWindow::showLongStatus(const QString& text)
{
    QLabel* status = ui->lbCurrentDownloading;
    status->setText(text);
    const bool oneLine = status->fontMetrics().horizontalAdvance(text) <= status->width();
    ui->pbCurrentFileProgress->setVisible(oneLine);
}

// Nothing runs and nothing waits: whatever came before, the bars are empty
// and the status line says whether PLAY starts a complete game.
void MainWindow::showReady()
{
    resetProgress();
    const auto unfinished = controller->unfinishedRun();
    if (!unfinished)
        ui->lbCurrentDownloading->setText(tr("Ready to launch."));
    else if (unfinished->filesLeft > 0)
        showLongStatus(tr("The update is not finished (files still to come: %1).").arg(unfinished->filesLeft));
    else
        showLongStatus(tr("The update is not finished."));
}

void MainWindow::showCompleted()
{
    ui->lbCurrentDownloading->setText(tr("Completed."));
    ui->pbCurrentFileProgress->setValue(ui->pbCurrentFileProgress->maximum());
    ui->pbTotalProgress->setValue(ui->pbTotalProgress->maximum());
    ui->lbSpeed->setText(QString());
}

void MainWindow::resetProgress()
{
    ui->pbCurrentFileProgress->setValue(0);
    ui->pbCurrentFileProgress->show();
    // The counters of the last run ("0% (0 / 289)") go with its bar.
    ui->pbTotalProgress->setFormat(QString());
    ui->pbTotalProgress->setValue(0);
    ui->pbCompressionProgress->setValue(0);
    ui->lbCurrentDownloading->setText(QString());
    ui->lbSpeed->setText(QString());
}

void MainWindow::setButtonsRunning(bool running)
{
    ui->pbGameStart->setEnabled(!running);
    ui->pbFileCheck->setEnabled(!running);
    ui->pbFileCheckCancel->setEnabled(running);
}
