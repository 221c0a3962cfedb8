#include "selfupdate/selfupdate.h"

#include "gamefolder/workingfolder.h"
#include "net/boundedfetch.h"
#include "options/remoteoptions.h"
#include "selfupdate/programfolder.h"
#include "selfupdate/selfupdatelog.h"
#include "selfupdate/updaterinstaller.h"
#include "process/updaterversion.h"
#include "updater/patchlistfetch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>

#include <cmath>
#include <exception>

namespace {

// In the program's folder, beside the program.
const char* const ArchivePath = "updater.pack";
const char* const UnpackedPath = "updater.part";
const char* const MovedAsidePath = "_rm";
const QLatin1String PendingRenameSuffix(".new.exe");

// An updater archive is a few MiB. The body is held in memory until its
// signature has been checked, so a server that sends without end is cut off
// here, far beyond any real archive and long before memory runs short.
constexpr qint64 MaxArchiveBytes = 32 * 1024 * 1024;

// The options carry the version as a float: 2.14f widened is 2.1400001,
// which must not count as newer than 2.14.
bool isNewerThanThisUpdater(double announced)
{
    return announced > UpdaterVersion && std::abs(announced - UpdaterVersion) > 0.0001;
}

// A plain file name that patch lists could carry and that is none of the
// updater's own files (the archive, the old copy, the settings) nor a game
// file: the new updater must land on nothing but itself.
QString updaterNameRefusal(const RemoteOptions& options)
{
    if (!isPlainFileName(options.updaterLocalName))
        return QStringLiteral("not a plain file name");
    return updaterFileNameRefusal(options.updaterLocalName, options);
}

// Why a finished download cannot be installed; empty when it can.
QString downloadFailure(const QNetworkReply* reply, int transferTimeoutMs)
{
    if (exceededLimit(reply))
        return QStringLiteral("the archive is larger than %1 bytes").arg(MaxArchiveBytes);
    if (exceededTime(reply))
        return QStringLiteral("slower than %1 bytes per second").arg(LargeFileMinBytesPerSecond);
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("nothing received for %1 ms").arg(transferTimeoutMs);
    if (reply->error() != QNetworkReply::NoError)
        return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
    // The final answer, after any redirects: only a 200 carries the archive.
    if (httpStatus(reply) != 200)
        return QStringLiteral("HTTP status %1").arg(httpStatus(reply));
    return QString();
}

} // namespace

SelfUpdate::SelfUpdate(const RemoteOptions* options, const QStringList& publicKeys, int transferTimeoutMs,
                       QObject* parent)
    : QObject(parent)
    , programPath(QCoreApplication::applicationFilePath())
    , options(options)
    , publicKeys(publicKeys)
    , transferTimeoutMs(transferTimeoutMs)
{
}

void SelfUpdate::start()
{
    if (currentState != Idle)
        return;
    // Left behind by the last self-update where running files cannot be removed.
    QFile::remove(QDir(programFolder()).filePath(QLatin1String(MovedAsidePath)));
    try {
        decide();
    } catch (const std::exception&) {
        fail(tr("Updater was failed to load update information."), FailureKind::Refused);
    }
}

void SelfUpdate::kill()
{
    if (currentState != Idle && currentState != Downloading)
        return;
    currentState = Killed;
    if (network) {
        // Later: kill() may be called from a slot of one of its replies.
        network->deleteLater();
        network = nullptr;
    }
}

void SelfUpdate::decide()
{
    finishPendingRename();
    const double announced = double(options->updaterVersion);
    if (!isNewerThanThisUpdater(announced)) {
        currentState = UpToDate;
        emit upToDate();
        return;
    }
    const QString refusal = selfReplacementRefusal(programFolder());
    if (!refusal.isEmpty()) {
        qCInfo(selfUpdateLog).noquote() << "A newer updater" << options->updaterVersionText << "is announced; this copy at"
                                          << programPath << "stays as it is:" << refusal;
        emit newerUpdaterNotInstalled(
            tr("A newer updater (version %1) is available. This copy cannot replace itself where it is installed: "
               "update it with your system's package manager, or download it again from the game's site.")
                .arg(options->updaterVersionText));
        currentState = UpToDate;
        emit upToDate();
        return;
    }
    qCInfo(selfUpdateLog) << "Updating updater to new version" << announced;
    if (mayDownload())
        download();
    else
        fail(tr("The updater update cannot be verified. Please, download the updater again from the game's site."),
             FailureKind::Refused);
}

// A copy started as "<name>.new.exe" takes the place of "<name>.exe" and
// then the announced name.
void SelfUpdate::finishPendingRename()
{
    const QString& running = programPath;
    if (!running.endsWith(PendingRenameSuffix))
        return;
    QFile::remove(running.left(running.size() - PendingRenameSuffix.size()) + QLatin1String(".exe"));
    if (updaterNameRefusal(*options).isEmpty())
        QFile::rename(running, QDir(programFolder()).filePath(options->updaterLocalName));
    else
        qCWarning(selfUpdateLog) << "Not renaming to unsafe updater name" << options->updaterLocalName;
}

