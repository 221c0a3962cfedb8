/*
 * Verifies a published output folder. Verifier reads the options file and derives the base address
 * from it. It then loads each patch list into ArchiveCheck jobs together with their deltas and
 * judges the lists' signatures. Next it checks every archive and delta in parallel, the updater
 * archive, and optionally a mirror. Each fault is printed as a BAD line and counted, and run()
 * returns that count. The order of steps matters: checks compare against optionsSequence, the
 * unsigned report needs every metadata file seen, and the mirror check reuses the collected paths.
 */
#include "tools/publish/verifycommand.h"

#include "lzma/lzmautil.h"
#include "options/publication.h"
#include "options/remoteoptions.h"
#include "options/signedmetadata.h"
#include "tools/publish/clienttree.h"
#include "tools/publish/deltacheck.h"
#include "tools/publish/deltapublish.h"
#include "tools/publish/filedigest.h"
#include "tools/publish/mirrorcheck.h"
#include "tools/publish/outputtree.h"
#include "tools/publish/publisherror.h"
#include "tools/publish/textformat.h"
#include "tools/publish/workpool.h"
#include "trust/updatesignature.h"
#include "updater/patchentry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

// One job of the parallel check, built in collectArchives and judged by checkFile.
struct ArchiveCheck
{
    QString list;      // folder of the patch list, for the report
    QString archive;   // path on disk
    PatchEntry entry;
    QVector<DeltaCheck> deltas; // one for each of entry.deltas
};

// What checking one file of a list found.
struct FileVerdict
{
    // Empty when the archive delivers its file.
    QString archiveProblem;
    QStringList deltaProblems; // each "delta <path>: why"
    // Summed into Verifier::deltasApplied after all jobs end.
    int deltasApplied = 0;
};

// Why the archive does not deliver the file its list promises; empty when
// it does. `decoded` gets what it decodes to, with the SHA-256 when the
// file has deltas to compare with it.
QString archiveProblem(const ArchiveCheck& check, const QString& scratch, const std::function<void(qint64)>& addBytes,
                       FileDigest& decoded)
{
    const PatchEntry& entry = check.entry;
    // Backslashes are turned into "/" on a copy, so a name written with backslashes is judged like
    // its slash form.
    const QString reason = unpublishableReason(QString(entry.filename).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!reason.isEmpty())
        return QStringLiteral("the name cannot be installed: %1").arg(reason);
    if (!QFile::exists(check.archive))
        return QStringLiteral("archive %1 is missing").arg(check.archive);

    // One pass gives the archive's CRC, size and SHA-256; addBytes moves the progress on by the
    // archive's size.
    const FileDigest archive = digestFile(check.archive, {}, StrongHash::Sha256);
    addBytes(archive.size);
    if (archive.crc != entry.checksum)
        return QStringLiteral("archive CRC %1, the patch list says %2")
            .arg(formatCrcText(archive.crc), formatCrcText(entry.checksum));
    // A negative length or an empty SHA-256 counts as not given, since the values cannot be
    // compared without both.
    if (entry.archiveLength < 0 || entry.archiveSha256.isEmpty())
        return QStringLiteral("the patch list gives no length and SHA-256 of the archive");
    if (archive.size != entry.archiveLength)
        return QStringLiteral("archive of %1 bytes, the patch list says %2").arg(archive.size).arg(entry.archiveLength);
    if (archive.sha256 != entry.archiveSha256)
        return QStringLiteral("archive SHA-256 %1, the patch list says %2")
            .arg(QString::fromLatin1(archive.sha256), QString::fromLatin1(entry.archiveSha256));

    QFile header(check.archive);
    if (header.open(QIODevice::ReadOnly)) {
        // In the .lzma header, one properties byte and four dictionary bytes precede an 8-byte
        // little-endian uncompressed size. This catches a size mismatch without decoding. A short
        // read or a file that does not open skips the test and leaves the mismatch to decoding.
        const QByteArray bytes = header.read(13);
        if (bytes.size() == 13 && qFromLittleEndian<quint64>(bytes.constData() + 5) != quint64(entry.size))
            return QStringLiteral("the archive header does not declare the size %1").arg(entry.size);
    }

    try {
        LzmaUtil decoder(nullptr);
        decoder.decompress(check.archive, scratch);
    } catch (const std::exception& error) {
        // The partial output is removed so that the job's scratch folder holds nothing stale.
        QFile::remove(scratch);
        return QStringLiteral("does not decode: %1").arg(QString::fromUtf8(error.what()));
    }
    // The decoded SHA-256 is only needed to hold deltas against, so it is skipped for files
    // without deltas.
    const FileDigest file = digestFile(scratch, {}, entry.deltas.isEmpty() ? StrongHash::Skip : StrongHash::Sha256);
    QFile::remove(scratch);
    // Filled in even when size or CRC then differ; checkFile uses the hash only when no problem is
    // returned.
    decoded = file;
    if (file.size != entry.size)
        return QStringLiteral("decodes to %1 bytes, the patch list says %2").arg(file.size).arg(entry.size);
    if (file.crc != entry.original)
        return QStringLiteral("decodes to CRC %1, the patch list says %2")
            .arg(formatCrcText(file.crc), formatCrcText(entry.original));
    return {};
}

