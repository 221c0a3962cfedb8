#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "news/sitedataloader.h"
#include "options/optionsfileloader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

MainWindow::MainWindow(QSharedMemory* sharedMemory, const QString& language, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , settings(QStringLiteral("updater.ini"), QSettings::IniFormat, this)
    , sharedMemory(sharedMemory)
    , optionsLoader(new OptionsFileLoader)
    , siteLoader(new SiteDataLoader)
    , language(language)
{
    ui->setupUi(this);
    ui->menuWidget->installEventFilter(this);

    QString versionText = QString::number(UpdaterVersion, 'g', 3);
    if (versionText.size() == 1)
        versionText += QLatin1String(".0");
    qDebug() << "Current version is" << versionText;
    ui->lbVersion->setText(QLatin1String("v") + versionText);

    ui->pbFileCheckCancel->setEnabled(false);
    setupChrome();
    onSiteDataLoaded();
    resetProgress();
}

MainWindow::~MainWindow()
{
    delete ui;
    // The loaders have no parent: they live exactly as long as the window.
    delete optionsLoader;
    delete siteLoader;
}

void MainWindow::start()
{
    connectionLost = false;
    ui->pbCompressionProgress->setValue(0);
    const QString initialising = tr("Initialization...");
    if (!initialising.isEmpty())
        ui->lbCurrentDownloading->setText(initialising);
    ui->pbCurrentFileProgress->setValue(0);
    QCoreApplication::processEvents();

    connect(optionsLoader, &OptionsFileLoader::progress, this, &MainWindow::optionsFileProgress);
    connect(optionsLoader, &OptionsFileLoader::loaded, this, &MainWindow::onOptionsFileLoaded);
    // Without the options there is nothing to update against: the connection
    // message and the retry prompt, as for any other network failure.
    connect(optionsLoader, &OptionsFileLoader::networkError, this,
            [this] { onNetworkError(QNetworkReply::UnknownContentError); });
    connect(optionsLoader, &OptionsFileLoader::refused, this, &MainWindow::onOptionsRefused);
    optionsLoader->load();

    connect(siteLoader, &SiteDataLoader::loaded, this, &MainWindow::onSiteDataLoaded);
    siteLoader->load();
}

void MainWindow::onOptionsFileLoaded()
{
    setWindowTitle(optionsLoader->options.title);
    QTimer::singleShot(50, this, &MainWindow::doCheckSelfUpdate);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->menuWidget)
        dragWindow(event);
    else
        forwardPanelClick(watched, event);
    return false;
}
