#include "control/runcontroller.h"

#include "control/gamelauncher.h"
#include "options/optionsfileloader.h"
#include "updater/updater.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTimer>

RunController::RunController(const QString& language, QObject* parent)
    : QObject(parent)
    , optionsLoader(new OptionsFileLoader(this))
    , language(language)
    , checkMode(Updater::QuickCheck)
{
    connect(optionsLoader, &OptionsFileLoader::progress, this, &RunController::optionsProgress);
    connect(optionsLoader, &OptionsFileLoader::loaded, this, &RunController::onOptionsLoaded);
    // Without the options there is nothing to update against: the same
    // failure as a broken connection during a run.
    connect(optionsLoader, &OptionsFileLoader::networkError, this,
            [this] { fail(Failure::ConnectionLost); });
    connect(optionsLoader, &OptionsFileLoader::refused, this,
            [this] { fail(Failure::OptionsRefused); });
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

void RunController::onOptionsLoaded()
{
    setState(State::CheckingSelfUpdate);
    // From the event loop: the window shows the options' title first.
    QTimer::singleShot(0, this, &RunController::checkSelfUpdate);
}

void RunController::checkSelfUpdate()
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    if (!settings.selfCheckDue(now)) {
        onWithoutSelfUpdate();
        return;
    }
    settings.recordSelfCheck(now);
    emit selfUpdateDue();
}

void RunController::onWithoutSelfUpdate()
{
    // The start decision is taken once per arrival of the options.
    if (currentState != State::CheckingSelfUpdate)
        return;
    if (settings.fullCheckRunning()) {
        // An earlier run was interrupted: its files may be half written.
        checkMode = Updater::FullCheck;
        startUpdate();
        return;
    }
    decideCheckMode();
    if (checkMode != Updater::QuickCheck)
        startUpdate();
    else
        setState(State::Idle);
}

// Raises the check mode when the recorded versions, or the local file list,
// say the files are out of date; leaves it as it is otherwise.
void RunController::decideCheckMode()
{
    const QVariant clientVersion = settings.clientVersion();
    const QVariant languageVersion = settings.languageVersion();
    if (!clientVersion.isValid()) {
        checkMode = Updater::FullCheck;
        return;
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
    if (checkMode == Updater::QuickCheck)
        decideCheckMode();
    else
        settings.setFullCheckRunning(true);

    if (updater) {
        // The finished engine of the last run has nothing more to say.
        updater->disconnect(this);
        updater->deleteLater();
    }
    if (language.isEmpty())
        language = QStringLiteral("ru");

    updater = new Updater(checkMode, language, this);
    updater->options = &optionsLoader->options;
    updater->maxTransfers = settings.parallelDownloads();
    connect(updater, &Updater::networkError, this, &RunController::onNetworkError);
    connect(updater, &Updater::progress, this, &RunController::onEngineProgress);
    connect(updater, &Updater::compressionProgress, this, &RunController::decompressionProgress);
    connect(updater, &Updater::fault, this, [this](QString& message) { emit fault(message); });
    connect(updater, &Updater::patchListLoaded, this, &RunController::onPatchListLoaded);
    connect(updater, &Updater::updateFinished, this, &RunController::onUpdateFinished);
    setState(State::Updating);
    updater->start();
}

// Stops the engine, if one runs, and rests in `next`.
void RunController::stopUpdate(State next)
{
    if (updater) {
        // Only a run that was going is cancelled; with none (the options never
        // arrived) an interrupted run's repair stays due.
        settings.setFullCheckRunning(false);
        updater->disconnect(this);
        // The engine may be in the middle of a step further down the stack:
        // stop() makes its pending steps return, the event loop deletes it.
        updater->stop();
        updater->deleteLater();
        updater = nullptr;
    }
    setState(next);
    emit stopped();
}

void RunController::cancelRun()
{
    if (!isRunGoing())
        return;
    checkMode = Updater::QuickCheck;
    stopUpdate(State::Idle);
}

void RunController::onPatchListLoaded()
{
    updater->checkFiles();
}

void RunController::onEngineProgress(float itemFraction, float, int itemIndex, int itemCount,
                                     QString& message)
{
    // While a failure waits for its answer the engine is idle; what still
    // arrives is the tail of the failed transfer, which must neither hide
    // the failure nor clear it.
    if (currentState == State::Failed)
        return;
    emit progress(itemFraction, itemIndex, itemCount, message);
}

void RunController::onNetworkError(QNetworkReply::NetworkError code)
{
    // An aborted transfer, such as the one a stopped run leaves behind.
    if (code == QNetworkReply::OperationCanceledError)
        return;
    fail(Failure::ConnectionLost);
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
    if (!optionsLoader->isLoaded()) {
        // The start itself failed: fetch the options again, and the start
        // goes on from there.
        start();
        return;
    }
    // Picks the run up where it failed: the patch lists, or the current file.
    setState(State::Updating);
    updater->onStartThread();
}

void RunController::continueOffline()
{
    if (currentState != State::Failed)
        return;
    stopUpdate(State::Offline);
}

void RunController::onUpdateFinished()
{
    settings.setFullCheckRunning(false);
    if (checkMode != Updater::QuickCheck) {
        const QMap<QString, PatchListInfo>& lists = optionsLoader->options.patchLists;
        settings.recordVersions(lists.value(QString()).version, lists.value(language).version);
    }
    checkMode = Updater::QuickCheck;
    setState(State::Completed);
    emit finished();
    if (launchRequested)
        startGame();
}

void RunController::launch()
{
    launchRequested = true;
    const bool launchNow = currentState == State::Completed || currentState == State::Failed
                           || currentState == State::Offline;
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
    qDebug() << "Launching game at" << options.gameProgram;
    const GameLaunchResult result = startGameProgram(options.gameProgram, QStringLiteral("-updater:1"));
    if (!result.started) {
        qDebug() << "error" << result.errorCode;
        emit launchFailed(tr("The game program %1 could not be started: %2")
                              .arg(options.gameProgram, launchRefusalText(result)));
        return;
    }
    if (options.closeUpdater)
        end(0);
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

void RunController::exitProgram()
{
    if (isRunGoing()) {
        // The engine was built with this check mode, which stays put until
        // the run ends.
        const bool fullCheckInterrupted = checkMode == Updater::FullCheck;
        stopUpdate(State::Idle);
        if (fullCheckInterrupted) {
            // The next start takes the full check up again.
            settings.setFullCheckRunning(true);
        }
    }
    end(0);
}

void RunController::switchLanguage(const QString& code)
{
    settings.switchLanguage(code);
}

void RunController::end(int exitCode)
{
    settings.sync();
    emit quit(exitCode);
}