// The archive, then each delta against the file the list records; a delta
// is also held against what the archive decodes to, when it does.
FileVerdict checkFile(const ArchiveCheck& check, const QString& scratchFolder, const std::function<void(qint64)>& addBytes)
{
    FileVerdict verdict;
    FileDigest decoded;
    // Each job decodes into its own folder, so parallel jobs never write the same file.
    verdict.archiveProblem = archiveProblem(check, QDir(scratchFolder).filePath(QStringLiteral("file")), addBytes, decoded);
    // The target always carries the list's size and CRC. It gains the decoded SHA-256 only from an
    // archive that passed every check.
    FileDigest target{check.entry.size, check.entry.original, {}};
    if (verdict.archiveProblem.isEmpty())
        target.sha256 = decoded.sha256;
    for (const DeltaCheck& delta : check.deltas) {
        const DeltaVerdict found = checkDelta(delta, target, scratchFolder);
        if (!found.problem.isEmpty())
            verdict.deltaProblems << QStringLiteral("delta %1: %2").arg(delta.record.path, found.problem);
        verdict.deltasApplied += found.applied ? 1 : 0;
    }
    return verdict;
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
    void checkExpiry();
    void checkMetadata(const QString& what, const QString& path, const QByteArray& bytes);
    void checkSignatureFile(const QString& what, const QString& path, const QByteArray& bytes);
    void reportUnsignedMetadata();
    QString localPath(const QString& url) const;
    void collectArchives();
    void checkArchives();
    void checkUpdater();
    void checkUpdaterSignatures(const QString& what, const QByteArray& archive);
    void checkMirror();
    QVector<PublishedCopy> publishedCopies() const;
    void bad(const QString& what, const QString& why);

    const VerifySettings settings;
    const QDir out;
    RemoteOptions options;
    // The options address minus the options file's path. Every local path and patch list address
    // is resolved against this prefix.
    QString baseUrl;
    QVector<ArchiveCheck> checks;
    // Counted while collecting, so it covers deltas whose jobs later fail.
    int deltaCount = 0;
    int deltasApplied = 0;
    // Zero when the options file carries no sequence, which disables the sequence comparison for
    // the lists.
    quint64 optionsSequence = 0;
    QStringList unsignedFiles; // metadata without a .sig beside it
    QStringList metadataFiles; // read, and their signatures, relative to the tree
    // Metadata files found with a signature beside them; this decides whether unsigned ones are
    // faults.
    int signedCount = 0;
    // The value run() returns, so zero means nothing was found bad.
    int badCount = 0;
};

