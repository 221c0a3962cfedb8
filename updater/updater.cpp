#include "updater/updater.h"

#include "lzma/lzmautil.h"
#include "net/boundedfetch.h"
#include "options/signedmetadata.h"
#include "selfupdate/updatesignature.h"
#include "updater/crc32.h"
#include "updater/gamepath.h"
#include "updater/localfilelist.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>
#include <exception>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int crcChunkBytes = 512 * 1024;
const QString tmpFolder = QStringLiteral("tmp");

QString archivePath(const PatchEntry& entry)
{
    return tmpFolder + QLatin1Char('/') + diskPath(entry.filename) + QStringLiteral(".lzma");
}

// The file an archive is unpacked into before it replaces its target.
QString unpackPath(const PatchEntry& entry)
{
    return diskPath(entry.filename) + QStringLiteral(".unpacking");
}

// The most an archive of this entry may take: LZMA grows data it cannot
// compress by a fraction of a bit per byte, so an eighth more plus the header
// room is generous; anything longer is no archive of this file.
qint64 archiveByteLimit(const PatchEntry& entry)
{
    if (entry.archiveLength >= 0)
        return entry.archiveLength; // a signed list says exactly
    return qint64(entry.size) + entry.size / 8 + 64 * 1024;
}

// A patch list of a client with a hundred thousand files stays well below this.
constexpr qint64 patchListByteLimit = 16 * 1024 * 1024;

