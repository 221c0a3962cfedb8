#pragma once

#include <QString>

namespace platform {

// An exclusive lock on a file that the system drops when the process ends,
// however it ends (flock on POSIX, LockFileEx on Windows): a crashed holder
// never leaves it stuck. The file is only a place for the lock; nothing is
// written to it, and no program this process starts inherits it.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result {
        Locked,
        HeldElsewhere, // another process holds the lock
        Failed,        // the file cannot be made or opened (a read-only folder, a link at its name)
    };

    // Creates the plain file at `relativePath` (relative to the working
    // folder; a link there is not followed) if needed and takes its lock
    // without waiting.
    Result tryLock(const QString& relativePath);
    void unlock();
    bool isLocked() const { return handle != NoHandle; }

private:
    // The open file: a descriptor on POSIX, a HANDLE on Windows, whose
    // invalid value is -1 as well.
    static constexpr qintptr NoHandle = -1;
    qintptr handle = NoHandle;
};

} // namespace platform
