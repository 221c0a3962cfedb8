#pragma once

#include <QString>

#include <memory>

namespace platform {

// An exclusive lock on a file that the system drops when the process ends,
// however it ends (flock on POSIX, LockFileEx on Windows): a crashed holder
// never leaves it stuck. The file is only a place for the lock; nothing is
// written to it, and no program this process starts inherits it.
class FileLock
{
public:
    FileLock();
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the plain file at `relativePath` (relative to the working
    // folder; a link there is not followed) if needed and takes its lock
    // without waiting. False when another process holds it or the file
    // cannot be opened.
    bool tryLock(const QString& relativePath);
    void unlock();
    bool isLocked() const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
};

} // namespace platform
