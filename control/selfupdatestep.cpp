/*
 * Runs one SelfUpdate job at a time: start() builds it on the shared options and forwards its
 * signals. When the job reports the new updater installed, onInstalled starts that copy and emits
 * handedOver.
 */
#include "control/selfupdatestep.h"

#include "control/handover.h"
#include "control/runconfiguration.h"

SelfUpdateStep::SelfUpdateStep(const RunConfiguration& configuration, const RemoteOptions& options, QObject* parent)
    : QObject(parent)
    , configuration(configuration)
    , options(options)
{
}

void SelfUpdateStep::start()
{
    // deleteLater waits for the event loop, so a signal of the old job still being delivered does
    // not meet a deleted object.
    if (job) {
        job->kill();
        job->deleteLater();
    }
    job = new SelfUpdate(&options, configuration.programKeys, configuration.selfUpdateTimeoutMs, this);
    connect(job, &SelfUpdate::progress, this, &SelfUpdateStep::progress);
    connect(job, &SelfUpdate::downloadProgress, this, &SelfUpdateStep::downloadProgress);
    connect(job, &SelfUpdate::newerUpdaterNotInstalled, this, &SelfUpdateStep::newerUpdaterNotInstalled);
    connect(job, &SelfUpdate::upToDate, this, &SelfUpdateStep::upToDate);
    // The lambda keeps its own job pointer, so the failure kind comes from the attempt that failed
    // even after job was replaced.
    connect(job, &SelfUpdate::failed, this,
            [this, attempt = job](const QString& message) { emit failed(attempt->failureKind(), message); });
    connect(job, &SelfUpdate::installed, this, &SelfUpdateStep::onInstalled);
    job->start();
}

void SelfUpdateStep::onInstalled(const QString& program)
{
    static_cast<void>(handOverToNewCopy(program, configuration));
    emit handedOver();
}
