// The news panels of the main window: filled from the cache at construction
// and again from the feed, clicks on panels and play buttons with the
// browser call captured, and feed addresses kept to http and https.
#include "tests/news/newsfixtures.h"
#include "tests/support/loopbackserver.h"
#include "ui/mainwindow.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace NewsFixtures;

namespace {

// The path news is fetched from; initTestCase points the news address at it on the loopback
// server.
const QByteArray FeedPath = "/addons/updater/index.php";
// The style a filled title label is given; labels with no item keep a different one.
const QString TitleStyle = QStringLiteral("color: #929292; font-size:12px;");

// Stands in for the user's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL QDesktopServices handed over, in order; tests drain it through takeOpened.
    QList<QUrl> opened;

public slots:
    // Must be a slot, because setUrlHandler calls it by name.
    void open(const QUrl& url) { opened << url; }
};

// The news the next window shows at construction.
bool replaceCache(const QByteArray& bytes)
{
    // A relative path, so it resolves against the current directory, which init sets to a fresh
    // temporary folder; the window built afterwards reads this file.
    QFile cache(QStringLiteral("cache.dat"));
    // True only if the file opened and every byte was written; Truncate drops what init wrote
    // before.
    return cache.open(QIODevice::WriteOnly | QIODevice::Truncate) && cache.write(bytes) == bytes.size();
}

QByteArray fileCache()
{
    // Site 0 has a 100 by 80 picture, and site 1 has none and a file: address; the forum and video
    // lists hold one item each, and the time 7 is what the feed request later sends as t=7.
    QList<SiteStruct> sites{site("first", solidImage(100, 80, qRgb(200, 0, 0))), site("second")};
    sites[1].newsUrl = QStringLiteral("file:///bin/sh");
    QList<ForumStruct> forums{forum("thread", solidImage(20, 10, qRgb(0, 200, 0)))};
    QList<YoutubeStruct> videos{youtube("only video", solidImage(300, 160, qRgb(0, 0, 200)))};
    return cacheBytes(7, sites, forums, videos);
}

} // namespace

// Each test builds its own MainWindow after init has written a fresh cache.dat, and every URL the
// window tries to open is routed to the catcher instead of a browser.
class NewsPanelsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cachedNewsShowAtConstruction();
    void clicks_data();
    void clicks();
    void videoButtonsWithOneVideo();
    void titleLinksGoThroughTheGate();
    void oneTabPerClickOnATitle_data();
    void oneTabPerClickOnATitle();
    void longTitlesEndInAnEllipsis_data();
    void longTitlesEndInAnEllipsis();
    void newsFromTheFeedReplaceTheCachedOnes();

private:
    template <typename T>
    T* child(MainWindow& window, const char* name)
    {
        return window.findChild<T*>(QLatin1String(name));
    }
    QList<QUrl> takeOpened();

    LoopbackHttpServer server;
    BrowserCatcher browser;
    // A new empty folder for each test, made current by init, so each window reads only the cache
    // written for that test.
    QScopedPointer<QTemporaryDir> gameFolder;
};

void NewsPanelsTest::initTestCase()
{
    QVERIFY(server.start());
    // The options never arrive, so that the window stays at its start.
    ServerFault stall;
    stall.stall = true;
    // The stall fault holds the options request unanswered.
    server.setFault("/options.v2.xml", stall);
    // Both addresses reach the window through the environment, so they must be set before any
    // MainWindow is built.
    qputenv("KORVEL_OPTIONS_URL", server.url("/options.v2.xml").toUtf8());
    qputenv("KORVEL_NEWS_URL", server.url(QString::fromLatin1(FeedPath)).toUtf8());
    // All four schemes go to the catcher, so a file: or javascript: address that got through would
    // land in opened rather than launch anything.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
}

void NewsPanelsTest::init()
{
    gameFolder.reset(new QTemporaryDir);
    QVERIFY(gameFolder->isValid());
    QVERIFY(QDir::setCurrent(gameFolder->path()));
    QFile cache(QStringLiteral("cache.dat"));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    // Every test starts from fileCache(); tests that need other news overwrite it with
    // replaceCache before building their window.
    cache.write(fileCache());
    browser.opened.clear();
}

void NewsPanelsTest::cleanup()
{
    // Moves out of the folder before it is removed, so the current directory never points at a
    // deleted folder.
    QDir::setCurrent(QDir::tempPath());
    gameFolder.reset();
}

QList<QUrl> NewsPanelsTest::takeOpened()
{
    QList<QUrl> opened;
    // The swap empties the catcher and hands back what it held in one step, so each check sees
    // only the URLs opened since the last one.
    opened.swap(browser.opened);
    return opened;
}

