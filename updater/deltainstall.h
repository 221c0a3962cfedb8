#pragma once

#include "updater/archiveinstall.h"
#include "updater/patchentry.h"

#include <atomic>
#include <functional>

class FileCheck;

// The entry's delta whose base the client file is exactly: its size, its
// CRC-32 and its SHA-256 (read in one pass); -1 when none is, or the file
// cannot be read. Reads the whole file, so it runs on a worker thread.
int matchingDelta(const PatchEntry& entry, FileCheck& check);

// The downloaded delta has the list's length and SHA-256.
bool deltaMatchesRecord(const PatchEntry& entry, const DeltaRecord& delta, FileCheck& check);

// Applies the verified delta to the client file into a new file beside it,
// checks the result's size, CRC-32 and SHA-256 against the records and puts
// it in the file's place in one step; the delta goes once the file is in
// place. A delta that does not apply, or makes anything but the recorded
// file, gives UnpackFailed or ContentMismatch and leaves the old file.
// Runs on a worker thread; memory stays within the delta format's bounds.
InstallOutcome installDelta(const PatchEntry& entry, const DeltaRecord& delta, FileCheck& check,
                            const std::atomic_bool& cancelled, const std::function<void(float)>& reportProgress);
