// Feeds arbitrary .lzma files (header plus stream) through LzmaUtil.
#include "lzma/lzmautil.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const QString inPath = dir.filePath("in.lzma");
    static const QString outPath = dir.filePath("out.bin");
    static const bool quiet = (qInstallMessageHandler(discardMessages), true);
    Q_UNUSED(quiet);

    QFile in(inPath);
    if (!in.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    in.write(reinterpret_cast<const char*>(data), qint64(size));
    in.close();

    LzmaUtil util(nullptr);
    try {
        util.decompress(inPath, outPath);
    } catch (const std::exception&) {
        // Every failure is an exception with a fixed text; only crashes,
        // hangs and bad memory accesses are findings.
    }
    return 0;
}