void NewsPanelsTest::cachedNewsShowAtConstruction()
{
    // The window is never shown here: construction alone must fill the panels from cache.dat.
    MainWindow window(RunConfiguration{QStringLiteral("en")});

    auto* title0 = child<QLabel>(window, "labelSiteTitle0");
    QCOMPARE(title0->text(), QStringLiteral("first"));
    QCOMPARE(title0->textFormat(), Qt::RichText);
    QCOMPARE(title0->styleSheet(), TitleStyle);
    QCOMPARE(child<QLabel>(window, "labelSiteDate0")->text(), QStringLiteral("01.02.2024"));
    auto* image0 = child<QLabel>(window, "labelSiteImage0");
    QCOMPARE(image0->alignment(), Qt::AlignCenter);
    // Fails here rather than dereferencing a null pixmap on the next line.
    QVERIFY(image0->pixmap());
    QCOMPARE(image0->pixmap()->size(), QSize(100, 80)); // shown unscaled, cut by the label

    QCOMPARE(child<QLabel>(window, "labelSiteTitle1")->text(), QStringLiteral("second"));
    // Site 1 has no picture, so either no pixmap at all or a null one passes.
    QVERIFY(!child<QLabel>(window, "labelSiteImage1")->pixmap()
            || child<QLabel>(window, "labelSiteImage1")->pixmap()->isNull());
    QCOMPARE(child<QLabel>(window, "labelForumTitle0")->text(), QStringLiteral("thread"));
    QCOMPARE(child<QLabel>(window, "labelForumDate0")->text(), QStringLiteral("03.04.2024"));

    // Panels the lists do not reach keep the form's look.
    QVERIFY(child<QLabel>(window, "labelSiteTitle2")->text().isEmpty());
    QVERIFY(child<QLabel>(window, "labelSiteTitle2")->styleSheet() != TitleStyle);
    QVERIFY(child<QLabel>(window, "labelForumTitle1")->text().isEmpty());
    // Only panels that were given an item set a cursor; the cache has two sites, so panel 2 has
    // none.
    QVERIFY(child<QWidget>(window, "siteWidget0")->testAttribute(Qt::WA_SetCursor));
    QVERIFY(!child<QWidget>(window, "siteWidget2")->testAttribute(Qt::WA_SetCursor));

    QCOMPARE(child<QLabel>(window, "labelYoutubeTitle1")->text(), QStringLiteral("only video"));
    // With one video, slot 12 stays empty; the feed test shows it filled by the second of two
    // videos.
    QCOMPARE(child<QLabel>(window, "labelYoutube1")->pixmap()->size(), QSize(300, 160));
    QVERIFY(child<QLabel>(window, "labelYoutubeTitle12")->text().isEmpty());
}

void NewsPanelsTest::clicks_data()
{
    QTest::addColumn<QByteArray>("panel");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("opened"); // empty: nothing

    QTest::newRow("site panel, left button")
        << QByteArray("siteWidget0") << int(Qt::LeftButton) << "https://korvel.example/news/first";
    // Any mouse button opens the item, not only the left one.
    QTest::newRow("site panel, right button")
        << QByteArray("siteWidget0") << int(Qt::RightButton) << "https://korvel.example/news/first";
    QTest::newRow("forum panel, middle button")
        << QByteArray("forumWidget0") << int(Qt::MiddleButton) << "https://forum.korvel.example/t/thread";
    // The file: address must open nothing, and so must panels that no item reached.
    QTest::newRow("site panel with a file: address") << QByteArray("siteWidget1") << int(Qt::LeftButton) << "";
    QTest::newRow("unfilled site panel") << QByteArray("siteWidget2") << int(Qt::LeftButton) << "";
    QTest::newRow("unfilled forum panel") << QByteArray("forumWidget3") << int(Qt::LeftButton) << "";
}

void NewsPanelsTest::clicks()
{
    QFETCH(QByteArray, panel);
    QFETCH(int, button);
    QFETCH(QString, opened);

    MainWindow window(RunConfiguration{QStringLiteral("en")});
    window.show();
    // Mouse events need a mapped window, so the test waits until the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* widget = child<QWidget>(window, panel.constData());
    QVERIFY(widget);

    // Only the press opens; release and moves do nothing.
    QTest::mousePress(widget, Qt::MouseButton(button), {}, QPoint(150, 60));
    QTest::mouseRelease(widget, Qt::MouseButton(button), {}, QPoint(150, 60));
    QTest::mouseMove(widget, QPoint(160, 50));
    // An empty column means an empty expected list, so any URL opened by the press fails the row.
    const QList<QUrl> expected = opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)};
    QCOMPARE(takeOpened(), expected);
}

