#pragma once

#include "tools/publish/filedigest.h"
#include "updater/patchentry.h"

#include <QString>

// One delta of a published file, and where this machine holds what
// checking it takes.
struct DeltaCheck
{
    DeltaRecord record; // as the signed list names it
    QString file;       // the delta in the tree; empty when its address leads elsewhere
    QString keptBase;   // the archive of its base in the publisher's keep folder, if any
};

struct DeltaVerdict
{
    QString problem; // empty when the delta is what its record says
    bool applied = false; // made the file from its kept base, beyond length and SHA-256
};

// Checks the delta's length and SHA-256 against its record and that it is
// listed to make `target` (the list's file: size, CRC and, when the archive
// was decoded, SHA-256). When its base is kept and still unpacks into the
// recorded base, applies it as a player's updater would and checks what it
// makes. `scratchFolder` holds the unpacked base and the output meanwhile.
DeltaVerdict checkDelta(const DeltaCheck& check, const FileDigest& target, const QString& scratchFolder);
