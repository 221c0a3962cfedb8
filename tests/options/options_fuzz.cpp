// Feeds arbitrary bytes to the options parser, as an update server could.
#include "options/remoteoptions.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qInstallMessageHandler(quiet);
    RemoteOptions options;
    applyOptionsDocument(QByteArray(reinterpret_cast<const char*>(data), int(size)), options);
    return 0;
}
