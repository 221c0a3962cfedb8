// News panels.
// Not built yet: placeholders keep the window linkable.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::onSiteDataLoaded()
{
}

void MainWindow::setSiteWidgetInfo(QWidget*, QList<SiteStruct>, int)
{
}

void MainWindow::setForumWidgetInfo(QWidget*, QList<ForumStruct>, int)
{
}

void MainWindow::onClickSiteImage(QEvent*, int)
{
}

void MainWindow::onClickForumImage(QEvent*, int)
{
}

void MainWindow::on_pushYoutube1_clicked()
{
}

void MainWindow::on_pushYoutube2_clicked()
{
}

void MainWindow::forwardPanelClick(QObject*, QEvent*)
{
}

