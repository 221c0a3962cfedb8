// Game launch, and the end of the program that may follow it.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "ui/basicdialog.h"

#include <QCoreApplication>

void MainWindow::on_pbGameStart_clicked()
{
    if (controller->launchSkipsUnfinishedUpdate()) {
        // The game may well start over a half-installed client: the player decides.
        BasicDialog dialog(this);
        dialog.setText(tr("The update is not finished. Start the game anyway?"));
        if (dialog.exec() != 1)
            return;
    }
    controller->launch();
}

void MainWindow::endEventLoop(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

// The window stays, so the player reads why the game did not come up: in
// the status line and in a prompt that waits for OK. The prompt is not run
// in a loop of its own, since the report may come from the end of a run.
void MainWindow::showLaunchFailure(const QString& reason)
{
    showLongStatus(reason);
    auto* prompt = new BasicDialog(this);
    prompt->hideButtons();
    prompt->showMessage(reason);
    connect(prompt, &QDialog::finished, prompt, &QObject::deleteLater);
    prompt->open();
}
