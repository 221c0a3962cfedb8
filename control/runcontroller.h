#pragma once

#include "control/runconfiguration.h"
#include "control/runsettings.h"
#include "process/exitcodes.h"
#include "selfupdate/selfupdate.h"
#include "state/statestore.h"
#include "updater/updater.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

Q_DECLARE_METATYPE(ProgramExit)

class OptionsFileLoader;
class SelfUpdateStep;
struct GameLaunchResult;
struct RemoteOptions;

// The course of one start of the updater, without any window: fetches the
// options, looks for a newer updater at most hourly and hands over to it,
// decides the check mode, drives the update engine, answers failures with
// retry or give-up, records the run in updater.ini (whose store it owns),
// starts the game, and decides when and with which code the program ends
// (quit()). A view shows what it reports and passes the user's answers back.
// A record that does not reach updater.ini is a disk fault: what would have
// followed on it does not happen.
class RunController : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,               // nothing runs; a launch runs a quick check first
        Starting,           // the options file is on its way
        CheckingSelfUpdate, // the options arrived; the self-update check comes next
        Updating,           // a run of the engine is going
        Failed,             // a network failure waits for retry() or continueOffline()
        Completed,          // the last run finished: a launch starts the game at once
        Offline,            // a failure was given up on: a launch starts the game without a run
    };
    Q_ENUM(State)

    enum class Failure {
        ConnectionLost,  // no connection, or the server answered with something unusable
        OptionsRefused,  // the options arrived but could not be verified
        OptionsOutOfDate, // the options are genuine but past their expiry
        MissingOnServer, // a patch list or archive is not on the server (404, 410)
        SelfUpdate,      // the updater could not replace itself; a retry looks again
    };
    Q_ENUM(Failure)

    explicit RunController(const RunConfiguration& configuration, QObject* parent = nullptr);

    State state() const { return currentState; }
    // A run is going (perhaps waiting at a failure): quitting asks first.
    bool isRunGoing() const;
    // The last run that was stopped before it finished, until a run
    // finishes; also one of an earlier start.
    std::optional<RunSettings::UnfinishedRun> unfinishedRun() const { return settings.unfinishedRun(); }
    // A launch now would start the game over an unfinished update: the
    // player is to be told first.
    bool launchSkipsUnfinishedUpdate() const;
    // The record of the options file. The engine and the launch read this
    // very record, so a change applies to the next run or launch.
    RemoteOptions& options();

    // Fetches the options; the self-update check and the start decision follow.
    void start();
    // The start decision runs this check instead of its own, even a quick
    // check the records would raise; an interrupted full check still comes
    // first. For the headless command's --check.
    void forceCheckMode(Updater::CheckMode mode);
    // Brings the files up to date as a launch does, without starting the game.
    void update();
    // Skips the self-update check without recording it as done, so the
    // window's next start still looks. For --no-self-update.
    void skipSelfUpdate();
    // A full check of every file.
    void checkFiles();
    // Starts the game: at once after a finished run of this start or when
    // the server cannot be reached, else after a run that brings the files
    // up to date.
    void launch();
    // Stops the run the user cancelled; the next run is a quick check.
    void cancelRun();
    // Answers to a failure: try the failed step again, or give up the run,
    // after which a launch needs no run.
    void retry();
    void continueOffline();
    // The player has been told why the self-update failed
    // (selfUpdateFailed()): the start now waits at the failure for retry()
    // (look again) or continueOffline().
    void selfUpdateFailureTold();
    // Ends the program with `code`. A full check that this cuts short is
    // taken up again at the next start.
    void exitProgram(ProgramExit code = ProgramExit::Success);
    // Stores the language and restarts the program in it, since a running
    // copy keeps the catalogue it started with. A choice that could not be
    // stored is told as a fault and restarts nothing.
    void switchLanguage(const QString& code);
    // Limits the archive downloads of the runs of this start to this many
    // bytes per second in all (0: unlimited), whatever updater.ini says.
    void setDownloadRateLimit(qint64 bytesPerSecond);

