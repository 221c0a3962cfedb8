// Progress display: what the bars, the status line and the buttons show.
#include "ui/mainwindow.h"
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

void MainWindow::optionsFileProgress(qlonglong current, qlonglong total)
{
    qDebug() << "[Options file] Current Progress:" << current << "/" << total;
    // Without an announced size there is no fraction to show.
    const float fraction = total > 0 ? float(current) / float(total) : -1.0f;
    connectionLost = false;
    if (fraction <= 0.0f)
        ui->pbCompressionProgress->setValue(0);
    const QString initialising = tr("Initialization...");
    if (!initialising.isEmpty())
        ui->lbCurrentDownloading->setText(initialising);
    ui->pbCurrentFileProgress->setValue(percent(fraction));
}

void MainWindow::onUpdaterProgress(float currentItemProgress, float, int currentFileIndex,
                                   int totalFiles, QString& message)
{
    // While the retry prompt waits for an answer the engine is idle; what
    // still arrives is the tail of the failed transfer, which must neither
    // hide the failure nor clear it.
    if (retryDialog)
        return;
    connectionLost = false;
    if (currentItemProgress <= 0.0f)
        ui->pbCompressionProgress->setValue(0);
    if (!message.isEmpty())
        ui->lbCurrentDownloading->setText(message);
    if (currentFileIndex > 0 && totalFiles > 0) {
        ui->pbTotalProgress->setMaximum(totalFiles);
        ui->pbTotalProgress->setFormat(QStringLiteral("%p% (%v / %m)"));
        ui->pbTotalProgress->setValue(currentFileIndex);
    }
    ui->pbCurrentFileProgress->setValue(percent(currentItemProgress));
}

void MainWindow::onFileDecompressionProgress(float progress)
{
    ui->pbCompressionProgress->setValue(percent(progress));
}

void MainWindow::onUpdaterFault(QString& message)
{
    // The run stays open and the buttons as they are: the user leaves it
    // with the cancel button.
    resetProgress();
    ui->lbCurrentDownloading->setText(message);
}

void MainWindow::resetProgress()
{
    ui->pbCurrentFileProgress->setValue(0);
    ui->pbTotalProgress->setValue(0);
    ui->pbCompressionProgress->setValue(0);
    ui->lbCurrentDownloading->setText(QString());
    ui->lbSpeed->setText(QString());
}

void MainWindow::setReadyState()
{
    ui->lbCurrentDownloading->setText(tr("Ready to launch."));
    ui->pbGameStart->setEnabled(true);
    ui->pbFileCheck->setEnabled(true);
    ui->pbFileCheckCancel->setEnabled(false);
}
