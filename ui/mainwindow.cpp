/*
 * Builds the window from its form, shows the updater version, fills the first display and wires
 * the controller. start() then begins the run and the news load. The event filter sends top-bar
 * events to dragging and all others to panel-click forwarding.
 */
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "news/sitedataloader.h"
#include "ui/uilog.h"

#include <QDebug>

MainWindow::MainWindow(QSharedMemory* sharedMemory, const QString& language, QWidget* parent,
                       const Updater::Timings& engineTimings)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , language(language)
    , controller(new RunController(language, this, engineTimings))
    , sharedMemory(sharedMemory)
    , siteLoader(new SiteDataLoader)
{
    ui->setupUi(this);
    ui->menuWidget->installEventFilter(this);

    // This gives up to three significant digits, and a whole version gets ".0": 2 becomes "2.0"
    // while 2.15 stays "2.15".
    QString versionText = QString::number(UpdaterVersion, 'g', 3);
    if (versionText.size() == 1)
        versionText += QLatin1String(".0");
    qCInfo(uiLog) << "Current version is" << versionText;
    ui->lbVersion->setText(QLatin1String("v") + versionText);

    ui->pbFileCheckCancel->setEnabled(false);
    setupChrome();
    showChosenLanguage();
    onSiteDataLoaded();
    resetProgress();
    connectController();
}

MainWindow::~MainWindow()
{
    delete ui;
    // The news loader has no parent: it lives exactly as long as the window.
    delete siteLoader;
}

void MainWindow::start()
{
    controller->start();
    // The loaded signal is connected only here, so news refreshes start with start().
    connect(siteLoader, &SiteDataLoader::loaded, this, &MainWindow::onSiteDataLoaded);
    siteLoader->load();
}

void MainWindow::bringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->menuWidget)
        dragWindow(event);
    else
        forwardPanelClick(watched, event);
    // Returning false lets every watched event go on to its target.
    return false;
}
