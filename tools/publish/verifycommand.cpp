#include "tools/publish/verifycommand.h"

#include "lzma/lzmautil.h"
#include "options/remoteoptions.h"
#include "selfupdate/updatesignature.h"
#include "tools/publish/clienttree.h"
#include "tools/publish/filedigest.h"
#include "tools/publish/outputtree.h"
#include "tools/publish/publisherror.h"
#include "tools/publish/workpool.h"
#include "updater/patchentry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

struct ArchiveCheck
{
    QString list;      // folder of the patch list, for the report
    QString archive;   // path on disk
    PatchEntry entry;
};

// Why the archive does not deliver the file its list promises; empty when it does.
QString archiveProblem(const ArchiveCheck& check, const QString& scratch, const std::function<void(qint64)>& addBytes)
{
    const PatchEntry& entry = check.entry;
    const QString reason = unpublishableReason(QString(entry.filename).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!reason.isEmpty())
        return QStringLiteral("the name cannot be installed: %1").arg(reason);
    if (!QFile::exists(check.archive))
        return QStringLiteral("archive %1 is missing").arg(check.archive);

    const FileDigest archive = digestFile(check.archive);
    addBytes(archive.size);
    if (archive.crc != entry.checksum)
        return QStringLiteral("archive CRC %1, the patch list says %2")
            .arg(formatCrcText(archive.crc), formatCrcText(entry.checksum));

    QFile header(check.archive);
    if (header.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = header.read(13);
        if (bytes.size() == 13 && qFromLittleEndian<quint64>(bytes.constData() + 5) != quint64(entry.size))
            return QStringLiteral("the archive header does not declare the size %1").arg(entry.size);
    }

    try {
        LzmaUtil decoder(nullptr);
        decoder.decompress(check.archive, scratch);
    } catch (const std::exception& error) {
        QFile::remove(scratch);
        return QStringLiteral("does not decode: %1").arg(QString::fromUtf8(error.what()));
    }
    const FileDigest file = digestFile(scratch);
    QFile::remove(scratch);
    if (file.size != entry.size)
        return QStringLiteral("decodes to %1 bytes, the patch list says %2").arg(file.size).arg(entry.size);
    if (file.crc != entry.original)
        return QStringLiteral("decodes to CRC %1, the patch list says %2")
            .arg(formatCrcText(file.crc), formatCrcText(entry.original));
    return {};
}

class Verifier
{
public:
    explicit Verifier(const VerifySettings& settings)
        : settings(settings)
        , out(settings.outputFolder)
    {
    }

    int run();

private:
    void readOptions();
    QString localPath(const QString& url) const;
    void collectArchives();
    void checkArchives();
    void checkUpdater();
    void bad(const QString& what, const QString& why);

    const VerifySettings settings;
    const QDir out;
    RemoteOptions options;
    QString baseUrl;
    QVector<ArchiveCheck> checks;
    int badCount = 0;
};

int Verifier::run()
{
    if (!out.exists())
        throw PublishError(QStringLiteral("folder %1 does not exist").arg(settings.outputFolder));
    readOptions();
    collectArchives();
    checkArchives();
    checkUpdater();
    std::printf("%d archives in %d patch lists checked, %d bad\n", int(checks.size()),
                int(options.patchLists.size()), badCount);
    return badCount;
}

void Verifier::readOptions()
{
    QFile file(out.filePath(OutputTree::optionsFile));
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    applyOptionsDocument(file.readAll(), options);
    if (!options.optionsUrl.endsWith(OutputTree::optionsFile))
        throw PublishError(QStringLiteral("%1 was not written by korvel-publish: its options address does not end in %2")
                               .arg(file.fileName(), OutputTree::optionsFile));
    baseUrl = options.optionsUrl.left(options.optionsUrl.size() - OutputTree::optionsFile.size());
    if (options.patchLists.isEmpty())
        bad(OutputTree::optionsFile, QStringLiteral("names no patch list"));
}

