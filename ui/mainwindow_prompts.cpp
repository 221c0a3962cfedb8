// Retry, cancel and exit prompts.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "options/optionsfileloader.h"
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "updater/updater.h"

#include <QDebug>
#include <QPushButton>

namespace {

// The prompt is closed from the click of one of its own buttons: it is
// deleted once that click and its exec() are off the stack.
void closeRetryDialog(BasicDialog*& dialog)
{
    if (!dialog)
        return;
    dialog->close();
    dialog->deleteLater();
    dialog = nullptr;
}

} // namespace

bool MainWindow::confirmCancelUpdate()
{
    BasicDialog dialog(this);
    dialog.setText(tr("Are you really want to cancel update?"));
    dialog.hideButtons();
    // Each button goes leftmost: cancel ends up left of OK.
    dialog.addButton(new QPushButton(this), DialogButtonStyleOk, 1);
    dialog.addButton(new QPushButton(this), DialogButtonStyleCancel, 0);
    return dialog.exec() == 1;
}

void MainWindow::on_pbExit_clicked()
{
    if (!updateRunning) {
        endEventLoop(0);
        return;
    }
    BasicDialog dialog(this);
    dialog.setText(tr("Update is in progress. Are you sure you want to quit?"));
    if (dialog.exec() != 1)
        return;

    // The engine is built with the window's check mode, which stays put
    // until the run ends.
    const bool fullCheckInterrupted = updater && checkMode == Updater::FullCheck;
    stopUpdate();
    if (fullCheckInterrupted) {
        // The next start takes the full check up again.
        settings.setValue(QStringLiteral("full_check_running"), true);
    }
    endEventLoop(0);
}

void MainWindow::onNetworkError(QNetworkReply::NetworkError code)
{
    // An aborted transfer, such as the one a stopped run leaves behind.
    if (code == QNetworkReply::OperationCanceledError)
        return;
    showFailure(tr("Connection has broken or server was shut down for maintenance."));
}

void MainWindow::onOptionsRefused()
{
    showFailure(tr("The update information could not be verified. The game files were not changed."));
}

// The game can still be started as it is, or the start tried again.
void MainWindow::showFailure(const QString& status)
{
    qDebug() << "Shown:" << status;
    connectionLost = true;
    resetProgress();
    ui->lbCurrentDownloading->setText(status);
    showRetryDialog();
}

void MainWindow::showRetryDialog()
{
    if (retryDialog)
        return;
    retryDialog = new BasicDialog(this);
    retryDialog->setText(tr("Update has been failed due to server maintenance. \n"
                            "Do you want to launch game or retry update?"));
    retryDialog->hideButtons();

    auto* cancelButton = new QPushButton(this);
    retryDialog->addWidget(cancelButton, DialogButtonStyleCancel);
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::onRetryDialogCancelButtonClicked);
    auto* retryButton = new QPushButton(this);
    retryDialog->addWidget(retryButton, DialogButtonStyleRepeat);
    connect(retryButton, &QPushButton::clicked, this, &MainWindow::onRetryDialogRetryButtonClicked);

    // The prompt waits in an event loop of its own. Entered from the event
    // loop rather than from inside the engine's error report, so that the
    // engine is not half-way through that step when the answer stops it.
    QMetaObject::invokeMethod(retryDialog, &QDialog::exec, Qt::QueuedConnection);
}

void MainWindow::onRetryDialogRetryButtonClicked()
{
    closeRetryDialog(retryDialog);
    if (!optionsLoader->isLoaded()) {
        // The start itself failed: fetch the options again, and the start
        // goes on from there.
        ui->lbCurrentDownloading->setText(tr("Initialization..."));
        optionsLoader->load();
        return;
    }
    // Picks the run up where it failed: the patch lists, or the current file.
    if (updater)
        updater->onStartThread();
}

void MainWindow::onRetryDialogCancelButtonClicked()
{
    closeRetryDialog(retryDialog);
    resetProgress();
    // connectionLost stays set: the start button now launches without a run.
    stopUpdate();
}

void MainWindow::onRetryDialogGameStartButtonClicked()
{
    closeRetryDialog(retryDialog);
}
