// Run control: what the controller reports reaches the window here, and the
// buttons that steer the run go back to it.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "gamefolder/userconfig.h"
#include "options/remoteoptions.h"
#include "ui/selfupdatedialog.h"

void MainWindow::connectController()
{
    connect(controller, &RunController::stateChanged, this, &MainWindow::showState);
    connect(controller, &RunController::optionsProgress, this, &MainWindow::showOptionsProgress);
    connect(controller, &RunController::selfUpdateStarted, this, &MainWindow::showSelfUpdate);
    connect(controller, &RunController::newerUpdaterNotInstalled, this, &MainWindow::showNewerUpdaterNote);
    connect(controller, &RunController::progress, this, &MainWindow::showProgress);
    connect(controller, &RunController::decompressionProgress, this, &MainWindow::showDecompressionProgress);
    connect(controller, &RunController::transferProgress, this, &MainWindow::showTransferProgress);
    connect(controller, &RunController::fault, this, &MainWindow::showFault);
    connect(controller, &RunController::failed, this, &MainWindow::showFailure);
    connect(controller, &RunController::retrying, this, &MainWindow::showRetrying);
    connect(controller, &RunController::stopped, this, &MainWindow::showReady);
    connect(controller, &RunController::finished, this, &MainWindow::showCompleted);
    connect(controller, &RunController::launchFailed, this, &MainWindow::showLaunchFailure);
}

void MainWindow::showState(RunController::State state)
{
    switch (state) {
    case RunController::State::Starting: {
        ui->pbCompressionProgress->setValue(0);
        const QString initialising = tr("Initialization...");
        if (!initialising.isEmpty())
            ui->lbCurrentDownloading->setText(initialising);
        ui->pbCurrentFileProgress->setValue(0);
        break;
    }
    case RunController::State::CheckingSelfUpdate:
        setWindowTitle(controller->options().title);
        break;
    case RunController::State::Updating:
        setButtonsRunning(true);
        transferRate.reset();
        transferClock.invalidate();
        break;
    case RunController::State::Idle:
        // Also when the start found nothing to do: no stuck start-up text.
        showReady();
        setButtonsRunning(false);
        break;
    case RunController::State::Completed:
    case RunController::State::Offline:
        setButtonsRunning(false);
        break;
    case RunController::State::Failed:
        // Without the server the title comes from the last verified options.
        if (!controller->options().title.isEmpty())
            setWindowTitle(controller->options().title);
        break;
    }
}

void MainWindow::showSelfUpdate()
{
    // The options' full bar is no part of this.
    resetProgress();
    ui->lbCurrentDownloading->setText(tr("Checking for a newer updater..."));
    // Shows the controller's look until it ends; nothing of this window can
    // be clicked meanwhile.
    auto* dialog = new SelfUpdateDialog(*controller);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowModality(Qt::ApplicationModal);
    // A window of its own: placed over the middle of this one, not the screen's.
    dialog->move(frameGeometry().center() - dialog->rect().center());
    dialog->show();
}

// Beside the game's update, which goes on: told once per announced version.
void MainWindow::showNewerUpdaterNote(const QString& note)
{
    if (!UserConfig().noteNewerUpdater(controller->options().updaterVersionText))
        return;
    auto* dialog = new BasicDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->hideButtons();
    dialog->showMessage(note);
    dialog->move(frameGeometry().center() - dialog->rect().center());
    dialog->show();
}

void MainWindow::on_pbFileCheck_clicked()
{
    controller->checkFiles();
}

void MainWindow::on_pbFileCheckCancel_clicked()
{
    if (controller->isRunGoing())
        askToCancelUpdate();
}
