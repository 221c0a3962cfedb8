/*
 * POSIX builds add execute permission by name with stat and chmod, or on the open descriptor with
 * fstat and fchmod. Both keep the existing permission bits.
 */
#include "platform/executable.h"

#include <QFile>

#include <sys/stat.h>

namespace platform {
namespace {

// Execute follows read for group and others: 0640 becomes 0750, and 0600 becomes 0700.
mode_t withExecuteBits(mode_t mode)
{
    mode |= S_IXUSR;
    if (mode & S_IRGRP)
        mode |= S_IXGRP;
    if (mode & S_IROTH)
        mode |= S_IXOTH;
    return mode;
}

} // namespace

bool makeExecutable(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return false;
    const mode_t mode = status.st_mode & 07777;
    // If the owner can already run the file, chmod is skipped and the call succeeds.
    return (mode & S_IXUSR) || ::chmod(name.constData(), withExecuteBits(mode)) == 0;
}

bool makeExecutable(QFile& file)
{
    struct stat status;
    return ::fstat(file.handle(), &status) == 0
           && ::fchmod(file.handle(), withExecuteBits(status.st_mode & 07777)) == 0;
}

} // namespace platform
