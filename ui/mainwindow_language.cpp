// Language switch.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_pbEnglish_clicked()
{
}

void MainWindow::on_pbRussian_clicked()
{
}

void MainWindow::switchLanguage(const QString&)
{
}

