#pragma once

class QSharedMemory;

namespace platform {

// Called when the guard's segment already exists. On Unix a System V segment
// outlives a holder that crashed or was killed; one that nobody is attached
// to any more is removed and the guard created again. On Windows the named
// mapping dies with its last holder, so an existing one always has a live
// holder. Returns whether the guard is now ours.
bool reclaimAbandonedGuard(QSharedMemory& guard);

// Called by a later start before it asks the running copy to come to the
// front: Windows lets a process raise its window only when the one in the
// foreground allows it. Nothing elsewhere.
void allowOtherCopyToComeToFront();

} // namespace platform
