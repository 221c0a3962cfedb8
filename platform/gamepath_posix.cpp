#include "platform/gamepath.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList pathParts(const QString& relativePath)
{
    return relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// open(2) flags for a QFile::open mode, with QFile's implications: Append and
// NewOnly imply WriteOnly, WriteOnly without ReadOnly, Append or NewOnly
// implies Truncate. Truncation is done apart, once the file is known to be ours.
struct OpenRequest
{
    int flags = O_RDONLY;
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
    if (request.writes)
        request.flags = reads ? O_RDWR : O_WRONLY;
    if (request.writes && !(mode & QIODevice::ExistingOnly))
        request.flags |= O_CREAT;
    if (mode & QIODevice::NewOnly)
        request.flags |= O_EXCL;
    if (mode & QIODevice::Append)
        request.flags |= O_APPEND;
    request.truncates = (mode & QIODevice::Truncate)
                        || (request.writes && !reads
                            && !(mode & (QIODevice::Append | QIODevice::NewOnly)));
    return request;
}

// Opens each folder on the way relative to the one before, refusing a link at
// every step: unlike a check made earlier, this cannot be raced. Returns -1 on
// failure, AT_FDCWD when the path has no folder part.
int openParentNoFollow(const QStringList& parts)
{
    int folder = AT_FDCWD;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(folder, QFile::encodeName(parts.at(i)).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder != AT_FDCWD)
            ::close(folder);
        if (next < 0)
            return -1;
        folder = next;
    }
    return folder;
}

// The folder of a game path, opened without links, and the last part's name.
struct ParentFolder
{
    explicit ParentFolder(const QString& relativePath)
    {
        const QStringList parts = pathParts(relativePath);
        if (QDir::isAbsolutePath(relativePath) || parts.isEmpty())
            return;
        fd = openParentNoFollow(parts);
        name = QFile::encodeName(parts.last());
    }
    ~ParentFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ParentFolder(const ParentFolder&) = delete;
    ParentFolder& operator=(const ParentFolder&) = delete;

    bool isOpen() const { return fd != -1; }

    int fd = -1; // AT_FDCWD for the game folder itself
    QByteArray name;
};

// Opens `name` in the opened folder without following a link there, and
// only if it is ours to use: a FIFO or a device would block or never end,
// and a file with a second name would change elsewhere too. -1 otherwise;
// `size` gets the file's length.
int openOwnPlainFile(int folder, const QByteArray& name, int flags, bool writes, qint64& size)
{
    // O_NONBLOCK: opening a FIFO must not wait for its other end; a plain
    // file ignores it.
    const int fd = ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (!writes || status.st_nlink == 1)) {
        size = status.st_size;
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

bool openNoFollow(QFile& file, QIODevice::OpenMode mode)
{
    const ParentFolder parent(file.fileName());
    if (!parent.isOpen())
        return false;
    const OpenRequest request = openRequest(mode);
    qint64 size = 0;
    const int fd = openOwnPlainFile(parent.fd, parent.name, request.flags, request.writes, size);
    if (fd < 0)
        return false;
    if ((!request.truncates || ::ftruncate(fd, 0) == 0)
        && file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

GameFileRemoval removeGameFile(const QString& relativePath)
{
    if (QDir::isAbsolutePath(relativePath) || pathParts(relativePath).isEmpty())
        return GameFileRemoval::Refused;
    errno = 0;
    const ParentFolder parent(relativePath);
    if (!parent.isOpen())
        return errno == ENOENT ? GameFileRemoval::Absent : GameFileRemoval::Refused;
    struct stat status;
    if (::fstatat(parent.fd, parent.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? GameFileRemoval::Absent : GameFileRemoval::Failed;
    if (!S_ISREG(status.st_mode))
        return GameFileRemoval::Refused;
    if (::unlinkat(parent.fd, parent.name.constData(), 0) != 0)
        return GameFileRemoval::Failed;
    return GameFileRemoval::Removed;
}

bool removeLinkEntry(const QString& relativePath)
{
    return ::unlink(QFile::encodeName(relativePath).constData()) == 0;
}

// rename(2) never follows a link at either name, and with both folders
// opened without links nothing on the way can be swapped either. An open
// file never stops it here.
GameFileReplacement replaceGameFile(const QString& from, const QString& to)
{
    const ParentFolder source(from);
    const ParentFolder destination(to);
    if (!source.isOpen() || !destination.isOpen())
        return GameFileReplacement::Failed;
    if (::renameat(source.fd, source.name.constData(), destination.fd, destination.name.constData()) != 0)
        return GameFileReplacement::Failed;
    // The new name must survive a power cut as well as the data.
    if (destination.fd != AT_FDCWD)
        ::fsync(destination.fd);
    else if (const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return GameFileReplacement::Replaced;
}

bool nameHoldsFile(const QString& relativePath, QFile& file)
{
    const ParentFolder parent(relativePath);
    struct stat atName;
    struct stat opened;
    return parent.isOpen() && ::fstatat(parent.fd, parent.name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0
           && ::fstat(file.handle(), &opened) == 0 && atName.st_dev == opened.st_dev && atName.st_ino == opened.st_ino;
}

struct GameFileReader::State
{
    int fd = -1;
    qint64 fileSize = 0;
    QString folder; // of the open folder below; empty: the game folder
    int folderFd = AT_FDCWD;
};

GameFileReader::GameFileReader()
    : state(new State)
{
}

GameFileReader::~GameFileReader()
{
    close();
    if (state->folderFd != AT_FDCWD)
        ::close(state->folderFd);
}

bool GameFileReader::open(const QString& relativePath)
{
    close();
    QStringList parts = pathParts(relativePath);
    if (QDir::isAbsolutePath(relativePath) || parts.isEmpty())
        return false;
    const QString name = parts.takeLast();
    const QString wantedFolder = parts.join(QLatin1Char('/'));
    if (wantedFolder != state->folder) {
        if (state->folderFd != AT_FDCWD)
            ::close(state->folderFd);
        state->folderFd = AT_FDCWD;
        state->folder.clear();
        parts << name; // openParentNoFollow opens all but the last part
        const int opened = openParentNoFollow(parts);
        if (opened == -1)
            return false;
        state->folderFd = opened;
        state->folder = wantedFolder;
    }
    state->fd = openOwnPlainFile(state->folderFd, QFile::encodeName(name), O_RDONLY, false, state->fileSize);
    return state->fd >= 0;
}

qint64 GameFileReader::size() const
{
    return state->fileSize;
}

qint64 GameFileReader::read(char* data, qint64 bytes)
{
    for (;;) {
        const ssize_t got = ::read(state->fd, data, size_t(bytes));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

void GameFileReader::close()
{
    if (state->fd >= 0)
        ::close(state->fd);
    state->fd = -1;
    state->fileSize = 0;
}
