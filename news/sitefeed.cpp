/*
 * Turns one reply body of the news feed into a SiteFeed. The body is read as a JSON object; each
 * timestamp goes through readTimestamp, and each list goes through readRecords, which builds one
 * record per array entry with the per-type builders. Every field is bounded on the way in: texts
 * are shortened, long addresses are emptied, and embedded pictures are size-checked before they
 * are decoded.
 */
#include "news/sitefeed.h"

#include "buildconfig.h"
#include "news/newslimits.h"
#include "news/picture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A whole number within the 32-bit signed range, else 0.
qint32 readTimestamp(const QJsonObject& object, const QString& key)
{
    // Only a JSON number counts. A string such as "123" gives 0, as does 1.5 (not whole) or 3e9
    // (past 2147483647), so the cast below never overflows.
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(number);
}

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// A title or date, cut to what a label may lay out.
QString shownText(const QJsonObject& object, const char* key)
{
    return text(object, key).left(NewsLimits::MaxShownTextChars);
}

// An address, empty when it is too long to be a working one.
QString address(const QJsonObject& object, const char* key)
{
    const QString value = text(object, key);
    // A cut address would name another place, so an address that is too long is dropped whole
    // rather than shortened.
    return value.size() > NewsLimits::MaxAddressChars ? QString() : value;
}

QImage picture(const QJsonObject& object)
{
    const QString dataUri = text(object, "image_data");
    return dataUri.isEmpty() ? QImage() : decodeEmbeddedPicture(dataUri);
}

SiteStruct siteRecord(const QJsonObject& object)
{
    SiteStruct record;
    record.date = shownText(object, "date");
    record.title = shownText(object, "title");
    record.imageUrl = address(object, "image_url");
    record.newsUrl = address(object, "news_url");
    record.image = picture(object);
    return record;
}

ForumStruct forumRecord(const QJsonObject& object)
{
    ForumStruct record;
    record.date = shownText(object, "date");
    record.title = shownText(object, "title");
    record.threadUrl = address(object, "thread_url");
    record.image = picture(object);
    return record;
}

YoutubeStruct youtubeRecord(const QJsonObject& object)
{
    YoutubeStruct record;
    record.title = shownText(object, "title");
    record.videoUrl = address(object, "video_url");
    record.image = picture(object);
    return record;
}

template <typename Record>
QList<Record> readRecords(const QJsonObject& feed, const char* key,
                          Record (*build)(const QJsonObject&))
{
    const QJsonArray array = feed.value(QLatin1String(key)).toArray();
    QList<Record> records;
    // Entries past the limit are never built, so a huge array decodes no extra pictures. An entry
    // that is not an object reads as an empty one and gives a record of empty fields, and a
    // missing or non-array key gives an empty list.
    const int kept = std::min(array.size(), NewsLimits::MaxRecordsPerList);
    for (int i = 0; i < kept; ++i)
        records.append(build(array.at(i).toObject()));
    return records;
}

} // namespace

qint32 SiteFeed::newestTimestamp() const
{
    // A missing timestamp reads as 0, so with 5, 0 and 9 the result is 9; the loader stores this
    // as its cacheTime.
    return std::max({lastSiteTimestamp, lastForumTimestamp, lastYoutubeTimestamp});
}

SiteFeed parseSiteFeed(const QByteArray& body)
{
    // Invalid JSON or a top-level array gives an empty object, and every lookup below then falls
    // back to its default.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    SiteFeed feed;
    feed.lastSiteTimestamp = readTimestamp(object, QStringLiteral("last_site_timestamp"));
    feed.site = readRecords(object, "site", siteRecord);
    feed.lastForumTimestamp = readTimestamp(object, QStringLiteral("last_forum_timestamp"));
    feed.forum = readRecords(object, "forum", forumRecord);
    feed.lastYoutubeTimestamp = readTimestamp(object, QStringLiteral("last_youtube_timestamp"));
    feed.youtube = readRecords(object, "youtube", youtubeRecord);
    return feed;
}

QImage decodeEmbeddedPicture(const QString& dataUri)
{
    const int firstComma = dataUri.indexOf(QLatin1Char(','));
    if (firstComma < 0)
        return QImage();
    const int secondComma = dataUri.indexOf(QLatin1Char(','), firstComma + 1);
    // A length of -1 runs to the end, so "a,bbbb" and "a,bbbb,c" both yield "bbbb". The check
    // after this line bounds the decoded size: 8 base64 characters stand for at most 8 / 4 * 3 = 6
    // bytes.
    const QStringRef base64 = dataUri.midRef(firstComma + 1,
                                             secondComma < 0 ? -1 : secondComma - firstComma - 1);
    // Base64 grows the bytes by a third; refuse before decoding anything.
    if (base64.size() / 4 * 3 > NewsLimits::MaxPictureBytes)
        return QImage();
    return decodeBoundedPicture(QByteArray::fromBase64(base64.toLatin1()));
}

QString siteFeedUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("KORVEL_NEWS_URL");
    // An empty variable counts as unset.
    return fromEnvironment.isEmpty() ? QStringLiteral(KORVEL_BUILD_NEWS_URL) : fromEnvironment;
}
