// Run control: when an update run starts, with which check mode, and how it ends.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "options/optionsfileloader.h"
#include "ui/selfupdatedialog.h"
#include "updater/updater.h"

#include <QDateTime>
#include <QFile>

namespace {

const QString fullCheckRunningKey = QStringLiteral("full_check_running");
const QString clientVersionKey = QStringLiteral("current_client_version");
const QString languageVersionKey = QStringLiteral("current_client_lang_version");
const QString lastSelfCheckKey = QStringLiteral("last_self_check");

// The self-update is looked for at most once in this many seconds.
constexpr quint32 selfCheckInterval = 3600;

// The shortest decimal text that reads back as the same float: six digits
// would store 123456.7 as 123457, and 123456.8 would then never be fetched.
QString versionText(float version)
{
    for (int digits = 6;; ++digits) {
        const QString text = QString::number(double(version), 'g', digits);
        if (text.toFloat() == version || digits >= 9)
            return text;
    }
}

} // namespace

void MainWindow::doCheckSelfUpdate()
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    const quint32 lastCheck = settings.value(lastSelfCheckKey).toUInt();
    // Unsigned arithmetic: a clock set back makes the difference huge, so
    // the check runs rather than being put off indefinitely.
    if (lastCheck != 0 && quint32(now - lastCheck) <= selfCheckInterval) {
        onWithoutSelfUpdate();
        return;
    }
    settings.setValue(lastSelfCheckKey, now);
    // On disk before a self-update could restart the program.
    settings.sync();

    // The dialog calls onWithoutSelfUpdate() when the updater is current, or
    // restarts the program; after a failure nothing goes on by itself.
    SelfUpdateDialog dialog(sharedMemory, this, &optionsLoader->options);
    dialog.exec();
}

void MainWindow::onWithoutSelfUpdate()
{
    if (settings.value(fullCheckRunningKey).toBool()) {
        // An earlier run was interrupted: its files may be half written.
        checkMode = Updater::FullCheck;
        startUpdate();
        return;
    }
    decideCheckMode();
    if (checkMode != Updater::QuickCheck)
        startUpdate();
}

int MainWindow::decideCheckMode()
{
    const QVariant clientVersion = settings.value(clientVersionKey);
    const QVariant languageVersion = settings.value(languageVersionKey);
    if (!clientVersion.isValid()) {
        checkMode = Updater::FullCheck;
        return checkMode;
    }
    const QMap<QString, PatchListInfo>& lists = optionsLoader->options.patchLists;
    bool newer = lists.value(QString()).version > clientVersion.toFloat();
    if (!newer) {
        newer = !languageVersion.isValid()
                || lists.value(language).version > languageVersion.toFloat();
    }
    if (newer)
        checkMode = Updater::VersionUpdate;
    if (!QFile::exists(QStringLiteral("pathlist.xml")))
        checkMode = Updater::FullCheck;
    return checkMode;
}

void MainWindow::startUpdate()
{
    if (updateRunning) {
        if (confirmCancelUpdate()) {
            checkMode = Updater::QuickCheck;
            stopUpdate();
        }
        return;
    }

    updateCompleted = false;
    if (checkMode == Updater::QuickCheck)
        decideCheckMode();
    else
        settings.setValue(fullCheckRunningKey, true);

    ui->pbFileCheckCancel->setEnabled(true);
    ui->pbFileCheck->setEnabled(false);
    ui->pbGameStart->setEnabled(false);

    if (updater) {
        // The finished engine of the last run has nothing more to say.
        updater->disconnect(this);
        updater->deleteLater();
    }
    if (language.isEmpty())
        language = QStringLiteral("ru");

    updater = new Updater(checkMode, language, this);
    updater->options = &optionsLoader->options;
    connect(updater, &Updater::networkError, this, &MainWindow::onNetworkError);
    connect(updater, &Updater::progress, this, &MainWindow::onUpdaterProgress);
    connect(updater, &Updater::fault, this, &MainWindow::onUpdaterFault);
    connect(updater, &Updater::patchListLoaded, this, &MainWindow::onPatchListLoaded);
    connect(updater, &Updater::updateFinished, this, &MainWindow::onFileUpdateFinished);
    connect(updater, &Updater::compressionProgress, this, &MainWindow::onFileDecompressionProgress);
    updater->start();
    updateRunning = true;
}

void MainWindow::stopUpdate()
{
    if (updater) {
        // Only a run that was going is cancelled; with none (the options never
        // arrived) an interrupted run's repair stays due.
        settings.setValue(fullCheckRunningKey, false);
        updater->disconnect(this);
        // The engine may be in the middle of a step further down the stack:
        // stop() makes its pending steps return, the event loop deletes it.
        updater->stop();
        updater->deleteLater();
        updater = nullptr;
    }
    updateRunning = false;
    resetProgress();
    setReadyState();
}

void MainWindow::onPatchListLoaded()
{
    if (updater)
        updater->checkFiles();
}

void MainWindow::onFileUpdateFinished()
{
    updateRunning = false;
    setReadyState();
    ui->lbCurrentDownloading->setText(tr("Completed."));
    ui->pbCurrentFileProgress->setValue(ui->pbCurrentFileProgress->maximum());
    ui->pbTotalProgress->setValue(ui->pbTotalProgress->maximum());

    settings.setValue(fullCheckRunningKey, false);
    if (checkMode != Updater::QuickCheck) {
        const QMap<QString, PatchListInfo>& lists = optionsLoader->options.patchLists;
        settings.setValue(clientVersionKey, versionText(lists.value(QString()).version));
        settings.setValue(languageVersionKey, versionText(lists.value(language).version));
    }

    updateCompleted = true;
    ui->lbSpeed->setText(QString());
    checkMode = Updater::QuickCheck;
    if (launchRequested)
        launchGame();
}

void MainWindow::on_pbFileCheck_clicked()
{
    checkMode = Updater::FullCheck;
    startUpdate();
}

void MainWindow::on_pbFileCheckCancel_clicked()
{
    if (updateRunning)
        startUpdate();
}