int Verifier::run()
{
    // A missing folder throws, unlike every later problem, which is counted and lets the run go
    // on.
    if (!out.exists())
        throw PublishError(QStringLiteral("folder %1 does not exist").arg(settings.outputFolder));
    // The lists are collected before the unsigned report, so that report covers the lists'
    // signatures as well as the options file's.
    readOptions();
    collectArchives();
    reportUnsignedMetadata();
    checkArchives();
    checkUpdater();
    if (!settings.mirrorUrl.isEmpty())
        checkMirror();
    // Prints, for example, "3 archives and 2 deltas (1 applied to their kept base) in 2 patch
    // lists checked, 0 bad".
    std::printf("%s%s in %s checked, %d bad\n",
                qPrintable(countOf(checks.size(), QStringLiteral("archive"), QStringLiteral("archives"))),
                qPrintable(deltaCount == 0 ? QString()
                                           : QStringLiteral(" and %1 (%2 applied to their kept base)")
                                                 .arg(countOf(deltaCount, QStringLiteral("delta"), QStringLiteral("deltas")))
                                                 .arg(deltasApplied)),
                qPrintable(countOf(options.patchLists.size(), QStringLiteral("patch list"), QStringLiteral("patch lists"))),
                badCount);
    if (deltasApplied < deltaCount)
        std::fprintf(stderr, "note: %d of the deltas checked by length and SHA-256 only: %s holds no intact archive of their base\n",
                     deltaCount - deltasApplied, qPrintable(OutputTree::keptBasesFolder));
    return badCount;
}

void Verifier::readOptions()
{
    QFile file(out.filePath(OutputTree::optionsFile));
    if (!file.open(QIODevice::ReadOnly))
        throw PublishError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    const QByteArray bytes = file.readAll();
    applyOptionsDocument(bytes, options);
    if (!options.optionsUrl.endsWith(OutputTree::optionsFile))
        throw PublishError(QStringLiteral("%1 was not written by korvel-publish: its options address does not end in %2")
                               .arg(file.fileName(), OutputTree::optionsFile));
    baseUrl = options.optionsUrl.left(options.optionsUrl.size() - OutputTree::optionsFile.size());
    if (options.patchLists.isEmpty())
        bad(OutputTree::optionsFile, QStringLiteral("names no patch list"));
    // Set before checkMetadata runs, because checkMetadata compares each file's sequence with this
    // one, including the options file's own.
    optionsSequence = publicationSequence(bytes);
    checkMetadata(OutputTree::optionsFile, file.fileName(), bytes);
    checkExpiry();
}

// Signed players' updaters refuse a publication without an expiry, past it,
// or newer than it.
void Verifier::checkExpiry()
{
    // An expiry of zero or less counts as none.
    if (options.expiresAt <= 0)
        bad(OutputTree::optionsFile, QStringLiteral("carries no expiry; publish again"));
    else if (options.expiresAt <= QDateTime::currentSecsSinceEpoch())
        bad(OutputTree::optionsFile,
            QStringLiteral("expired at %1; publish again").arg(formatExpiry(options.expiresAt)));
    else if (optionsSequence > quint64(options.expiresAt))
        bad(OutputTree::optionsFile, QStringLiteral("its sequence %1 lies past its expiry %2")
                                         .arg(optionsSequence)
                                         .arg(formatExpiry(options.expiresAt)));
}

// The sequence ties the file to the options' publication; the signature
// file must be one, and with keys given, of exactly these bytes.
void Verifier::checkMetadata(const QString& what, const QString& path, const QByteArray& bytes)
{
    const quint64 sequence = publicationSequence(bytes);
    // Zero means no sequence. When the options file has none either, the comparison is skipped, so
    // each list is flagged only for its own lack.
    if (sequence == 0)
        bad(what, QStringLiteral("carries no sequence"));
    else if (sequence != optionsSequence && optionsSequence != 0)
        bad(what, QStringLiteral("has sequence %1, the options file %2").arg(sequence).arg(optionsSequence));
    checkSignatureFile(what, path, bytes);
}

