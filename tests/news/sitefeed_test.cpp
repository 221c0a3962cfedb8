// The feed document: what each reply body gives the loader.
#include "news/newslimits.h"
#include "news/sitefeed.h"
#include "tests/news/newsfixtures.h"

#include <QtTest>

using namespace NewsFixtures;

namespace {

QByteArray feed(const QByteArray& timestamps, const QByteArray& lists)
{
    // The comma goes in only when both parts are non-empty, so feed("", "") gives "{}" and feed(t,
    // "") gives "{" + t + "}".
    return "{" + timestamps + (timestamps.isEmpty() || lists.isEmpty() ? "" : ",") + lists + "}";
}

// The text fields of the first record of each list, as "<list>.<field name in the feed>".
QMap<QString, QString> firstRecordTexts(const SiteFeed& feed)
{
    // Keys exist only for non-empty lists; a missing key makes value() return an empty string,
    // which equals value.left(0) in longTexts.
    QMap<QString, QString> texts;
    if (!feed.site.isEmpty()) {
        const SiteStruct& site = feed.site.first();
        texts.insert("site.date", site.date);
        texts.insert("site.title", site.title);
        texts.insert("site.image_url", site.imageUrl);
        texts.insert("site.news_url", site.newsUrl);
    }
    if (!feed.forum.isEmpty()) {
        const ForumStruct& forum = feed.forum.first();
        texts.insert("forum.date", forum.date);
        texts.insert("forum.title", forum.title);
        texts.insert("forum.thread_url", forum.threadUrl);
    }
    if (!feed.youtube.isEmpty()) {
        const YoutubeStruct& video = feed.youtube.first();
        texts.insert("youtube.title", video.title);
        texts.insert("youtube.video_url", video.videoUrl);
    }
    return texts;
}

// The line break and spaces inside are ordinary JSON whitespace; only s1 has a date.
const QByteArray ThreeLists = R"("site":[{"title":"s1","date":"d1"},{"title":"s2"}],
    "forum":[{"title":"f1"}], "youtube":[{"title":"y1"},{"title":"y2"}])";

} // namespace

class SiteFeedTest : public QObject
{
    Q_OBJECT

private slots:
    void documents_data();
    void documents();
    void recordFields();
    void recordsBeyondTheLimitAreDropped();
    void longTexts_data();
    void longTexts();
    void pictures_data();
    void pictures();
};

