#include "platform/filelock.h"

#include <QDir>

#include <windows.h>

namespace platform {

struct FileLock::Handle
{
    HANDLE file = INVALID_HANDLE_VALUE;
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
    // Not inheritable (no security attributes): the game started later
    // does not keep the lock. A reparse point is opened as itself, then refused.
    const std::wstring path = QDir::toNativeSeparators(relativePath).toStdWString();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    OVERLAPPED start = {};
    if (!GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        || !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start)) {
        CloseHandle(file);
        return false;
    }
    handle->file = file;
    return true;
}

void FileLock::unlock()
{
    if (handle->file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(handle->file); // drops the lock
    handle->file = INVALID_HANDLE_VALUE;
}

bool FileLock::isLocked() const
{
    return handle->file != INVALID_HANDLE_VALUE;
}

} // namespace platform
