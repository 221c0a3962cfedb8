// Language switch: store the choice and restart, since a running copy keeps
// the catalogue it started with.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "gamefolder/folderlock.h"
#include "process/exitcodes.h"
#include "ui/basicdialog.h"
#include "ui/uilog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QSharedMemory>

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
    BasicDialog dialog(this);
    dialog.setText(tr("Are you sure you want to switch language? Application needed to be restarted in order to apply changes."));
    if (dialog.exec() != 1)
        return;

    // On disk from here on: the new copy reads the file at once. A choice
    // that could not be stored restarts nothing (the controller told why).
    if (!controller->switchLanguage(code))
        return;

    // Free the single-instance key and the game folder for the new copy.
    if (sharedMemory)
        sharedMemory->detach();
    GameFolderLock::releaseForSuccessor();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList()))
        qCWarning(uiLog) << "Failed to start" << QCoreApplication::applicationFilePath();
    QCoreApplication::exit(int(ProgramExit::Restarted));
}
