// Game launch; the controller ends the program after it when the options say so.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "ui/basicdialog.h"

void MainWindow::on_pbGameStart_clicked()
{
    if (!controller->launchSkipsUnfinishedUpdate()) {
        controller->launch();
        return;
    }
    // The game may well start over a half-installed client: the player decides.
    BasicDialog* dialog = newPrompt(tr("The update is not finished. Start the game anyway?"));
    connect(dialog, &QDialog::finished, this, [this](int answer) {
        if (answer == 1)
            controller->launch();
    });
    dialog->open();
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
