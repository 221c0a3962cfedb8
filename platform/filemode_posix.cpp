/*
 * Keeps the permission bits and adds execute for owner, group and others alike: 0600 becomes 0711.
 */
#include "platform/filemode.h"

#include <QFile>

#include <sys/stat.h>

bool makeExecutable(QFile& file)
{
    struct stat status;
    return ::fstat(file.handle(), &status) == 0
           && ::fchmod(file.handle(), (status.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}
