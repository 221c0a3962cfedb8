#include "control/runcontroller.h"

#include "control/controllog.h"
#include "control/gamelauncher.h"
#include "control/handover.h"
#include "control/selfupdatestep.h"
#include "net/networkconventions.h"
#include "options/optionsfileloader.h"
#include "updater/updater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>

RunController::RunController(const RunConfiguration& configuration, QObject* parent)
    : QObject(parent)
    , configuration(configuration)
    , optionsLoader(new OptionsFileLoader(stateFile, configuration.metadataKeys, this))
    , selfUpdate(new SelfUpdateStep(this->configuration, optionsLoader->options, this))
    , language(configuration.language)
{
    connect(optionsLoader, &OptionsFileLoader::progress, this, &RunController::optionsProgress);
    connect(optionsLoader, &OptionsFileLoader::loaded, this, &RunController::onOptionsLoaded);
    // Without the options there is nothing to update against: the same
    // failure as a broken connection during a run.
    connect(optionsLoader, &OptionsFileLoader::networkError, this,
            &RunController::onOptionsNetworkError);
    connect(optionsLoader, &OptionsFileLoader::refused, this,
            [this] { fail(Failure::OptionsRefused); });
    connect(optionsLoader, &OptionsFileLoader::outOfDate, this,
            [this] { fail(Failure::OptionsOutOfDate); });
    connect(selfUpdate, &SelfUpdateStep::progress, this, &RunController::selfUpdateProgress);
    connect(selfUpdate, &SelfUpdateStep::downloadProgress, this, &RunController::selfUpdateDownloadProgress);
    connect(selfUpdate, &SelfUpdateStep::newerUpdaterNotInstalled, this, &RunController::newerUpdaterNotInstalled);
    connect(selfUpdate, &SelfUpdateStep::upToDate, this, [this] {
        emit withoutSelfUpdate();
        decideStart();
    });
    connect(selfUpdate, &SelfUpdateStep::failed, this, &RunController::onSelfUpdateFailed);
    connect(selfUpdate, &SelfUpdateStep::handedOver, this, [this] { end(ProgramExit::Restarted); });
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &RunController::resumeFailedStep);
}

bool RunController::isRunGoing() const
{
    return updater && (currentState == State::Updating || currentState == State::Failed);
}

RemoteOptions& RunController::options()
{
    return optionsLoader->options;
}

void RunController::setState(State state)
{
    if (state == currentState)
        return;
    currentState = state;
    emit stateChanged(state);
}

void RunController::start()
{
    setState(State::Starting);
    optionsLoader->load();
}

void RunController::forceCheckMode(Updater::CheckMode mode)
{
    forcedCheckMode = mode;
}

void RunController::update()
{
    startUpdate();
}

void RunController::skipSelfUpdate()
{
    selfUpdateSkipped = true;
}

void RunController::onOptionsLoaded()
{
    forgetAutomaticRetries();
    setState(State::CheckingSelfUpdate);
    // From the event loop: the window shows the options' title first.
    QTimer::singleShot(0, this, &RunController::checkSelfUpdate);
}

void RunController::checkSelfUpdate()
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    if (selfUpdateSkipped || !settings.selfCheckDue(now)) {
        decideStart();
        return;
    }
    if (!settings.recordSelfCheck(now)) {
        failStateWrite();
        return;
    }
    lookForSelfUpdate();
}

void RunController::lookForSelfUpdate()
{
    emit selfUpdateStarted();
    selfUpdate->start();
}

void RunController::onSelfUpdateFailed(SelfUpdate::FailureKind kind, const QString& message)
{
    if (currentState != State::CheckingSelfUpdate)
        return;
    selfUpdateToRetry = true;
    emit selfUpdateFailed(kind, message);
}

void RunController::selfUpdateFailureTold()
{
    if (currentState == State::CheckingSelfUpdate && selfUpdateToRetry)
        fail(Failure::SelfUpdate);
}

