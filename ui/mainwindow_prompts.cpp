// Retry, cancel and exit prompts.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "ui/uilog.h"

#include <QCloseEvent>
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

// A question over the window that waits without an event loop of its own:
// its answer arrives as finished(), and it deletes itself once closed.
BasicDialog* MainWindow::newPrompt(const QString& text)
{
    auto* dialog = new BasicDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setText(text);
    return dialog;
}

void MainWindow::askToCancelUpdate()
{
    BasicDialog* dialog = newPrompt(tr("Are you really want to cancel update?"));
    dialog->hideButtons();
    // Each button goes leftmost: cancel ends up left of OK.
    dialog->addButton(new QPushButton(this), DialogButtonStyleOk, 1);
    dialog->addButton(new QPushButton(this), DialogButtonStyleCancel, 0);
    connect(dialog, &QDialog::finished, this, [this](int answer) {
        if (answer == 1)
            controller->cancelRun();
    });
    dialog->open();
}

bool MainWindow::exitIfConfirmed()
{
    if (!controller->isRunGoing()) {
        controller->exitProgram();
        return true;
    }
    // One question however often the player asks to leave while it is open.
    if (exitPrompt)
        return false;
    exitPrompt = newPrompt(tr("Update is in progress. Are you sure you want to quit?"));
    connect(exitPrompt, &QDialog::finished, this, [this](int answer) {
        exitPrompt = nullptr;
        if (answer == 1)
            controller->exitProgram();
    });
    exitPrompt->open();
    return false;
}

void MainWindow::on_pbExit_clicked()
{
    static_cast<void>(exitIfConfirmed());
}

// Alt+F4, the taskbar, the end of the session: the same way out as the Exit
// button, so that a full check cut short is taken up at the next start. The
// window stays while the question is open and when the player chooses to.
void MainWindow::closeEvent(QCloseEvent* event)
{
    event->setAccepted(exitIfConfirmed());
}

// The game can still be started as it is, or the failed step tried again.
void MainWindow::showFailure(RunController::Failure failure)
{
    QString status;
    switch (failure) {
    case RunController::Failure::OptionsRefused:
        status = tr("The update information could not be verified. The game files were not changed.");
        break;
    case RunController::Failure::OptionsOutOfDate:
        status = tr("The update information is out of date. The game files were not changed.");
        break;
    case RunController::Failure::MissingOnServer:
        status = tr("A file of the update is missing on the server. Please, tell the game's support.");
        break;
    case RunController::Failure::ConnectionLost:
        status = tr("Connection has broken or server was shut down for maintenance.");
        break;
    case RunController::Failure::SelfUpdate:
        status = tr("The updater could not update itself. You can start the game as it is or try again.");
        break;
    }
    qCDebug(uiLog) << "Shown:" << status;
    resetProgress();
    showLongStatus(status);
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

    // No event loop of its own: the answer comes as a click once the
    // engine's error report is off the stack.
    retryDialog->open();
}

void MainWindow::onRetryDialogRetryButtonClicked()
{
    closeRetryDialog(retryDialog);
    controller->retry();
}

void MainWindow::onRetryDialogCancelButtonClicked()
{
    closeRetryDialog(retryDialog);
    // The start button now launches without a run.
    controller->continueOffline();
}
