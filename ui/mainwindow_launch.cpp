// Game launch, and the end of the program that follows it.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "options/optionsfileloader.h"
#include "control/gamelauncher.h"

#include <QCoreApplication>
#include <QDebug>

void MainWindow::on_pbGameStart_clicked()
{
    launchRequested = true;
    launchGame();
}

void MainWindow::launchGame()
{
    // Launch at once after a finished run of this process, or when the
    // server cannot be reached; otherwise update first, and the end of
    // that run comes back here because launchRequested stays set.
    const bool launchNow = connectionLost || (updateCompleted && updater);
    if (!launchNow) {
        startUpdate();
        return;
    }
    launchRequested = false;

    const RemoteOptions& options = optionsLoader->options;
    qDebug() << "Launching game at" << options.gameProgram;
    const GameLaunchResult result = startGameProgram(options.gameProgram, QStringLiteral("-updater:1"));
    if (!result.started)
        qDebug() << "error" << result.errorCode;
    if (options.closeUpdater)
        endEventLoop(0);
}

void MainWindow::endEventLoop(int exitCode)
{
    settings.sync();
    QCoreApplication::exit(exitCode);
}