void RunController::decideStart()
{
    // The start decision is taken once per arrival of the options.
    if (currentState != State::CheckingSelfUpdate)
        return;
    if (settings.fullCheckRunning()) {
        // An earlier run was interrupted: its files may be half written.
        checkMode = Updater::FullCheck;
        logCheckMode("an earlier run was interrupted");
        startUpdate();
        return;
    }
    if (forcedCheckMode) {
        checkMode = *forcedCheckMode;
        logCheckMode("asked for");
        startUpdate();
        return;
    }
    decideCheckMode();
    // A launch asked for while the options were on their way runs now.
    if (checkMode != Updater::QuickCheck || launchRequested)
        startUpdate();
    else
        setState(State::Idle);
}

// Raises the check mode when the recorded versions, the local file list or
// the options' full-check interval say the files are to be looked at;
// leaves it as it is otherwise.
void RunController::decideCheckMode()
{
    const QVariant clientVersion = settings.clientVersion();
    const QVariant languageVersion = settings.languageVersion();
    if (!clientVersion.isValid()) {
        checkMode = Updater::FullCheck;
        logCheckMode("no client version recorded");
        return;
    }
    const char* reason = "the recorded versions are current";
    const QMap<QString, PatchListInfo>& lists = optionsLoader->options.patchLists;
    bool newer = lists.value(QString()).version > clientVersion.toFloat();
    if (!newer) {
        newer = !languageVersion.isValid()
                || lists.value(language).version > languageVersion.toFloat();
    }
    if (newer) {
        checkMode = Updater::VersionUpdate;
        reason = "the server has newer versions";
    }
    if (!QFile::exists(QStringLiteral("pathlist.xml"))) {
        checkMode = Updater::FullCheck;
        reason = "no pathlist.xml";
    }
    // Only reading every file finds an install that was damaged slowly
    // (a failing disk, a tool that rewrote a file): the options say how often.
    if (settings.fullCheckDue(optionsLoader->options.fullCheckDays, QDateTime::currentSecsSinceEpoch())) {
        checkMode = Updater::FullCheck;
        reason = "the last full check is due again";
    }
    logCheckMode(reason);
}

// What a support engineer asks first: which check ran, and why.
void RunController::logCheckMode(const char* reason) const
{
    qCInfo(controlLog).noquote() << "Check mode:"
                                 << QMetaEnum::fromType<Updater::CheckMode>().valueToKey(checkMode) << "-"
                                 << reason;
}

// A quick check reads only the files the server always checks: it can
// neither tell what a folder without records holds nor what a stopped run
// left out. Such a run becomes the check the window would choose, and at
// least as thorough as the run that was stopped.
void RunController::raiseQuickCheck()
{
    const bool recorded =
        settings.clientVersion().isValid() && QFile::exists(QStringLiteral("pathlist.xml"));
    if (!forcedCheckMode || !recorded)
        decideCheckMode();
    if (const auto unfinished = settings.unfinishedRun())
        checkMode = std::min(checkMode, unfinished->checkMode);
    if (forcedCheckMode && checkMode != Updater::QuickCheck)
        qCInfo(controlLog) << "A quick check cannot finish this folder's update; check mode" << checkMode
                           << "instead";
}

void RunController::checkFiles()
{
    if (isRunGoing())
        return;
    checkMode = Updater::FullCheck;
    startUpdate();
}

void RunController::startUpdate()
{
    // One run at a time: the one going stands.
    if (isRunGoing())
        return;
    fullCheckRunningAtStart = settings.fullCheckRunningRecord();
    if (checkMode == Updater::QuickCheck)
        raiseQuickCheck();
    // Without the mark a run cut short would pass for a complete install.
    if (checkMode != Updater::QuickCheck && !settings.setFullCheckRunning(true)) {
        failStateWrite();
        return;
    }

    if (updater) {
        // The finished engine of the last run has nothing more to say.
        updater->disconnect(this);
        updater->deleteLater();
    }
    if (language.isEmpty())
        language = QStringLiteral("ru");

    Updater::Configuration run;
    run.checkMode = checkMode;
    run.language = language;
    run.options = &optionsLoader->options;
    run.publicKeys = configuration.metadataKeys;
    run.maxTransfers = settings.parallelDownloads();
    run.maxDownloadRate = downloadRateOverride >= 0 ? downloadRateOverride : settings.maxDownloadRate();
    run.timings = configuration.engineTimings;
    updater = new Updater(run, this);
    progressRows = ProgressRows(); // in the language of this run
    bytesTransferred = 0; // a new engine counts from nothing
    forgetAutomaticRetries();
    connect(updater, &Updater::stopped, this, &RunController::onEngineStopped);
    connect(updater, &Updater::progress, this, &RunController::onEngineProgress);
    connect(updater, &Updater::compressionProgress, this, &RunController::decompressionProgress);
    connect(updater, &Updater::transferProgress, this, [this](qint64 bytesDone, qint64 bytesTotal) {
        bytesTransferred = bytesDone;
        // Like progress: nothing while a failure waits for its answer.
        if (currentState != State::Failed)
            emit transferProgress(bytesDone, bytesTotal);
    });
    connect(updater, &Updater::currentFileChanged, this, &RunController::currentFileChanged);
    connect(updater, &Updater::sourceChanged, this, &RunController::sourceChanged);
    connect(updater, &Updater::patchListLoaded, this, &RunController::onPatchListLoaded);
    setState(State::Updating);
    updater->start();
}

