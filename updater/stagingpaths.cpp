#include "updater/stagingpaths.h"

const QString StagingFolder = QStringLiteral("tmp");

QString archivePath(const PatchEntry& entry)
{
    return StagingFolder + QLatin1Char('/') + diskPath(entry.filename) + QStringLiteral(".lzma");
}

qint64 archiveByteLimit(const PatchEntry& entry)
{
    if (entry.archiveLength >= 0)
        return entry.archiveLength; // a signed list says exactly
    return qint64(entry.size) + entry.size / 8 + 64 * 1024;
}
