/*
 * Carries out the publish tool's file operations with POSIX and Linux calls: a hard link, a new
 * file with owner-only rights, and an exchange of two names in one rename. Each failure carries
 * the errno text.
 */
#include "platform/publishfiles.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool linkFile(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

PrivateFileResult writePrivateFile(const QString& path, const QByteArray& content, QString& error)
{
    // O_EXCL fails with EEXIST instead of opening an existing file or following a link at the
    // name, and mode 0600 holds from creation on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError();
        return errno == EEXIST ? PrivateFileResult::Exists : PrivateFileResult::Failed;
    }
    // A short write counts as failure, and the file is then removed.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return PrivateFileResult::Written;
    error = QStringLiteral("the file could not be written");
    QFile::remove(path);
    return PrivateFileResult::Failed;
}

bool exchangePaths(const QString& first, const QString& second, bool& supported, QString& error)
{
    supported = true;
    const QByteArray from = QFile::encodeName(first);
    const QByteArray to = QFile::encodeName(second);
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return true;
    // EINVAL or ENOSYS means the kernel or file system offers no exchange, so the caller falls
    // back.
    supported = errno != EINVAL && errno != ENOSYS;
    error = systemError();
    return false;
}
