#pragma once

#include "lzma/lzmaencoder.h"
#include "tools/publish/filedigest.h"

// Compression levels: 0 fastest, 9 smallest.
constexpr int MinimumLevel = LzmaEncoderSettings::MinimumLevel;
constexpr int MaximumLevel = LzmaEncoderSettings::MaximumLevel;
constexpr int DefaultLevel = LzmaEncoderSettings::DefaultLevel;

// Writes `sourcePath` as an .lzma file: the 13-byte header with the
// uncompressed size declared (so the player's unpacking progress can move),
// then an LZMA stream without end marker. `source` is what the file was
// measured as before; a file that changes meanwhile is an error rather than
// an archive that disagrees with its patch list. Returns the archive's own
// length, CRC and SHA-256. Throws PublishError.
FileDigest writeLzmaArchive(const QString& sourcePath, const FileDigest& source,
                            const QString& archivePath, int level,
                            const ByteProgress& progress = {});
