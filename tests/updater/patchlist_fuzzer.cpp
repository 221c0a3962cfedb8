// Patch list bodies come from the network.
#include "options/remoteoptions.h"
#include "updater/patchentry.h"
#include "updater/patchlistfetch.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    const PatchListDocument list = readPatchList(body, QStringLiteral("http://127.0.0.1/"));
    // What is no patch list must give nothing to install.
    if (!list.valid && !list.entries.isEmpty())
        __builtin_trap();
    // A name from the network also meets the filter of the new updater's name.
    static const RemoteOptions options = [] {
        RemoteOptions withSkipList;
        withSkipList.softCheckMasks = QStringList{QStringLiteral("*.cfg"), QStringLiteral("saves\\*")};
        return withSkipList;
    }();
    for (const PatchEntry& entry : list.entries) {
        (void)isSafeFileName(entry.filename);
        (void)updaterFileNameRefusal(entry.filename, options);
    }
    return 0;
}
