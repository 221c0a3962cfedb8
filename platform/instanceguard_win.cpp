#include "platform/instanceguard.h"

#include <QSharedMemory>

#include <windows.h>

namespace platform {

bool reclaimAbandonedGuard(QSharedMemory&)
{
    return false;
}

void allowOtherCopyToComeToFront()
{
    // The running copy is another process: only the foreground one (this
    // start, which the player just made) may hand it the foreground.
    AllowSetForegroundWindow(ASFW_ANY);
}

} // namespace platform