// Hands what was written to the disk itself, so that a power cut after the
// rename cannot leave an empty file that the local list calls good.
bool syncToDisk(QFile& file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Files of the updater itself in the game folder. A patch list entry may
// never write them: it would replace the running updater without its
// signature, or the records that say what is installed.
QStringList reservedNames(const RemoteOptions* options)
{
    QStringList reserved{QStringLiteral("updater.ini"),  QStringLiteral("pathlist.xml"),
                         QStringLiteral("cache.dat"),    QStringLiteral("updater.log"),
                         QStringLiteral("updater.log.1"), QStringLiteral("updater.pack"),
                         QStringLiteral("updater.part"), QStringLiteral("_rm"),
                         tmpFolder,
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    if (options && !options->updaterLocalName.isEmpty())
        reserved << options->updaterLocalName;
    return reserved;
}

// A name in the game folder itself that is one of `reserved`, or anything in "tmp".
bool isReservedName(const QString& filename, const QStringList& reserved)
{
    const QStringList parts = diskPath(filename).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    if (parts.size() > 1)
        return parts.first().compare(tmpFolder, Qt::CaseInsensitive) == 0;
    return reserved.contains(parts.first(), Qt::CaseInsensitive);
}

QString megabytes(qint64 bytes)
{
    return QString::number(float(bytes) / float(1 << 20), 'f', 2);
}

} // namespace

Updater::Updater(int checkMode, const QString& language, QObject* parent)
    : QThread(parent)
    , publicKeys(UpdateSignature::buildPublicKeys())
    , language(language)
    , checkMode(checkMode)
    , localList(new LocalFileList(QStringLiteral("pathlist.xml")))
    , lzmaUtil(new LzmaUtil(this))
{
    connect(this, &Updater::startThread, this, &Updater::onStartThread);
}

Updater::~Updater()
{
    disconnect();
    if (reply) {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    delete localList;
    if (manager) {
        manager->disconnect();
        manager->deleteLater();
    }
    if (lzmaUtil)
        lzmaUtil->closeFiles();
    wait();
}

void Updater::run()
{
    emit startThread();
}

void Updater::onStartThread()
{
    switch (state) {
    case Idle:
    case LoadingPatchList:
        loadPatchLists();
        break;
    case UpdatingFiles:
        downloadNextFile();
        break;
    default:
        break;
    }
}

void Updater::stop()
{
    if (lzmaUtil)
        lzmaUtil->cancel();
    cancelled = true;
}

// --- Patch lists ---------------------------------------------------------------

void Updater::loadPatchLists()
{
    state = LoadingPatchList;
    emitProgress(0, 0, 0, 0, tr("Loading patch list..."));
    qDebug() << "Loading patch list...";

    patchListUrls.clear();
    patchListIndex = 0;
    entries.clear();
    if (!options || options->patchLists.value(QString()).url.isEmpty()) {
        // Without the client's own list there is nothing to compare with: the
        // options never arrived, and the run must not end as if it had.
        qDebug() << "No patch list to load";
        emit networkError(QNetworkReply::UnknownContentError);
        return;
    }
    for (const QString& key : {QString(), language}) {
        const QString url = options->patchLists.value(key).url;
        if (!url.isEmpty())
            patchListUrls.append(url);
    }
    loadNextPatchList();
}

void Updater::loadNextPatchList()
{
    if (patchListIndex >= patchListUrls.size()) {
        qDebug() << "Number of files in patch list: " << entries.size();
        emit patchListLoaded();
        return;
    }
    try {
        const QUrl url(patchListUrls.at(patchListIndex) + QStringLiteral("patchlist.xml"),
                       QUrl::TolerantMode);
        qDebug() << "Loading patch list [" << url.toString() << "]";
        ++patchListIndex;
        QNetworkReply* listReply = startRequest(QNetworkRequest(url), patchListByteLimit);
        connect(listReply, &QNetworkReply::finished, this,
                [this, listReply] { patchListFileDownloaded(listReply); });
        connect(listReply, &QNetworkReply::downloadProgress, this, &Updater::patchListFileProgress);
    } catch (const std::exception&) {
        emitFault(tr("Failed to load patch list. Please, try again or relaunch updater."));
    }
}

void Updater::patchListFileProgress(qint64 current, qint64 total)
{
    if (sender() != reply)
        return;
    noteTransferProgress(current, total);
    // An unknown or empty total gives no fraction to show.
    const float fraction = total > 0 ? float(current) / float(total) : 0.0f;
    qDebug() << "Patch list current progress:" << fraction * 100 << "%";
    emitProgress(fraction, 0, 0, 0, tr("Loading patch list..."));
}

void Updater::patchListFileDownloaded(QNetworkReply* listReply)
{
    if (listReply != reply)
        return;
    listReply->deleteLater();
    if (cancelled || listReply->error() != QNetworkReply::NoError)
        return;
    if (transferWasCut()) {
        failTransfer(QNetworkReply::RemoteHostClosedError);
        return;
    }
    disconnect(listReply, &QNetworkReply::downloadProgress, this, &Updater::patchListFileProgress);

    // A redirect, an error page or a portal's login page is no patch list:
    // taking it for an empty one would record a run that installed nothing.
    const QString baseUrl = patchListUrls.at(patchListIndex - 1);
    const int status = httpStatus(listReply);
    const bool arrived = status == 200 && !exceededLimit(listReply);
    const QByteArray body = arrived ? listReply->readAll() : QByteArray();
    const PatchListDocument list = arrived ? readPatchList(body, baseUrl) : PatchListDocument();
    if (!list.valid) {
        qDebug() << "Not a patch list, HTTP status" << status << ":" << listReply->url().toString();
        failTransfer(QNetworkReply::UnknownContentError);
        return;
    }
    if (options->verifiedSequence == 0) {
        acceptPatchList(list.entries);
        return;
    }
    // Signed options name signed lists: nothing of this one is used before
    // its signature has been checked.
    pendingList = list.entries;
    pendingListBody = body;
    QNetworkReply* signatureReply =
        startRequest(QNetworkRequest(QUrl(listReply->url().toString() + QStringLiteral(".sig"))),
                     MaxSignatureFileBytes);
    connect(signatureReply, &QNetworkReply::finished, this,
            [this, signatureReply] { patchListSignatureDownloaded(signatureReply); });
}

void Updater::patchListSignatureDownloaded(QNetworkReply* signatureReply)
{
    if (signatureReply != reply)
        return;
    signatureReply->deleteLater();
    if (cancelled
        || (signatureReply->error() != QNetworkReply::NoError && httpStatus(signatureReply) == 0))
        return; // a failed connection went through onNetworkError
    const QString reason =
        verifyMetadata(pendingListBody, signatureReply, publicKeys, options->verifiedSequence).refusal;
    pendingListBody.clear();
    if (!reason.isEmpty()) {
        qDebug() << "Patch list refused:" << signatureReply->url().toString().chopped(4) << reason;
        pendingList.clear();
        emitFault(tr("The update information could not be verified. The game files were not "
                     "changed."));
        return;
    }
    acceptPatchList(pendingList);
    pendingList.clear();
}

void Updater::acceptPatchList(const QList<PatchEntry>& listed)
{
    const QStringList reserved = reservedNames(options);
    for (const PatchEntry& entry : listed) {
        // Names come from the network: one that leaves the game folder never
        // touches the disk.
        if (!isSafeFileName(entry.filename)) {
            qDebug() << "Skipping file outside the game folder:" << entry.filename;
            continue;
        }
        if (isReservedName(entry.filename, reserved)) {
            qDebug() << "Skipping the updater's own file:" << entry.filename;
            continue;
        }
        entries.append(entry);
    }
    loadNextPatchList();
}

// --- File check ------------------------------------------------------------------

void Updater::checkFiles()
{
    state = UpdatingFiles;
    qDebug() << "Check files...";
    currentIndex = 0;
    queue.clear();
    const QString text = tr("Checking file %1");
    const int n = entries.size();
    const QStringList noMasks;
    const QStringList& hardMasks = options ? options->hardCheckMasks : noMasks;
    const QStringList& skipMasks = options ? options->softCheckMasks : noMasks;

    localList->beginBatch();
    if (checkMode == QuickCheck) {
        for (const PatchEntry& entry : qAsConst(entries)) {
            if (cancelled)
                break;
            if (!maskMatches(hardMasks, entry.filename))
                continue;
            emitProgress(0, float(currentIndex) / float(n), currentIndex + 1, n,
                         text.arg(entry.filename));
            ++currentIndex;
            if (needsUpdate(entry))
                queue.append(entry);
        }
    } else {
        localList->readFile();
        for (const PatchEntry& entry : qAsConst(entries)) {
            if (cancelled)
                break;
            emitProgress(0, float(currentIndex) / float(n), currentIndex + 1, n,
                         text.arg(entry.filename));
            ++currentIndex;
            // The skip list keeps a player's own version of a file, but a
            // missing one is still installed.
            const bool skip = maskMatches(skipMasks, entry.filename)
                              && QFileInfo::exists(diskPath(entry.filename));
            if (checkMode == VersionUpdate) {
                const PatchEntry record = localList->entry(entry.filename);
                const bool upToDate = !record.filename.isEmpty() && record.original == entry.original;
                if (!upToDate && !skip)
                    queue.append(entry);
            } else if (needsUpdate(entry) && !skip) {
                queue.append(entry);
            }
        }
    }
    localList->endBatch();

    qDebug() << "Files to update:" << queue.size();
    currentIndex = 0;
    downloadNextFile();
}

bool Updater::maskMatches(const QStringList& masks, const QString& filename) const
{
    return std::any_of(masks.cbegin(), masks.cend(),
                       [&filename](const QString& mask) { return fileMaskMatches(mask, filename); });
}

bool Updater::needsUpdate(const PatchEntry& entry)
{
    // Opened first, so that the size comes from the open file instead of two
    // more lookups of its path. A file that cannot be read needs the update.
    QFile file(diskPath(entry.filename));
    if (openNoFollow(file, QIODevice::ReadOnly) && file.size() == qint64(entry.size)
        && fileCrc(file) == entry.original && !cancelled) {
        qDebug() << "Client file is already up to date";
        localList->recordEntry(entry);
        return false;
    }
    return true;
}

quint32 Updater::fileCrc(QFile& file, UpdateSignature::Sha256* alsoHash)
{
    // One buffer for the whole run: a fresh 512 KiB block per file costs
    // more than reading a small file.
    if (crcBuffer.isEmpty())
        crcBuffer = QByteArray(crcChunkBytes, Qt::Uninitialized);
    QByteArray& buffer = crcBuffer;
    quint32 crc = 0;
    for (;;) {
        if (cancelled) {
            file.close();
            return 0;
        }
        QCoreApplication::processEvents();
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read <= 0)
            break;
        crc = crc32Update(crc, buffer.constData(), int(read));
        if (alsoHash)
            alsoHash->add(buffer.constData(), read);
        // A short read is the end of a regular file; no need for another round.
        if (read < buffer.size())
            break;
    }
    file.close();
    return cancelled ? 0 : crc;
}

// --- Download --------------------------------------------------------------------

void Updater::downloadNextFile()
{
    if (cancelled)
        return;
    QCoreApplication::processEvents();
    if (cancelled)
        return;
    resumeOffset = 0;
    if (currentIndex >= queue.size()) {
        finishRun();
        return;
    }

    const PatchEntry e = queue.at(currentIndex);
    const int i = currentIndex;
    const int q = queue.size();
    qDebug() << "Downloading [" << e.filename << "]";

    // Nothing is written through a link: it would land outside the game folder.
    const QString target = diskPath(e.filename);
    for (const QString& path : {tmpFolder, archivePath(e), unpackPath(e), target}) {
        if (!makeWritableGamePath(path)) {
            qDebug() << "Refusing to write through a link:" << path;
            emitFault(behindLinkMessage(e));
            return;
        }
    }
    QDir workDir;
    if (!QFileInfo(tmpFolder).isDir() && !workDir.mkdir(tmpFolder)) {
        emitFault(tr("Updater failed to create temporary directory for downloaded files. "
                     "Please, try to run updater with administrative rights."));
        return;
    }
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString folder = target.left(slash);
        workDir.mkpath(tmpFolder + QLatin1Char('/') + folder);
        workDir.mkpath(folder);
    }

    qint64 offset = 0;
    try {
        const QString archiveName = archivePath(e);
        if (QFileInfo(archiveName).size() > archiveByteLimit(e)) {
            qDebug() << "Partial archive longer than the file allows, starting afresh.";
            QFile::remove(archiveName);
        }
        if (QFileInfo::exists(archiveName)) {
            QFile archive(archiveName);
            const bool complete = archiveMatchesRecord(archive, e);
            if (cancelled)
                return;
            if (complete) {
                qDebug() << "Pacth file already downloaded.";
                emitProgress(1, float(i) / float(q), i + 1, q, QString());
                installCurrentFile();
                return;
            }
            qDebug() << "Patch file download continuation enabled.";
            offset = QFileInfo(archiveName).size();
            resumeOffset = offset;
        }
    } catch (const std::exception&) {
    }

    emitProgress(0, float(i) / float(q), i + 1, q, tr("Downloading file %1").arg(e.filename));
    if (cancelled)
        return;

    const QUrl url(e.baseUrl + QString(e.filename).replace(QLatin1Char('\\'), QLatin1Char('/'))
                       + QStringLiteral(".lzma"),
                   QUrl::TolerantMode);
    qDebug() << url.toString();
    QNetworkRequest request(url);
    if (offset != 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');

    QNetworkReply* fileReply = startRequest(request, archiveByteLimit(e));
    connect(fileReply, &QNetworkReply::finished, this,
            [this, fileReply] { patchFileDownloaded(fileReply); });
    connect(fileReply, &QNetworkReply::downloadProgress, this, &Updater::patchFileProgress);
}

QNetworkReply* Updater::startRequest(const QNetworkRequest& request, qint64 maxBytes)
{
    if (!manager)
        manager = new QNetworkAccessManager(this);
    // Whatever the previous request still reports is of no interest now.
    if (reply)
        reply->disconnect(this);
    reply = boundedGet(*manager, request, FetchLimits{maxBytes, transferTimeoutMs});
    transferReceived = 0;
    transferExpected = -1;
    connect(reply, &QNetworkReply::errorOccurred, this, &Updater::onNetworkError);
    return reply;
}

void Updater::patchFileProgress(qint64 current, qint64 total)
{
    if (cancelled || sender() != reply)
        return;
    noteTransferProgress(current, total);
    const PatchEntry& e = queue.at(currentIndex);
    try {
        if (!appendReceivedBytes())
            return;
        if (exceededLimit(reply) || current + resumeOffset > archiveByteLimit(e)) {
            rejectOversizeArchive();
            return;
        }
        const qint64 received = current + resumeOffset;
        const qint64 expected = total + resumeOffset;
        if (expected > 0) {
            emitProgress(float(received) / float(expected),
                         float(currentIndex) / float(queue.size()), currentIndex + 1,
                         queue.size(),
                         tr("Downloading file %1 (%2/%3 MB)")
                             .arg(e.filename, megabytes(received), megabytes(expected)));
        }
    } catch (const std::exception& error) {
        const char* what = error.what();
        qDebug() << (what && *what ? what : "Unknown exception");
        emitFault(tr("Failed to save downloaded file to disk. Please, try again or relaunch updater."));
    }
}

// Moves what the reply has buffered to the end of the current archive.
bool Updater::appendReceivedBytes()
{
    const QByteArray data = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body of an error answer is no part of the archive.
    if (status != 0 && status != 200 && status != 206)
        return true;

    QFile archive(archivePath(queue.at(currentIndex)));
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    if (resumeOffset > 0 && status == 200) {
        // The server ignored the range and sends the whole file: start afresh.
        qDebug() << "Range ignored by the server, downloading the archive from the start.";
        mode = QIODevice::WriteOnly | QIODevice::Truncate;
        resumeOffset = 0;
    }
    if (!openNoFollow(archive, mode) || archive.write(data) != data.size()) {
        // The transfer cannot be saved; stop it rather than lose more bytes.
        reply->disconnect(this);
        reply->abort();
        emitFault(tr("Failed to save downloaded file to disk. Please, try again or relaunch updater."));
        return false;
    }
    archive.close();
    return true;
}

void Updater::noteTransferProgress(qint64 current, qint64 total)
{
    transferReceived = current;
    transferExpected = total;
}

// A connection closed before the announced length can end without an error
// from the network layer; such a body is a failed transfer all the same.
bool Updater::transferWasCut() const
{
    return transferExpected > 0 && transferReceived < transferExpected;
}

void Updater::onNetworkError(QNetworkReply::NetworkError code)
{
    if (sender() != reply)
        return;
    // A list's signature that the server answers with an error is a missing
    // signature, which its finished handler refuses; only a failed
    // connection is a network error.
    if (!pendingListBody.isEmpty() && httpStatus(reply) != 0 && !exceededLimit(reply))
        return;
    if (exceededLimit(reply)) {
        if (state == UpdatingFiles) {
            rejectOversizeArchive();
        } else {
            qDebug() << "Patch list larger than" << patchListByteLimit << "bytes";
            failTransfer(QNetworkReply::UnknownContentError);
        }
        return;
    }
    // The engine disconnects a reply before aborting it itself, so a cancel
    // here is the transfer timeout. Report it as one: the window ignores
    // cancels, and a stalled download must reach the retry prompt.
    if (code == QNetworkReply::OperationCanceledError)
        code = QNetworkReply::TimeoutError;
    if (state == UpdatingFiles && resumeOffset > 0 && httpStatus(reply) == 416) {
        // The server refused the range: the partial archive cannot be
        // continued, so it is fetched again from the start.
        qDebug() << "Range refused by the server, downloading the archive from the start.";
        reply->disconnect(this);
        QFile::remove(archivePath(queue.at(currentIndex)));
        downloadNextFile();
        return;
    }
    failTransfer(code);
}

// Any other failure keeps the partial archive: the retry continues it.
void Updater::failTransfer(QNetworkReply::NetworkError code)
{
    qDebug() << "Network error"
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    if (cancelled)
        return;
    emit networkError(code);
}

void Updater::rejectOversizeArchive()
{
    qDebug() << "Archive longer than its file allows:" << queue.at(currentIndex).filename;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    // Off the reply's own signal, which may still be on the stack.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!cancelled)
                repeatOrReportCorrupted();
        },
        Qt::QueuedConnection);
}