// Stops the engine, if one runs, and rests in `next`.
bool RunController::stopUpdate(State next)
{
    retryTimer.stop();
    bool recorded = true;
    if (updater) {
        // Only a run that was going is cancelled; with none (the options never
        // arrived) an interrupted run's repair stays due.
        recorded = settings.setFullCheckRunning(false);
        int filesLeft = updater->filesLeft();
        const auto earlier = settings.unfinishedRun();
        // A run stopped before it counted leaves an earlier count standing.
        if (filesLeft < 0 && earlier)
            filesLeft = earlier->filesLeft;
        if (filesLeft != 0) {
            qCInfo(controlLog) << "The update stopped before it finished; files left:" << filesLeft;
            recorded = settings.recordUnfinishedRun({checkMode, filesLeft}) && recorded;
        }
        updater->disconnect(this);
        // The engine may be in the middle of a step further down the stack:
        // stop() makes its pending steps return, the event loop deletes it.
        updater->stop();
        updater->deleteLater();
        updater = nullptr;
    }
    setState(next);
    emit stopped();
    return recorded;
}

// updater.ini did not take a record: what would have followed on it (a
// run without its interruption mark, a publication without its anti-replay
// record, a run without its versions) does not happen. A going run stops
// as one given up on; otherwise the start rests where it was.
void RunController::failStateWrite()
{
    launchRequested = false;
    if (isRunGoing())
        static_cast<void>(stopUpdate(State::Offline)); // its own records are as lost
    tellStateWriteFailure();
}

void RunController::tellStateWriteFailure()
{
    emit fault(Updater::Outcome::fault(
        Updater::FaultKind::DiskError,
        tr("Failed to write file %1. Please, check that the disk is not full and that the game "
           "folder may be written to, then relaunch updater.")
            .arg(stateFile.fileName())));
}

void RunController::cancelRun()
{
    if (!isRunGoing())
        return;
    qCInfo(controlLog) << "The player cancelled the update";
    const bool recorded = stopUpdate(State::Idle);
    checkMode = Updater::QuickCheck;
    if (!recorded)
        tellStateWriteFailure();
}

void RunController::onEngineStopped(const Updater::Outcome& outcome)
{
    switch (outcome.result) {
    case Updater::Outcome::Result::Finished:
        onUpdateFinished();
        return;
    case Updater::Outcome::Result::Fault:
        onEngineFault(outcome);
        return;
    case Updater::Outcome::Result::NetworkError:
        onNetworkError(outcome.networkError);
        return;
    }
}

void RunController::onEngineFault(const Updater::Outcome& outcome)
{
    // A run refused before its first download (no room on the disk, lists
    // that could not be verified) changed nothing: no repair is due.
    // A record that cannot be put back leaves the repair due (the safe
    // side); the fault told is the engine's either way.
    if (!updater->downloadsBegan() && !settings.restoreFullCheckRunning(fullCheckRunningAtStart))
        qCWarning(controlLog) << "The interrupted-run mark stays set";
    emit fault(outcome);
}

