#include "platform/instanceguard.h"

#include <QSharedMemory>

namespace platform {

bool reclaimAbandonedGuard(QSharedMemory& guard)
{
    QSharedMemory leftover(guard.key());
    if (leftover.attach())
        leftover.detach(); // removes the segment when we were its only user
    return guard.create(1, QSharedMemory::ReadWrite);
}

void allowOtherCopyToComeToFront() {}

} // namespace platform
