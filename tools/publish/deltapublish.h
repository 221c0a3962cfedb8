#pragma once

#include "tools/publish/filedigest.h"

#include <QString>
#include <QVector>

struct DeltaRecord;

// One delta of a published file, as its patch list names it.
struct PublishedDelta
{
    QString path;           // below the list's folder, "/"-separated
    FileDigest delta;       // its length and SHA-256
    FileDigest base;        // the file it applies to: size, CRC and SHA-256
    QByteArray targetSha256; // of the file it makes
};

// An older published version of a file that a delta can start from: its
// archive, and the size and CRC its list recorded (the SHA-256 when known).
struct DeltaBase
{
    FileDigest digest;
    QString archive;
};

// The base's archive unpacked into `path`, measured into `digest`; false
// when it is not the file its list recorded (damaged since, or replaced).
bool unpackBase(const DeltaBase& base, const QString& path, FileDigest& digest);

// Where a delta lies below the list's folder: "<file>.<new CRC>.<base CRC>.delta".
QString deltaPathOf(const QString& name, quint32 targetCrc, quint32 baseCrc);

// The delta from `base` to the client file `sourcePath` (measured as
// `target`, with its SHA-256), written to `stagingFolder`/path, when it is
// clearly smaller than the file's archive of `archiveLength` bytes: at most
// half, since a player whose delta fails fetches both. None otherwise, or
// when the base archive no longer unpacks into what its list recorded.
// `scratchFolder` takes the unpacked base for the time of the call.
// Throws PublishError when a file cannot be written.
bool makePublishedDelta(const DeltaBase& base, const QString& name, const QString& sourcePath,
                        const FileDigest& target, qint64 archiveLength, const QString& stagingFolder,
                        const QString& scratchFolder, PublishedDelta& made);

// A listed delta, as a later run carries it over.
PublishedDelta publishedDeltaOf(const DeltaRecord& record);
// The base of a listed delta, as a later run finds it in its keep folder.
DeltaBase keptBaseOf(const DeltaRecord& record, const QString& keptFolder, const QString& name);
// Where the keep folder holds the archive of one older version of a file.
QString keptBasePath(const QString& keptFolder, const QString& name, const FileDigest& base);
