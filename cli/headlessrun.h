#pragma once

#include "cli/headlessoptions.h"
#include "cli/progressreport.h"
#include "control/runcontroller.h"
#include "control/transferrate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>

class QSharedMemory;
class SelfUpdate;

// One headless update of the current folder: the run controller's course of
// a start (options, self-update, check, download) without a window and
// without starting the game. It ends the event loop with its exit code, or
// with the self-update's restart code after starting the new copy, which
// then carries on with the same arguments; exitCode() waits for that copy.
class HeadlessRun : public QObject
{
    Q_OBJECT

public:
    // `guard` is the single-instance guard this process holds, released for
    // a copy started after a self-update.
    HeadlessRun(const HeadlessOptions& options, QSharedMemory* guard, ProgressReport& report);

    // Begins the run from the event loop.
    void start();
    // The process's exit code, once the event loop has ended with `loopResult`.
    int exitCode(int loopResult);

private:
    void onStateChanged(RunController::State state);
    void onSelfUpdateDue();
    void onProgress(int itemIndex, int itemCount, const QString& message);
    void onTransferProgress(qint64 bytesDone, qint64 bytesTotal);
    void onFault(const Updater::Outcome& outcome);
    void onFailed(RunController::Failure failure);
    void onSelfUpdateFailed(const QString& message);
    void onFinished();
    bool startSuccessor(const QString& program);
    void show(const QString& phase);
    void end(const RunOutcome& outcome);

    const HeadlessOptions options;
    QSharedMemory* guard;
    ProgressReport& report;
    RunController controller;
    SelfUpdate* selfUpdate = nullptr;
    QProcess successor;
    bool successorStarted = false;
    bool restarting = false;
    TransferRate rate;
    QElapsedTimer clock;
    ProgressSnapshot snapshot;
    bool fetchedFiles = false; // the run had archives to fetch
    int selfUpdatePercent = 0; // the most shown: a retried download does not show less
    bool ended = false;
};