// An archive that cannot be this file's is fetched once more from the start;
// a second bad one is the corrupted-file fault.
void Updater::repeatOrReportCorrupted()
{
    const PatchEntry& e = queue.at(currentIndex);
    QFile::remove(archivePath(e));
    if (retryCount > 0) {
        retryCount = 0;
        emitFault(tr("Downloaded patch file %1 is corrupted. Please, try to relaunch updater or "
                     "repeat update.")
                      .arg(e.filename));
        return;
    }
    qDebug() << "Checksum error for archive " << e.filename << "- repeating download.";
    ++retryCount;
    downloadNextFile();
}

// --- Installation -----------------------------------------------------------------

void Updater::patchFileDownloaded(QNetworkReply* fileReply)
{
    if (fileReply != reply)
        return;
    fileReply->deleteLater();
    if (cancelled || fileReply->error() != QNetworkReply::NoError)
        return;
    if (fileReply->bytesAvailable() > 0 && !appendReceivedBytes())
        return;
    if (transferWasCut()) {
        failTransfer(QNetworkReply::RemoteHostClosedError);
        return;
    }
    // Redirects are not followed and end without a network error; their
    // body is no part of the archive, which stays for the retry.
    const int status = httpStatus(fileReply);
    if (status != 200 && status != 206) {
        qDebug() << "Unexpected HTTP status" << status << "for" << fileReply->url().toString();
        failTransfer(QNetworkReply::UnknownContentError);
        return;
    }

    const PatchEntry& e = queue.at(currentIndex);
    QFile archive(archivePath(e));
    const bool complete = archiveMatchesRecord(archive, e);
    if (cancelled)
        return;
    if (complete)
        installCurrentFile();
    else
        repeatOrReportCorrupted();
}

