#pragma once

#include "options/remoteoptions.h"

#include <QNetworkReply>
#include <QObject>

class QNetworkAccessManager;

// Fetches the options file and parses it into `options`. Exactly one of
// loaded() and networkError() answers each load(); after networkError() the
// record holds its initial values and load() may be called again.
class OptionsFileLoader : public QObject
{
    Q_OBJECT

public:
    explicit OptionsFileLoader(QObject* parent = nullptr);

    void load();
    bool isLoaded() const { return optionsLoaded; }

    RemoteOptions options;

    // Larger replies are cut off and count as a failed fetch.
    static constexpr qint64 MaxBodySize = 4 * 1024 * 1024;

signals:
    void networkError();
    void loaded();
    void progress(qint64 current, qint64 total);

private slots:
    void onOptionsFileLoaded(QNetworkReply* reply);
    void optionsFileProgress(qint64 current, qint64 total);

private:
    QNetworkAccessManager* manager = nullptr;
    bool optionsLoaded = false;
};
