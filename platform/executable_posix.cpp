#include "platform/executable.h"

#include <QFile>

namespace platform {

bool makeExecutable(const QString& path)
{
    QFile file(path);
    const QFile::Permissions permissions = file.permissions();
    if (permissions == 0)
        return false;
    if (permissions & QFile::ExeOwner)
        return true;
    QFile::Permissions added = QFile::ExeOwner;
    if (permissions & QFile::ReadGroup)
        added |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        added |= QFile::ExeOther;
    return file.setPermissions(permissions | added);
}

} // namespace platform