void Verifier::checkSignatureFile(const QString& what, const QString& path, const QByteArray& bytes)
{
    // Every metadata file read is recorded for the mirror check, whether it is signed or not.
    metadataFiles << out.relativeFilePath(path);
    QFile file(path + OutputTree::signatureSuffix);
    if (!file.exists()) {
        // Only noted here; reportUnsignedMetadata judges the unsigned files once all metadata has
        // been seen.
        unsignedFiles << what;
        return;
    }
    ++signedCount;
    metadataFiles << out.relativeFilePath(file.fileName());
    const QString name = QFileInfo(file).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        bad(what, QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
        return;
    }
    const QByteArray signatureFile = file.readAll();
    // Trimmed, so a trailing newline in the signature file is accepted.
    if (!UpdateSignature::isWellFormedSignature(QString::fromLatin1(signatureFile.trimmed())))
        bad(what, QStringLiteral("%1 is not a base64 Ed25519 signature on one line").arg(name));
    else if (!settings.publicKeys.isEmpty() && !isSignedBy(bytes, signatureFile, settings.publicKeys))
        bad(what, QStringLiteral("%1 does not match the file under the given public keys").arg(name));
}

// A tree signed in part is a fault; one signed nowhere is only one when a
// key says it should be signed.
void Verifier::reportUnsignedMetadata()
{
    // Example: with the options file signed and one list unsigned, signedCount is 1, so that list
    // is flagged. With nothing signed and no keys, only a note is printed.
    if (signedCount > 0 || !settings.publicKeys.isEmpty()) {
        for (const QString& what : qAsConst(unsignedFiles))
            bad(what, QStringLiteral("has no signature file beside it (%1)").arg(OutputTree::signatureSuffix));
    }
    if (settings.publicKeys.isEmpty())
        std::fprintf(stderr, signedCount > 0 ? "note: signatures checked for their format only (no --public-key given)\n"
                                             : "note: the options file and the patch lists are not signed\n");
}

// The file below the output folder that the updater fetches from `url`;
// empty when the URL leads elsewhere.
QString Verifier::localPath(const QString& url) const
{
    // A plain string prefix test against baseUrl.
    if (!url.startsWith(baseUrl))
        return {};
    const QString relative = url.mid(baseUrl.size());
    if (relative.isEmpty())
        return out.path();
    // A trailing slash is dropped before the name check, so a folder address is judged by its
    // name. A relative part that unpublishableReason rejects also yields an empty path, as if the
    // URL led elsewhere.
    if (!unpublishableReason(relative.endsWith(QLatin1Char('/')) ? relative.chopped(1) : relative).isEmpty())
        return {};
    return out.filePath(relative);
}

