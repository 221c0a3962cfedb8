/*
 * Drives one RunController through a headless update and turns its signals into ProgressReport
 * calls and an exit outcome. The constructor connects each controller signal to a handler that
 * updates one shared ProgressSnapshot and hands it to the report through show(). It also applies
 * the options to the controller before start() queues the controller's start on the event loop.
 * The fault, failure and finish handlers all go through end(), whose ended flag lets only the
 * first outcome reach report.finish and the controller's exitProgram. When the loop ends with
 * Restarted, exitCode() waits for the process that startSuccessor launched with restartArguments
 * and returns that process's exit code.
 */
#include "cli/headlessrun.h"

namespace {

// Takes the configuration by value and replaces any starter it held, so the controller always
// calls back into this object to start a new copy.
RunConfiguration withNewCopyStarter(RunConfiguration configuration,
                                    const std::function<bool(const QString&)>& startNewCopy)
{
    configuration.startNewCopy = startNewCopy;
    return configuration;
}

} // namespace

// The lambda given to the controller uses options and successor only when it is called, which is
// after construction has finished.
HeadlessRun::HeadlessRun(const HeadlessOptions& options, RunConfiguration configuration, ProgressReport& report)
    : options(options)
    , report(report)
    , controller(withNewCopyStarter(std::move(configuration),
                                    [this](const QString& program) { return startSuccessor(program); }))
{
    connect(&controller, &RunController::stateChanged, this, &HeadlessRun::onStateChanged);
    // int() truncates: a fraction of 0.999 shows 99%, not 100%.
    connect(&controller, &RunController::selfUpdateProgress, this, [this](float fraction) {
        selfUpdatePercent = qMax(selfUpdatePercent, int(fraction * 100));
        snapshot.message = QStringLiteral("Updating the updater (%1%)").arg(selfUpdatePercent);
        show(QStringLiteral("self-update"));
    });
    // Inside these lambdas the constructor parameter `report` hides the member and is not
    // captured, so the member is reached through this.
    connect(&controller, &RunController::newerUpdaterNotInstalled, this,
            [this](const QString& note) { this->report.note(note); });
    connect(&controller, &RunController::selfUpdateFailed, this, &HeadlessRun::onSelfUpdateFailed);
    // Only Restarted adds a note here. Every other outcome has already been reported through
    // end().
    connect(&controller, &RunController::quit, this, [this](ProgramExit code) {
        if (code == ProgramExit::Restarted)
            this->report.note(QStringLiteral("The updater was replaced by a newer one, which carries on."));
    });
    // The controller's fraction is dropped; progressLine derives the percent from item counts or
    // bytes instead.
    connect(&controller, &RunController::progress, this,
            [this](float, int itemIndex, int itemCount, const QString& message) {
                onProgress(itemIndex, itemCount, message);
            });
    connect(&controller, &RunController::transferProgress, this, &HeadlessRun::onTransferProgress);
    // The file name is stored without a show(), so it appears with the next report.
    connect(&controller, &RunController::currentFileChanged, this,
            [this](const QString& filename) { snapshot.file = filename; });
    // Shown at once because the report's pacer admits a change of mirror without waiting for its
    // interval.
    connect(&controller, &RunController::sourceChanged, this,
            [this](const QString&, const QString& mirror) {
                snapshot.mirror = mirror;
                show(QStringLiteral("download"));
            });
    connect(&controller, &RunController::fault, this, &HeadlessRun::onFault);
    connect(&controller, &RunController::failed, this, &HeadlessRun::onFailed);
    // Waits are rounded up to whole seconds: 1500 ms shows 2 s, 1000 ms shows 1 s, 1 ms shows 1 s.
    connect(&controller, &RunController::retrying, this, [this](int attempt, int attempts, int waitMs) {
        this->report.note(QStringLiteral("Network failure: automatic retry %1 of %2 in %3 s")
                        .arg(attempt)
                        .arg(attempts)
                        .arg((waitMs + 999) / 1000));
    });
    connect(&controller, &RunController::finished, this, &HeadlessRun::onFinished);
    // The options are applied here, before start(), so they are in force when the controller
    // begins.
    if (options.check)
        controller.forceCheckMode(*options.check);
    if (!options.selfUpdate)
        controller.skipSelfUpdate();
    if (options.maxBytesPerSecond > 0)
        controller.setDownloadRateLimit(options.maxBytesPerSecond);
    // The successor writes to this process's terminal or pipe, as this one would have.
    successor.setProcessChannelMode(QProcess::ForwardedChannels);
    // The successor reads the same standard input as this process.
    successor.setInputChannelMode(QProcess::ForwardedInputChannel);
}

