#pragma once

#include "news/siterecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What one reply of the news feed holds. A list left empty means the reply
// brought nothing for it, and the loader keeps what it had.
struct SiteFeed
{
    qint32 lastSiteTimestamp = 0;
    qint32 lastForumTimestamp = 0;
    qint32 lastYoutubeTimestamp = 0;
    QList<SiteStruct> site;
    QList<ForumStruct> forum;
    QList<YoutubeStruct> youtube;

    qint32 newestTimestamp() const;
};

// Parses a feed body. Anything that is not a JSON object reads as an empty
// one; missing or mistyped values read as 0, an empty list or an empty string.
// Each list keeps at most NewsLimits::MaxRecordsPerList records; titles and
// dates are cut at NewsLimits::MaxShownTextChars, and addresses longer than
// NewsLimits::MaxAddressChars read as empty.
SiteFeed parseSiteFeed(const QByteArray& body);

// The picture of an "image_data" value "<header>,<base64>": only the text
// between the first and the second comma is decoded, the header is not
// examined. No comma, too many bytes or bytes that do not decode give a null
// image.
QImage decodeEmbeddedPicture(const QString& dataUri);

// The feed URL without its query: KORVEL_NEWS_URL when set, else the build setting.
QString siteFeedUrl();
