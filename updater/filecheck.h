#pragma once

#include "platform/gamepath.h"
#include "updater/patchentry.h"

#include <QByteArray>

#include <atomic>

class QFile;
namespace UpdateSignature {
class Sha256;
}

// Comparisons of files on disk with their patch list records. They read
// whole files, so they run on worker threads; each call is given a flag that
// a cancel sets, and returns "no match" as soon as it sees it.
class FileCheck
{
public:
    explicit FileCheck(const std::atomic_bool& cancelled);

    // The CRC-32 of the whole file, which the caller has opened (without
    // following links); `alsoHash`, when given, sees the same bytes. Closes
    // the file.
    quint32 fileCrc(QFile& file, UpdateSignature::Sha256* alsoHash = nullptr);

    // The client file has the recorded size and CRC.
    bool clientFileIsCurrent(const PatchEntry& entry);

    // The archive's CRC-32 must match, and where the list gives them (signed
    // lists always do) its length and SHA-256 too: a CRC alone can be forged.
    // `hashRequired`: the list was signed, so records without them are refused.
    bool archiveMatchesRecord(const QString& path, const PatchEntry& entry, bool hashRequired);

    // Reads back what was unpacked into the open file: only a file of the
    // recorded size and CRC is installed. The file stays open; `alsoHash`,
    // when given, sees the same bytes.
    bool unpackedMatchesRecord(QFile& file, const PatchEntry& entry, UpdateSignature::Sha256* alsoHash = nullptr);

    bool cancelled() const { return cancelFlag.load(std::memory_order_relaxed); }

private:
    template <typename Source>
    quint32 crcOf(Source& source, UpdateSignature::Sha256* alsoHash = nullptr);

    const std::atomic_bool& cancelFlag;
    GameFileReader clientFiles;
    // One buffer per worker: a fresh block per file costs more than reading
    // a small file.
    QByteArray buffer;
};
