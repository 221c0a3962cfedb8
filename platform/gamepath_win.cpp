#include "platform/gamepath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The system takes a path of MAX_PATH letters or more (the game folder's own
// included) only whole, from the drive or share on, with the "\\?\" prefix,
// which also turns off its parsing: no "." or ".." parts, no "/". Shorter
// paths stay relative, as they are on every Windows.
std::wstring nativePath(const QString& relativePath)
{
    const QString relative = QDir::toNativeSeparators(relativePath);
    const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(relativePath)));
    // A folder's path leaves room for a file name of 8.3 letters.
    if (absolute.size() < MAX_PATH - 12)
        return relative.toStdWString();
    if (absolute.startsWith(QLatin1String("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2)).toStdWString();
    return (QStringLiteral("\\\\?\\") + absolute).toStdWString();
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

namespace {

// Which file a handle has open: its volume and its number there. FileIdInfo
// (Windows 8 on) first; the older call reads the volume's serial from the
// device, which Wine cannot do for its Z: drive.
struct FileIdentity
{
    bool known = false;
    ULONGLONG volume = 0;
    unsigned char id[16] = {};
};

FileIdentity identityOf(HANDLE handle)
{
    FileIdentity identity;
    FILE_ID_INFO modern;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &modern, sizeof modern)) {
        identity.known = true;
        identity.volume = modern.VolumeSerialNumber;
        std::memcpy(identity.id, modern.FileId.Identifier, sizeof identity.id);
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION classic;
    if (GetFileInformationByHandle(handle, &classic)) {
        identity.known = true;
        identity.volume = classic.dwVolumeSerialNumber;
        const DWORD index[2] = {classic.nFileIndexLow, classic.nFileIndexHigh};
        std::memcpy(identity.id, index, sizeof index);
    }
    return identity;
}

} // namespace

namespace {

// A running program's file, or one a program opened without sharing its
// removal, refuses the replace with a sharing violation, or with "access
// denied" for a mapped program file; rights refuse with "access denied" too,
// and only then does an open for writing still pass the sharing check.
bool heldByAnotherProgram(const QString& relativePath, DWORD replaceError)
{
    if (replaceError == ERROR_SHARING_VIOLATION || replaceError == ERROR_LOCK_VIOLATION)
        return true;
    if (replaceError != ERROR_ACCESS_DENIED)
        return false;
    const HANDLE handle = CreateFileW(nativePath(relativePath).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace

// MoveFileExW renames the entry at `to`, a reparse point included, without
// following it.
GameFileReplacement replaceGameFile(const QString& from, const QString& to)
{
    if (pathCrossesLink(from) || pathCrossesLink(to) || isReparsePoint(from))
        return GameFileReplacement::Failed;
    clearReadOnly(to);
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GameFileReplacement::Replaced;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) // nothing to rename is the caller's to judge
        qWarning().noquote() << "Cannot rename" << from << "to" << to << "- system error" << error;
    return heldByAnotherProgram(to, error) ? GameFileReplacement::InUse : GameFileReplacement::Failed;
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
    const FileIdentity named = identityOf(atName);
    const FileIdentity opened = identityOf(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
    // Wine gives no volume serial for some handles (0). The name lies in the
    // folder the file was made in, with no link on the way, so it is on the
    // file's volume: the file's number there tells.
    const bool sameVolume = named.volume == opened.volume || named.volume == 0 || opened.volume == 0;
    const bool same = named.known && opened.known && sameVolume
                      && std::memcmp(named.id, opened.id, sizeof named.id) == 0;
    if (!same)
        qWarning().noquote() << "The name" << relativePath << "does not hold the file just written - system error"
                             << GetLastError();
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
