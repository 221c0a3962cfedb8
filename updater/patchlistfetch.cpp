#include "updater/patchlistfetch.h"

#include "net/boundedfetch.h"
#include "net/mirrorset.h"
#include "options/publication.h"
#include "options/remoteoptions.h"
#include "options/signedmetadata.h"
#include "platform/atomicfile.h"
#include "updater/stagingpaths.h"
#include "updater/updaterlog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <algorithm>

namespace {

// A patch list of a client with a hundred thousand files stays well below this.
constexpr qint64 PatchListByteLimit = 16 * 1024 * 1024;

} // namespace

QStringList updaterDataFiles()
{
    return {QStringLiteral("updater.ini"),  QStringLiteral("pathlist.xml"),
            QStringLiteral("cache.dat"),    QStringLiteral("updater.log"),
            QStringLiteral("updater.log.1"), QStringLiteral("updater.pack"),
            QStringLiteral("updater.part"), QStringLiteral("_rm"),
            QStringLiteral("updater.lock"), QStringLiteral("options.last.xml"),
            QStringLiteral("options.last.xml.sig"), StagingFolder};
}

// A patch list entry may never write these: it would replace the running
// updater without its signature, or the records that say what is installed.
QStringList reservedNames(const RemoteOptions& options)
{
    QStringList reserved = updaterDataFiles();
    reserved << QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!options.updaterLocalName.isEmpty())
        reserved << options.updaterLocalName;
    return reserved;
}