void HeadlessRun::start()
{
    // Every elapsed time given to the rate measure counts from this call.
    clock.start();
    // Queued, so the controller starts only once the caller's event loop runs.
    QMetaObject::invokeMethod(&controller, &RunController::start, Qt::QueuedConnection);
}

// Any loop result other than Restarted is already the run's code. For Restarted, success depends
// on the successor.
int HeadlessRun::exitCode(int loopResult)
{
    if (loopResult != int(ProgramExit::Restarted))
        return loopResult;
    if (!successorStarted) {
        report.finish({ProgramExit::Failure, QStringLiteral("failure"),
                       QStringLiteral("the updater's new copy could not be started")});
        return int(ProgramExit::Failure);
    }
    // The new copy finishes the update; its code is this run's.
    successor.waitForFinished(-1);
    // A crash of the new copy becomes Failure rather than its meaningless exit code.
    if (successor.exitStatus() != QProcess::NormalExit) {
        report.finish({ProgramExit::Failure, QStringLiteral("failure"),
                       QStringLiteral("the updater's new copy ended abnormally")});
        return int(ProgramExit::Failure);
    }
    return successor.exitCode();
}

void HeadlessRun::onStateChanged(RunController::State state)
{
    // Once end() has run, later state changes draw nothing after the final outcome.
    if (ended)
        return;
    switch (state) {
    case RunController::State::Starting:
        snapshot.message = QStringLiteral("Loading the options");
        show(QStringLiteral("options"));
        break;
    case RunController::State::Idle:
        // The start found nothing out of date: the quick check of a launch.
        controller.update();
        break;
    case RunController::State::Updating:
        // With no message and no counts, progressLine gives an empty line, so the text styles show
        // nothing until progress arrives; the JSON style still writes the phase.
        snapshot.message.clear();
        show(QStringLiteral("check"));
        break;
    // These states produce no output here; their outcomes arrive through the failed, fault,
    // selfUpdateFailed and finished signals.
    case RunController::State::CheckingSelfUpdate:
    case RunController::State::Failed:
    case RunController::State::Completed:
    case RunController::State::Offline:
        break;
    }
}

// waitForStarted uses Qt's default timeout. Its result goes back to the controller and is kept for
// exitCode().
bool HeadlessRun::startSuccessor(const QString& program)
{
    successor.start(program, restartArguments(options));
    successorStarted = successor.waitForStarted();
    return successorStarted;
}

// An empty message keeps the previous one, and the report repeats the last phase set by show().
void HeadlessRun::onProgress(int itemIndex, int itemCount, const QString& message)
{
    if (ended)
        return;
    snapshot.item = itemIndex;
    snapshot.items = itemCount;
    if (!message.isEmpty())
        snapshot.message = message;
    show(snapshot.phase);
}

// The first transfer report marks the run as having fetched files, which onFinished uses to choose
// "updated" over "up-to-date".
void HeadlessRun::onTransferProgress(qint64 bytesDone, qint64 bytesTotal)
{
    if (ended)
        return;
    if (!fetchedFiles)
        snapshot.message.clear(); // the patch lists' line is over
    fetchedFiles = true;
    rate.update(bytesDone, bytesTotal, clock.elapsed());
    // While no byte arrives, the falling rate would show the time left
    // growing: it is unknown until data flows again.
    const bool arriving = bytesDone > snapshot.bytesDone;
    snapshot.bytesDone = bytesDone;
    snapshot.bytesTotal = bytesTotal;
    snapshot.bytesPerSecond = rate.bytesPerSecond();
    snapshot.secondsLeft = arriving ? rate.secondsLeft() : -1;
    show(QStringLiteral("download"));
}

