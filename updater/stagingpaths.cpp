/*
 * Builds the names under the staging folder where an entry's archive or delta is downloaded, pairs
 * them with the remote name and the byte cap for one transfer, and derives that cap.
 */
#include "updater/stagingpaths.h"

const QString StagingFolder = QStringLiteral("tmp");

QString archivePath(const PatchEntry& entry)
{
    return StagingFolder + QLatin1Char('/') + diskPath(entry.filename) + QStringLiteral(".lzma");
}

QString deltaPath(const PatchEntry& entry)
{
    return StagingFolder + QLatin1Char('/') + diskPath(entry.filename) + QStringLiteral(".delta");
}

TransferFile archiveTransferFile(const PatchEntry& entry)
{
    return {diskPath(entry.filename) + QStringLiteral(".lzma"), archivePath(entry), archiveByteLimit(entry)};
}

TransferFile deltaTransferFile(const PatchEntry& entry, const DeltaRecord& delta)
{
    return {delta.path, deltaPath(entry), delta.length};
}

qint64 archiveByteLimit(const PatchEntry& entry)
{
    if (entry.archiveLength >= 0)
        return entry.archiveLength; // a signed list says exactly
    // Integer arithmetic, e.g. size 1000000 gives 1000000 + 125000 + 65536 = 1190536 bytes.
    return qint64(entry.size) + entry.size / 8 + 64 * 1024;
}