void Verifier::collectArchives()
{
    for (const PatchListInfo& list : qAsConst(options.patchLists)) {
        // The list without a language is reported as "client".
        const QString listName = list.lang.isEmpty() ? QStringLiteral("client") : list.lang;
        const QString folder = localPath(list.url);
        // A list address must name a folder inside this tree, which means it ends in "/".
        if (folder.isEmpty() || !list.url.endsWith(QLatin1Char('/'))) {
            bad(listName, QStringLiteral("patch list address %1 does not lead into this tree").arg(list.url));
            continue;
        }
        QFile file(QDir(folder).filePath(OutputTree::patchListFile));
        if (!file.open(QIODevice::ReadOnly)) {
            bad(listName, QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
            continue;
        }
        const QByteArray bytes = file.readAll();
        const PatchListDocument document = readPatchList(bytes, list.url);
        if (!document.valid) {
            bad(listName, QStringLiteral("%1 is not a patch list").arg(file.fileName()));
            continue;
        }
        // Sequence and signature are only checked for a list that parsed.
        checkMetadata(listName, file.fileName(), bytes);
        const QString mismatch = listSnapshotMismatch(list, bytes);
        if (!mismatch.isEmpty())
            bad(listName, QStringLiteral("is not the list the options file names for its place: %1").arg(mismatch));
        // The kept bases follow the list's place: a list in out/lang/de keeps its bases in
        // out/.bases/lang/de.
        const QString keptFolder = out.filePath(OutputTree::keptBasesFolder + QLatin1Char('/') + out.relativeFilePath(folder));
        for (const PatchEntry& entry : document.entries) {
            QVector<DeltaCheck> deltas;
            for (const DeltaRecord& record : entry.deltas)
                deltas.append({record, localPath(list.url + record.path), keptBaseOf(record, keptFolder, entry.filename).archive});
            deltaCount += deltas.size();
            checks.append({listName, QDir(folder).filePath(archivePathOf(entry.filename)), entry, deltas});
        }
    }
}

void Verifier::checkArchives()
{
    QTemporaryDir scratch;
    // The scratch folder goes away with the QTemporaryDir when this method returns.
    if (!scratch.isValid())
        throw PublishError(QStringLiteral("cannot create a temporary folder: %1").arg(scratch.errorString()));
    qint64 totalBytes = 0;
    // The total sizes the progress bar. A missing archive adds nothing, because QFileInfo reports
    // size 0 for it.
    for (const ArchiveCheck& check : qAsConst(checks))
        totalBytes += QFileInfo(check.archive).size();

    // Sized up front so that each job writes only its own slot.
    QVector<FileVerdict> verdicts(checks.size());
    const QStringList failures = runJobs(
        QStringLiteral("Verifying"), checks.size(), totalBytes, settings.threads,
        [&](int index, const std::function<void(qint64)>& addBytes) {
            const QString folder = scratch.filePath(QString::number(index));
            try {
                if (!QDir().mkpath(folder))
                    throw PublishError(QStringLiteral("cannot create %1").arg(folder));
                verdicts[index] = checkFile(checks[index], folder, addBytes);
            } catch (const PublishError& error) {
                // A PublishError becomes the job's archive problem. Failures that runJobs returns
                // are reported under "?" below.
                verdicts[index].archiveProblem = error.message();
            }
            QDir(folder).removeRecursively();
        });
    for (const QString& failure : failures)
        bad(QStringLiteral("?"), failure);
    // Reported in list order after all jobs end, so the output does not depend on the order in
    // which the threads finish.
    for (int i = 0; i < checks.size(); ++i) {
        const QString what = checks[i].list + QStringLiteral(": ") + checks[i].entry.filename;
        if (!verdicts[i].archiveProblem.isEmpty())
            bad(what, verdicts[i].archiveProblem);
        for (const QString& problem : qAsConst(verdicts[i].deltaProblems))
            bad(what, problem);
        deltasApplied += verdicts[i].deltasApplied;
    }
}

void Verifier::checkUpdater()
{
    // A publication that names no updater has nothing to check here.
    if (options.updaterUrl.isEmpty())
        return;
    const QString what = QStringLiteral("updater %1").arg(options.updaterUrl);
    const QString archive = localPath(options.updaterUrl);
    if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
        bad(what, QStringLiteral("its archive is not in this tree"));
        return;
    }
    // The local name must be a single file name, without a folder part.
    if (options.updaterLocalName.isEmpty() || options.updaterLocalName.contains(QLatin1Char('/'))
        || !unpublishableReason(options.updaterLocalName).isEmpty()) {
        bad(what, QStringLiteral("local name \"%1\" is not a plain file name").arg(options.updaterLocalName));
    }
    QTemporaryDir scratch;
    try {
        LzmaUtil decoder(nullptr);
        decoder.decompress(archive, scratch.filePath(QStringLiteral("updater")));
    } catch (const std::exception& error) {
        // A decoding failure is flagged, but the signatures are still checked.
        bad(what, QStringLiteral("does not decode: %1").arg(QString::fromUtf8(error.what())));
    }
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        bad(what, QStringLiteral("cannot read %1: %2").arg(archive, file.errorString()));
        return;
    }
    // The whole archive is read because both signatures cover its bytes.
    checkUpdaterSignatures(what, file.readAll());
}

