// Language switch: store the choice and restart, since a running copy keeps
// the catalogue it started with.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "ui/basicdialog.h"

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

void MainWindow::switchLanguage(const QString& code)
{
    BasicDialog dialog(this);
    dialog.setText(tr("Are you sure you want to switch language? Application needed to be restarted in order to apply changes."));
    if (dialog.exec() != 1)
        return;

    settings.setValue(QStringLiteral("locale"), code);
    // The language files count as out of date until the next run installs them.
    settings.remove(QStringLiteral("current_client_lang_version"));
    // The new copy reads the file at once; it must not see the old keys.
    settings.sync();

    // Free the single-instance key for the new copy.
    if (sharedMemory)
        sharedMemory->detach();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList()))
        qDebug() << "Failed to start" << QCoreApplication::applicationFilePath();
    QCoreApplication::exit(12);
}
