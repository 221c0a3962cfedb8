// Run control: when an update run starts, with which check mode, and how it ends.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::doCheckSelfUpdate()
{
}

void MainWindow::onWithoutSelfUpdate()
{
}

void MainWindow::onPatchListLoaded()
{
}

void MainWindow::onFileUpdateFinished()
{
}

void MainWindow::on_pbFileCheck_clicked()
{
}

void MainWindow::on_pbFileCheckCancel_clicked()
{
}

int MainWindow::decideCheckMode()
{
    return 2;
}

void MainWindow::startUpdate()
{
}

void MainWindow::stopUpdate()
{
}