// The archive-only signature is for older updaters, the release signature
// for current ones, which refuse an update without it.
void Verifier::checkUpdaterSignatures(const QString& what, const QByteArray& archive)
{
    if (options.updaterReleaseSignature.isEmpty()) {
        bad(what, QStringLiteral("has no releaseSignature, so current updaters refuse it"));
        return;
    }
    // Without separate program keys, the publication keys are used.
    const QStringList& programKeys = settings.programKeys.isEmpty() ? settings.publicKeys : settings.programKeys;
    if (programKeys.isEmpty()) {
        std::fprintf(stderr, "note: updater signatures not checked (no --public-key given)\n");
        return;
    }
    // Both signatures are checked independently, and each mismatch gives its own BAD line.
    if (!UpdateSignature::verifyAny(archive, options.updaterSignature, programKeys))
        bad(what, QStringLiteral("the signature does not match the archive under the given public keys"));
    // The release message binds the archive to its version text and local name, so a matching
    // archive with another version or name fails.
    const QByteArray release = UpdateSignature::releaseMessage(archive, options.updaterVersionText,
                                                               options.updaterLocalName);
    if (!UpdateSignature::verifyAny(release, options.updaterReleaseSignature, programKeys))
        bad(what, QStringLiteral("the release signature does not match the archive, version and name under the "
                                 "given public keys"));
}

// Everything a player's updater reads of the publication, as this tree has it.
QVector<PublishedCopy> Verifier::publishedCopies() const
{
    // Starts from the metadata files and their signatures recorded by checkSignatureFile.
    QStringList paths = metadataFiles;
    for (const ArchiveCheck& check : checks)
        paths << out.relativeFilePath(check.archive);
    const QString updater = options.updaterUrl.isEmpty() ? QString() : localPath(options.updaterUrl);
    if (!updater.isEmpty())
        paths << out.relativeFilePath(updater);
    // Paths listed twice are hashed and fetched only once.
    paths.removeDuplicates();
    QVector<PublishedCopy> copies;
    for (const QString& path : qAsConst(paths)) {
        if (!QFileInfo(out.filePath(path)).isFile())
            continue; // told above already
        // Hashes the local copy, so the mirror is compared with these exact bytes.
        const FileDigest digest = digestFile(out.filePath(path), {}, StrongHash::Sha256);
        copies.append({path, digest.size, digest.sha256});
    }
    // A mirror's deltas are held against their signed records, so one can
    // be checked even where this tree has lost its copy.
    QSet<QString> deltaPaths;
    for (const ArchiveCheck& check : checks) {
        for (const DeltaCheck& delta : check.deltas) {
            const QString path = out.relativeFilePath(delta.file);
            // A delta outside the tree has an empty path and is left out; others are taken once,
            // with their signed length and SHA-256.
            if (!delta.file.isEmpty() && !deltaPaths.contains(path)) {
                deltaPaths.insert(path);
                copies.append({path, delta.record.length, delta.record.sha256});
            }
        }
    }
    return copies;
}

// A mirror synced by any tool (rsync, object storage) must serve the very
// files of the signed tree; players' updaters refuse anything else from it
// and fall back to the other places.
void Verifier::checkMirror()
{
    const QVector<PublishedCopy> copies = publishedCopies();
    // Uses the thread setting as the number of parallel downloads.
    const QMap<QString, QString> problems = compareMirror(settings.mirrorUrl, copies, settings.threads);
    for (auto problem = problems.cbegin(); problem != problems.cend(); ++problem)
        bad(QStringLiteral("mirror ") + settings.mirrorUrl + problem.key(), problem.value());
    std::printf("mirror %s: %s compared, %d differ\n", qPrintable(settings.mirrorUrl),
                qPrintable(countOf(copies.size(), QStringLiteral("file"), QStringLiteral("files"))), int(problems.size()));
}

void Verifier::bad(const QString& what, const QString& why)
{
    ++badCount;
    // Faults go to stdout, while notes go to stderr.
    std::printf("BAD %s: %s\n", qPrintable(what), qPrintable(why));
}

} // namespace

int runVerify(const VerifySettings& settings)
{
    return Verifier(settings).run();
}
