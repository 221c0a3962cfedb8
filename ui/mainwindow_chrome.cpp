// Window chrome: frame, cursor, dragging, minimise and the link buttons.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::setupChrome()
{
}

void MainWindow::dragWindow(QEvent*)
{
}

void MainWindow::on_pbMinimize_clicked()
{
}

void MainWindow::on_buttonSite_clicked()
{
}

void MainWindow::on_buttonForum_clicked()
{
}

void MainWindow::on_buttonLk_clicked()
{
}

void MainWindow::on_buttonVk_clicked()
{
}

void MainWindow::on_buttonDiscord_clicked()
{
}