// What can be refused before anything is downloaded.
bool SelfUpdate::mayDownload() const
{
    const QString refusal = updaterNameRefusal(*options);
    if (!refusal.isEmpty()) {
        qCWarning(selfUpdateLog) << "Refusing updater file name" << options->updaterLocalName << refusal;
        return false;
    }
    if (publicKeys.isEmpty()) {
        qCWarning(selfUpdateLog) << "This build has no key to check updater archives with: update refused";
        return false;
    }
    // The archive-only signature would let an older signed archive pass as
    // a newer version or under another name.
    if (options->updaterReleaseSignature.isEmpty()) {
        qCDebug(selfUpdateLog) << "The options carry no updater release signature: update refused";
        return false;
    }
    return true;
}

void SelfUpdate::download()
{
    currentState = Downloading;
    network = new QNetworkAccessManager(this);
    qCDebug(selfUpdateLog) << "Loading executable at" << options->updaterUrl;
    QNetworkReply* reply = boundedGet(*network, QNetworkRequest(QUrl(options->updaterUrl, QUrl::TolerantMode)),
                                      largeFileLimits(MaxArchiveBytes, transferTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDownloaded(reply); });
    forwardProgress(reply, this, [this](qint64 received, qint64 total) {
        emit downloadProgress(received, total > 0 ? total : -1);
        // A server need not announce the size (-1), and may announce 0.
        if (total > 0)
            emit progress(float(double(received) / double(total)));
    });
}

void SelfUpdate::onDownloaded(QNetworkReply* reply)
{
    reply->deleteLater();
    if (currentState != Downloading)
        return;
    const QString failure = downloadFailure(reply, transferTimeoutMs);
    if (!failure.isEmpty()) {
        qCWarning(selfUpdateLog).noquote() << "Updater download failed:" << failure;
        fail(tr("Failed to recieve update information. Network connection unavailable or server shut down for maintenance."),
             FailureKind::Network);
        return;
    }
    install(reply->readAll());
}

void SelfUpdate::install(const QByteArray& archive)
{
    currentState = Installing;
    UpdaterPaths paths;
    paths.archive = QLatin1String(ArchivePath);
    paths.unpacked = QLatin1String(UnpackedPath);
    paths.running = QFileInfo(programPath).fileName();
    paths.movedAside = QLatin1String(MovedAsidePath);
    paths.target = options->updaterLocalName;
    const UpdaterInstaller::Result result = installBesideProgram(archive, paths);
    switch (result) {
    case UpdaterInstaller::Installed:
        currentState = Installed;
        qCInfo(selfUpdateLog) << "Shutting down updater.";
        emit installed(QDir(programFolder()).filePath(paths.target));
        break;
    case UpdaterInstaller::SameAsRunning:
        // A release announced as newer than it is would otherwise restart
        // every player into the same program at every check.
        qCInfo(selfUpdateLog) << "The announced updater" << options->updaterVersionText << "is this very program: nothing to install";
        currentState = UpToDate;
        emit upToDate();
        break;
    case UpdaterInstaller::SignatureRejected:
    case UpdaterInstaller::ArchiveCorrupted:
        fail(tr("Downloaded archive is corrupted. Please, try to relaunch updater."), FailureKind::Refused);
        break;
    case UpdaterInstaller::ArchiveNotSaved:
    case UpdaterInstaller::NotReplaced:
        fail(tr("Failed to save downloaded archive. Please, try to run application with administrative rights."),
             FailureKind::Disk);
        break;
    }
}

UpdaterInstaller::Result SelfUpdate::installBesideProgram(const QByteArray& archive, const UpdaterPaths& paths)
{
    // The installer's paths are relative to the program's folder; the game
    // folder is the working folder again before anything else runs.
    const WorkingFolderSwitch programFolderEntered(programFolder());
    if (!programFolderEntered.entered())
        return UpdaterInstaller::ArchiveNotSaved;
    UpdaterInstaller installer;
    connect(&installer, &UpdaterInstaller::decompressionProgress, this, &SelfUpdate::progress);
    const UpdaterRelease release{options->updaterVersionText, options->updaterLocalName,
                                 options->updaterReleaseSignature};
    return installer.install(archive, release, publicKeys, paths);
}

QString SelfUpdate::programFolder() const
{
    return QFileInfo(programPath).absolutePath();
}

void SelfUpdate::fail(const QString& message, FailureKind kind)
{
    currentState = Failed;
    failure = kind;
    emit failed(message);
}