void Updater::installCurrentFile()
{
    if (cancelled)
        return;
    const PatchEntry e = queue.at(currentIndex);
    const int i = currentIndex;
    const int q = queue.size();
    emitProgress(1, float(i) / float(q), i + 1, q, tr("Updating file %1").arg(e.filename));
    if (cancelled)
        return;

    if (lzmaUtil) {
        lzmaUtil->cancel();
        lzmaUtil->deleteLater();
    }
    lzmaUtil = new LzmaUtil(this);
    connect(lzmaUtil, &LzmaUtil::decompressionProgress, this, &Updater::fileDecompressionProgress);

    // Unpack beside the target, so that a failed unpack leaves the old file.
    // The decoder stops at the recorded size: an archive cannot fill the disk.
    const QString archive = archivePath(e);
    const QString unpacked = unpackPath(e);
    const QString targetPath = diskPath(e.filename);
    if (!makeWritableGamePath(unpacked) || !makeWritableGamePath(targetPath)) {
        qDebug() << "Refusing to write through a link:" << targetPath;
        emitFault(behindLinkMessage(e));
        return;
    }
    QFile::remove(unpacked);
    try {
        lzmaUtil->decompress(archive, unpacked, e.size);
    } catch (const std::exception&) {
        QFile::remove(unpacked);
        emitFault(tr("Failed to unpack archive file: %1. Please, restart downloading.")
                      .arg(e.filename));
        return;
    }
    if (cancelled) {
        QFile::remove(unpacked);
        QFile::remove(archive);
        return;
    }
    if (!unpackedMatchesRecord(unpacked, e)) {
        QFile::remove(unpacked);
        if (!cancelled)
            repeatOrReportCorrupted();
        return;
    }

    QFile target(targetPath);
    if (target.exists()) {
        target.setPermissions(target.permissions() | QFile::ReadOwner | QFile::WriteOwner
                              | QFile::ReadUser | QFile::WriteUser);
        if (!target.remove()) {
            QFile::remove(unpacked);
            emitFault(tr("Failed remove file: %1. Please, remove the file and restart "
                         "downloading. Code: %2.")
                          .arg(e.filename)
                          .arg(int(target.error())));
            return;
        }
    }
    QFile unpackedFile(unpacked);
    // The rename replaces a link at the name itself; one on the way would
    // carry the file elsewhere.
    if (pathCrossesLink(targetPath) || !unpackedFile.rename(targetPath)) {
        emitFault(tr("Failed remove file: %1. Please, remove the file and restart "
                     "downloading. Code: %2.")
                      .arg(e.filename)
                      .arg(int(unpackedFile.error())));
        return;
    }

    localList->recordEntry(e);
    QFile::remove(archive);
    retryCount = 0;
    ++currentIndex;
    // Posted rather than called: a long run of archives that are already
    // complete would otherwise nest one call per file.
    QMetaObject::invokeMethod(this, [this] { downloadNextFile(); }, Qt::QueuedConnection);
}