signals:
    void stateChanged(RunController::State state);
    void optionsProgress(qint64 current, qint64 total);
    // A newer updater is looked for; its reports follow, and at most one of
    // withoutSelfUpdate(), selfUpdateFailed() or quit(Restarted) ends it.
    void selfUpdateStarted();
    // 0..1, first of the new updater's download, then of its unpacking.
    void selfUpdateProgress(float fraction);
    // The new updater's bytes as they arrive; `total` is -1 while unknown.
    void selfUpdateDownloadProgress(qint64 received, qint64 total);
    // A newer updater exists that this copy cannot install where it lies
    // (a package install, a read-only folder); `note` says how to get it.
    // The start goes on.
    void newerUpdaterNotInstalled(const QString& note);
    // Nothing newer to install: the start decision follows.
    void withoutSelfUpdate();
    // The self-update failed; `message` tells the player why. The start
    // waits for selfUpdateFailureTold(), then fails with Failure::SelfUpdate.
    void selfUpdateFailed(SelfUpdate::FailureKind kind, const QString& message);
    // The engine's reports of the current run; none while a failure waits
    // for its answer.
    void progress(float itemFraction, int itemIndex, int itemCount, const QString& message);
    void decompressionProgress(float fraction);
    // The run cannot go on by itself; it stays open until cancelled. A
    // record updater.ini did not take is a DiskError told once the run it
    // concerned has stopped (given up on, as continueOffline() does).
    void fault(const Updater::Outcome& outcome);
    // The engine's byte counts of the current run (see Updater::transferProgress).
    void transferProgress(qint64 bytesDone, qint64 bytesTotal);
    void currentFileChanged(const QString& filename);
    // The primary or mirror that begins to serve a file.
    void sourceChanged(const QString& filename, const QString& mirror);
    // Reported for each failure, also while an earlier one waits for its answer.
    void failed(RunController::Failure failure);
    // A transient failure is retried by itself, attempt `attempt` of
    // `attempts`, in `waitMs` milliseconds.
    void retrying(int attempt, int attempts, int waitMs);
    // A run was stopped, or given up at a failure: nothing runs now.
    void stopped();
    // The run finished, its versions are recorded.
    void finished();
    // The game program could not be started: `reason` names it and says
    // why, translated. The program stays, whatever the options say about
    // closing after a launch, so that the player sees it.
    void launchFailed(const QString& reason);
    // The program is to end with this code; the settings are on disk, and
    // for Restarted the new copy is started.
    void quit(ProgramExit code);

private:
    void setState(State state);
    void onOptionsLoaded();
    void checkSelfUpdate();
    void lookForSelfUpdate();
    // Without a self-update to install: the check mode, and a run when one is due.
    void decideStart();
    void onSelfUpdateFailed(SelfUpdate::FailureKind kind, const QString& message);
    void decideCheckMode();
    void logCheckMode(const char* reason) const;
    void raiseQuickCheck();
    void startUpdate();
    // False when the record of the stopped run did not reach updater.ini.
    bool stopUpdate(State next);
    void failStateWrite();
    void tellStateWriteFailure();
    void fail(Failure failure);
    void onNetworkError(QNetworkReply::NetworkError code);
    void onOptionsNetworkError();
    // Schedules the next automatic retry; false when they are used up.
    bool retryAutomatically(QNetworkReply::NetworkError code);
    void resumeFailedStep();
    void forgetAutomaticRetries();
    void onEngineProgress(const ProgressStep& step);
    void onEngineStopped(const Updater::Outcome& outcome);
    void onEngineFault(const Updater::Outcome& outcome);
    void onPatchListLoaded();
    void onUpdateFinished();
    // False when updater.ini did not take the record of the finished run.
    bool recordFinishedRun();
    bool launchStartsAtOnce() const;
    void startGame();
    static QString launchRefusalText(const GameLaunchResult& result);
    void end(ProgramExit code);

    const RunConfiguration configuration;
    StateStore stateFile;
    RunSettings settings{stateFile};
    OptionsFileLoader* optionsLoader;
    SelfUpdateStep* selfUpdate;
    Updater* updater = nullptr;
    ProgressRows progressRows; // words the engine's steps
    QString language;
    State currentState = State::Idle;
    Updater::CheckMode checkMode = Updater::QuickCheck;
    std::optional<Updater::CheckMode> forcedCheckMode;
    bool selfUpdateSkipped = false;
    bool selfUpdateToRetry = false; // it failed: a retry looks again
    bool launchRequested = false;
    qint64 downloadRateOverride = -1; // bytes per second; -1: as updater.ini says
    QTimer retryTimer;
    int automaticRetriesUsed = 0;
    float furthestProgress = 0; // of this run, as a fraction of the whole
    float furthestFiles = 0;    // the share of files done, at its furthest
    qint64 bytesTransferred = 0;   // by the run's transfers so far
    qint64 bytesAtLastRetry = 0;   // as the last automatic retry was scheduled
    // What updater.ini said before the current run marked itself as running.
    QVariant fullCheckRunningAtStart;
};
