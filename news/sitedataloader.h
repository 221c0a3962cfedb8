#pragma once

#include "news/siterecords.h"

#include <QList>
#include <QObject>

class QNetworkAccessManager;

// Placeholder: fetches the news feed and keeps the cached lists.
class SiteDataLoader : public QObject
{
    Q_OBJECT

public:
    explicit SiteDataLoader(QObject* parent = nullptr);
    void load();

    qint32 cacheTime = 0;
    QList<SiteStruct> siteList;
    QList<ForumStruct> forumList;
    QList<YoutubeStruct> youtubeList;

signals:
    void loaded();

private:
    QNetworkAccessManager* manager = nullptr;
};
