#include "platform/gamepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

std::wstring nativePath(const QString& relativePath)
{
    return QDir::toNativeSeparators(relativePath).toStdWString();
}

// What CreateFileW needs for a QFile::open mode, with QFile's implications
// (Append and NewOnly imply writing; writing alone truncates).
struct OpenRequest
{
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    bool writes = false;
    bool truncates = false;
};

OpenRequest openRequest(QIODevice::OpenMode mode)
{
    if (mode & (QIODevice::Append | QIODevice::NewOnly))
        mode |= QIODevice::WriteOnly;
    OpenRequest request;
    const bool reads = mode & QIODevice::ReadOnly;
    request.writes = mode & QIODevice::WriteOnly;
    if (request.writes) {
        request.access = reads ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        request.disposition = OPEN_ALWAYS;
    }
    if (mode & QIODevice::ExistingOnly)
        request.disposition = OPEN_EXISTING;
    if (mode & QIODevice::NewOnly)
        request.disposition = CREATE_NEW; // fails on any name there, a link included
    request.truncates = (mode & QIODevice::Truncate)
                        || (request.writes && !reads
                            && !(mode & (QIODevice::Append | QIODevice::NewOnly)));
    return request;
}

// A reparse point (symbolic link, junction, mount point) is opened as itself,
// never followed, and then refused: only a plain file with no second name
// (for writing) is ours.
HANDLE openOwnPlainFile(const QString& relativePath, const OpenRequest& request)
{
    const HANDLE handle = CreateFileW(nativePath(relativePath).c_str(), request.access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      request.disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info;
    const bool own = GetFileInformationByHandle(handle, &info)
                     && !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
                     && GetFileType(handle) == FILE_TYPE_DISK
                     && (!request.writes || info.nNumberOfLinks == 1);
    if (own && (!request.truncates || (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(handle))))
        return handle;
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

int crtFlags(QIODevice::OpenMode mode)
{
    int flags = _O_BINARY;
    if (mode & QIODevice::Append)
        flags |= _O_APPEND;
    if (!(mode & QIODevice::WriteOnly) && !(mode & (QIODevice::Append | QIODevice::NewOnly)))
        flags |= _O_RDONLY;
    return flags;
}

// The read-only attribute makes a replace fail; it is cleared on the file
// itself, never through a link, and only on a file without a second name.
void clearReadOnly(const QString& relativePath)
{
    const HANDLE handle = CreateFileW(nativePath(relativePath).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && info.nNumberOfLinks == 1) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = (info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    CloseHandle(handle);
}

bool isReparsePoint(const QString& relativePath)
{
    const DWORD attributes = GetFileAttributesW(nativePath(relativePath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// Making links takes rights players rarely hold, so the folders on the way
// are checked right before the open; the last part is opened as itself.
bool openNoFollow(QFile& file, QIODevice::OpenMode mode)
{
    const QString path = file.fileName();
    if (path.isEmpty() || pathCrossesLink(path))
        return false;
    const HANDLE handle = openOwnPlainFile(path, openRequest(mode));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), crtFlags(mode));
    if (fd == -1) {
        CloseHandle(handle);
        return false;
    }
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    _close(fd);
    return false;
}

GameFileRemoval removeGameFile(const QString& relativePath)
{
    if (pathCrossesLink(relativePath))
        return GameFileRemoval::Refused;
    const DWORD attributes = GetFileAttributesW(nativePath(relativePath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GameFileRemoval::Absent;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return GameFileRemoval::Refused;
    clearReadOnly(relativePath);
    return DeleteFileW(nativePath(relativePath).c_str()) ? GameFileRemoval::Removed : GameFileRemoval::Failed;
}

// A link to a folder is a folder entry here: removing it as a folder takes
// the link and leaves the folder it points to.
bool removeLinkEntry(const QString& relativePath)
{
    if (QFileInfo(relativePath).isDir())
        return RemoveDirectoryW(nativePath(relativePath).c_str());
    return DeleteFileW(nativePath(relativePath).c_str());
}

// MoveFileExW renames the entry at `to`, a reparse point included, without
// following it.
bool replaceGameFile(const QString& from, const QString& to)
{
    if (pathCrossesLink(from) || pathCrossesLink(to) || isReparsePoint(from))
        return false;
    clearReadOnly(to);
    return MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool nameHoldsFile(const QString& relativePath, QFile& file)
{
    if (pathCrossesLink(relativePath))
        return false;
    const HANDLE atName = CreateFileW(nativePath(relativePath).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (atName == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION named;
    BY_HANDLE_FILE_INFORMATION opened;
    const bool same = GetFileInformationByHandle(atName, &named)
                      && GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())), &opened)
                      && named.dwVolumeSerialNumber == opened.dwVolumeSerialNumber
                      && named.nFileIndexHigh == opened.nFileIndexHigh && named.nFileIndexLow == opened.nFileIndexLow;
    CloseHandle(atName);
    return same;
}

struct GameFileReader::State
{
    QFile file;
};

GameFileReader::GameFileReader()
    : state(new State)
{
}

GameFileReader::~GameFileReader() = default;

bool GameFileReader::open(const QString& relativePath)
{
    state->file.close();
    state->file.setFileName(relativePath);
    return openNoFollow(state->file, QIODevice::ReadOnly);
}

qint64 GameFileReader::size() const
{
    return state->file.size();
}

qint64 GameFileReader::read(char* data, qint64 bytes)
{
    return state->file.read(data, bytes);
}

void GameFileReader::close()
{
    state->file.close();
}
