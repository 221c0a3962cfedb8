#include "updater/gamepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// isSymbolicLink(), unlike isSymLink(), leaves out Windows shortcuts (.lnk
// files), which the system never follows; isJunction() is false elsewhere.
bool isLink(const QFileInfo& info)
{
    return info.isSymbolicLink() || info.isJunction();
}

bool removeLink(const QString& path)
{
#ifdef Q_OS_WIN
    // A link to a folder is a folder entry there: removing it as a folder
    // takes the link and leaves the folder it points to.
    if (QFileInfo(path).isDir())
        return QDir().rmdir(path);
#endif
    return QFile::remove(path);
}

QStringList pathParts(const QString& relativePath)
{
    return relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

#ifndef Q_OS_WIN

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

// Opens `name` in the opened folder without following a link there, and
// only if it is ours to use: a FIFO or a device would block or never end,
// and a file with a second name would change elsewhere too. -1 otherwise;
// `size` gets the file's length.
int openOwnPlainFile(int folder, const QString& name, int flags, bool writes, qint64& size)
{
    // O_NONBLOCK: opening a FIFO must not wait for its other end; a plain
    // file ignores it.
    const int fd = ::openat(folder, QFile::encodeName(name).constData(),
                            flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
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

#endif

} // namespace

bool pathCrossesLink(const QString& relativePath)
{
    if (QDir::isAbsolutePath(relativePath))
        return true;
    const QStringList parts = pathParts(relativePath);
    QString folder;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        folder += parts.at(i);
        if (isLink(QFileInfo(folder)))
            return true;
        folder += QLatin1Char('/');
    }
    return false;
}

bool makeWritableGamePath(const QString& relativePath)
{
    if (pathCrossesLink(relativePath))
        return false;
    return !isLink(QFileInfo(relativePath)) || removeLink(relativePath);
}

#ifdef Q_OS_WIN

// No O_NOFOLLOW here; making links takes rights players rarely hold, so a
// check right before the open has to do.
bool openNoFollow(QFile& file, QIODevice::OpenMode mode)
{
    const QString path = file.fileName();
    if (pathCrossesLink(path) || isLink(QFileInfo(path)))
        return false;
    return file.open(mode);
}

#else

bool openNoFollow(QFile& file, QIODevice::OpenMode mode)
{
    const QString path = file.fileName();
    const QStringList parts = pathParts(path);
    if (QDir::isAbsolutePath(path) || parts.isEmpty())
        return false;
    const int folder = openParentNoFollow(parts);
    if (folder == -1)
        return false;
    const OpenRequest request = openRequest(mode);
    qint64 size = 0;
    const int fd = openOwnPlainFile(folder, parts.last(), request.flags, request.writes, size);
    if (folder != AT_FDCWD)
        ::close(folder);
    if (fd < 0)
        return false;
    if ((!request.truncates || ::ftruncate(fd, 0) == 0)
        && file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

#endif

#ifdef Q_OS_WIN

GameFileRemoval removeGameFile(const QString& relativePath)
{
    if (pathCrossesLink(relativePath))
        return GameFileRemoval::Refused;
    const QFileInfo info(relativePath);
    if (!info.exists() && !isLink(info))
        return GameFileRemoval::Absent;
    if (isLink(info) || !info.isFile())
        return GameFileRemoval::Refused;
    QFile file(relativePath);
    file.setPermissions(file.permissions() | QFileDevice::WriteOther); // clears read-only
    return file.remove() ? GameFileRemoval::Removed : GameFileRemoval::Failed;
}

#else

GameFileRemoval removeGameFile(const QString& relativePath)
{
    const QStringList parts = pathParts(relativePath);
    if (QDir::isAbsolutePath(relativePath) || parts.isEmpty())
        return GameFileRemoval::Refused;
    errno = 0;
    const int folder = openParentNoFollow(parts);
    if (folder == -1)
        return errno == ENOENT ? GameFileRemoval::Absent : GameFileRemoval::Refused;
    const QByteArray name = QFile::encodeName(parts.last());
    GameFileRemoval outcome = GameFileRemoval::Removed;
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        outcome = errno == ENOENT ? GameFileRemoval::Absent : GameFileRemoval::Failed;
    else if (!S_ISREG(status.st_mode))
        outcome = GameFileRemoval::Refused;
    else if (::unlinkat(folder, name.constData(), 0) != 0)
        outcome = GameFileRemoval::Failed;
    if (folder != AT_FDCWD)
        ::close(folder);
    return outcome;
}

#endif

#ifdef Q_OS_WIN

GameFileReader::GameFileReader() = default;
GameFileReader::~GameFileReader() = default;

bool GameFileReader::open(const QString& relativePath)
{
    file.close();
    file.setFileName(relativePath);
    return openNoFollow(file, QIODevice::ReadOnly);
}

qint64 GameFileReader::size() const
{
    return file.size();
}

qint64 GameFileReader::read(char* data, qint64 bytes)
{
    return file.read(data, bytes);
}

void GameFileReader::close()
{
    file.close();
}

#else

GameFileReader::GameFileReader()
    : folderFd(AT_FDCWD)
{
}

GameFileReader::~GameFileReader()
{
    close();
    if (folderFd != AT_FDCWD)
        ::close(folderFd);
}

bool GameFileReader::open(const QString& relativePath)
{
    close();
    QStringList parts = pathParts(relativePath);
    if (QDir::isAbsolutePath(relativePath) || parts.isEmpty())
        return false;
    const QString name = parts.takeLast();
    const QString wantedFolder = parts.join(QLatin1Char('/'));
    if (wantedFolder != folder) {
        if (folderFd != AT_FDCWD)
            ::close(folderFd);
        folderFd = AT_FDCWD;
        folder.clear();
        parts << name; // openParentNoFollow opens all but the last part
        const int opened = openParentNoFollow(parts);
        if (opened == -1)
            return false;
        folderFd = opened;
        folder = wantedFolder;
    }
    fd = openOwnPlainFile(folderFd, name, O_RDONLY, false, fileSize);
    return fd >= 0;
}

qint64 GameFileReader::size() const
{
    return fileSize;
}

qint64 GameFileReader::read(char* data, qint64 bytes)
{
    for (;;) {
        const ssize_t got = ::read(fd, data, size_t(bytes));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

void GameFileReader::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    fileSize = 0;
}

#endif
