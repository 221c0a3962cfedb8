#pragma once

#include <QString>

// Why the program in `folder` must not replace itself; empty when it may.
// A program in a system folder belongs to the package manager that put it
// there, even for a process that could write there (root); one in a folder
// this process cannot write (a read-only mount, another owner's folder)
// could only fail half way.
QString selfReplacementRefusal(const QString& folder);

// The working folder switched to `folder` for the life of the object, and
// back afterwards: the replacement writes its files beside the program with
// the same link-safe writes the game folder has, which take paths relative
// to the working folder.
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
