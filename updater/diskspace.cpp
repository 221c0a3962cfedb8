/*
 * Adds up space needs per filesystem to report the total shortfall, and formats a byte count for
 * display, rounding up.
 */
#include "updater/diskspace.h"

#include <QCoreApplication>
#include <QStorageInfo>

#include <algorithm>

qint64 missingSpace(const QVector<SpaceNeed>& needs)
{
    struct Volume
    {
        QStorageInfo storage;
        qint64 needed;
    };
    QVector<Volume> volumes;
    for (const SpaceNeed& need : needs) {
        const QStorageInfo storage(need.folder);
        if (!storage.isValid())
            continue;
        // Folders on one volume are merged by comparing QStorageInfo, so their needs add up
        // against one free-space figure.
        const auto same = std::find_if(volumes.begin(), volumes.end(),
                                       [&storage](const Volume& volume) { return volume.storage == storage; });
        if (same == volumes.end())
            volumes.append({storage, need.bytes});
        else
            same->needed += need.bytes;
    }
    qint64 missing = 0;
    for (const Volume& volume : qAsConst(volumes))
        missing += std::max<qint64>(0, volume.needed - volume.storage.bytesAvailable());
    return missing;
}

QString spaceText(qint64 bytes)
{
    constexpr qint64 megabyte = 1 << 20;
    constexpr qint64 gigabyte = 1 << 30;
    if (bytes < gigabyte) {
        // Rounded up, so a single byte shows as 1 MB.
        const qint64 megabytes = (bytes + megabyte - 1) / megabyte;
        return QCoreApplication::translate("Updater", "%1 MB").arg(megabytes);
    }
    // Tenths rounded up: 1.25 GiB is 12.5 tenths, which becomes 13 and shows as 1.3 GB.
    const qint64 tenths = (bytes * 10 + gigabyte - 1) / gigabyte;
    return QCoreApplication::translate("Updater", "%1 GB")
        .arg(QString::number(double(tenths) / 10, 'f', 1));
}