QString updaterFileNameRefusal(const QString& name, const RemoteOptions& options)
{
    if (!isSafeFileName(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("not a plain file name a patch list could carry");
    if (isReservedName(name, updaterDataFiles()))
        return QStringLiteral("one of the updater's own files");
    if (name.compare(options.gameProgram, Qt::CaseInsensitive) == 0)
        return QStringLiteral("the game program");
    // Hard-check masks only choose what the quick check reads ("*.exe" may
    // well cover the updater); a skip-listed name is a player's file.
    for (const QString& mask : options.softCheckMasks) {
        if (fileMaskMatches(mask, name))
            return QStringLiteral("a game file of the skip list (\"%1\")").arg(mask);
    }
    return QString();
}

// A name in the game folder itself that is one of `reserved`, anything in
// "tmp", or a name the updater gives its files while they are written.
bool isReservedName(const QString& filename, const QStringList& reserved)
{
    // Without splitting the name: a list names a hundred thousand files.
    const QString path = diskPath(filename);
    for (int at = path.indexOf(TemporaryNamePrefix, 0, Qt::CaseInsensitive); at >= 0;
         at = path.indexOf(TemporaryNamePrefix, at + 1, Qt::CaseInsensitive)) {
        if (at == 0 || path.at(at - 1) == QLatin1Char('/'))
            return true;
    }
    int start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    const int slash = path.indexOf(QLatin1Char('/'), start);
    const int end = slash < 0 ? path.size() : slash;
    bool inFolder = false; // a second part that is not empty follows
    for (int i = end; i < path.size() && !inFolder; ++i)
        inFolder = path.at(i) != QLatin1Char('/');
    const QStringRef first = path.midRef(start, end - start);
    if (first.isEmpty())
        return false;
    if (inFolder)
        return first.compare(StagingFolder, Qt::CaseInsensitive) == 0;
    return std::any_of(reserved.cbegin(), reserved.cend(), [&first](const QString& name) {
        return first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

PatchListFetch::PatchListFetch(QNetworkAccessManager& manager, const RemoteOptions& options,
                               const QStringList& publicKeys, MirrorSet& mirrors, int stallTimeoutMs,
                               QObject* parent)
    : QObject(parent)
    , manager(manager)
    , options(options)
    , publicKeys(publicKeys)
    , mirrors(mirrors)
    , stallTimeoutMs(stallTimeoutMs)
{
}

void PatchListFetch::start(const QList<PatchListInfo>& listsToLoad)
{
    abort();
    lists = listsToLoad;
    nextList = 0;
    accepted.clear();
    loadNext();
}

void PatchListFetch::abort()
{
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    reply = nullptr;
}

void PatchListFetch::loadNext()
{
    if (nextList >= lists.size()) {
        emit loaded();
        return;
    }
    ++nextList;
    tried.clear();
    networkFailure = QNetworkReply::NoError;
    loadFrom(mirrors.pick(lists.at(nextList - 1).url, tried));
}

void PatchListFetch::loadFrom(int from)
{
    asked = from;
    const QString folder = mirrors.locate(lists.at(nextList - 1).url, asked);
    const QUrl url(folder + QStringLiteral("patchlist.xml"), QUrl::TolerantMode);
    qCDebug(updaterLog) << "Loading patch list [" << url.toString() << "]";
    QNetworkReply* listReply = startRequest(url, largeFileLimits(PatchListByteLimit, stallTimeoutMs));
    connect(listReply, &QNetworkReply::finished, this,
            [this, listReply] { onListDownloaded(listReply); });
    connect(listReply, &QNetworkReply::downloadProgress, this, &PatchListFetch::onListProgress);
}

QNetworkReply* PatchListFetch::startRequest(const QUrl& url, const FetchLimits& limits)
{
    // Whatever the previous request still reports is of no interest now.
    if (reply)
        reply->disconnect(this);
    reply = boundedGet(manager, QNetworkRequest(url), limits);
    received = 0;
    expected = -1;
    connect(reply, &QNetworkReply::errorOccurred, this, &PatchListFetch::onError);
    return reply;
}

void PatchListFetch::onListProgress(qint64 current, qint64 total)
{
    if (sender() != reply)
        return;
    received = current;
    expected = total;
    // An unknown or empty total gives no fraction to show.
    const float fraction = total > 0 ? float(current) / float(total) : 0.0f;
    qCDebug(updaterLog) << "Patch list current progress:" << fraction * 100 << "%";
    emit progress(fraction);
}

void PatchListFetch::onListDownloaded(QNetworkReply* listReply)
{
    if (listReply != reply)
        return;
    listReply->deleteLater();
    if (listReply->error() != QNetworkReply::NoError)
        return;
    // A connection closed before the announced length can end without an
    // error from the network layer; such a body is a failed transfer all the same.
    if (expected > 0 && received < expected) {
        fail(QNetworkReply::RemoteHostClosedError);
        return;
    }
    disconnect(listReply, &QNetworkReply::downloadProgress, this, &PatchListFetch::onListProgress);

    // An error page or a portal's login page is no patch list:
    // taking it for an empty one would record a run that installed nothing.
    const PatchListInfo& place = lists.at(nextList - 1);
    const QString baseUrl = place.url;
    const int status = httpStatus(listReply);
    const bool arrived = status == 200 && !exceededLimit(listReply);
    const QByteArray body = arrived ? listReply->readAll() : QByteArray();
    const PatchListDocument list = arrived ? readPatchList(body, baseUrl) : PatchListDocument();
    if (!list.valid) {
        qCWarning(updaterLog) << "Not a patch list, HTTP status" << status << ":" << listReply->url().toString();
        fail(QNetworkReply::UnknownContentError);
        return;
    }
    if (options.verifiedSequence == 0) {
        accept(list.entries);
        return;
    }
    // Signed options name the one file for each place: another list, an
    // older or a newer one in its place would be installed under this
    // place's version, or remove what this place installed.
    const QString mismatch = listSnapshotMismatch(place, body);
    if (!mismatch.isEmpty()) {
        qCWarning(updaterLog).noquote() << "Patch list refused:" << listReply->url().toString() << mismatch;
        refuse();
        return;
    }
    // Nothing of it is used before its signature has been checked too.
    pendingList = list.entries;
    pendingListBody = body;
    QNetworkReply* signatureReply =
        startRequest(QUrl(listReply->url().toString() + QStringLiteral(".sig")),
                     smallFileLimits(MaxSignatureFileBytes, stallTimeoutMs));
    connect(signatureReply, &QNetworkReply::finished, this,
            [this, signatureReply] { onSignatureDownloaded(signatureReply); });
}

void PatchListFetch::onSignatureDownloaded(QNetworkReply* signatureReply)
{
    if (signatureReply != reply)
        return;
    signatureReply->deleteLater();
    if (signatureReply->error() != QNetworkReply::NoError
        && (httpStatus(signatureReply) == 0 || exceededTime(signatureReply)))
        return; // a failed connection or a drip-fed answer went through onError
    const QString reason =
        verifyMetadata(pendingListBody, signatureReply, publicKeys, options.verifiedSequence).refusal;
    pendingListBody.clear();
    const QList<PatchEntry> listed = pendingList;
    pendingList.clear();
    if (!reason.isEmpty()) {
        qCWarning(updaterLog) << "Patch list refused:" << signatureReply->url().toString().chopped(4) << reason;
        refuse();
        return;
    }
    accept(listed);
}

void PatchListFetch::onError(QNetworkReply::NetworkError code)
{
    if (sender() != reply)
        return;
    // A list's signature that the server answers with an error is a missing
    // signature, which its finished handler refuses; only a failed
    // connection is a network error.
    if (!pendingListBody.isEmpty() && httpStatus(reply) != 0 && !exceededLimit(reply)
        && !exceededTime(reply))
        return;
    if (exceededLimit(reply)) {
        qCWarning(updaterLog) << "Patch list larger than" << PatchListByteLimit << "bytes";
        fail(QNetworkReply::UnknownContentError);
        return;
    }
    fail(boundedFetchError(code));
}

void PatchListFetch::fail(QNetworkReply::NetworkError code)
{
    pendingList.clear();
    pendingListBody.clear();
    mirrors.reportFailure(asked);
    networkFailure = code;
    tryNextPlace();
}

// Another list than the options name, or one without its signature: the
// place serves another publication (or a tampered one).
void PatchListFetch::refuse()
{
    mirrors.setAside(asked);
    tryNextPlace();
}

void PatchListFetch::tryNextPlace()
{
    tried.insert(asked);
    const int next = mirrors.pick(lists.at(nextList - 1).url, tried);
    if (next >= 0) {
        qCInfo(updaterLog).noquote() << "Patch list not taken from" << mirrors.name(asked) << ", asking" << mirrors.name(next);
        loadFrom(next);
        return;
    }
    // The next start loads the lists afresh. A place that could not be
    // reached may yet send the right list: the retries are for that.
    if (networkFailure != QNetworkReply::NoError)
        emit networkError(networkFailure);
    else
        emit refused();
}

void PatchListFetch::accept(const QList<PatchEntry>& listed)
{
    mirrors.reportSuccess(asked);
    if (mirrors.size() > 1)
        qCInfo(updaterLog).noquote() << "Patch list" << lists.at(nextList - 1).url << "served by" << mirrors.name(asked);
    const QStringList reserved = reservedNames(options);
    for (const PatchEntry& entry : listed) {
        // Names come from the network: one that leaves the game folder never
        // touches the disk.
        if (!isSafeFileName(entry.filename)) {
            qCWarning(updaterLog) << "Skipping a name that leaves the game folder or that the disk cannot hold:"
                     << entry.filename;
            continue;
        }
        if (isReservedName(entry.filename, reserved)) {
            qCDebug(updaterLog) << "Skipping the updater's own file:" << entry.filename;
            continue;
        }
        accepted.append(entry);
    }
    loadNext();
}
