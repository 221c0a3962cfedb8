#pragma once

#include <QString>

// "1 file", "2 files": counts as an operator reads them.
QString countOf(qint64 count, const QString& singular, const QString& plural);
QString fileCount(qint64 count);

// "512 bytes", "12.0 KiB", "1.5 MiB", "3.2 GiB".
QString byteSize(qint64 bytes);
