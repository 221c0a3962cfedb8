// The loader against a loopback feed server: the request, what a reply does
// to the lists, when the cache file is and is not rewritten.
#include "news/newslimits.h"
#include "news/sitecache.h"
#include "news/sitedataloader.h"
#include "tests/news/newsfixtures.h"
#include "tests/support/loopbackserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace NewsFixtures;

namespace {

// Path the loopback server answers on; every test sets its canned reply and fault, and looks up
// recorded requests, under this same key.
const QByteArray FeedPath = "/addons/updater/index.php";
// Relative name, so it resolves inside the temporary folder that init makes current; debugLines
// expects the loader to report it as "./cache.dat".
const QString CacheFile = QStringLiteral("cache.dat");

// How a feed that must not be taken arrives.
enum class Unaccepted { DeclaredOversize, EndlessBody, LocalFile };

// Filled by collect only while debugLines has it installed as the Qt message handler, and cleared
// there before each run.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

// Gives an empty array for a missing file as well as for an empty one, so callers that must tell
// these apart check QFile::exists first.
QByteArray fileBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY or QCOMPARE here returns only from this helper; the calling test goes on
// running, though the failure is already recorded.
void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The cache every reply case starts from: time 3, one record in each list.
const QList<SiteStruct> CachedSites{site("cached site")};
const QList<ForumStruct> CachedForums{forum("cached thread")};
const QList<YoutubeStruct> CachedVideos{youtube("cached video")};

// Builds the three timestamp members as bare JSON text without braces; for example timestamps(5,
// 9, 7) gives "last_site_timestamp":5,"last_forum_timestamp":9,"last_youtube_timestamp":7, ready
// for feedBody to splice in.
QByteArray timestamps(int siteTime, int forumTime, int youtubeTime)
{
    return QStringLiteral(R"("last_site_timestamp":%1,"last_forum_timestamp":%2,"last_youtube_timestamp":%3)")
        .arg(siteTime)
        .arg(forumTime)
        .arg(youtubeTime)
        .toUtf8();
}

// A feed body for records built by the fixtures.
QByteArray feedBody(const QByteArray& times, const QList<SiteStruct>& sites,
                    const QList<ForumStruct>& forums, const QList<YoutubeStruct>& videos)
{
    QJsonArray siteArray, forumArray, videoArray;
    for (const SiteStruct& r : sites)
        siteArray.append(QJsonObject{{"date", r.date}, {"title", r.title}, {"image_url", r.imageUrl},
                                     {"news_url", r.newsUrl}});
    // Forum records carry no picture address or news link, only date, title and thread address.
    for (const ForumStruct& r : forums)
        forumArray.append(QJsonObject{{"date", r.date}, {"title", r.title}, {"thread_url", r.threadUrl}});
    // Video records have no date in the feed, only a title and an address.
    for (const YoutubeStruct& r : videos)
        videoArray.append(QJsonObject{{"title", r.title}, {"video_url", r.videoUrl}});
    // Compact output keeps the body small and puts the lists' opening brace at index 0, which the
    // next line relies on.
    QByteArray lists = QJsonDocument(QJsonObject{{"site", siteArray}, {"forum", forumArray}, {"youtube", videoArray}})
                           .toJson(QJsonDocument::Compact);
    // mid(1) drops the lists' opening brace so the timestamps can go in front: "{" + times + "," +
    // rest forms one object. times must not be empty, or the result would start with "{,".
    return "{" + times + "," + lists.mid(1);
}

} // namespace

// Lets QTest::addColumn<Unaccepted> and QFETCH carry the enum through the data table.
Q_DECLARE_METATYPE(Unaccepted)

class SiteDataLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestAsksForWhatIsNewerThanTheCache_data();
    void requestAsksForWhatIsNewerThanTheCache();
    void replies_data();
    void replies();
    void secondIdenticalReplyLeavesTheFileUntouched();
    void networkFailureKeepsTheNewsAndAsksForEverythingNextTime();
    void unacceptedFeedKeepsTheCachedNews_data();
    void unacceptedFeedKeepsTheCachedNews();
    void progressIsPassedOn();
    void debugLines();
    void unwritableCacheKeepsTheListsInMemory();