void SiteFeedTest::documents_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("timestamps"); // site, forum, youtube
    QTest::addColumn<int>("newest");
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("forums");
    QTest::addColumn<QStringList>("videos");

    const QStringList s{"s1", "s2"}, f{"f1"}, y{"y1", "y2"}, none;
    QTest::newRow("5 9 7")
        << feed(R"("last_site_timestamp":5,"last_forum_timestamp":9,"last_youtube_timestamp":7)", ThreeLists)
        << QList<int>{5, 9, 7} << 9 << s << f << y;
    QTest::newRow("signed: -5 0 3")
        << feed(R"("last_site_timestamp":-5,"last_forum_timestamp":0,"last_youtube_timestamp":3)", "")
        << QList<int>{-5, 0, 3} << 3 << none << none << none;
    QTest::newRow("all -5")
        << feed(R"("last_site_timestamp":-5,"last_forum_timestamp":-5,"last_youtube_timestamp":-5)", "")
        << QList<int>{-5, -5, -5} << -5 << none << none << none;
    QTest::newRow("forum array empty")
        << feed("", R"("site":[{"title":"s1"}],"forum":[],"youtube":[{"title":"y1"}])")
        << QList<int>{0, 0, 0} << 0 << QStringList{"s1"} << none << QStringList{"y1"};
    QTest::newRow("record without title")
        << feed("", R"("site":[{"date":"d"},{"title":"t"}])")
        << QList<int>{0, 0, 0} << 0 << QStringList{"", "t"} << none << none;
    // -2147483648 is the lowest int and is kept; 2147483648, one past the highest, is expected to
    // read as 0, not to wrap.
    QTest::newRow("32-bit range edges")
        << feed(R"("last_site_timestamp":2147483647,"last_forum_timestamp":-2147483648,
                   "last_youtube_timestamp":2147483648)", "")
        << QList<int>{2147483647, int(-2147483647 - 1), 0} << 2147483647 << none << none << none;
    // A quoted number, a fraction and a boolean each read as 0; only whole JSON numbers count.
    QTest::newRow("timestamps of other types")
        << feed(R"("last_site_timestamp":"9","last_forum_timestamp":7.5,"last_youtube_timestamp":true)", "")
        << QList<int>{0, 0, 0} << 0 << none << none << none;
    // 1e300 and -1e20 fall outside the int range and read as 0, while 3.0 is whole and reads as 3.
    QTest::newRow("huge and fractional timestamps")
        << feed(R"("last_site_timestamp":1e300,"last_forum_timestamp":-1e20,"last_youtube_timestamp":3.0)", "")
        << QList<int>{0, 0, 3} << 3 << none << none << none;
    // A list member that is not an array gives an empty list, though the timestamp 4 beside it is
    // still read.
    QTest::newRow("lists of other types")
        << feed(R"("last_site_timestamp":4)", R"("site":{"title":"x"},"forum":"f","youtube":7)")
        << QList<int>{4, 0, 0} << 4 << none << none << none;
    // Each element still counts as a record, so four elements give four records with empty titles.
    QTest::newRow("elements that are not objects give empty records")
        << feed("", R"("youtube":[1,"x",null,[]])")
        << QList<int>{0, 0, 0} << 0 << none << none << QStringList{"", "", "", ""};
    QTest::newRow("fields of other types read empty")
        << feed("", R"("site":[{"title":5,"date":{}},{"title":null}])")
        << QList<int>{0, 0, 0} << 0 << QStringList{"", ""} << none << none;
    // The unreadable bodies in the rows below give all-zero timestamps and empty lists.
    QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>")
                              << QList<int>{0, 0, 0} << 0 << none << none << none;
    QTest::newRow("empty body") << QByteArray() << QList<int>{0, 0, 0} << 0 << none << none << none;
    QTest::newRow("an array, not an object") << QByteArray(R"([{"site":[{"title":"s"}]}])")
                                             << QList<int>{0, 0, 0} << 0 << none << none << none;
    QTest::newRow("truncated JSON") << feed("", ThreeLists).chopped(5)
                                    << QList<int>{0, 0, 0} << 0 << none << none << none;
    // 100000 nested brackets: the parser is expected to give an empty result rather than fail.
    QTest::newRow("deep nesting")
        << QByteArray(R"({"site":)") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
        << QList<int>{0, 0, 0} << 0 << none << none << none;
}

void SiteFeedTest::documents()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, timestamps);
    QFETCH(int, newest);
    QFETCH(QStringList, sites);
    QFETCH(QStringList, forums);
    QFETCH(QStringList, videos);

    const SiteFeed result = parseSiteFeed(body);
    // The extra parentheses keep the commas inside the braced list from splitting the QCOMPARE
    // macro's arguments.
    QCOMPARE((QList<int>{result.lastSiteTimestamp, result.lastForumTimestamp, result.lastYoutubeTimestamp}),
             timestamps);
    QCOMPARE(result.newestTimestamp(), newest);
    QCOMPARE(titles(result.site), sites);
    QCOMPARE(titles(result.forum), forums);
    QCOMPARE(titles(result.youtube), videos);
}

