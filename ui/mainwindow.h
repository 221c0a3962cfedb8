#pragma once

#include "news/siterecords.h"
#include "selfupdate/updaterversion.h"

#include <QList>
#include <QMainWindow>
#include <QNetworkReply>
#include <QPoint>
#include <QSettings>

namespace Ui {
class MainWindow;
}

class BasicDialog;
class OptionsFileLoader;
class QSharedMemory;
class QTranslator;
class SiteDataLoader;
class Updater;

// The only window, and the controller of the whole update flow. Its
// behaviours live in one source file each: construction and start here,
// then progress, run control, launch, prompts, chrome, news and language.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    // Lets the window's tests reach the options record and the private slots.
    friend struct MainWindowTestAccess;

public:
    MainWindow(QSharedMemory* sharedMemory, const QString& language, QWidget* parent = nullptr);
    ~MainWindow() override;

    void start();

    QTranslator* translator = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onOptionsFileLoaded();
    void optionsFileProgress(qlonglong current, qlonglong total);
    void doCheckSelfUpdate();
    void onWithoutSelfUpdate();
    void onPatchListLoaded();
    void onFileUpdateFinished();
    void onUpdaterProgress(float currentItemProgress, float totalProgress, int currentFileIndex,
                           int totalFiles, QString& message);
    void onFileDecompressionProgress(float progress);
    void onUpdaterFault(QString& message);
    void onNetworkError(QNetworkReply::NetworkError code);
    void onOptionsRefused();
    void showRetryDialog();
    void onRetryDialogRetryButtonClicked();
    void onRetryDialogCancelButtonClicked();
    void onRetryDialogGameStartButtonClicked();
    void on_pbFileCheck_clicked();
    void on_pbFileCheckCancel_clicked();
    void on_pbGameStart_clicked();
    void on_pbExit_clicked();
    void on_pbMinimize_clicked();
    void on_buttonSite_clicked();
    void on_buttonForum_clicked();
    void on_buttonLk_clicked();
    void on_buttonVk_clicked();
    void on_buttonDiscord_clicked();
    void on_pbEnglish_clicked();
    void on_pbRussian_clicked();
    void onSiteDataLoaded();
    void setSiteWidgetInfo(QWidget* widget, QList<SiteStruct> list, int index);
    void setForumWidgetInfo(QWidget* widget, QList<ForumStruct> list, int index);
    void onClickSiteImage(QEvent* event, int index);
    void onClickForumImage(QEvent* event, int index);
    void on_pushYoutube1_clicked();
    void on_pushYoutube2_clicked();

private:
    // run control
    int decideCheckMode();
    void startUpdate();
    void stopUpdate();
    bool confirmCancelUpdate();
    void showFailure(const QString& status);
    // progress display
    void resetProgress();
    void setReadyState();
    // game launch
    void launchGame();
    // ends the program once the settings are on disk, so the next start sees them
    void endEventLoop(int exitCode);
    // language switch
    void switchLanguage(const QString& code);
    // window chrome: cursor and frame at construction, the two branches of eventFilter
    void setupChrome();
    void dragWindow(QEvent* event);
    void forwardPanelClick(QObject* watched, QEvent* event);

    Ui::MainWindow* ui;
    Updater* updater = nullptr;
    bool updateRunning = false;
    BasicDialog* retryDialog = nullptr;
    QSettings settings;
    QSharedMemory* sharedMemory;
    OptionsFileLoader* optionsLoader;
    SiteDataLoader* siteLoader;
    bool dragging = false;
    QPoint dragPosition;
    QString language;
    bool updateCompleted = false;
    bool launchRequested = false;
    int checkMode = 2;
    bool connectionLost = false;
};
