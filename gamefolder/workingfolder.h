#pragma once

#include <QString>

// The working folder switched to `folder` for the life of the object, and
// back afterwards: the link-safe writes of the game folder take paths
// relative to the working folder, and the program's own folder and the
// user's configuration are written with them too. Nothing may run from the
// event loop meanwhile.
class WorkingFolderSwitch
{
public:
    explicit WorkingFolderSwitch(const QString& folder);
    ~WorkingFolderSwitch();
    WorkingFolderSwitch(const WorkingFolderSwitch&) = delete;
    WorkingFolderSwitch& operator=(const WorkingFolderSwitch&) = delete;

    // False when the folder could not be entered; the working folder is then unchanged.
    bool entered() const { return !previous.isEmpty(); }

private:
    QString previous;
};
