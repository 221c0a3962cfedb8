#pragma once

#include "options/remoteoptions.h"
#include "net/boundedfetch.h"
#include "updater/patchentry.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class MirrorSet;
class QNetworkAccessManager;

// The updater's records, logs and working files in the game folder.
QStringList updaterDataFiles();
// Files of the updater itself in the game folder, which no list entry may
// write or remove: its data files and the program.
QStringList reservedNames(const RemoteOptions& options);
// A name in the game folder itself that is one of `reserved`, anything in
// "tmp", or a name the updater gives its files while they are written
// (TemporaryNamePrefix), in any folder.
bool isReservedName(const QString& filename, const QStringList& reserved);

// Why `name` cannot be the file name of a new updater announced with
// `options`; empty when it can. It must be a name a patch list could carry,
// in the game folder itself, none of the updater's own files and no game
// file the options name (the game program, a skip-list mask): the program
// written there would replace it.
QString updaterFileNameRefusal(const QString& name, const RemoteOptions& options);

// Loads the patch lists of a run one after the other (the client's own
// list, then the language's) and, when the options were verified, checks
// that each is the very file the options name for its place (role, length,
// SHA-256) and its signature before anything of it is used. Keeps only the
// entries that may touch the disk. A list that a mirror fails to send, or
// sends wrong, is asked of the next place. Ends with loaded(), or, when
// every place failed, networkError() (refused() when each sent a wrong one).
class PatchListFetch : public QObject
{
    Q_OBJECT

public:
    // `mirrors` outlives the fetch.
    PatchListFetch(QNetworkAccessManager& manager, const RemoteOptions& options,
                   const QStringList& publicKeys, MirrorSet& mirrors, int stallTimeoutMs, QObject* parent);

    // `lists`: the options' entries of the lists, whose URLs are the
    // folders that hold patchlist.xml.
    void start(const QList<PatchListInfo>& lists);
    void abort();
    const QList<PatchEntry>& entries() const { return accepted; }

signals:
    void progress(float fraction);
    void loaded();
    void networkError(QNetworkReply::NetworkError code);
    // A signed list that is not the one its place names, or whose signature
    // is missing, wrong or older than the options.
    void refused();

private:
    void loadNext();
    void loadFrom(int place);
    QNetworkReply* startRequest(const QUrl& url, const FetchLimits& limits);
    void onListProgress(qint64 current, qint64 total);
    void onListDownloaded(QNetworkReply* listReply);
    void onSignatureDownloaded(QNetworkReply* signatureReply);
    void onError(QNetworkReply::NetworkError code);
    void accept(const QList<PatchEntry>& listed);
    void fail(QNetworkReply::NetworkError code);
    void refuse();
    void tryNextPlace();

    QNetworkAccessManager& manager;
    const RemoteOptions& options;
    const QStringList publicKeys;
    MirrorSet& mirrors;
    const int stallTimeoutMs;
    QList<PatchListInfo> lists;
    int nextList = 0;
    // The places asked for the current list, the one asked now, and how
    // the last network failure among them went (NoError: each refused).
    QSet<int> tried;
    int asked = 0;
    QNetworkReply::NetworkError networkFailure = QNetworkReply::NoError;
    QPointer<QNetworkReply> reply;
    qint64 received = 0; // of the current request
    qint64 expected = -1;
    QList<PatchEntry> accepted;
    // A signed list while its signature is fetched.
    QList<PatchEntry> pendingList;
    QByteArray pendingListBody;
};
