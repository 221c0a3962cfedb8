#pragma once

#include <QString>

#include <functional>

// Length and CRC-32 of a file, as the patch list records them.
struct FileDigest
{
    qint64 size = 0;
    quint32 crc = 0;

    bool operator==(const FileDigest& other) const { return size == other.size && crc == other.crc; }
};

// Called with the number of bytes just processed.
using ByteProgress = std::function<void(qint64)>;

// Reads the whole file; throws PublishError when it cannot be read.
FileDigest digestFile(const QString& path, const ByteProgress& progress = {});