void SiteFeedTest::recordFields()
{
    const QString png = dataUri(encoded(solidImage(4, 3, qRgb(200, 10, 10)), "png"));
    const QByteArray body = QStringLiteral(R"({
        "site":[{"date":"01.02","title":"<b>News</b>","image_url":"https://k.example/i.png",
                 "news_url":"https://k.example/n/1","image_data":"%1"}],
        "forum":[{"date":"03.04","title":"Thread","thread_url":"https://k.example/t/1","image_data":""}],
        "youtube":[{"title":"Video","video_url":"https://k.example/v/1","image_data":"%1"}]})")
                                .arg(png)
                                .toUtf8();
    // One record per list; the site and video records share the same PNG, while the forum's
    // image_data is an empty string.
    const SiteFeed result = parseSiteFeed(body);

    QCOMPARE(result.site.size(), 1);
    const SiteStruct& site = result.site.first();
    QCOMPARE(site.date, QStringLiteral("01.02"));
    QCOMPARE(site.title, QStringLiteral("<b>News</b>"));
    QCOMPARE(site.imageUrl, QStringLiteral("https://k.example/i.png"));
    QCOMPARE(site.newsUrl, QStringLiteral("https://k.example/n/1"));
    QCOMPARE(site.image.size(), QSize(4, 3));
    QCOMPARE(site.image.pixel(1, 1), qRgb(200, 10, 10));

    QCOMPARE(result.forum.size(), 1);
    QCOMPARE(result.forum.first().date, QStringLiteral("03.04"));
    QCOMPARE(result.forum.first().threadUrl, QStringLiteral("https://k.example/t/1"));
    // An empty image_data gives a null image, not an error.
    QVERIFY(result.forum.first().image.isNull());

    QCOMPARE(result.youtube.size(), 1);
    QCOMPARE(result.youtube.first().videoUrl, QStringLiteral("https://k.example/v/1"));
    QCOMPARE(result.youtube.first().image.size(), QSize(4, 3));
}

void SiteFeedTest::recordsBeyondTheLimitAreDropped()
{
    QByteArray records;
    // The leading comma is left off only for i = 0, so the records form a valid array.
    for (int i = 0; i < 1000; ++i)
        records += (i ? "," : "") + QStringLiteral(R"({"title":"t%1"})").arg(i).toUtf8();
    const SiteFeed result = parseSiteFeed(R"({"forum":[)" + records + "]}");
    // Out of 1000 records only the first MaxRecordsPerList are kept, in feed order.
    QCOMPARE(result.forum.size(), NewsLimits::MaxRecordsPerList);
    QCOMPARE(result.forum.first().title, QStringLiteral("t0"));
    QCOMPARE(result.forum.last().title, QStringLiteral("t%1").arg(NewsLimits::MaxRecordsPerList - 1));
}

void SiteFeedTest::longTexts_data()
{
    QTest::addColumn<QString>("field"); // "<list>.<field name in the feed>"
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kept"); // leading characters kept; 0: dropped

    const int shown = NewsLimits::MaxShownTextChars;
    const int address = NewsLimits::MaxAddressChars;
    // Shown texts are cut to MaxShownTextChars; addresses longer than MaxAddressChars are dropped
    // entirely (kept 0) rather than shortened.
    QTest::newRow("4 MB rich-text site title") << "site.title" << 4000000 << shown;
    QTest::newRow("forum title at the limit") << "forum.title" << shown << shown;
    QTest::newRow("video title one over") << "youtube.title" << shown + 1 << shown;
    QTest::newRow("long site date") << "site.date" << 100000 << shown;
    QTest::newRow("long forum date") << "forum.date" << shown + 1 << shown;
    QTest::newRow("news address at the limit") << "site.news_url" << address << address;
    QTest::newRow("news address one over") << "site.news_url" << address + 1 << 0;
    QTest::newRow("picture address one over") << "site.image_url" << address + 1 << 0;
    QTest::newRow("huge thread address") << "forum.thread_url" << 1000000 << 0;
    QTest::newRow("video address one over") << "youtube.video_url" << address + 1 << 0;
}