void RunController::onPatchListLoaded()
{
    forgetAutomaticRetries();
    // Every list of the run verified against the options: only now is their
    // publication the newest one taken.
    // Stopping the engine here keeps it from checking the files.
    if (!optionsLoader->recordVerifiedPublication())
        failStateWrite();
}

void RunController::onEngineProgress(const ProgressStep& step)
{
    const ProgressRow row = progressRows.rowFor(step);
    // A run that gets further than ever has its automatic retries back: a
    // connection that breaks now and then still brings the files. Further
    // means a file more done, or a MiB more since the last retry: a server
    // that drips a few bytes into each attempt must not win retries forever.
    constexpr qint64 RetryEarningBytes = 1024 * 1024;
    const float reached = row.total + row.item / float(std::max(1, row.count));
    if (reached > furthestProgress) {
        furthestProgress = reached;
        if (row.total > furthestFiles || bytesTransferred - bytesAtLastRetry >= RetryEarningBytes)
            automaticRetriesUsed = 0;
    }
    furthestFiles = std::max(furthestFiles, row.total);
    // While a failure waits for its answer the engine is idle; what still
    // arrives is the tail of the failed transfer, which must neither hide
    // the failure nor clear it.
    if (currentState == State::Failed)
        return;
    emit progress(row.item, row.index, row.count, row.message);
}

void RunController::onNetworkError(QNetworkReply::NetworkError code)
{
    // An aborted transfer, such as the one a stopped run leaves behind.
    if (code == QNetworkReply::OperationCanceledError)
        return;
    if (isMissingOnServer(code)) {
        // An operator's mistake: no retry repairs it, and the player's
        // connection is not to blame.
        qCWarning(controlLog) << "A file of the update is missing on the server";
        fail(Failure::MissingOnServer);
        return;
    }
    if (!retryAutomatically(code))
        fail(Failure::ConnectionLost);
}

void RunController::onOptionsNetworkError()
{
    if (!retryAutomatically(optionsLoader->lastNetworkError()))
        fail(Failure::ConnectionLost);
}

bool RunController::retryAutomatically(QNetworkReply::NetworkError code)
{
    if (!isTransientNetworkError(code))
        return false;
    const int attempts = configuration.automaticRetries;
    if (automaticRetriesUsed >= attempts) {
        if (attempts > 0)
            qCInfo(controlLog) << "Automatic retries used up";
        return false;
    }
    const int waitMs = configuration.firstRetryWaitMs << automaticRetriesUsed;
    ++automaticRetriesUsed;
    bytesAtLastRetry = bytesTransferred;
    qCWarning(controlLog) << "Transient network failure, automatic retry" << automaticRetriesUsed << "of"
             << attempts << "in" << waitMs << "ms";
    emit retrying(automaticRetriesUsed, attempts, waitMs);
    retryTimer.start(waitMs);
    return true;
}

void RunController::forgetAutomaticRetries()
{
    automaticRetriesUsed = 0;
    furthestProgress = 0;
    furthestFiles = 0;
    bytesAtLastRetry = bytesTransferred;
}

void RunController::fail(Failure failure)
{
    setState(State::Failed);
    emit failed(failure);
}

void RunController::retry()
{
    if (currentState != State::Failed)
        return;
    forgetAutomaticRetries();
    resumeFailedStep();
}

void RunController::resumeFailedStep()
{
    if (!optionsLoader->isLoaded()) {
        // The start itself failed: fetch the options again, and the start
        // goes on from there.
        start();
        return;
    }
    if (selfUpdateToRetry) {
        selfUpdateToRetry = false;
        setState(State::CheckingSelfUpdate);
        // From the event loop, as at the start: not from inside the
        // answer's click.
        QTimer::singleShot(0, this, [this] {
            if (currentState == State::CheckingSelfUpdate)
                lookForSelfUpdate();
        });
        return;
    }
    // Picks the run up where it failed: the patch lists, or the current file.
    setState(State::Updating);
    updater->start();
}

void RunController::continueOffline()
{
    if (currentState != State::Failed)
        return;
    selfUpdateToRetry = false;
    if (!stopUpdate(State::Offline))
        tellStateWriteFailure();
}

