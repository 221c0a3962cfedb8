#pragma once

#include "options/remoteoptions.h"

#include <QNetworkReply>
#include <QObject>
#include <QStringList>

class QNetworkAccessManager;
class StateStore;

// Fetches the options file and parses it into `options`. Exactly one of
// loaded(), networkError(), refused() and outOfDate() answers each load();
// after the last three the record holds its initial values and load() may
// be called again; after networkError() only the title and the game program
// may come from the last verified options kept in the game folder
// (LastOptions), so that the game can be played offline.
//
// With public keys, the file counts only with a valid detached signature
// ("options.v2.xml.sig"), before its expiry, with a hash and length for
// every patch list, and with a publication sequence no older than the newest
// publication taken before (kept in the state store), so neither a forged, a
// frozen nor a replayed older file is ever acted on. That sequence is
// recorded only once the whole publication verified, lists included
// (recordVerifiedPublication()).
class OptionsFileLoader : public QObject
{
    Q_OBJECT

public:
    // The store keeps the newest publication taken. `publicKeys` sign the
    // update server's metadata; empty: unverified.
    OptionsFileLoader(StateStore& state, const QStringList& publicKeys, QObject* parent = nullptr);

    void load();
    bool isLoaded() const { return optionsLoaded; }
    // Records the loaded options' publication as the newest taken; called
    // once every patch list of the run verified against it. False when the
    // record could not be written: the anti-replay guard would be lost.
    [[nodiscard]] bool recordVerifiedPublication();
    // Keeps the loaded options for a start without the server (LastOptions);
    // called when a run with them finished, so that a run refused before any
    // change leaves the folder as it was.
    void keepForOfflinePlay();
    // What the last networkError() stood for: the connection's error, or
    // UnknownContentError for an answer that was no options file.
    QNetworkReply::NetworkError lastNetworkError() const { return networkFailure; }

    RemoteOptions options;

    // Larger replies are cut off and count as a failed fetch.
    static constexpr qint64 MaxBodySize = 4 * 1024 * 1024;

signals:
    void networkError();
    // The file arrived but cannot be trusted: no signature, a bad one, or an
    // older publication than one already seen.
    void refused();
    // The file is genuine but past its expiry: a mirror or proxy that serves
    // an old publication, or an operator who did not republish in time.
    void outOfDate();
    void loaded();
    void progress(qint64 current, qint64 total);

private slots:
    void onOptionsFileLoaded(QNetworkReply* reply);
    void onSignatureLoaded(QNetworkReply* reply);
    void optionsFileProgress(qint64 current, qint64 total);

private:
    QNetworkReply* fetch(const QUrl& url, qint64 maxBytes);
    bool apply(const QByteArray& body);
    void accept(const QByteArray& body);
    void acceptSigned(const QByteArray& body, quint64 sequence);
    enum class Failure { Network, Refused, OutOfDate };
    void fail(Failure failure, QNetworkReply::NetworkError error = QNetworkReply::UnknownContentError);

    const QStringList publicKeys;
    StateStore& state;
    QNetworkAccessManager* manager = nullptr;
    QByteArray pendingBody; // the options file while its signature is fetched
    // The options file taken and its signature file, until their
    // publication has verified.
    QByteArray acceptedBody;
    QByteArray acceptedSignature;
    bool optionsLoaded = false;
    QNetworkReply::NetworkError networkFailure = QNetworkReply::NoError;
};
