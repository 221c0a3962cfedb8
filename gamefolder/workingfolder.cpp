/*
 * Enters a folder for the object's lifetime, restoring the previous working folder only after a
 * successful change.
 */
#include "gamefolder/workingfolder.h"

#include <QDir>

WorkingFolderSwitch::WorkingFolderSwitch(const QString& folder)
{
    const QString current = QDir::currentPath();
    if (QDir::setCurrent(folder))
        previous = current;
}

WorkingFolderSwitch::~WorkingFolderSwitch()
{
    if (entered())
        QDir::setCurrent(previous);
}
