/*
 * Chooses the single-instance key and takes the guard, falling back to reclaiming a leftover
 * segment.
 */
#include "process/singleinstance.h"
#include "platform/instanceguard.h"

#include <QSharedMemory>
#include <QString>

QString singleInstanceKey()
{
    const QString key = qEnvironmentVariable(InstanceKeyVariable);
    return key.isEmpty() ? QStringLiteral("KorvelUpdater") : key;
}

bool acquireSingleInstance(QSharedMemory& guard)
{
    if (guard.create(1, QSharedMemory::ReadWrite))
        return true;
    // Other create errors give false at once; only AlreadyExists tries the reclaim.
    return guard.error() == QSharedMemory::AlreadyExists && platform::reclaimAbandonedGuard(guard);
}