// The file below the output folder that the updater fetches from `url`;
// empty when the URL leads elsewhere.
QString Verifier::localPath(const QString& url) const
{
    if (!url.startsWith(baseUrl))
        return {};
    const QString relative = url.mid(baseUrl.size());
    if (relative.isEmpty())
        return out.path();
    if (!unpublishableReason(relative.endsWith(QLatin1Char('/')) ? relative.chopped(1) : relative).isEmpty())
        return {};
    return out.filePath(relative);
}

void Verifier::collectArchives()
{
    for (const PatchListInfo& list : qAsConst(options.patchLists)) {
        const QString listName = list.lang.isEmpty() ? QStringLiteral("client") : list.lang;
        const QString folder = localPath(list.url);
        if (folder.isEmpty() || !list.url.endsWith(QLatin1Char('/'))) {
            bad(listName, QStringLiteral("patch list address %1 does not lead into this tree").arg(list.url));
            continue;
        }
        QFile file(QDir(folder).filePath(OutputTree::patchListFile));
        if (!file.open(QIODevice::ReadOnly)) {
            bad(listName, QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
            continue;
        }
        const PatchListDocument document = readPatchList(file.readAll(), list.url);
        if (!document.valid) {
            bad(listName, QStringLiteral("%1 is not a patch list").arg(file.fileName()));
            continue;
        }
        for (const PatchEntry& entry : document.entries)
            checks.append({listName, QDir(folder).filePath(archivePathOf(entry.filename)), entry});
    }
}

void Verifier::checkArchives()
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw PublishError(QStringLiteral("cannot create a temporary folder: %1").arg(scratch.errorString()));
    qint64 totalBytes = 0;
    for (const ArchiveCheck& check : qAsConst(checks))
        totalBytes += QFileInfo(check.archive).size();

    QVector<QString> problems(checks.size());
    const QStringList failures = runJobs(
        QStringLiteral("Verifying"), checks.size(), totalBytes, settings.threads,
        [&](int index, const std::function<void(qint64)>& addBytes) {
            try {
                problems[index] = archiveProblem(checks[index], scratch.filePath(QString::number(index)), addBytes);
            } catch (const PublishError& error) {
                problems[index] = error.message();
            }
        });
    for (const QString& failure : failures)
        bad(QStringLiteral("?"), failure);
    for (int i = 0; i < checks.size(); ++i) {
        if (!problems[i].isEmpty())
            bad(checks[i].list + QStringLiteral(": ") + checks[i].entry.filename, problems[i]);
    }
}

void Verifier::checkUpdater()
{
    if (options.updaterUrl.isEmpty())
        return;
    const QString what = QStringLiteral("updater %1").arg(options.updaterUrl);
    const QString archive = localPath(options.updaterUrl);
    if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
        bad(what, QStringLiteral("its archive is not in this tree"));
        return;
    }
    if (options.updaterLocalName.isEmpty() || options.updaterLocalName.contains(QLatin1Char('/'))
        || !unpublishableReason(options.updaterLocalName).isEmpty()) {
        bad(what, QStringLiteral("local name \"%1\" is not a plain file name").arg(options.updaterLocalName));
    }
    QTemporaryDir scratch;
    try {
        LzmaUtil decoder(nullptr);
        decoder.decompress(archive, scratch.filePath(QStringLiteral("updater")));
    } catch (const std::exception& error) {
        bad(what, QStringLiteral("does not decode: %1").arg(QString::fromUtf8(error.what())));
    }
    if (settings.publicKey.isEmpty()) {
        std::fprintf(stderr, "note: updater signature not checked (no --public-key given)\n");
        return;
    }
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly) || !UpdateSignature::verify(file.readAll(), options.updaterSignature, settings.publicKey))
        bad(what, QStringLiteral("the signature does not match the archive and the public key"));
}

void Verifier::bad(const QString& what, const QString& why)
{
    ++badCount;
    std::printf("BAD %s: %s\n", qPrintable(what), qPrintable(why));
}

} // namespace

int runVerify(const VerifySettings& settings)
{
    return Verifier(settings).run();
}
