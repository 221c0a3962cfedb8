// Retry, cancel and exit prompts.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::onNetworkError(QNetworkReply::NetworkError)
{
}

void MainWindow::showRetryDialog()
{
}

void MainWindow::onRetryDialogRetryButtonClicked()
{
}

void MainWindow::onRetryDialogCancelButtonClicked()
{
}

void MainWindow::onRetryDialogGameStartButtonClicked()
{
}

void MainWindow::on_pbExit_clicked()
{
}

