// Progress display: what the bars, the status line and the buttons show.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::optionsFileProgress(qlonglong, qlonglong)
{
}

void MainWindow::onUpdaterProgress(float, float, int, int, QString&)
{
}

void MainWindow::onFileDecompressionProgress(float)
{
}

void MainWindow::onUpdaterFault(QString&)
{
}

void MainWindow::resetProgress()
{
}

void MainWindow::setReadyState()
{
}

