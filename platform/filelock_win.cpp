#include "platform/filelock.h"

#include <QDir>

#include <windows.h>

namespace platform {

FileLock::Result FileLock::tryLock(const QString& relativePath)
{
    unlock();
    // Not inheritable (no security attributes): the game started later
    // does not keep the lock. A reparse point is opened as itself, then refused.
    const std::wstring path = QDir::toNativeSeparators(relativePath).toStdWString();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Result::Failed;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        return Result::Failed;
    }
    OVERLAPPED start = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start)) {
        const bool held = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return held ? Result::HeldElsewhere : Result::Failed;
    }
    handle = reinterpret_cast<qintptr>(file);
    return Result::Locked;
}

void FileLock::unlock()
{
    if (!isLocked())
        return;
    CloseHandle(reinterpret_cast<HANDLE>(handle)); // drops the lock
    handle = NoHandle;
}

} // namespace platform
