#include "gamefolder/folderlock.h"

#include "gamefolder/gamefolderlog.h"
#include "platform/filelock.h"

#include <QDebug>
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
    const platform::FileLock::Result result = processLock().tryLock(QStringLiteral("updater.lock"));
    if (result == platform::FileLock::Result::Failed)
        qCWarning(gameFolderLog) << "Cannot make updater.lock in the game folder; going on without the folder lock";
    return result != platform::FileLock::Result::HeldElsewhere;
}

void releaseForSuccessor()
{
    processLock().unlock();
}

} // namespace GameFolderLock
