#include "updater/updater.h"

#include "platform/gamepath.h"
#include "updater/archiveinstall.h"
#include "updater/deltainstall.h"
#include "updater/diskspace.h"
#include "updater/filecheck.h"
#include "updater/filescan.h"
#include "updater/installspace.h"
#include "updater/localfilelist.h"
#include "updater/patchlistfetch.h"
#include "updater/progressthrottle.h"
#include "updater/stagingpaths.h"
#include "updater/temporaryfiles.h"
#include "updater/transferqueue.h"
#include "updater/unlistedfiles.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// Archives downloaded ahead of the installation may take this much (counted
// by the size of their files): a fast network must not fill the disk with
// archives of a client many times larger.
constexpr qint64 MaxStagedBytes = 512LL * 1024 * 1024;

} // namespace

Updater::Updater(const Configuration& configuration, QObject* parent)
    : QObject(parent)
    , options(configuration.options)
    , publicKeys(configuration.publicKeys)
    , maxTransfers(configuration.maxTransfers)
    , maxDownloadRate(configuration.maxDownloadRate)
    , transferTimeoutMs(configuration.timings.transferTimeoutMs)
    , language(configuration.language)
    , checkMode(configuration.checkMode)
    , localList(new LocalFileList(QStringLiteral("pathlist.xml")))
    , stepThrottle(
          new ProgressThrottle(configuration.timings.progressIntervalMs, [this] { showProgressStep(); }, this))
    , unpackThrottle(new ProgressThrottle(
          configuration.timings.progressIntervalMs, [this] { emit compressionProgress(unpacked->load()); }, this))
{
    // Listeners on another thread get the outcome and the steps by value.
    qRegisterMetaType<Updater::Outcome>();
    qRegisterMetaType<ProgressStep>();
    // The checks read files while the engine waits on the network: both
    // cores are worth using even where the system reports one.
    workers.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

Updater::~Updater()
{
    disconnect();
    stop();
    workers.waitForDone();
    delete localList;
}

void Updater::start()
{
    QMetaObject::invokeMethod(this, &Updater::resume, Qt::QueuedConnection);
}

void Updater::resume()
{
    // A stop() between start() and now: nothing is to begin.
    if (cancelled->load())
        return;
    switch (state) {
    case Idle:
    case LoadingPatchList:
        loadPatchLists();
        break;
    case UpdatingFiles:
        if (!transfers)
            break; // still checking: nothing has failed
        // Every file that is not installed carries on from where it stopped.
        halted = false;
        fetchCursor = 0;
        for (QueuedFile& file : queue)
            file.repeated = false;
        advance();
        break;
    default:
        break;
    }
}

void Updater::stop()
{
    cancelled->store(true);
    if (listFetch)
        listFetch->abort();
    if (transfers)
        transfers->abortAll();
    stepThrottle->discard();
    unpackThrottle->discard();
    // What was checked or installed so far stays recorded.
    localList->endBatch();
}

// --- Patch lists ---------------------------------------------------------------

void Updater::loadPatchLists()
{
    state = LoadingPatchList;
    postListsStep(0);
    if (cancelled->load())
        return;
    qCDebug(updaterLog) << "Loading patch list...";

    entries.clear();
    if (!options || options->patchLists.value(QString()).url.isEmpty()) {
        // Without the client's own list there is nothing to compare with: the
        // options never arrived, and the run must not end as if it had.
        qCWarning(updaterLog) << "No patch list to load";
        emit stopped(Outcome::networkFailure(QNetworkReply::UnknownContentError));
        return;
    }
    listUrls.clear();
    QList<PatchListInfo> lists;
    for (const QString& key : {QString(), language}) {
        const PatchListInfo list = options->patchLists.value(key);
        if (!list.url.isEmpty()) {
            listUrls.append(list.url);
            lists.append(list);
        }
    }
    // A mirror is safe only while every list it sends is checked against
    // signed options; unsigned ones leave the lists to the primary alone.
    const bool mirrored = options->verifiedSequence > 0 && !options->mirrorList.base.isEmpty();
    if (!mirrored && !options->mirrorList.base.isEmpty())
        qCInfo(updaterLog) << "Mirrors ignored: the update information is not signed";
    mirrors = mirrored ? MirrorSet(options->mirrorList.base, options->mirrorList.mirrors) : MirrorSet();
    if (!listFetch) {
        listManager = new QNetworkAccessManager(this);
        listFetch = new PatchListFetch(*listManager, *options, publicKeys, mirrors, transferTimeoutMs, this);
        connect(listFetch, &PatchListFetch::progress, this, &Updater::postListsStep);
        connect(listFetch, &PatchListFetch::loaded, this, &Updater::onPatchListsLoaded);
        connect(listFetch, &PatchListFetch::networkError, this, &Updater::failTransfer);
        connect(listFetch, &PatchListFetch::refused, this, [this] {
            emitFault(tr("The update information could not be verified. The game files were not "
                         "changed."),
                      FaultKind::RefusedData);
        });
    }
    listFetch->start(lists);
}

void Updater::onPatchListsLoaded()
{
    entries = listFetch->entries();
    qCInfo(updaterLog) << "Number of files in patch list: " << entries.size();
    // On Windows both names are one file, which would take either content
    // by turns, run after run, and the two systems would hold different
    // games: the publication is refused, as any the publisher did not mean.
    const QStringList clash = namesDifferingOnlyInCase(entries);
    if (!clash.isEmpty()) {
        qCWarning(updaterLog) << "Patch lists refused: they name one file twice, in different case:" << clash;
        emitFault(tr("The update names one file twice, in different case: %1 and %2. The game files were not changed.")
                      .arg(clash.at(0), clash.at(1)),
                  FaultKind::RefusedData);
        return;
    }
    emit patchListLoaded();
    if (!cancelled->load())
        checkFiles();
}

// --- File check ------------------------------------------------------------------

void Updater::checkFiles()
{
    state = UpdatingFiles;
    qCDebug(updaterLog) << "Check files...";
    queue.clear();
    filesDecided = false;
    checkedCount = 0;
    checkTotal = entries.size();
    scanned.clear();

    // Before anything is counted or written: a run killed while it wrote
    // left new files beside their targets, which would take their room.
    removeLeftoverTemporaries(entries);
    localList->beginBatch();
    if (checkMode != QuickCheck)
        localList->readFile();
    if (checkMode == VersionUpdate) {
        // Decided by the records alone: no file is read.
        const QStringList& skipMasks = options->softCheckMasks;
        for (const PatchEntry& entry : qAsConst(entries)) {
            postCheckedStep(entry);
            if (cancelled->load())
                return;
            const bool skip = anyFileMaskMatches(skipMasks, entry.filename)
                              && QFileInfo::exists(diskPath(entry.filename));
            const PatchEntry record = localList->entry(entry.filename);
            const bool upToDate = !record.filename.isEmpty() && record.original == entry.original;
            if (!upToDate && !skip)
                queue.append({entry});
        }
        beginDownloads();
        return;
    }

    for (const PatchEntry& entry : qAsConst(entries)) {
        if (checkMode == FullCheck || anyFileMaskMatches(options->hardCheckMasks, entry.filename))
            scanned.append(entry);
    }
    checkedCurrent = QBitArray(scanned.size());
    if (scanned.isEmpty()) {
        onScanFinished();
        return;
    }
    scan = new FileScan(workers, cancelled, this);
    connect(scan, &FileScan::fileChecked, this, &Updater::onFileChecked);
    connect(scan, &FileScan::finished, this, &Updater::onScanFinished);
    scan->start(scanned);
}

void Updater::onFileChecked(int index, bool current)
{
    if (cancelled->load())
        return;
    const PatchEntry& entry = scanned.at(index);
    if (current) {
        checkedCurrent.setBit(index);
        localList->recordEntry(entry);
    }
    postCheckedStep(entry);
}

void Updater::onScanFinished()
{
    if (cancelled->load())
        return;
    for (int i = 0; i < scanned.size(); ++i) {
        const PatchEntry& entry = scanned.at(i);
        // The skip list keeps a player's own version of a file, but a
        // missing one is still installed.
        const bool skip = checkMode == FullCheck && anyFileMaskMatches(options->softCheckMasks, entry.filename)
                          && QFileInfo::exists(diskPath(entry.filename));
        if (!checkedCurrent.testBit(i) && !skip)
            queue.append({entry});
    }
    scanned.clear();
    beginDownloads();
}

// --- Download and installation ----------------------------------------------------

void Updater::beginDownloads()
{
    filesDecided = true;
    if (checkedCount > 0)
        qCInfo(updaterLog) << "Client files already up to date:" << checkedCount - queue.size();
    qCInfo(updaterLog) << "Files to update:" << queue.size();
    // What earlier runs left in "tmp" for files now current is of no use,
    // and its room counts. A quick check leaves most files undecided.
    if (checkMode != QuickCheck)
        removeStagedFiles(entriesNotQueued());
    if (refuseWithoutSpace())
        return;
    QHash<QString, int> lastOfPath;
    for (int i = 0; i < queue.size(); ++i) {
        const QString path = diskPath(queue.at(i).entry.filename);
        queue[i].sameFileBefore = lastOfPath.value(path, -1);
        lastOfPath.insert(path, i);
    }
    transfers = new TransferQueue(maxTransfers, transferTimeoutMs, maxDownloadRate, mirrors, this);
    connect(transfers, &TransferQueue::sourceChanged, this, [this](int index, int place) {
        emit sourceChanged(queue.at(index).entry.filename, mirrors.name(place));
    });
    connect(transfers, &TransferQueue::progressed, this, [this](int index, qint64 received, qint64 expected) {
        queue[index].received = received;
        queue[index].expected = expected;
        postQueueStep();
    });
    connect(transfers, &TransferQueue::finished, this, &Updater::onTransferFinished);
    if (!queue.isEmpty())
        emitTransferProgress();
    advance();
}

bool Updater::refuseWithoutSpace()
{
    const InstallSpace space = installSpaceFor(queuedEntries());
    if (space.missing == 0)
        return false;
    qCWarning(updaterLog) << "Not enough free disk space: archives" << space.archiveBytes << "bytes, files"
                          << space.fileBytes << "bytes," << space.missing << "bytes missing";
    emitFault(tr("Not enough free disk space for the update: %1 more is needed. Please, free some "
                 "space and repeat update.")
                  .arg(spaceText(space.missing)),
              FaultKind::DiskError);
    return true;
}

QList<PatchEntry> Updater::entriesNotQueued() const
{
    QSet<QString> queuedPaths;
    for (const QueuedFile& file : queue)
        queuedPaths.insert(diskPath(file.entry.filename));
    QList<PatchEntry> others;
    for (const PatchEntry& entry : entries) {
        if (!queuedPaths.contains(diskPath(entry.filename)))
            others.append(entry);
    }
    return others;
}

QList<PatchEntry> Updater::queuedEntries() const
{
    QList<PatchEntry> files;
    files.reserve(queue.size());
    for (const QueuedFile& file : queue)
        files.append(file.entry);
    return files;
}

// Starts whatever may start now: transfers up to the limit, and the
// installation of the next file in queue order once its archive is verified.
// Reentrant calls (from a listener of a signal sent on the way) only ask
// for another round.
void Updater::advance()
{
    if (advancing) {
        advanceAgain = true;
        return;
    }
    advancing = true;
    do {
        advanceAgain = false;
        if (cancelled->load() || halted)
            break;
        startNextFetches();
        if (!installing && installCursor < queue.size()
            && queue.at(installCursor).stage == Stage::Verified)
            startInstall(installCursor);
    } while (advanceAgain);
    advancing = false;
    if (!cancelled->load() && !halted && !installing && state == UpdatingFiles
        && installCursor >= queue.size())
        finishRun();
}

void Updater::startNextFetches()
{
    while (fetchCursor < queue.size() && transfers->inFlight() + probesRunning < maxTransfers
           && (stagedBytes < MaxStagedBytes || installCursor == fetchCursor)) {
        if (queue.at(fetchCursor).stage != Stage::Waiting) {
            ++fetchCursor;
            continue;
        }
        // A file named by two lists goes to the same archive and target:
        // the later waits until the earlier is installed.
        const int earlier = queue.at(fetchCursor).sameFileBefore;
        if (earlier >= 0 && queue.at(earlier).stage != Stage::Installed)
            break;
        fetch(fetchCursor++);
        if (cancelled->load() || halted)
            return;
    }
}

void Updater::setStage(int index, Stage stage)
{
    QueuedFile& file = queue[index];
    const bool wasStaged = file.stage != Stage::Waiting && file.stage != Stage::Installed;
    const bool staged = stage != Stage::Waiting && stage != Stage::Installed;
    if (wasStaged != staged)
        stagedBytes += staged ? qint64(file.entry.size) : -qint64(file.entry.size);
    file.stage = stage;
    if (stage == Stage::Waiting)
        fetchCursor = std::min(fetchCursor, index);
}

void Updater::fetch(int index)
{
    const PatchEntry entry = queue.at(index).entry;
    qCDebug(updaterLog) << "Downloading [" << entry.filename << "]";
    if (!prepareFolders(entry))
        return;
    if (wantsDelta(index)) {
        checkDeltaBase(index);
        return;
    }
    fetchStaged(index);
}

// A delta only for the file it was made from, and not over an archive an
// earlier run began: that one is continued.
bool Updater::wantsDelta(int index) const
{
    const QueuedFile& file = queue.at(index);
    return file.delta < 0 && !file.deltaRefused && !file.entry.deltas.isEmpty()
           && !QFileInfo::exists(archivePath(file.entry));
}

void Updater::checkDeltaBase(int index)
{
    setStage(index, Stage::Probing);
    ++probesRunning;
    const PatchEntry entry = queue.at(index).entry;
    const std::shared_ptr<std::atomic_bool> stopFlag = cancelled;
    workers.start([this, index, entry, stopFlag] {
        FileCheck check(*stopFlag);
        const int delta = matchingDelta(entry, check);
        QMetaObject::invokeMethod(
            this, [this, index, delta] { onDeltaBaseChecked(index, delta); }, Qt::QueuedConnection);
    });
}

void Updater::onDeltaBaseChecked(int index, int delta)
{
    --probesRunning;
    if (cancelled->load())
        return;
    QueuedFile& file = queue[index];
    if (delta < 0) {
        qCDebug(updaterLog) << "No delta fits the file on disk, fetching the whole archive:" << file.entry.filename;
        file.deltaRefused = true;
    } else {
        const DeltaRecord& record = file.entry.deltas.at(delta);
        qCDebug(updaterLog) << "Fetching delta" << record.path << "of" << record.length << "bytes from base"
                 << qPrintable(formatCrcText(record.baseCrc)) << "for" << file.entry.filename;
        file.delta = delta;
    }
    if (halted) {
        setStage(index, Stage::Waiting);
        return;
    }
    fetchStaged(index);
    advance();
}

// Falls back once: the file is fetched whole, as if it had no delta.
void Updater::fallBackToArchive(int index)
{
    QueuedFile& file = queue[index];
    qCWarning(updaterLog) << "Delta failed, fetching the whole archive:" << file.entry.filename;
    QFile::remove(deltaPath(file.entry));
    file.delta = -1;
    file.deltaRefused = true;
    file.received = 0;
    file.expected = -1;
    file.carried = 0;
    // The places are judged by the delta's bytes, not the archive's.
    file.sources.clear();
    file.badSources.clear();
    setStage(index, Stage::Waiting);
    advance();
}

TransferFile Updater::transferFile(int index) const
{
    const QueuedFile& file = queue.at(index);
    return file.delta < 0 ? archiveTransferFile(file.entry)
                          : deltaTransferFile(file.entry, file.entry.deltas.at(file.delta));
}

// Continues or starts what the file is fetched as: its archive or its delta.
void Updater::fetchStaged(int index)
{
    const TransferFile staged = transferFile(index);
    const QString archive = staged.localPath;
    if (QFileInfo(archive).size() > staged.byteLimit) {
        qCDebug(updaterLog) << "Partial archive longer than the file allows, starting afresh.";
        QFile::remove(archive);
    }
    if (QFileInfo::exists(archive)) {
        QueuedFile& file = queue[index];
        file.received = QFileInfo(archive).size();
        if (!file.started)
            file.carried = file.received;
        // A run that stopped left it: complete, or a prefix to continue.
        setStage(index, Stage::Probing);
        ++probesRunning;
        verifyArchive(index, true);
        return;
    }
    startTransfer(index, 0);
}

void Updater::startTransfer(int index, qint64 resumeFrom)
{
    setStage(index, Stage::Downloading);
    queue[index].received = resumeFrom;
    queue[index].expected = -1;
    queue[index].started = true;
    transfers->start(index, queue.at(index).entry, transferFile(index), resumeFrom, queue.at(index).badSources);
    postQueueStep();
}

// Nothing is written through a link: it would land outside the game folder.
bool Updater::prepareFolders(const PatchEntry& entry)
{
    const QString target = diskPath(entry.filename);
    for (const QString& path : {StagingFolder, archivePath(entry), target}) {
        if (!makeWritableGamePath(path)) {
            qCWarning(updaterLog) << "Refusing to write through a link:" << path;
            emitFault(behindLinkMessage(entry), FaultKind::DiskError);
            return false;
        }
    }
    QDir workDir;
    if (!QFileInfo(StagingFolder).isDir() && !workDir.mkdir(StagingFolder)) {
        emitFault(tr("Updater failed to create temporary directory for downloaded files. "
                     "Please, try to run updater with administrative rights."),
                  FaultKind::DiskError);
        return false;
    }
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString folder = target.left(slash);
        workDir.mkpath(StagingFolder + QLatin1Char('/') + folder);
        workDir.mkpath(folder);
    }
    return true;
}