private:
    // Runs one load() and waits for loaded(); returns the loaded() count.
    void runLoad(SiteDataLoader& loader);

    // One server for the whole run, started once in initTestCase; init clears its recorded
    // requests, faults and reply, so each test sets its own.
    LoopbackHttpServer server;
    // Recreated by init before every test and made the current directory, so each test starts with
    // no cache file.
    QScopedPointer<QTemporaryDir> gameFolder;
};

void SiteDataLoaderTest::initTestCase()
{
    QVERIFY(server.start());
    // The loader takes the feed address from this variable; tests that point it elsewhere put this
    // value back afterwards.
    qputenv("KORVEL_NEWS_URL", server.url(QString::fromLatin1(FeedPath)).toUtf8());
}

void SiteDataLoaderTest::init()
{
    gameFolder.reset(new QTemporaryDir);
    QVERIFY(gameFolder->isValid());
    QVERIFY(QDir::setCurrent(gameFolder->path()));
    server.clearRequests();
    server.clearFaults();
    // Removing the reply keeps a test that sets none from seeing the body the previous test
    // registered.
    server.removeResponse(FeedPath);
}

void SiteDataLoaderTest::cleanup()
{
    // debugLines installs its own handler; resetting it here brings back the default even when a
    // check there returned early.
    qInstallMessageHandler(nullptr);
    // Leaves the temporary folder before it is deleted, since a current directory cannot be
    // removed on every platform.
    QDir::setCurrent(QDir::tempPath());
    gameFolder.reset();
}

void SiteDataLoaderTest::runLoad(SiteDataLoader& loader)
{
    // The spy exists before load() is called, so a loaded() emitted from inside load() is still
    // counted.
    QSignalSpy loaded(&loader, &SiteDataLoader::loaded);
    loader.load();
    QVERIFY(loaded.wait(10000));
    // wait() returns at the first loaded(); the short extra wait gives a second emission time to
    // arrive, which makes the check for exactly one meaningful.
    QTest::qWait(20); // nothing else may follow
    QCOMPARE(loaded.count(), 1);
}

void SiteDataLoaderTest::requestAsksForWhatIsNewerThanTheCache_data()
{
    QTest::addColumn<QByteArray>("cache"); // empty: no file
    QTest::addColumn<QByteArray>("query");

    const QList<SiteStruct> none;
    // With no file, the loader is expected to ask for everything from t=0.
    QTest::newRow("first start, no cache") << QByteArray() << QByteArray("f=json&t=0");
    QTest::newRow("complete cache")
        << cacheBytes(42, CachedSites, CachedForums, CachedVideos) << QByteArray("f=json&t=42");
    // A negative stored time is expected to be sent as it stands.
    QTest::newRow("negative time")
        << cacheBytes(-7, CachedSites, CachedForums, CachedVideos) << QByteArray("f=json&t=-7");
    // A cache with an empty list, here the videos, is expected to count as no cache: the query
    // drops from the stored 42 to t=0.
    QTest::newRow("cache without videos")
        << cacheBytes(42, CachedSites, CachedForums, {}) << QByteArray("f=json&t=0");
    QTest::newRow("cache without site news")
        << cacheBytes(42, {}, CachedForums, CachedVideos) << QByteArray("f=json&t=0");
    // Cutting three bytes off a valid cache makes it unreadable, and the query falls back to t=0
    // as with no file.
    QTest::newRow("truncated cache")
        << cacheBytes(42, CachedSites, CachedForums, CachedVideos).chopped(3) << QByteArray("f=json&t=0");
}

