#pragma once

#include <QString>
#include <QVector>

// Bytes a run is about to write into a folder.
struct SpaceNeed
{
    QString folder;
    qint64 bytes = 0;
};

// How many bytes the filesystems of the folders lack for what each is to
// take; 0 when everything fits. Needs of folders on one filesystem add up,
// and a filesystem whose free space cannot be read counts as large enough.
qint64 missingSpace(const QVector<SpaceNeed>& needs);

// An amount of disk space as a player reads it, rounded up so that a
// shortfall never shows as nothing: "12 MB" below a gigabyte, "1.3 GB" from
// there (binary units, as file managers count). Translated in the context
// "Updater".
QString spaceText(qint64 bytes);