void Updater::verifyArchive(int index, bool probing)
{
    const PatchEntry entry = queue.at(index).entry;
    const int delta = queue.at(index).delta;
    const bool hashRequired = options && options->verifiedSequence > 0;
    const std::shared_ptr<std::atomic_bool> stopFlag = cancelled;
    workers.start([this, index, probing, entry, delta, hashRequired, stopFlag] {
        FileCheck check(*stopFlag);
        const bool matches = delta >= 0 ? deltaMatchesRecord(entry, entry.deltas.at(delta), check)
                                        : check.archiveMatchesRecord(archivePath(entry), entry, hashRequired);
        QMetaObject::invokeMethod(
            this, [this, index, probing, matches] { onArchiveChecked(index, probing, matches); },
            Qt::QueuedConnection);
    });
}

void Updater::onArchiveChecked(int index, bool probing, bool matches)
{
    if (probing)
        --probesRunning;
    if (cancelled->load())
        return;
    if (matches) {
        setStage(index, Stage::Verified);
        if (probing) {
            queue[index].expected = queue.at(index).received; // the whole archive was there
            qCDebug(updaterLog) << "Pacth file already downloaded.";
            postQueueStep();
        }
        advance();
        return;
    }
    if (!probing) {
        repeatOrReportCorrupted(index);
        return;
    }
    if (halted) {
        setStage(index, Stage::Waiting);
        return;
    }
    qCDebug(updaterLog) << "Patch file download continuation enabled.";
    startTransfer(index, QFileInfo(transferFile(index).localPath).size());
}

