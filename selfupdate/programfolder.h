#pragma once

#include <QString>

// Why the program in `folder` must not replace itself; empty when it may.
// A program in a system folder belongs to the package manager that put it
// there, even for a process that could write there (root); one in a folder
// this process cannot write (a read-only mount, another owner's folder)
// could only fail half way.
QString selfReplacementRefusal(const QString& folder);
