#pragma once

#include "options/remoteoptions.h"

#include <QNetworkReply>
#include <QObject>

class QNetworkAccessManager;

// Fetches the options file once and parses it into `options`.
class OptionsFileLoader : public QObject
{
    Q_OBJECT

public:
    explicit OptionsFileLoader(QObject* parent = nullptr);

    void load();

    RemoteOptions options;

    // Larger replies are cut off and handled as an empty document.
    static constexpr qint64 MaxBodySize = 4 * 1024 * 1024;

signals:
    void networkError();
    void loaded();
    void progress(qint64 current, qint64 total);

private slots:
    void onOptionsFileLoaded(QNetworkReply* reply);
    void onOptionsFileError(QNetworkReply::NetworkError code);
    void optionsFileProgress(qint64 current, qint64 total);

private:
    QNetworkAccessManager* manager = nullptr;
};