// Each fault kind gets its own exit code and result name, with the updater's message passed
// through.
void HeadlessRun::onFault(const Updater::Outcome& outcome)
{
    switch (outcome.kind) {
    case Updater::FaultKind::DiskError:
        end({ProgramExit::Disk, QStringLiteral("disk-error"), outcome.message});
        return;
    case Updater::FaultKind::FileInUse:
        end({ProgramExit::FileInUse, QStringLiteral("file-in-use"), outcome.message});
        return;
    case Updater::FaultKind::RefusedData:
        end({ProgramExit::RefusedData, QStringLiteral("refused"), outcome.message});
        return;
    }
}

// The cases that break fall through to the network-error outcome below. For SelfUpdate that call
// does nothing when onSelfUpdateFailed has already ended the run.
void HeadlessRun::onFailed(RunController::Failure failure)
{
    switch (failure) {
    case RunController::Failure::OptionsRefused:
        end({ProgramExit::RefusedData, QStringLiteral("refused"),
             QStringLiteral("the update information could not be verified; nothing was changed")});
        return;
    case RunController::Failure::OptionsOutOfDate:
        // Refused data with a result of its own: the server serves a
        // publication past its expiry, which no retry mends.
        end({ProgramExit::RefusedData, QStringLiteral("out-of-date"),
             QStringLiteral("the update information is out of date; nothing was changed")});
        return;
    case RunController::Failure::MissingOnServer:
        // The operator's mistake, not the connection: waiting does not mend it.
        end({ProgramExit::RefusedData, QStringLiteral("missing-on-server"),
             QStringLiteral("a file of the update is missing on the server")});
        return;
    case RunController::Failure::ConnectionLost:
    case RunController::Failure::SelfUpdate: // ended at onSelfUpdateFailed()
        break;
    }
    end({ProgramExit::Network, QStringLiteral("network-error"),
         QStringLiteral("the update server could not be reached or gave no usable answer")});
}

// Maps each self-update failure kind to an exit code and result name and keeps the self-update's
// own message.
void HeadlessRun::onSelfUpdateFailed(SelfUpdate::FailureKind kind, const QString& message)
{
    switch (kind) {
    case SelfUpdate::FailureKind::Network:
        end({ProgramExit::Network, QStringLiteral("network-error"), message});
        break;
    case SelfUpdate::FailureKind::Disk:
        end({ProgramExit::Disk, QStringLiteral("disk-error"), message});
        break;
    case SelfUpdate::FailureKind::Refused:
        end({ProgramExit::RefusedData, QStringLiteral("refused"), message});
        break;
    }
}

// Chooses between the two success results by whether any transfer progress was seen during the
// run.
void HeadlessRun::onFinished()
{
    if (fetchedFiles)
        end({ProgramExit::Success, QStringLiteral("updated"), QStringLiteral("The game was updated.")});
    else
        end({ProgramExit::Success, QStringLiteral("up-to-date"), QStringLiteral("The game is up to date.")});
}

// The phase is stored in the snapshot so that onProgress can repeat it.
void HeadlessRun::show(const QString& phase)
{
    snapshot.phase = phase;
    report.progress(snapshot);
}

// The first outcome wins. Any later call, such as onFailed after onSelfUpdateFailed, returns here
// without reporting again.
void HeadlessRun::end(const RunOutcome& outcome)
{
    if (ended)
        return;
    ended = true;
    report.finish(outcome);
    // Stops a run that failed and puts the settings on disk; an interrupted
    // full check is taken up at the next start.
    controller.exitProgram(outcome.code);
}
