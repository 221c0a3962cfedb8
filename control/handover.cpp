/*
 * Frees the instance key and folder lock, then starts the successor with the configured starter or
 * a detached start.
 */
#include "control/handover.h"

#include "control/controllog.h"
#include "control/runconfiguration.h"
#include "gamefolder/folderlock.h"

#include <QDebug>
#include <QProcess>

bool handOverToNewCopy(const QString& program, const RunConfiguration& configuration)
{
    // The new copy must find the key and the folder free.
    if (configuration.releaseInstance)
        configuration.releaseInstance();
    GameFolderLock::releaseForSuccessor();
    const bool started = configuration.startNewCopy ? configuration.startNewCopy(program)
                                                    : QProcess::startDetached(program, QStringList());
    // A failed start is only logged: nothing is taken back, so the key and lock stay released.
    if (!started)
        qCWarning(controlLog) << "Failed to start" << program;
    return started;
}
