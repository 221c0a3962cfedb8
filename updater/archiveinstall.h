#pragma once

#include "updater/patchentry.h"

#include <functional>

class FileCheck;

// What became of one installation.
struct InstallOutcome
{
    enum Kind {
        Installed,
        Cancelled,       // the unpacked file and the archive are gone, the target untouched
        LinkRefused,     // the target lies behind a link out of the game folder
        UnpackFailed,    // the archive is no LZMA stream of this file
        ContentMismatch, // it unpacked, but not into the recorded file
        RenameFailed,    // the new file cannot be made (errorCode: QFile's OpenError) or take the old one's place (RemoveError)
        InUse,           // the old file is held open by another program (the game runs); it stays
    };
    Kind kind = Installed;
    int errorCode = 0;
};

// Unpacks the entry's verified archive into a new file beside its target, so
// that a failed unpack leaves the old file, checks what came out against the
// record and puts it in the target's place in one step; the archive goes once
// the file is in place.
// Reads and writes whole files, so it runs on a worker thread;
// `reportProgress` receives the unpacked fraction there.
InstallOutcome installArchive(const PatchEntry& entry, FileCheck& check,
                              const std::function<void(float)>& reportProgress);
