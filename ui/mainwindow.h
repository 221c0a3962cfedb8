#pragma once

#include "control/runcontroller.h"
#include "control/transferrate.h"
#include "news/siterecords.h"
#include "process/updaterversion.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPoint>

namespace Ui {
class MainWindow;
}

class BasicDialog;
class NewsPanel;
class QTranslator;
class SiteDataLoader;

// The only window: shows what its run controller reports and passes the
// user's clicks and answers back to it. Its behaviours live in one source
// file each: construction and start here, then progress, run control,
// launch, prompts, chrome, news and language.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The window's run controller is made with `configuration`, whose
    // language the window speaks.
    explicit MainWindow(const RunConfiguration& configuration, QWidget* parent = nullptr);
    ~MainWindow() override;

    void start();
    // Shows the window over the others, restored when it was minimised.
    void bringToFront();
    // The run this window shows and steers; its quit() ends the program.
    RunController* runController() const { return controller; }

    QTranslator* translator = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_pbFileCheck_clicked();
    void on_pbFileCheckCancel_clicked();
    void on_pbGameStart_clicked();
    void on_pbExit_clicked();
    void on_pbMinimize_clicked();
    void on_pbMenu_clicked();
    void on_buttonSite_clicked();
    void on_buttonForum_clicked();
    void on_buttonLk_clicked();
    void on_buttonVk_clicked();
    void on_buttonDiscord_clicked();
    void on_pbEnglish_clicked();
    void on_pbRussian_clicked();
    void onSiteDataLoaded();
    void on_pushYoutube1_clicked();
    void on_pushYoutube2_clicked();

private:
    // what the controller reports
    void connectController();
    void showState(RunController::State state);
    void showSelfUpdate();
    void showNewerUpdaterNote(const QString& note);
    // progress display
    void showOptionsProgress(qint64 current, qint64 total);
    void showProgress(float itemFraction, int itemIndex, int itemCount, const QString& message);
    void showDecompressionProgress(float fraction);
    void showTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    void showRetrying(int attempt, int attempts, int waitMs);
    void showFault(const Updater::Outcome& outcome);
    void showLongStatus(const QString& text);
    void showReady();
    void showCompleted();
    void resetProgress();
    void setButtonsRunning(bool running);
    // prompts
    BasicDialog* newPrompt(const QString& text);
    void askToCancelUpdate();
    // Ends the program through the controller, asking first while a run is
    // going; false while the question is open or when the player stays.
    bool exitIfConfirmed();
    void showFailure(RunController::Failure failure);
    void showRetryDialog();
    void onRetryDialogRetryButtonClicked();
    void onRetryDialogCancelButtonClicked();
    // launch
    void showLaunchFailure(const QString& reason);
    // language switch
    void showChosenLanguage();
    void switchLanguage(const QString& code);
    // news panels
    void setupNewsPanels();
    // window chrome: cursor and frame at construction, dragging by the top bar
    void setupChrome();
    void setupKeyboard();
    void askToRemoveGame();
    void dragWindow(QEvent* event);

    Ui::MainWindow* ui;
    // "ru" or "en": the catalogue this copy shows and the patch list it fetches.
    const QString language;
    RunController* controller;
    BasicDialog* retryDialog = nullptr;
    BasicDialog* exitPrompt = nullptr; // the open question before quitting
    SiteDataLoader* siteLoader;
    QList<NewsPanel*> siteNews;
    QList<NewsPanel*> forumNews;
    // Speed and time left of the run's downloads, for lbSpeed.
    TransferRate transferRate;
    QElapsedTimer transferClock;
    bool dragging = false;
    QPoint dragPosition;
};
