/*
 * Formats counts and byte sizes for the operator's messages.
 */
#include "tools/publish/textformat.h"

QString countOf(qint64 count, const QString& singular, const QString& plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? singular : plural);
}

QString fileCount(qint64 count)
{
    return countOf(count, QStringLiteral("file"), QStringLiteral("files"));
}

QString byteSize(qint64 bytes)
{
    if (bytes < 1024)
        return countOf(bytes, QStringLiteral("byte"), QStringLiteral("bytes"));
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at TiB: 1536 bytes gives "1.5 KiB", and sizes beyond 1024 TiB stay in TiB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}