void Updater::onTransferFinished(int index, ArchiveTransfer::Result result,
                                 QNetworkReply::NetworkError error, const QSet<int>& sources)
{
    queue[index].sources += sources;
    switch (result) {
    case ArchiveTransfer::Result::Completed:
        setStage(index, Stage::Verifying);
        verifyArchive(index, false);
        break;
    case ArchiveTransfer::Result::Oversize:
        repeatOrReportCorrupted(index);
        break;
    case ArchiveTransfer::Result::WriteFailed:
        setStage(index, Stage::Waiting);
        emitFault(tr("Failed to save downloaded file to disk. Please, try again or relaunch updater."),
                  FaultKind::DiskError);
        break;
    case ArchiveTransfer::Result::NetworkFailed:
        // A server without the delta still has the archive.
        if (queue.at(index).delta >= 0
            && (error == QNetworkReply::ContentNotFoundError || error == QNetworkReply::ContentGoneError)) {
            fallBackToArchive(index);
            break;
        }
        // The partial archive stays: the retry continues it.
        setStage(index, Stage::Waiting);
        failTransfer(error);
        break;
    case ArchiveTransfer::Result::Running:
        break;
    }
    advance();
}

// An archive that cannot be this file's is fetched once more from the start;
// a second bad one is the corrupted-file fault.
void Updater::repeatOrReportCorrupted(int index)
{
    if (queue.at(index).delta >= 0) {
        fallBackToArchive(index);
        return;
    }
    QueuedFile& file = queue[index];
    QFile::remove(archivePath(file.entry));
    file.received = 0;
    file.expected = -1;
    file.carried = 0;
    setStage(index, Stage::Waiting);
    // The copy came from these places: the next one comes from another while there is one.
    if (mirrors.size() > 1 && !file.sources.isEmpty())
        qCInfo(updaterLog).noquote() << "Archive" << file.entry.filename << "is not the listed one, from"
                          << mirrors.names(file.sources);
    if (file.sources.size() == 1)
        mirrors.setAside(*file.sources.cbegin());
    file.badSources += file.sources;
    file.sources.clear();
    if (file.repeated && file.badSources.size() >= mirrors.placesFor(file.entry.baseUrl)) {
        emitFault(tr("Downloaded patch file %1 is corrupted. Please, try to relaunch updater or "
                     "repeat update.")
                      .arg(file.entry.filename),
                  FaultKind::RefusedData);
        return;
    }
    qCWarning(updaterLog) << "Checksum error for archive " << file.entry.filename << "- repeating download.";
    file.repeated = true;
    advance();
}

