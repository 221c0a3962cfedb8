#include "news/sitedataloader.h"

#include "net/boundedfetch.h"
#include "news/newslimits.h"
#include "news/newslog.h"
#include "news/sitecache.h"
#include "news/sitefeed.h"
#include "platform/atomicfile.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <exception>

namespace {

const QString CacheFileName = QStringLiteral("./cache.dat");

// A stalled server must not keep the news from being handled at all.
constexpr int TransferTimeoutMs = 30000;

} // namespace

SiteDataLoader::SiteDataLoader(QObject* parent)
    : QObject(parent)
{
    loadCache();
}

void SiteDataLoader::load()
{
    QUrl url(siteFeedUrl());
    url.setQuery(QStringLiteral("f=json&t=%1").arg(cacheTime));

    manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = boundedGet(*manager, QNetworkRequest(url),
                                      smallFileLimits(NewsLimits::MaxFeedBytes, TransferTimeoutMs));
    connect(manager, &QNetworkAccessManager::finished, this, &SiteDataLoader::onSiteDataLoaded);
    forwardProgress(reply, this, [this](qint64 current, qint64 total) { emit progress(current, total); });
}

void SiteDataLoader::onSiteDataLoaded(QNetworkReply* reply)
{
    try {
        // An oversized reply is handled as an empty body, also when it had
        // arrived whole before the abort.
        const bool oversized = exceededLimit(reply);
        if (oversized || reply->error() != QNetworkReply::NoError)
            emit networkError();
        const QByteArray body = oversized ? QByteArray() : reply->readAll();
        qCDebug(newsLog) << "onSiteDataLoaded SiteDataFile size: " << body.size();

        const SiteFeed feed = parseSiteFeed(body);

        qCDebug(newsLog) << "last_site_timestamp" << feed.lastSiteTimestamp << "cacheTime" << cacheTime;
        if (!feed.site.isEmpty()) {
            siteList = feed.site;
            for (const SiteStruct& record : qAsConst(siteList))
                qCDebug(newsLog) << "download SiteStruct" << record.title << record.date;
        }
        qCDebug(newsLog) << "last_forum_timestamp" << feed.lastForumTimestamp << "cacheTime" << cacheTime;
        if (!feed.forum.isEmpty()) {
            forumList = feed.forum;
            for (const ForumStruct& record : qAsConst(forumList))
                qCDebug(newsLog) << "download ForumStruct" << record.title << record.date;
        }
        qCDebug(newsLog) << "last_youtube_timestamp" << feed.lastYoutubeTimestamp << "cacheTime" << cacheTime;
        if (!feed.youtube.isEmpty()) {
            youtubeList = feed.youtube;
            for (const YoutubeStruct& record : qAsConst(youtubeList))
                qCDebug(newsLog) << "download YoutubeStruct" << record.title << record.videoUrl;
        }

        const qint32 newest = feed.newestTimestamp();
        if (newest != cacheTime) {
            cacheTime = newest;
            saveCache();
        }
    } catch (const std::exception&) {
        emit networkError();
    }
    emit loaded();
}

void SiteDataLoader::loadCache()
{
    QFile file(CacheFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(newsLog) << "Could not open SiteDataFile" << CacheFileName;
        return;
    }
    const SiteCache cache = readSiteCache(&file);
    cacheTime = cache.cacheTime;
    siteList = cache.siteList;
    forumList = cache.forumList;
    youtubeList = cache.youtubeList;
    // A list the cache lacks must be asked for in full.
    if (siteList.isEmpty() || forumList.isEmpty() || youtubeList.isEmpty())
        cacheTime = 0;
}

void SiteDataLoader::saveCache()
{
    // Written aside and renamed over the old file, so that a crash or a full
    // disk midway leaves the previous cache whole, and a link at the name is
    // replaced, never written through.
    AtomicFile file(CacheFileName);
    if (!file.open()) {
        qCDebug(newsLog) << "Could not open SiteDataFile" << CacheFileName;
        return;
    }
    const SiteCache cache{cacheTime, siteList, forumList, youtubeList};
    if (!writeSiteCache(&file.device(), cache) || !file.commit())
        qCWarning(newsLog) << "Could not write SiteDataFile" << CacheFileName << file.device().errorString();
}
