// Patch list bodies come from the network.
#include "updater/patchentry.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    for (const PatchEntry& entry : readPatchList(body, QStringLiteral("http://127.0.0.1/")))
        (void)isSafeFileName(entry.filename);
    return 0;
}