void NewsPanelsTest::videoButtonsWithOneVideo()
{
    MainWindow window(RunConfiguration{QStringLiteral("en")});
    // With the one-video cache, button 2 has no video behind it, so its click must open nothing.
    child<QPushButton>(window, "pushYoutube2")->click();
    QCOMPARE(takeOpened(), QList<QUrl>());
    child<QPushButton>(window, "pushYoutube1")->click();
    QCOMPARE(takeOpened(), QList<QUrl>{QUrl("https://video.korvel.example/only video")});
}

void NewsPanelsTest::titleLinksGoThroughTheGate()
{
    // The site title links to an https address and the forum title to a file: address; each is
    // placed in a cache of its own before the window is built.
    const QByteArray news = cacheBytes(7, {site(R"(<a href="https://korvel.example/linked">linked linked linked linked</a>)")},
                                       {forum(R"(<a href="file:///bin/sh">run run run run run run run run</a>)")},
                                       {youtube("v")});
    QVERIFY(replaceCache(news));
    MainWindow window(RunConfiguration{QStringLiteral("en")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* siteTitle = child<QLabel>(window, "labelSiteTitle0");
    QTest::mouseMove(siteTitle, QPoint(10, siteTitle->height() / 2));
    QTest::mouseClick(siteTitle, Qt::LeftButton, {}, QPoint(10, siteTitle->height() / 2));
    QCOMPARE(takeOpened(), QList<QUrl>{QUrl("https://korvel.example/linked")});

    auto* forumTitle = child<QLabel>(window, "labelForumTitle0");
    // The spy proves the click reached the link, so the absence of the file: address means it was
    // refused, not missed.
    QSignalSpy activated(forumTitle, &QLabel::linkActivated);
    QTest::mouseMove(forumTitle, QPoint(10, forumTitle->height() / 2));
    QTest::mouseClick(forumTitle, Qt::LeftButton, {}, QPoint(10, forumTitle->height() / 2));
    QCOMPARE(activated.count(), 1);
    QVERIFY(!takeOpened().contains(QUrl("file:///bin/sh")));
}

// A click on a title opens one tab: the link's own when it lands on a link
// in the title, else the news item's, as anywhere on the panel.
void NewsPanelsTest::oneTabPerClickOnATitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("x"); // where the click lands in the title
    QTest::addColumn<QString>("opened");
    const QString linked = QStringLiteral("<a href=\"https://korvel.example/linked\">linked</a> and plain words");
    // At x 8 the click lands on the word "linked" inside the anchor.
    QTest::newRow("on the link") << linked << 8 << "https://korvel.example/linked";
    // At x 120 the click lands in the plain words, so the item's own address opens, built from the
    // whole title markup.
    QTest::newRow("beside the link") << linked << 120 << "https://korvel.example/news/" + linked;
    QTest::newRow("title without a link") << "plain" << 8 << "https://korvel.example/news/plain";
}

void NewsPanelsTest::oneTabPerClickOnATitle()
{
    QFETCH(QString, title);
    QFETCH(int, x);
    QFETCH(QString, opened);
    QVERIFY(replaceCache(cacheBytes(7, {site(title)}, {}, {})));
    MainWindow window(RunConfiguration{QStringLiteral("en")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* label = child<QLabel>(window, "labelSiteTitle0");
    const QPoint at(x, label->height() / 2);
    // The pointer comes to the title before it clicks, as a hand moves it.
    QTest::mouseMove(label, QPoint(x + 1, label->height() / 2));
    QTest::mouseMove(label, at);
    QTest::mouseClick(label, Qt::LeftButton, {}, at);
    // Exactly one URL is expected, so a click on the link must not also open the item's own
    // address.
    QCOMPARE(takeOpened(), QList<QUrl>{QUrl(opened)});
}

// Titles longer than their line end in "…" and fit; links before the cut
// stay links.
void NewsPanelsTest::longTitlesEndInAnEllipsis_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown"); // the text the title shows; empty: the title untouched
    QTest::addColumn<bool>("link");
    const QString words = QStringLiteral("Harvest festival on the moor with music, markets and a long night of fires");
    QTest::newRow("fits") << "Harvest festival" << "" << false;
    QTest::newRow("too long") << words << "Harvest festival" << false;
    // mid(8) drops "Harvest " (seven letters and a space), so the anchor stands in for the first
    // word and the text reads as before.
    QTest::newRow("too long, with a link")
        << R"(<a href="https://korvel.example/h">Harvest</a> )" + words.mid(8) << "Harvest festival"
        << true;
    // Three hundred W's with no space to break at must still be cut; only the first three
    // characters are checked.
    QTest::newRow("one long word") << QString(300, QLatin1Char('W')) << "WWW" << false;
}

void NewsPanelsTest::longTitlesEndInAnEllipsis()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QFETCH(bool, link);
    QVERIFY(replaceCache(cacheBytes(7, {site(title)}, {}, {})));
    MainWindow window(RunConfiguration{QStringLiteral("en")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* label = child<QLabel>(window, "labelSiteTitle0");
    // The label's preferred width must fit inside its actual width; on failure the message shows
    // both.
    QVERIFY2(label->sizeHint().width() <= label->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(label->sizeHint().width()).arg(label->width())));
    // A title that fits has to stay exactly as it was given, markup included.
    if (shown.isEmpty()) {
        QCOMPARE(label->text(), title);
        return;
    }
    // The label holds rich text, so its visible characters are found by parsing it as HTML.
    QTextDocument document;
    document.setHtml(label->text());
    const QString plain = document.toPlainText();
    // U+2026 is the single-character ellipsis.
    QVERIFY2(plain.endsWith(QChar(0x2026)), qPrintable(plain));
    QVERIFY2(plain.startsWith(shown), qPrintable(plain));
    // Only the markup is searched for the anchor's href, since the plain text has lost it.
    QCOMPARE(label->text().contains(QLatin1String("href=\"https://korvel.example/h\"")), link);
}

void NewsPanelsTest::newsFromTheFeedReplaceTheCachedOnes()
{
    // A 30 by 20 PNG inlined as a data URI, so the feed's picture needs no second request.
    const QString pngUri = dataUri(encoded(solidImage(30, 20, qRgb(9, 9, 9)), "png"));
    // The feed carries one site and two videos but no forum key, so that the cached thread can be
    // checked afterwards.
    const QByteArray feed = QStringLiteral(R"({"last_site_timestamp":50,
        "site":[{"title":"fresh","date":"today","news_url":"https://korvel.example/fresh","image_data":"%1"}],
        "youtube":[{"title":"v1","video_url":"https://v.example/1"},{"title":"v2","video_url":"https://v.example/2"}]})")
                                .arg(pngUri)
                                .toUtf8();
    server.setResponse(FeedPath, CannedResponse{200, feed, {}});

    MainWindow window(RunConfiguration{QStringLiteral("en")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* title0 = child<QLabel>(window, "labelSiteTitle0");
    // Before start() the window shows only the cache; start() is what sends the feed request.
    QCOMPARE(title0->text(), QStringLiteral("first"));
    window.start();
    QTRY_COMPARE_WITH_TIMEOUT(title0->text(), QStringLiteral("fresh"), 10000);

    // The request asks for JSON and carries t=7, the time stored in cache.dat.
    QCOMPARE(server.requestsFor(FeedPath).first().query, QByteArray("f=json&t=7"));
    QCOMPARE(child<QLabel>(window, "labelSiteDate0")->text(), QStringLiteral("today"));
    QCOMPARE(child<QLabel>(window, "labelSiteImage0")->pixmap()->size(), QSize(30, 20));
    // The feed sent no threads: the cached one stays.
    QCOMPARE(child<QLabel>(window, "labelForumTitle0")->text(), QStringLiteral("thread"));
    // The second of the two feed videos fills slot 12.
    QCOMPARE(child<QLabel>(window, "labelYoutubeTitle12")->text(), QStringLiteral("v2"));

    // Filled twice, the panel still reacts once per click.
    QTest::mousePress(child<QWidget>(window, "siteWidget0"), Qt::LeftButton, {}, QPoint(150, 60));
    QCOMPARE(takeOpened(), QList<QUrl>{QUrl("https://korvel.example/fresh")});
    // The shorter list leaves panel 1 showing the old item, but it no longer opens anything.
    QCOMPARE(child<QLabel>(window, "labelSiteTitle1")->text(), QStringLiteral("second"));
    QTest::mousePress(child<QWidget>(window, "siteWidget1"), Qt::LeftButton, {}, QPoint(150, 60));
    // Panel 1 still shows its old title, yet a press on it must open nothing.
    QCOMPARE(takeOpened(), QList<QUrl>());
    child<QPushButton>(window, "pushYoutube2")->click();
    // Button 2 now opens the second video's address.
    QCOMPARE(takeOpened(), QList<QUrl>{QUrl("https://v.example/2")});
}

QTEST_MAIN(NewsPanelsTest)
#include "newspanels_test.moc"
