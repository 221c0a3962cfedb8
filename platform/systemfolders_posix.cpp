#include "platform/systemfolders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {

// The system's own trees: nothing a player keeps lives under them.
const char* const SystemTrees[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc",
                                   "/boot", "/dev", "/proc", "/sys", "/run", "/var", "/snap"};
// Folders that hold other folders of many owners: one below them is fine.
const char* const SharedParents[] = {"/home", "/tmp", "/opt", "/srv", "/mnt", "/media", "/root"};

} // namespace

bool isSystemFolder(const QString& absolutePath)
{
    for (const char* tree : SystemTrees) {
        const QString root = QString::fromLatin1(tree);
        if (absolutePath == root || absolutePath.startsWith(root + QLatin1Char('/')))
            return true;
    }
    for (const char* parent : SharedParents) {
        if (absolutePath == QLatin1String(parent))
            return true;
    }
    return false;
}

QString defaultGameFolder(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(name);
}

} // namespace platform
