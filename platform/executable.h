#pragma once

#include <QString>

namespace platform {

// Makes a file that came out of an archive runnable: archives carry no
// permission bits. Adds the execute bit for the owner, and for group and
// others where they may read it. Windows needs nothing: true there.
bool makeExecutable(const QString& path);

} // namespace platform