void Updater::startInstall(int index)
{
    setStage(index, Stage::Installing);
    installing = true;
    postQueueStep();
    if (cancelled->load())
        return;
    const PatchEntry entry = queue.at(index).entry;
    const int delta = queue.at(index).delta;
    const std::shared_ptr<std::atomic_bool> stopFlag = cancelled;
    const std::shared_ptr<std::atomic<float>> fraction = unpacked;
    workers.start([this, index, entry, delta, stopFlag, fraction] {
        FileCheck check(*stopFlag);
        int shownPercent = -1;
        const auto report = [&](float progress) {
            // Whole percents are all a bar shows.
            const int percent = int(progress * 100);
            if (percent == shownPercent)
                return;
            shownPercent = percent;
            fraction->store(progress);
            QMetaObject::invokeMethod(this, [this] { onUnpackProgress(); }, Qt::QueuedConnection);
        };
        const InstallOutcome outcome = delta >= 0
                                           ? installDelta(entry, entry.deltas.at(delta), check, *stopFlag, report)
                                           : installArchive(entry, check, report);
        QMetaObject::invokeMethod(
            this, [this, index, outcome] { onInstalled(index, outcome); }, Qt::QueuedConnection);
    });
}

void Updater::onUnpackProgress()
{
    // An install still running when a fault stopped the run shows nothing
    // more: the fault is what the window shows.
    if (!cancelled->load() && !halted)
        unpackThrottle->changed();
}