void SiteDataLoaderTest::requestAsksForWhatIsNewerThanTheCache()
{
    QFETCH(QByteArray, cache);
    QFETCH(QByteArray, query);
    // An empty cache column means that no file is written, not that an empty file is.
    if (!cache.isEmpty())
        writeFile(CacheFile, cache);
    // An empty object is enough as a reply, because only the outgoing request is checked.
    server.setResponse(FeedPath, CannedResponse{200, "{}", {}});

    SiteDataLoader loader;
    runLoad(loader);
    const QList<RecordedRequest> requests = server.requestsFor(FeedPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    // The query string is compared exactly, so the parameter order f, then t, is part of what is
    // tested.
    QCOMPARE(requests.first().query, query);
}

void SiteDataLoaderTest::replies_data()
{
    // cachedTime is the time stored in the starting cache; cacheTime is the one expected after the
    // reply; saved tells whether the loader writes the file again.
    QTest::addColumn<qint32>("cachedTime");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint32>("cacheTime");
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("forums");
    QTest::addColumn<QStringList>("videos");
    QTest::addColumn<bool>("saved");

    const QStringList cachedSites{"cached site"}, cachedForums{"cached thread"},
        cachedVideos{"cached video"};
    const QList<SiteStruct> newSites{site("n1"), site("n2")};
    const QList<ForumStruct> newForums{forum("t1")};
    const QList<YoutubeStruct> newVideos{youtube("v1")};

    // The newest of 5, 9 and 7 is 9, which becomes cacheTime; every list in the reply is
    // non-empty, so each one replaces its cached list.
    QTest::newRow("timestamps 5 9 7 replace every list")
        << 3 << feedBody(timestamps(5, 9, 7), newSites, newForums, newVideos) << 9
        << QStringList{"n1", "n2"} << QStringList{"t1"} << QStringList{"v1"} << true;
    // The forum array is empty, so the cached thread stays while sites and videos are replaced;
    // cacheTime is max(5, 0, 7) = 7.
    QTest::newRow("an empty forum array keeps the cached threads")
        << 3 << feedBody(timestamps(5, 0, 7), newSites, {}, newVideos) << 7
        << QStringList{"n1", "n2"} << cachedForums << QStringList{"v1"} << true;
    // The reply's newest 9 equals the cached 9: the lists stay, and saved false expects no file to
    // be written.
    QTest::newRow("nothing newer: lists kept, file untouched")
        << 9 << feedBody(timestamps(9, 9, 9), {}, {}, {}) << 9
        << cachedSites << cachedForums << cachedVideos << false;
    // cacheTime takes the reply's -5 even though it is below the cached 0; that change alone makes
    // the file be written, though no list changes.
    QTest::newRow("all -5 is the newest")
        << 0 << feedBody(timestamps(-5, -5, -5), {}, {}, {}) << -5
        << cachedSites << cachedForums << cachedVideos << true;
    // An unparsable body leaves the lists alone but resets the time from 9 to 0, and that changed
    // time is written out.
    QTest::newRow("a body that is not JSON resets the time")
        << 9 << QByteArray("<html>oops</html>") << 0
        << cachedSites << cachedForums << cachedVideos << true;
    // With the time already 0, the same unparsable body changes nothing, so no file is expected.
    QTest::newRow("a body that is not JSON, time already 0")
        << 0 << QByteArray("<html>oops</html>") << 0
        << cachedSites << cachedForums << cachedVideos << false;
}

void SiteDataLoaderTest::replies()
{
    QFETCH(qint32, cachedTime);
    QFETCH(QByteArray, body);
    QFETCH(qint32, cacheTime);
    QFETCH(QStringList, sites);
    QFETCH(QStringList, forums);
    QFETCH(QStringList, videos);
    QFETCH(bool, saved);

    // Written before the loader is built, because the constructor reads the cache, as the next
    // check shows.
    writeFile(CacheFile, cacheBytes(cachedTime, CachedSites, CachedForums, CachedVideos));
    server.setResponse(FeedPath, CannedResponse{200, body, {}});
    SiteDataLoader loader;
    QCOMPARE(titles(loader.siteList), QStringList{"cached site"});
    // Whether the loader writes at all shows when there is no file to keep.
    QVERIFY(QFile::remove(CacheFile));

    QSignalSpy errors(&loader, &SiteDataLoader::networkError);
    // A reply, even one that is not JSON, must not count as a network error.
    runLoad(loader);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(loader.cacheTime, cacheTime);
    QCOMPARE(titles(loader.siteList), sites);
    QCOMPARE(titles(loader.forumList), forums);
    QCOMPARE(titles(loader.youtubeList), videos);
    QCOMPARE(QFile::exists(CacheFile), saved);
    if (saved) {
        // The file must equal what cacheBytes makes of the loader's in-memory state, byte for
        // byte, so the file format and the lists agree.
        QCOMPARE(fileBytes(CacheFile).toHex(),
                 cacheBytes(cacheTime, loader.siteList, loader.forumList, loader.youtubeList).toHex());
    }
}

void SiteDataLoaderTest::secondIdenticalReplyLeavesTheFileUntouched()
{
    const QImage picture = solidImage(6, 4, qRgb(1, 2, 3));
    QByteArray body = feedBody(timestamps(5, 9, 7), {site("n1")}, {forum("t1")}, {youtube("v1")});
    // Inserts image_data right after the video's title, inside the same object, so the body stays
    // valid JSON with a PNG data URI on that record.
    body.replace(R"("title":"v1")", R"("title":"v1","image_data":")" + dataUri(encoded(picture, "png")).toUtf8() + '"');
    server.setResponse(FeedPath, CannedResponse{200, body, {}});
    {
        // The first loader goes out of scope at the end of this block, so the second one has only
        // the file to start from.
        SiteDataLoader first;
        runLoad(first);
        QCOMPARE(first.cacheTime, 9);
    }
    QVERIFY(QFile::exists(CacheFile));

    SiteDataLoader second;
    QCOMPARE(second.cacheTime, 9);
    QCOMPARE(titles(second.youtubeList), QStringList{"v1"});
    // Converted to RGB32 so the comparison does not depend on the format the decoder produced.
    QCOMPARE(second.youtubeList.first().image.convertToFormat(QImage::Format_RGB32), picture);
    // The file is removed so the next check can show whether the loader writes again.
    QVERIFY(QFile::remove(CacheFile));
    runLoad(second);
    QCOMPARE(server.requestsFor(FeedPath).last().query, QByteArray("f=json&t=9"));
    // The same reply with the same time 9 must not bring the file back.
    QVERIFY(!QFile::exists(CacheFile));
}

void SiteDataLoaderTest::networkFailureKeepsTheNewsAndAsksForEverythingNextTime()
{
    writeFile(CacheFile, cacheBytes(42, CachedSites, CachedForums, CachedVideos));
    // A port nobody listens on.
    QTcpServer closed;
    // Listening and then closing gives a local port that was free a moment ago and now refuses
    // connections.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("KORVEL_NEWS_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port) + FeedPath);

    SiteDataLoader loader;
    QSignalSpy errors(&loader, &SiteDataLoader::networkError);
    runLoad(loader);
    // Put back right after the load and before the checks, so a failing check cannot leave later
    // tests pointed at the closed port.
    qputenv("KORVEL_NEWS_URL", server.url(QString::fromLatin1(FeedPath)).toUtf8());

    QCOMPARE(errors.count(), 1);
    QCOMPARE(titles(loader.siteList), QStringList{"cached site"});
    // The time drops from 42 to 0 and is written with the unchanged lists, so the next start asks
    // for t=0.
    QCOMPARE(loader.cacheTime, 0);
    QCOMPARE(fileBytes(CacheFile).toHex(), cacheBytes(0, CachedSites, CachedForums, CachedVideos).toHex());
}

void SiteDataLoaderTest::unacceptedFeedKeepsTheCachedNews_data()
{
    QTest::addColumn<Unaccepted>("unaccepted");
    QTest::newRow("declared larger than the bound") << Unaccepted::DeclaredOversize;
    QTest::newRow("endless body") << Unaccepted::EndlessBody;
    QTest::newRow("file:// address") << Unaccepted::LocalFile;
}

// Each is a network failure: the cached news stays, none of the feed is
// taken and progress never reports more than the bound.
void SiteDataLoaderTest::unacceptedFeedKeepsTheCachedNews()
{
    QFETCH(Unaccepted, unaccepted);
    writeFile(CacheFile, cacheBytes(42, CachedSites, CachedForums, CachedVideos));
    QByteArray body = feedBody(timestamps(50, 50, 50), {site("huge")}, {}, {});
    const QByteArray feedUrl = qgetenv("KORVEL_NEWS_URL");
    // The guard puts the feed address back on every way out of the test, including a failed check
    // and the LocalFile row's change.
    auto restoreUrl = qScopeGuard([feedUrl] { qputenv("KORVEL_NEWS_URL", feedUrl); });
    switch (unaccepted) {
    case Unaccepted::DeclaredOversize:
        // Drops the closing brace and appends a padding member of MaxFeedBytes characters. The
        // body stays valid JSON, but the whole reply is larger than the bound.
        body.chop(1);
        body += R"(,"padding":")" + QByteArray(int(NewsLimits::MaxFeedBytes), 'x') + "\"}";
        break;
    case Unaccepted::EndlessBody: {
        ServerFault endless;
        endless.endless = true;
        server.setFault(FeedPath, endless);
        break;
    }
    case Unaccepted::LocalFile:
        writeFile(QStringLiteral("feed.json"), body);
        qputenv("KORVEL_NEWS_URL", QUrl::fromLocalFile(QDir().absoluteFilePath("feed.json")).toEncoded());
        break;
    }
    // Registered in every row; in the LocalFile row the loader is never pointed at this server.
    server.setResponse(FeedPath, CannedResponse{200, body, {}});

    SiteDataLoader loader;
    QSignalSpy errors(&loader, &SiteDataLoader::networkError);
    QSignalSpy progress(&loader, &SiteDataLoader::progress);
    runLoad(loader);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(titles(loader.siteList), QStringList{"cached site"});
    // As with a refused connection, the time falls to 0, so the next start asks for everything.
    QCOMPARE(loader.cacheTime, 0);
    for (const QList<QVariant>& step : qAsConst(progress)) {
        // Both values reported with progress, bytes so far and the total, must stay within the
        // bound, even for a reply that is larger or never ends.
        QVERIFY(step.at(0).toLongLong() <= NewsLimits::MaxFeedBytes);
        QVERIFY(step.at(1).toLongLong() <= NewsLimits::MaxFeedBytes);
    }
}

