/*
 * Keeps the last accepted options file and its signature beside the game, and reads them back for
 * a start without the server, verifying and parsing them again each time.
 */
#include "options/lastoptions.h"

#include "options/optionslog.h"
#include "options/remoteoptions.h"
#include "options/signedmetadata.h"
#include "platform/atomicfile.h"
#include "platform/gamepath.h"

#include <QDebug>
#include <QFile>

namespace LastOptions {
namespace {

const QString DocumentPath = QStringLiteral("options.last.xml");
const QString SignaturePath = QStringLiteral("options.last.xml.sig");

// As large as the loader takes from the network; more is not ours.
constexpr qint64 MaxDocumentBytes = 4 * 1024 * 1024;

QByteArray readKept(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    // A file that cannot be opened, or one larger than the limit, reads as empty rather than cut.
    if (!openNoFollow(file, QIODevice::ReadOnly) || file.size() > maxBytes)
        return QByteArray();
    return file.read(maxBytes);
}

void keepFile(const QString& path, const QByteArray& bytes)
{
    // Unchanged content is not rewritten. The existence check matters for an empty signature,
    // since a missing file also reads as empty.
    if (readKept(path, MaxDocumentBytes) == bytes && QFile::exists(path))
        return;
    if (!writeFileAtomically(path, bytes))
        qCWarning(optionsLog) << "Failed to keep" << path;
}

} // namespace

void keep(const QByteArray& document, const QByteArray& signatureFile)
{
    keepFile(SignaturePath, signatureFile);
    keepFile(DocumentPath, document);
}

bool restoreForOfflinePlay(RemoteOptions& options, const QStringList& publicKeys)
{
    const QByteArray document = readKept(DocumentPath, MaxDocumentBytes);
    if (document.isEmpty())
        return false;
    // No keys means the build takes unsigned options, so the kept file is used without
    // verification.
    if (!publicKeys.isEmpty() && !isSignedBy(document, readKept(SignaturePath, MaxSignatureFileBytes), publicKeys)) {
        qCWarning(optionsLog) << "The kept options file does not verify with this build's keys: not used";
        return false;
    }
    // Parsed into a fresh record so that a failed parse leaves options untouched.
    RemoteOptions kept;
    if (!applyOptionsDocument(document, kept))
        return false;
    options.title = kept.title;
    options.gameProgram = kept.gameProgram;
    options.closeUpdater = kept.closeUpdater;
    qCInfo(optionsLog) << "Offline: the last verified options name the game program" << options.gameProgram;
    return true;
}

} // namespace LastOptions