void Updater::onInstalled(int index, const InstallOutcome& outcome)
{
    installing = false;
    if (cancelled->load())
        return;
    const PatchEntry& entry = queue.at(index).entry;
    switch (outcome.kind) {
    case InstallOutcome::Installed:
        localList->recordEntry(entry);
        setStage(index, Stage::Installed);
        ++installCursor;
        break;
    case InstallOutcome::Cancelled:
        return;
    case InstallOutcome::ContentMismatch:
        repeatOrReportCorrupted(index);
        return;
    case InstallOutcome::LinkRefused:
        setStage(index, Stage::Waiting);
        emitFault(behindLinkMessage(entry), FaultKind::DiskError);
        return;
    case InstallOutcome::UnpackFailed:
        if (queue.at(index).delta >= 0) {
            fallBackToArchive(index);
            return;
        }
        setStage(index, Stage::Waiting);
        emitFault(tr("Failed to unpack archive file: %1. Please, restart downloading.").arg(entry.filename),
                  FaultKind::RefusedData);
        return;
    case InstallOutcome::RenameFailed:
        setStage(index, Stage::Waiting);
        emitFault(tr("Failed remove file: %1. Please, remove the file and restart "
                     "downloading. Code: %2.")
                      .arg(entry.filename)
                      .arg(outcome.errorCode),
                  FaultKind::DiskError);
        return;
    case InstallOutcome::InUse:
        // Not a disk fault: the player can mend it at once.
        setStage(index, Stage::Waiting);
        emitFault(tr("The file %1 is in use: the game is still running. Close the game and repeat the update.")
                      .arg(entry.filename),
                  FaultKind::FileInUse);
        return;
    }
    advance();
}

