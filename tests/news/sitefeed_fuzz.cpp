// Feeds arbitrary bytes to the news feed parser, as the web site could,
// pictures included.
#include "news/sitefeed.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qInstallMessageHandler(quiet);
    parseSiteFeed(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    // The picture rule alone, on the raw bytes taken as a data URI.
    decodeEmbeddedPicture(QString::fromLatin1(reinterpret_cast<const char*>(data), int(size)));
    return 0;
}
