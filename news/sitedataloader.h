#pragma once

#include "news/siterecords.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>

class QNetworkAccessManager;

// Fetches the site's news feed and keeps its three lists, cached in
// "./cache.dat" so that the window can show them before the network answers.
// The server is told the newest timestamp already held (`cacheTime`) and sends
// only what is newer; a list it sends nothing for keeps its cached records.
class SiteDataLoader : public QObject
{
    Q_OBJECT

public:
    // Reads the cache.
    explicit SiteDataLoader(QObject* parent = nullptr);

    // Starts the download; meant to be called once per run.
    void load();

    qint32 cacheTime = 0;
    QList<SiteStruct> siteList;
    QList<ForumStruct> forumList;
    QList<YoutubeStruct> youtubeList;

signals:
    void networkError();
    // The reply has been handled, also after an error: the lists hold what to show.
    void loaded();
    void progress(qint64 current, qint64 total);

private slots:
    void onSiteDataLoaded(QNetworkReply* reply);

private:
    void loadCache();
    void saveCache();

    QNetworkAccessManager* manager = nullptr;
};
