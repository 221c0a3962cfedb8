// updater.ini lies in the game folder, where anyone who may write there can
// put any bytes; the updater edits it line by line.
#include "platform/inifile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const QList<IniChange> changes{{QStringLiteral("locale"), QStringLiteral("en")},
                                   {QStringLiteral("full_check_running"), QString()}};
    const QByteArray changed = withIniChanges(text, changes);
    // The key set is in the file as a line of its own.
    if (!('\n' + changed).contains("\nlocale=en\n"))
        __builtin_trap();
    // Applying the same changes again changes nothing.
    if (withIniChanges(changed, changes) != changed)
        __builtin_trap();
    return 0;
}
