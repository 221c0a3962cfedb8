// Language switch: the player confirms, the controller stores the choice and
// restarts the program in it.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "ui/basicdialog.h"

void MainWindow::on_pbEnglish_clicked()
{
    switchLanguage(QStringLiteral("en"));
}

void MainWindow::on_pbRussian_clicked()
{
    switchLanguage(QStringLiteral("ru"));
}

// The button of the language this copy speaks looks chosen (its style sheet
// reads the property).
void MainWindow::showChosenLanguage()
{
    ui->pbEnglish->setProperty("chosen", language == QLatin1String("en"));
    ui->pbRussian->setProperty("chosen", language != QLatin1String("en"));
}

void MainWindow::switchLanguage(const QString& code)
{
    // The window already speaks it: nothing to restart for.
    if (code == language)
        return;
    BasicDialog* dialog = newPrompt(
        tr("Are you sure you want to switch language? Application needed to be restarted in order to apply changes."));
    connect(dialog, &QDialog::finished, this, [this, code](int answer) {
        if (answer == 1)
            controller->switchLanguage(code);
    });
    dialog->open();
}
