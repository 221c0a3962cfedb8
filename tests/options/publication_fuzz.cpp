// Feeds arbitrary bytes to the readers of a publication's own terms: the
// options document with its expiry and list snapshot, the expiry text and a
// list's hash and length, and judges the result as the loader does.
#include "options/publication.h"
#include "options/remoteoptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qInstallMessageHandler(quiet);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    RemoteOptions options;
    if (applyOptionsDocument(bytes, options)) {
        judgePublication(options, quint64(options.expiresAt), 0, QDateTime::currentSecsSinceEpoch());
        for (const PatchListInfo& list : qAsConst(options.patchLists))
            listSnapshotMismatch(list, bytes);
    }
    const QString text = QString::fromUtf8(bytes);
    parseExpiry(text);
    isSha256Text(text);
    parseListLength(text);
    return 0;
}
