#pragma once

#include "options/remoteoptions.h"

#include <QNetworkReply>
#include <QObject>
#include <QStringList>

class QNetworkAccessManager;

// Fetches the options file and parses it into `options`. Exactly one of
// loaded(), networkError() and refused() answers each load(); after the last
// two the record holds its initial values and load() may be called again.
//
// With public keys, the file counts only with a valid detached signature
// ("options.v2.xml.sig") and a publication sequence no older than the newest
// one accepted before (kept in updater.ini), so neither a forged nor a
// replayed older file is ever acted on.
class OptionsFileLoader : public QObject
{
    Q_OBJECT

public:
    explicit OptionsFileLoader(QObject* parent = nullptr);

    void load();
    bool isLoaded() const { return optionsLoaded; }
    // What the last networkError() stood for: the connection's error, or
    // UnknownContentError for an answer that was no options file.
    QNetworkReply::NetworkError lastNetworkError() const { return networkFailure; }

    RemoteOptions options;
    // The keys that sign the update server's metadata; empty: unverified.
    QStringList publicKeys;

    // Larger replies are cut off and count as a failed fetch.
    static constexpr qint64 MaxBodySize = 4 * 1024 * 1024;

signals:
    void networkError();
    // The file arrived but cannot be trusted: no signature, a bad one, or an
    // older publication than one already seen.
    void refused();
    void loaded();
    void progress(qint64 current, qint64 total);

private slots:
    void onOptionsFileLoaded(QNetworkReply* reply);
    void onSignatureLoaded(QNetworkReply* reply);
    void optionsFileProgress(qint64 current, qint64 total);

private:
    QNetworkReply* fetch(const QUrl& url, qint64 maxBytes);
    void accept(const QByteArray& body);
    static void storeSequence(quint64 sequence);
    void fail(bool refusal, QNetworkReply::NetworkError error = QNetworkReply::UnknownContentError);

    QNetworkAccessManager* manager = nullptr;
    QByteArray pendingBody; // the options file while its signature is fetched
    bool optionsLoaded = false;
    QNetworkReply::NetworkError networkFailure = QNetworkReply::NoError;
};
