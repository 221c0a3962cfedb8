#include "platform/filelock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct FileLock::Handle
{
    int fd = -1;
};

FileLock::FileLock()
    : handle(std::make_unique<Handle>())
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::tryLock(const QString& relativePath)
{
    unlock();
    // O_NONBLOCK: a FIFO at the name must not block the open.
    const int fd = ::open(QFile::encodeName(relativePath).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle->fd = fd;
    return true;
}

void FileLock::unlock()
{
    if (handle->fd < 0)
        return;
    ::close(handle->fd); // drops the lock
    handle->fd = -1;
}

bool FileLock::isLocked() const
{
    return handle->fd >= 0;
}

} // namespace platform