// The archive's CRC-32 must match, and where the list gives them (signed
// lists always do) its length and SHA-256 too: a CRC alone can be forged.
bool Updater::archiveMatchesRecord(QFile& archive, const PatchEntry& entry)
{
    const bool hashRequired = options && options->verifiedSequence > 0;
    if (hashRequired && (entry.archiveSha256.isEmpty() || entry.archiveLength < 0)) {
        qDebug() << "Signed list gives no SHA-256 and length for" << entry.filename;
        return false;
    }
    if (!openNoFollow(archive, QIODevice::ReadOnly))
        return false;
    const qint64 length = archive.size();
    UpdateSignature::Sha256 sha256;
    const quint32 crc = fileCrc(archive, entry.archiveSha256.isEmpty() ? nullptr : &sha256);
    qDebug() << "Calc crc32:" << crc << "; checksum: " << entry.checksum
             << "; source crc: " << entry.original;
    if (crc != entry.checksum)
        return false;
    if (entry.archiveLength >= 0 && length != entry.archiveLength) {
        qDebug() << "Archive length" << length << "differs from the list's" << entry.archiveLength;
        return false;
    }
    if (!entry.archiveSha256.isEmpty() && sha256.hex() != entry.archiveSha256) {
        qDebug() << "Archive SHA-256 differs from the list's:" << entry.filename;
        return false;
    }
    return true;
}