void Updater::finishRun()
{
    state = Finished;
    removeUnlistedFiles();
    localList->endBatch();
    stepThrottle->flush();
    unpackThrottle->flush();
    if (!queue.isEmpty())
        emitTransferProgress();
    qCInfo(updaterLog) << "Update finished";
    // "tmp" may hold what is not ours: only this run's archives go.
    removeStagedFiles(queuedEntries());
    emit stopped(Outcome::finished());
}

// Only the runs that hold the whole lists against the records: a full
// check, and the version update that follows a new client.
void Updater::removeUnlistedFiles()
{
    if (checkMode == QuickCheck)
        return;
    localList->forgetEntries(::removeUnlistedFiles({listUrls, entries}, localList->recordedEntries(), *options));
}

// --- Failures ---------------------------------------------------------------------

// The first failure stops every transfer (their partial archives stay for
// the retry) and is the only one told; later ones are only logged.
bool Updater::halt()
{
    if (halted)
        return false;
    if (state == UpdatingFiles) {
        halted = true;
        if (transfers)
            transfers->abortAll();
        for (int i = 0; i < queue.size(); ++i) {
            if (queue.at(i).stage == Stage::Downloading)
                setStage(i, Stage::Waiting);
        }
        localList->endBatch();
        localList->beginBatch();
    }
    // What waits to be shown belongs to the work that just stopped.
    stepThrottle->discard();
    unpackThrottle->discard();
    return true;
}

