// The cache file: its exact bytes, and what survives a corrupt or hostile one.
#include "news/newslimits.h"
#include "news/sitecache.h"
#include "tests/news/newsfixtures.h"

#include <QtTest>

using namespace NewsFixtures;

namespace {

// Takes the bytes by value, so the buffer has an array of its own to read from.
SiteCache readBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSiteCache(&buffer);
}

// Two site news, one thread and one video, with pictures and a null text.
const QImage SitePicture = solidImage(7, 5, qRgb(10, 200, 30));
// Both pictures are RGB32, so a picture read back and converted to RGB32 compares equal.
const QImage VideoPicture = solidImage(3, 2, qRgb(0, 0, 250));
// The Ω title needs a UTF-16 unit above 0xff, and site 1's null image address makes the writer
// emit the -1 length.
SiteCache sampleCache()
{
    SiteCache cache;
    cache.cacheTime = 1700000000;
    cache.siteList = {site("Nouvelles Ω", SitePicture), site("second")};
    cache.siteList[1].imageUrl = QString();
    cache.forumList = {forum("thread")};
    cache.youtubeList = {youtube("video", VideoPicture)};
    return cache;
}

// The expected file, built by the fixtures rather than by the writer under test.
QByteArray sampleBytes()
{
    const SiteCache c = sampleCache();
    return cacheBytes(c.cacheTime, c.siteList, c.forumList, c.youtubeList);
}

// Offsets into sampleBytes(): where each list starts.
int siteListStart() { return 4; }
// 4 bytes for the time, then the site list's own bytes, its count included.
int forumListStart() { return 4 + list(sampleCache().siteList).size(); }
int youtubeListStart() { return forumListStart() + list(sampleCache().forumList).size(); }

} // namespace

class SiteCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void writesTheStreamFormatByteForByte();
    void readsWhatItWrote();
    void damagedCaches_data();
    void damagedCaches();
    void brokenPictureLeavesTheRecordWithoutOne();
    void keepsAtMostTheRecordLimit();
};

void SiteCacheTest::writesTheStreamFormatByteForByte()
{
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeSiteCache(&buffer, sampleCache()));
    // Compared as hex, so a failure prints both byte strings.
    QCOMPARE(written.toHex(), sampleBytes().toHex());
}

void SiteCacheTest::readsWhatItWrote()
{
    const SiteCache read = readBytes(sampleBytes());
    const SiteCache expected = sampleCache();
    QCOMPARE(read.cacheTime, expected.cacheTime);
    QCOMPARE(read.siteList.size(), 2);
    QCOMPARE(read.siteList[0].date, expected.siteList[0].date);
    QCOMPARE(read.siteList[0].title, expected.siteList[0].title);
    QCOMPARE(read.siteList[0].imageUrl, expected.siteList[0].imageUrl);
    QCOMPARE(read.siteList[0].newsUrl, expected.siteList[0].newsUrl);
    QCOMPARE(read.siteList[0].image.convertToFormat(QImage::Format_RGB32), SitePicture);
    // A null text must come back null, not as an empty string.
    QVERIFY(read.siteList[1].imageUrl.isNull());
    QVERIFY(read.siteList[1].image.isNull());
    QCOMPARE(read.forumList.size(), 1);
    QCOMPARE(read.forumList[0].threadUrl, expected.forumList[0].threadUrl);
    QCOMPARE(read.youtubeList.size(), 1);
    QCOMPARE(read.youtubeList[0].videoUrl, expected.youtubeList[0].videoUrl);
    QCOMPARE(read.youtubeList[0].image.convertToFormat(QImage::Format_RGB32), VideoPicture);
}