// Reads back what was unpacked: only a file of the recorded size and CRC is
// installed and recorded. It reaches the disk before it takes the target's name.
bool Updater::unpackedMatchesRecord(const QString& path, const PatchEntry& entry)
{
    QFile file(path);
    if (!openNoFollow(file, QIODevice::ReadWrite)) {
        qDebug() << "Cannot read back" << path << file.errorString();
        return false;
    }
    const qint64 size = file.size();
    if (!syncToDisk(file))
        qDebug() << "Cannot flush" << path << "to disk";
    const quint32 crc = fileCrc(file);
    if (size == qint64(entry.size) && crc == entry.original)
        return true;
    qDebug() << "Unpacked file differs from its record:" << entry.filename << "size" << size
             << "crc" << crc << "expected" << entry.size << entry.original;
    return false;
}

void Updater::fileDecompressionProgress(float progress)
{
    emit compressionProgress(progress);
}

void Updater::finishRun()
{
    state = Finished;
    qDebug() << "Update finished";
    removeOwnTemporaryFiles();
    emit updateFinished();
}

// "tmp" may hold what is not ours (a folder started from elsewhere, a
// player's own files): only this run's archives go, then the folders they
// needed, each only when it is empty.
void Updater::removeOwnTemporaryFiles()
{
    QDir workDir;
    for (const PatchEntry& e : qAsConst(queue)) {
        const QString archive = archivePath(e);
        if (pathCrossesLink(archive))
            continue;
        QFile::remove(archive);
        QString folder = QFileInfo(archive).path();
        while (folder != tmpFolder && folder.startsWith(tmpFolder + QLatin1Char('/'))
               && workDir.rmdir(folder))
            folder = QFileInfo(folder).path();
    }
    workDir.rmdir(tmpFolder);
}

void Updater::emitProgress(float item, float total, int index, int count, QString message)
{
    emit progress(item, total, index, count, message);
}

QString Updater::behindLinkMessage(const PatchEntry& entry) const
{
    return tr("File %1 lies behind a link that leads out of the game folder. Please, remove the "
              "link and repeat update.")
        .arg(entry.filename);
}

void Updater::emitFault(QString message)
{
    // The log is what players send along: the reason must be in it too.
    qDebug() << "Fault:" << message;
    emit fault(message);
}