void Updater::failTransfer(QNetworkReply::NetworkError code)
{
    qCWarning(updaterLog) << "Network error"
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    if (cancelled->load() || !halt())
        return;
    emit stopped(Outcome::networkFailure(code));
}

void Updater::emitFault(QString message, FaultKind kind)
{
    // The log is what players send along: the reason must be in it too.
    qCWarning(updaterLog) << "Fault:" << message;
    if (cancelled->load() || !halt())
        return;
    emit stopped(Outcome::fault(kind, message));
}

QString Updater::behindLinkMessage(const PatchEntry& entry) const
{
    return tr("File %1 lies behind a link that leads out of the game folder. Please, remove the "
              "link and repeat update.")
        .arg(entry.filename);
}

// --- Progress ---------------------------------------------------------------------

void Updater::postListsStep(float fraction)
{
    stepSource = StepSource::Lists;
    listsFraction = fraction;
    stepThrottle->changed();
}

// Counted at once, reported only when shown: most checks are never shown.
void Updater::postCheckedStep(const PatchEntry& entry)
{
    ++checkedCount;
    lastChecked = entry.filename;
    stepSource = StepSource::Checked;
    stepThrottle->changed();
}

void Updater::postQueueStep()
{
    if (installCursor >= queue.size())
        return;
    stepSource = StepSource::Queue;
    stepThrottle->changed();
}

// The lowest file that is not installed yet names the progress: everything
// before it is done.
ProgressStep Updater::queueStep() const
{
    const QueuedFile& file = queue.at(std::min(installCursor, int(queue.size()) - 1));
    ProgressStep step;
    step.activity = ProgressStep::Activity::Fetching;
    step.file = file.entry.filename;
    step.done = installCursor;
    step.count = queue.size();
    switch (file.stage) {
    case Stage::Installing:
        step.activity = ProgressStep::Activity::Installing;
        break;
    case Stage::Verifying:
    case Stage::Verified:
        step.activity = ProgressStep::Activity::Verifying;
        break;
    case Stage::Downloading:
        step.received = file.received;
        step.expected = file.expected;
        break;
    case Stage::Waiting:
    case Stage::Probing:
    case Stage::Installed:
        break;
    }
    return step;
}

void Updater::showProgressStep()
{
    ProgressStep step;
    switch (stepSource) {
    case StepSource::Lists:
        step.fraction = listsFraction;
        break;
    case StepSource::Checked:
        step.activity = ProgressStep::Activity::Checking;
        step.file = lastChecked;
        step.done = checkedCount - 1;
        step.count = checkTotal;
        break;
    case StepSource::Queue:
        if (queue.isEmpty())
            return;
        step = queueStep();
        break;
    }
    // The file first: whoever shows the step's line with the file's name
    // then names the same file.
    if (step.file != shownFile) {
        shownFile = step.file;
        emit currentFileChanged(shownFile);
    }
    emit progress(step);
    if (stepSource == StepSource::Queue)
        emitTransferProgress();
}

// Summed at each shown row rather than kept up to date: a row is shown at
// most every few dozen milliseconds, a file's bytes change far more often.
void Updater::emitTransferProgress()
{
    qint64 done = 0;
    qint64 total = 0;
    for (const QueuedFile& file : qAsConst(queue)) {
        const qint64 size = file.expected > 0 ? file.expected
                            : file.entry.archiveLength >= 0 ? file.entry.archiveLength
                                                            : qint64(file.entry.size);
        const bool fetched = file.stage != Stage::Waiting && file.stage != Stage::Probing
                             && file.stage != Stage::Downloading;
        done += (fetched ? size : file.received) - file.carried;
        total += size - file.carried;
    }
    emit transferProgress(done, total);
}
