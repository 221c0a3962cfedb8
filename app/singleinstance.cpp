/*
 * Keeps one updater per key by creating a one-byte shared memory segment under that key. The key
 * is the environment variable's value, or "KorvelUpdater" when that value is empty or unset.
 */
#include "app/singleinstance.h"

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
#ifndef Q_OS_WIN
    // A leftover segment from an ended copy is attached and detached to free it, then creation is
    // retried once.
    if (guard.error() == QSharedMemory::AlreadyExists) {
        QSharedMemory leftover(guard.key());
        if (leftover.attach())
            leftover.detach(); // removes the segment when we were its only user
        return guard.create(1, QSharedMemory::ReadWrite);
    }
#endif
    return false;
}
