// Feeds arbitrary bytes to the options parser and the publication sequence
// reader, as an update server could.
#include "options/remoteoptions.h"
#include "options/signedmetadata.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qInstallMessageHandler(quiet);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    RemoteOptions options;
    applyOptionsDocument(bytes, options);
    publicationSequence(bytes);
    return 0;
}
