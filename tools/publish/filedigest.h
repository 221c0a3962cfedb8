#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Length, CRC-32 and, for archives, SHA-256 of a file, as the patch list
// records them.
struct FileDigest
{
    qint64 size = 0;
    quint32 crc = 0;
    QByteArray sha256; // lower-case hex; empty when not computed

    bool operator==(const FileDigest& other) const
    {
        return size == other.size && crc == other.crc && sha256 == other.sha256;
    }
};

// Called with the number of bytes just processed.
using ByteProgress = std::function<void(qint64)>;

// Archives get a SHA-256 as well; client files need only their CRC, and
// hashing them would slow every run down for nothing.
enum class StrongHash { Skip, Sha256 };

// Reads the whole file; throws PublishError when it cannot be read.
FileDigest digestFile(const QString& path, const ByteProgress& progress = {}, StrongHash strongHash = StrongHash::Skip);
