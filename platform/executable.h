#pragma once

#include <QString>

class QFile;

namespace platform {

// Makes a file that came out of an archive runnable: archives carry no
// permission bits. Adds the execute bit for the owner, and for group and
// others where they may read it. Windows runs a file by its name and has no
// such bit: true there.
bool makeExecutable(const QString& path);

// The same on the open file itself (fchmod), never by name: a name can be
// swapped for a link while the file is written.
bool makeExecutable(QFile& file);

} // namespace platform
