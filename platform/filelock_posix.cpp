/*
 * Takes the lock with a non-blocking flock on a descriptor opened without following a link. That
 * descriptor stays in handle, which keeps the lock until unlock closes it.
 */
#include "platform/filelock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::Result FileLock::tryLock(const QString& relativePath)
{
    unlock();
    // O_NONBLOCK: a FIFO at the name must not block the open.
    const int fd = ::open(QFile::encodeName(relativePath).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return Result::Failed;
    struct stat status;
    // Only a plain file may carry the lock; anything else opened at the name is closed and
    // refused.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder has the lock; any other error counts as a failure.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Failed;
    }
    handle = fd;
    return Result::Locked;
}

void FileLock::unlock()
{
    if (!isLocked())
        return;
    ::close(int(handle)); // drops the lock
    handle = NoHandle;
}

} // namespace platform
