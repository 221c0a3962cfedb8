#include "gamefolder/folderlock.h"

#include "platform/filelock.h"

#include <QString>

namespace GameFolderLock {
namespace {

// One per process: the lock lives until the process ends or a successor takes over.
platform::FileLock& processLock()
{
    static platform::FileLock lock;
    return lock;
}

} // namespace

bool acquire()
{
    return processLock().tryLock(QStringLiteral("updater.lock"));
}

void releaseForSuccessor()
{
    processLock().unlock();
}

} // namespace GameFolderLock
