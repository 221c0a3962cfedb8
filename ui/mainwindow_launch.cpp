// Game launch, and the end of the program that may follow it.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>

void MainWindow::on_pbGameStart_clicked()
{
    controller->launch();
}

void MainWindow::endEventLoop(int exitCode)
{
    QCoreApplication::exit(exitCode);
}