void RunController::onUpdateFinished()
{
    qCInfo(controlLog) << "Archive bytes fetched by the run:" << bytesTransferred;
    if (!recordFinishedRun()) {
        // Not shown as finished: the next start repeats the run.
        failStateWrite();
        return;
    }
    optionsLoader->keepForOfflinePlay();
    checkMode = Updater::QuickCheck;
    setState(State::Completed);
    emit finished();
    if (launchRequested)
        startGame();
}

bool RunController::recordFinishedRun()
{
    if (!settings.setFullCheckRunning(false) || !settings.clearUnfinishedRun())
        return false;
    if (checkMode == Updater::FullCheck && !settings.recordFullCheck(QDateTime::currentSecsSinceEpoch()))
        return false;
    if (checkMode == Updater::QuickCheck)
        return true;
    const QMap<QString, PatchListInfo>& lists = optionsLoader->options.patchLists;
    return settings.recordVersions(lists.value(QString()).version, lists.value(language).version, language);
}

bool RunController::launchStartsAtOnce() const
{
    return currentState == State::Completed || currentState == State::Failed
           || currentState == State::Offline;
}

bool RunController::launchSkipsUnfinishedUpdate() const
{
    return launchStartsAtOnce() && settings.unfinishedRun().has_value();
}

void RunController::launch()
{
    launchRequested = true;
    // Without the options there is nothing to update against: the start
    // decision that follows them runs the launch's update.
    if (currentState == State::Starting || currentState == State::CheckingSelfUpdate)
        return;
    const bool launchNow = launchStartsAtOnce();
    // Otherwise update first; the end of that run starts the game, since
    // the request stays set.
    if (launchNow)
        startGame();
    else
        startUpdate();
}

void RunController::startGame()
{
    launchRequested = false;
    const RemoteOptions& options = optionsLoader->options;
    qCInfo(controlLog) << "Launching game at" << options.gameProgram;
    const GameLaunchResult result = startGameProgram(options.gameProgram, QStringLiteral("-updater:1"));
    if (!result.started) {
        qCWarning(controlLog) << "error" << result.errorCode;
        emit launchFailed(tr("The game program %1 could not be started: %2")
                              .arg(options.gameProgram, launchRefusalText(result)));
        return;
    }
    if (options.closeUpdater)
        end(ProgramExit::Success);
}

QString RunController::launchRefusalText(const GameLaunchResult& result)
{
    switch (result.refusal) {
    case GameLaunchResult::Refusal::NotFound:
        return tr("the file does not exist.");
    case GameLaunchResult::Refusal::NotPermitted:
        return tr("it may not be run (permission denied).");
    case GameLaunchResult::Refusal::NotAProgram:
        return tr("the file is not a program this system can run.");
    case GameLaunchResult::Refusal::OutsideGameFolder:
        return tr("its path leads out of the game folder.");
    case GameLaunchResult::Refusal::None:
    case GameLaunchResult::Refusal::Other:
        break;
    }
    return tr("system error %1.").arg(result.errorCode);
}

void RunController::exitProgram(ProgramExit code)
{
    if (isRunGoing()) {
        // The engine was built with this check mode, which stays put until
        // the run ends. A run refused before its first download changed
        // nothing, and its record was put back at the refusal.
        const bool fullCheckInterrupted = checkMode == Updater::FullCheck && updater->downloadsBegan();
        // The program ends either way: a record lost here is only logged,
        // and what it leaves due (a full check) is the safe side.
        static_cast<void>(stopUpdate(State::Idle));
        if (fullCheckInterrupted) {
            // The next start takes the full check up again.
            static_cast<void>(settings.setFullCheckRunning(true));
        }
    }
    end(code);
}

void RunController::switchLanguage(const QString& code)
{
    // On disk before the new copy starts: it reads the choice at once.
    if (!settings.switchLanguage(code)) {
        tellStateWriteFailure();
        return;
    }
    static_cast<void>(handOverToNewCopy(QCoreApplication::applicationFilePath(), configuration));
    end(ProgramExit::Restarted);
}

void RunController::setDownloadRateLimit(qint64 bytesPerSecond)
{
    downloadRateOverride = std::max<qint64>(0, bytesPerSecond);
}

void RunController::end(ProgramExit code)
{
    retryTimer.stop();
    emit quit(code);
}
