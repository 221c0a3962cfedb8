// Game launch.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_pbGameStart_clicked()
{
}

void MainWindow::launchGame()
{
}