void SiteFeedTest::longTexts()
{
    QFETCH(QString, field);
    QFETCH(int, length);
    QFETCH(int, kept);

    const QString list = field.section('.', 0, 0);
    const QString key = field.section('.', 1);
    // "<b>x</b> " is nine characters, so length / 9 + 1 copies always reach length; for length 20
    // that is 3 copies, 27 characters, cut to 20.
    const QString value = QStringLiteral("<b>x</b> ").repeated(length / 9 + 1).left(length);
    // The list name and the key come from the two parts of field, so each row puts one long value
    // into one field of one record.
    const QByteArray body = QStringLiteral(R"({"%1":[{"%2":"%3"}]})").arg(list, key, value).toUtf8();
    QCOMPARE(firstRecordTexts(parseSiteFeed(body)).value(field), value.left(kept));
}

void SiteFeedTest::pictures_data()
{
    QTest::addColumn<QString>("imageData");
    // An empty size means that no picture is expected.
    QTest::addColumn<QSize>("size"); // 0 by 0: no picture

    const QImage red = solidImage(4, 3, qRgb(255, 0, 0));
    const QString pngBase64 = QString::fromLatin1(encoded(red, "png").toBase64());
    const QSize none(0, 0);
    QTest::newRow("PNG") << dataUri(encoded(red, "png")) << QSize(4, 3);
    QTest::newRow("JPEG") << dataUri(encoded(red, "jpeg"), "data:image/jpeg;base64") << QSize(4, 3);
    QTest::newRow("GIF") << dataUri(tinyGif(), "data:image/gif;base64") << QSize(1, 1);
    // JPEG bytes under a data URI header that names another format are still decoded, since the
    // format is found from the bytes.
    QTest::newRow("format from content, not header") << dataUri(encoded(red, "jpeg")) << QSize(4, 3);
    QTest::newRow("header is not examined") << "whatever," + pngBase64 << QSize(4, 3);
    // Only the text between the first and second comma is decoded; what comes after the second
    // comma is ignored.
    QTest::newRow("two commas: the middle piece") << "data:," + pngBase64 + ",trailing" << QSize(4, 3);
    // With "data:,," the piece between the commas is empty, so the base64 after it is never read.
    QTest::newRow("two commas: the last piece is ignored") << "data:,," + pngBase64 << none;
    QTest::newRow("no comma") << pngBase64 << none;
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("bad base64") << QStringLiteral("data:image/png;base64,!!!*** not base64 ***") << none;
    QTest::newRow("bytes that are no picture") << dataUri("just some text, not a picture") << none;
    QTest::newRow("truncated PNG") << dataUri(encoded(red, "png").left(30)) << none;
    // 1024 by 1024 is accepted, while the next row's 1025 by 1024 is expected to give no picture.
    QTest::newRow("at the pixel limit") << dataUri(encoded(solidImage(1024, 1024, 0), "png")) << QSize(1024, 1024);
    QTest::newRow("over the pixel limit") << dataUri(encoded(solidImage(1025, 1024, 0), "png")) << none;
    // Only the byte count differs from the PNG row: MaxPictureBytes zero bytes are appended after
    // the PNG.
    QTest::newRow("over the byte limit")
        << dataUri(encoded(red, "png") + QByteArray(NewsLimits::MaxPictureBytes, '\0')) << none;
}

void SiteFeedTest::pictures()
{
    QFETCH(QString, imageData);
    QFETCH(QSize, size);

    const QImage image = decodeEmbeddedPicture(imageData);
    QCOMPARE(image.size(), size);
    // A null image is expected exactly when no size is expected.
    QCOMPARE(image.isNull(), size.isEmpty());
    if (size == QSize(4, 3))
        QVERIFY(qAbs(qRed(image.pixel(2, 1)) - 255) < 8 && qGreen(image.pixel(2, 1)) < 8);
}

QTEST_GUILESS_MAIN(SiteFeedTest)
#include "sitefeed_test.moc"
