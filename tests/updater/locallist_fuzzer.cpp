// "pathlist.xml" may be damaged or edited by hand: reading it and recording
// into it must cope with anything.
#include "updater/localfilelist.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pathlist.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    LocalFileList list(path);
    list.readFile();
    (void)list.entry(QStringLiteral("data\\a.bin"));
    list.recordEntry({QString(), QStringLiteral("data\\a.bin"), 1, 2, 3});
    return 0;
}