void SiteCacheTest::damagedCaches_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cacheTime");
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("forums");
    QTest::addColumn<QStringList>("videos");

    const QByteArray whole = sampleBytes();
    const QStringList bothSites{"Nouvelles Ω", "second"}, none;
    // Offset of the second site record: 4 for the time, 4 for the count, then the whole first
    // record.
    const int secondSite = siteListStart() + 4 + record(sampleCache().siteList[0]).size();

    QTest::newRow("empty file") << QByteArray() << 0 << none << none << none;
    // Three bytes cannot hold the time, so nothing is read and the time stays 0.
    QTest::newRow("cut inside the time") << whole.left(3) << 0 << none << none << none;
    // Twenty bytes before the second record falls inside the first record's PNG, its last field;
    // that half record is dropped, but the time survives.
    QTest::newRow("cut inside the first picture")
        << whole.left(secondSite - 20) << 1700000000 << none << none << none;
    // Ten bytes into the second record, the first record is complete and is kept.
    QTest::newRow("cut inside the second record")
        << whole.left(secondSite + 10) << 1700000000 << QStringList{"Nouvelles Ω"} << none << none;
    QTest::newRow("cut before the forum list")
        << whole.left(forumListStart()) << 1700000000 << bothSites << none << none;
    QTest::newRow("cut before the video list")
        << whole.left(youtubeListStart()) << 1700000000 << bothSites << QStringList{"thread"} << none;
    // Dropping the last byte cuts into the video's PNG; the video is dropped, and the sites and
    // thread before it stay.
    QTest::newRow("cut one byte short")
        << whole.chopped(1) << 1700000000 << bothSites << QStringList{"thread"} << none;
    // The count of -1 comes with one record; the reader keeps that record and stops at the end of
    // the data, with no forum or video list.
    QTest::newRow("count promises more than the file holds")
        << int32(5) + int32(-1) + record(site("only")) << 5 << QStringList{"only"} << none << none;
    // A text length of 0x7ffffff0 with only 64 bytes behind it: the record is dropped, and nothing
    // after it is read.
    QTest::newRow("huge text length")
        << int32(5) + int32(1) + QByteArray("\x7f\xff\xff\xf0", 4) + QByteArray(64, 'x')
        << 5 << none << none << none;
    // A length of 3 cannot hold whole UTF-16 units, so nothing is read, even though a complete
    // site list follows.
    QTest::newRow("odd text length")
        << int32(5) + int32(1) + int32(3) + QByteArray("abc") + whole.mid(siteListStart())
        << 5 << none << none << none;
    // Picture flag 7 is neither 0 nor 1.
    QTest::newRow("unknown picture marker")
        << int32(5) + int32(1) + text("d") + text("t") + text("i") + text("n") + int32(7) + int32(0) + int32(0)
        << 5 << none << none << none;
    // Flag 1 is followed by bytes with no PNG signature.
    QTest::newRow("picture that is not a PNG")
        << int32(5) + int32(1) + text("d") + text("t") + text("i") + text("n") + int32(1)
               + QByteArray(64, 'x')
        << 5 << none << none << none;
    // The 8-byte PNG signature is followed by an IDAT chunk whose length field claims 0x7fffffff
    // bytes.
    QTest::newRow("PNG chunk longer than the picture limit")
        << int32(5) + int32(1) + text("d") + text("t") + text("i") + text("n") + int32(1)
               + encoded(SitePicture, "png").left(8) + QByteArray("\x7f\xff\xff\xff" "IDAT", 8)
               + QByteArray(64, 'x')
        << 5 << none << none << none;
}

void SiteCacheTest::damagedCaches()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, cacheTime);
    QFETCH(QStringList, sites);
    QFETCH(QStringList, forums);
    QFETCH(QStringList, videos);

    const SiteCache read = readBytes(bytes);
    QCOMPARE(read.cacheTime, cacheTime);
    QCOMPARE(titles(read.siteList), sites);
    QCOMPARE(titles(read.forumList), forums);
    QCOMPARE(titles(read.youtubeList), videos);
}

void SiteCacheTest::brokenPictureLeavesTheRecordWithoutOne()
{
    // The PNG's chunks are whole but its pixel data is garbage: the reader
    // stays in step and everything after the picture still reads.
    QByteArray png = encoded(SitePicture, "png");
    // Overwriting ten bytes just after the IDAT type corrupts the pixel data but leaves every
    // chunk length intact.
    const int idat = png.indexOf("IDAT");
    QVERIFY(idat > 0);
    for (int i = idat + 4; i < idat + 14; ++i)
        png[i] = char(0xA5);
    // The time is 3 and there are two sites: the first is built by hand around the damaged PNG,
    // and the second is a normal record.
    const QByteArray bytes = int32(3) + int32(2) + text("d") + text("broken") + text("i") + text("n")
        + int32(1) + png + record(site("after")) + list(QList<ForumStruct>{forum("f")})
        + list(QList<YoutubeStruct>{youtube("y", VideoPicture)});

    const SiteCache read = readBytes(bytes);
    QCOMPARE(titles(read.siteList), (QStringList{"broken", "after"}));
    QVERIFY(read.siteList[0].image.isNull());
    QCOMPARE(titles(read.youtubeList), QStringList{"y"});
    QVERIFY(!read.youtubeList[0].image.isNull());
}

void SiteCacheTest::keepsAtMostTheRecordLimit()
{
    QList<SiteStruct> many;
    // Five records over the limit, each with a picture, so stepping over them means walking
    // through their PNG bytes.
    for (int i = 0; i < NewsLimits::MaxRecordsPerList + 5; ++i)
        many << site(QString::number(i), SitePicture);
    const SiteCache read = readBytes(cacheBytes(8, many, {forum("f")}, {youtube("y")}));
    QCOMPARE(read.siteList.size(), NewsLimits::MaxRecordsPerList);
    // Titles count from 0, so the last record kept is titled limit minus 1; with a limit of 20 it
    // would be "19".
    QCOMPARE(read.siteList.last().title, QString::number(NewsLimits::MaxRecordsPerList - 1));
    // The records beyond the limit are stepped over, not lost track of.
    QCOMPARE(titles(read.forumList), QStringList{"f"});
    QCOMPARE(titles(read.youtubeList), QStringList{"y"});
}

QTEST_GUILESS_MAIN(SiteCacheTest)
#include "sitecache_test.moc"
