#pragma once

#include "cli/headlessoptions.h"
#include "cli/progressreport.h"
#include "control/runcontroller.h"
#include "control/transferrate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>

// One headless update of the current folder: the run controller's course of
// a start (options, self-update, check, download) without a window and
// without starting the game. The controller ends the program with the run's
// exit code, or with Restarted after a self-update started the new copy,
// which then carries on with the same arguments; exitCode() waits for it.
class HeadlessRun : public QObject
{
    Q_OBJECT

public:
    // The controller is made with `configuration`; a new copy after a
    // self-update is started here, with this run's arguments.
    HeadlessRun(const HeadlessOptions& options, RunConfiguration configuration, ProgressReport& report);

    // Begins the run from the event loop.
    void start();
    // The controller that decides when the program ends.
    RunController& runController() { return controller; }
    // The process's exit code, once the event loop has ended with `loopResult`.
    int exitCode(int loopResult);

private:
    void onStateChanged(RunController::State state);
    void onProgress(int itemIndex, int itemCount, const QString& message);
    void onTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    void onFault(const Updater::Outcome& outcome);
    void onFailed(RunController::Failure failure);
    void onSelfUpdateFailed(SelfUpdate::FailureKind kind, const QString& message);
    void onFinished();
    bool startSuccessor(const QString& program);
    void show(const QString& phase);
    void end(const RunOutcome& outcome);

    const HeadlessOptions options;
    ProgressReport& report;
    RunController controller;
    QProcess successor;
    bool successorStarted = false;
    TransferRate rate;
    QElapsedTimer clock;
    ProgressSnapshot snapshot;
    bool fetchedFiles = false; // the run had archives to fetch
    int selfUpdatePercent = 0; // the most shown: a retried download does not show less
    bool ended = false;
};