void SiteDataLoaderTest::progressIsPassedOn()
{
    const QByteArray body = feedBody(timestamps(1, 1, 1), {site("n1")}, {}, {});
    server.setResponse(FeedPath, CannedResponse{200, body, {}});
    SiteDataLoader loader;
    QSignalSpy progress(&loader, &SiteDataLoader::progress);
    runLoad(loader);
    QVERIFY(!progress.isEmpty());
    // The last report carries the full body size both as bytes received and as the total.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(body.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(body.size()));
}

void SiteDataLoaderTest::debugLines()
{
    const QByteArray body = feedBody(timestamps(5, 9, 7), {site("n1")}, {forum("t1")}, {youtube("v1")});
    server.setResponse(FeedPath, CannedResponse{200, body, {}});
    logged.clear();
    // Installed after the reset in init, so only the loader's own lines are collected.
    qInstallMessageHandler(collect);
    SiteDataLoader loader;
    runLoad(loader);
    // Removed before the comparison, so QtTest's own output on a failure is not captured into
    // logged.
    qInstallMessageHandler(nullptr);

    // The first line appears because init gave a fresh folder with no cache file. cacheTime is
    // printed as 0 in all three timestamp lines, while each list is read.
    const QStringList expected{
        "Could not open SiteDataFile \"./cache.dat\"",
        "onSiteDataLoaded SiteDataFile size:  " + QString::number(body.size()),
        "last_site_timestamp 5 cacheTime 0",
        "download SiteStruct \"n1\" \"01.02.2024\"",
        "last_forum_timestamp 9 cacheTime 0",
        "download ForumStruct \"t1\" \"03.04.2024\"",
        "last_youtube_timestamp 7 cacheTime 0",
        "download YoutubeStruct \"v1\" \"https://video.korvel.example/v1\"",
    };
    QCOMPARE(logged, expected);
}

void SiteDataLoaderTest::unwritableCacheKeepsTheListsInMemory()
{
    // A folder in the cache file's place: nothing can be written there.
    QVERIFY(QDir().mkdir(CacheFile));
    server.setResponse(FeedPath,
                       CannedResponse{200, feedBody(timestamps(5, 9, 7), {site("n1")}, {}, {}), {}});
    SiteDataLoader loader;
    runLoad(loader);
    QCOMPARE(loader.cacheTime, 9);
    QCOMPARE(titles(loader.siteList), QStringList{"n1"});
    // The folder is still there: the failed write neither removed it nor put a file in its place,
    // yet the lists and time above were updated.
    QVERIFY(QFileInfo(CacheFile).isDir());
}

QTEST_GUILESS_MAIN(SiteDataLoaderTest)
#include "sitedataloader_test.moc"
