// The window's form: the widget tree, the looks that the style sheets give
// and the design-time texts, as the rest of the window and the news panels
// expect to find them.
#include "ui/mainwindow.h"
#include "tests/support/urlrecorder.h"

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

// Flags worth checking on some widgets: "wrap", "nowrap", "flat", "notflat",
// "texthidden"; "links" for labels whose links open in the browser (through
// the web-only gate), "nolinks" for labels whose links open nothing.
struct WidgetRow
{
    // The object name; it is also the row's data tag and is looked up in the window.
    const char* name;
    // Compared with the exact metaObject class name, so a subclass of the listed class fails.
    const char* className;
    // The object name of the parent widget.
    const char* parent;
    // Geometry relative to the parent.
    QRect geometry;
    // Space-separated; an empty string means no extra checks.
    const char* flags;
};

const WidgetRow widgetRows[] = {
    {"menuWidget", "QWidget", "centralWidget", {0, 0, 961, 40}, ""},
    {"horizontalLayoutWidget", "QWidget", "menuWidget", {0, -1, 961, 46}, ""},
    {"lbVersion", "QLabel", "centralWidget", {970, 660, 47, 13}, ""},
    {"pbExit", "QPushButton", "centralWidget", {990, 0, 42, 37}, "flat"},
    {"pbMinimize", "QPushButton", "centralWidget", {960, 5, 34, 35}, "flat"},
    {"pbTotalProgress", "QProgressBar", "centralWidget", {40, 624, 626, 13}, ""},
    {"pbCurrentFileProgress", "QProgressBar", "centralWidget", {40, 604, 626, 13}, "texthidden"},
    {"buttonSite", "QPushButton", "centralWidget", {80, 60, 77, 35}, ""},
    {"pbGameStart", "QPushButton", "centralWidget", {690, 553, 292, 86}, "flat"},
    {"pbFileCheck", "QPushButton", "centralWidget", {360, 550, 307, 35}, "flat"},
    {"lbSpeed", "QLabel", "centralWidget", {693, 640, 285, 18}, ""},
    // Two lines for a long fault, the second inside the file bar that a
    // fault empties.
    {"lbCurrentDownloading", "QLabel", "centralWidget", {40, 589, 621, 32}, "wrap"},
    {"pbCompressionProgress", "QProgressBar", "centralWidget", {40, 617, 626, 1}, "texthidden"},
    {"buttonForum", "QPushButton", "centralWidget", {240, 60, 110, 35}, ""},
    {"buttonLk", "QPushButton", "centralWidget", {850, 60, 108, 35}, ""},
    {"pbFileCheckCancel", "QPushButton", "centralWidget", {40, 550, 307, 35}, "notflat"},
    {"labelYoutube1", "QLabel", "centralWidget", {687, 170, 303, 170}, ""},
    {"labelYoutube2", "QLabel", "centralWidget", {687, 353, 303, 170}, ""},
    {"pushYoutube1", "QPushButton", "centralWidget", {800, 210, 76, 83}, ""},
    {"pushYoutube2", "QPushButton", "centralWidget", {800, 393, 76, 83}, ""},
    {"siteWidget0", "QWidget", "centralWidget", {30, 224, 311, 77}, ""},
    {"labelSiteImage0", "QLabel", "siteWidget0", {10, 10, 71, 60}, ""},
    {"labelSiteTitle0", "QLabel", "siteWidget0", {90, 10, 201, 16}, "links"},
    {"labelSiteDate0", "QLabel", "siteWidget0", {90, 30, 201, 16}, "wrap"},
    {"siteWidget1", "QWidget", "centralWidget", {30, 300, 311, 77}, ""},
    {"labelSiteImage1", "QLabel", "siteWidget1", {10, 5, 70, 60}, ""},
    {"labelSiteTitle1", "QLabel", "siteWidget1", {90, 5, 201, 16}, "links"},
    {"labelSiteDate1", "QLabel", "siteWidget1", {90, 25, 201, 16}, "nowrap"},
    {"siteWidget2", "QWidget", "centralWidget", {30, 370, 311, 77}, ""},
    {"labelSiteImage2", "QLabel", "siteWidget2", {10, 5, 71, 60}, ""},
    {"labelSiteTitle2", "QLabel", "siteWidget2", {90, 5, 201, 16}, "links"},
    {"labelSiteDate2", "QLabel", "siteWidget2", {90, 25, 201, 16}, "nowrap"},
    {"siteWidget3", "QWidget", "centralWidget", {30, 445, 311, 77}, ""},
    {"labelSiteImage3", "QLabel", "siteWidget3", {10, 5, 71, 60}, ""},
    {"labelSiteTitle3", "QLabel", "siteWidget3", {90, 5, 201, 16}, "links"},
    {"labelSiteDate3", "QLabel", "siteWidget3", {90, 25, 201, 16}, "nowrap"},
    {"forumWidget0", "QWidget", "centralWidget", {360, 224, 305, 77}, ""},
    {"labelForumImage0", "QLabel", "forumWidget0", {10, 10, 71, 60}, "nolinks"},
    {"labelForumTitle0", "QLabel", "forumWidget0", {90, 10, 201, 16}, "links"},
    {"labelForumDate0", "QLabel", "forumWidget0", {90, 30, 201, 16}, "nowrap"},
    {"forumWidget1", "QWidget", "centralWidget", {360, 300, 305, 77}, ""},
    {"labelForumImage1", "QLabel", "forumWidget1", {10, 5, 71, 60}, ""},
    {"labelForumTitle1", "QLabel", "forumWidget1", {90, 5, 201, 16}, "links"},
    {"labelForumDate1", "QLabel", "forumWidget1", {90, 25, 201, 16}, "nowrap"},
    {"forumWidget2", "QWidget", "centralWidget", {360, 370, 305, 77}, ""},
    {"labelForumImage2", "QLabel", "forumWidget2", {10, 5, 71, 60}, ""},
    {"labelForumTitle2", "QLabel", "forumWidget2", {90, 5, 201, 16}, "links"},
    {"labelForumDate2", "QLabel", "forumWidget2", {90, 25, 201, 16}, "nowrap"},
    {"forumWidget3", "QWidget", "centralWidget", {360, 445, 305, 77}, ""},
    {"labelForumImage3", "QLabel", "forumWidget3", {10, 5, 71, 60}, ""},
    {"labelForumTitle3", "QLabel", "forumWidget3", {90, 5, 201, 16}, "links nowrap"},
    {"labelForumDate3", "QLabel", "forumWidget3", {90, 25, 201, 16}, "nowrap"},
    {"labelYoutubeTitle1", "QLabel", "centralWidget", {690, 180, 301, 20}, ""},
    {"labelYoutubeTitle12", "QLabel", "centralWidget", {690, 360, 301, 20}, ""},
    {"buttonDiscord", "QPushButton", "centralWidget", {640, 60, 131, 35}, ""},
    {"buttonVk", "QPushButton", "centralWidget", {778, 60, 64, 35}, ""},
    {"pbEnglish", "QPushButton", "centralWidget", {880, 9, 34, 22}, ""},
    {"pbRussian", "QPushButton", "centralWidget", {918, 9, 34, 22}, ""},
};

// A pixel as the eye takes it: channels within a few steps of each other
// (scaled pictures are smoothed).
bool samePixel(QRgb shown, QRgb expected)
{
    // Each channel may differ by up to 24. For example, a red of 0x80 shown against an expected
    // 0x96 differs by 22 and still passes.
    constexpr int Tolerance = 24;
    return std::abs(qRed(shown) - qRed(expected)) <= Tolerance && std::abs(qGreen(shown) - qGreen(expected)) <= Tolerance
           && std::abs(qBlue(shown) - qBlue(expected)) <= Tolerance
           && std::abs(qAlpha(shown) - qAlpha(expected)) <= Tolerance;
}

QImage pictureOf(const QString& resource)
{
    // Converted to ARGB32 so that pixel values compare in the same format as the grabbed images; a
    // resource that fails to load stays a null image.
    return QImage(resource).convertToFormat(QImage::Format_ARGB32);
}

// What the widget shows, as it paints itself over nothing.
QImage shownBy(QWidget* widget)
{
    // The image is rendered by grab, without needing the window shown on screen.
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether the widget shows anything at all: a picture the style sheet names
// that fails to load leaves it blank.
bool showsSomething(const QImage& shown)
{
    // Stops at the first pixel that is not fully transparent; an empty image counts as blank.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (qAlpha(shown.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// Marks every text it is asked for, so that a test sees which texts went
// through the translation step and in which context.
class MarkingTranslator : public QTranslator
{
public:
    // Every lookup returns "[context] source". For example, context MainWindow and source Brinmoor
    // give "[MainWindow] Brinmoor".
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        return QStringLiteral("[%1] %2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    // Reports itself as not empty, because it loads no catalogue and would otherwise count as
    // empty.
    bool isEmpty() const override { return false; }
};

} // namespace


class MainWindowFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void window();
    void widgetTree_data();
    void widgetTree();
    void creationOrderStacksWidgets();
    void topBarLayout();
    void imageButtonStyles_data();
    void imageButtonStyles();
    void framedButtonStyles_data();
    void framedButtonStyles();
    void labelAndBarStyles_data();
    void labelAndBarStyles();
    void panelBackgrounds();
    void progressChunks();
    void fontsAndAlignment();
    void designTimeTexts_data();
    void designTimeTexts();
    void designTimeTextsAreTranslated();
    void everyButtonSlotHasItsButton();

private:
    // Finds a descendant of the window by object name and type; it returns null if there is none.
    template<typename T = QWidget>
    T* child(const char* name) const
    {
        return mainWindow->findChild<T*>(QLatin1String(name));
    }

    QTemporaryDir gameFolder;
    UrlRecorder desktop;
    // file is registered too, so a file link that got through the gate would be recorded instead
    // of opened.
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")};
    // Built once for the whole run and never shown; grab renders it off screen.
    std::unique_ptr<MainWindow> mainWindow;
};

void MainWindowFormTest::initTestCase()
{
    // The pictures the style sheets name, for what the widgets show.
    Q_INIT_RESOURCE(resources);
    QVERIFY(gameFolder.isValid());
    QVERIFY(QDir::setCurrent(gameFolder.path()));
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    mainWindow = std::make_unique<MainWindow>(RunConfiguration{QStringLiteral("ru")});
}

void MainWindowFormTest::cleanupTestCase()
{
    // The window is destroyed before the handlers are unregistered.
    mainWindow.reset();
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void MainWindowFormTest::window()
{
    QCOMPARE(mainWindow->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(mainWindow->size(), QSize(1024, 680));
    QCOMPARE(mainWindow->centralWidget()->objectName(), QStringLiteral("centralWidget"));
    // The background picture shows wherever no widget lies over it.
    const QImage shown = shownBy(mainWindow.get());
    const QImage background = pictureOf(QStringLiteral(":/images/background"));
    QVERIFY(!background.isNull());
    // Sample points where, going by the widget table, no widget covers the background. The
    // tolerance allows for smoothing when the picture is scaled.
    for (const QPoint point : {QPoint(20, 150), QPoint(500, 150), QPoint(1005, 300), QPoint(500, 530)})
        QVERIFY2(samePixel(shown.pixel(point), background.pixel(point)), qPrintable(QString::number(shown.pixel(point), 16)));
}

void MainWindowFormTest::widgetTree_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QStringList>("flags");
    for (const WidgetRow& row : widgetRows) {
        // Flags are split on spaces with empty parts skipped, so "" gives no flags and "links
        // nowrap" gives two.
        QTest::newRow(row.name) << QString::fromLatin1(row.className) << QString::fromLatin1(row.parent)
                                << row.geometry
                                << QString::fromLatin1(row.flags).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
}

void MainWindowFormTest::widgetTree()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QStringList, flags);

    // findChildren is used instead of findChild so that a duplicate name is caught.
    const QList<QWidget*> found = mainWindow->findChildren<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(found.size(), 1);
    QWidget* widget = found.first();
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);

    // Each cast is null for the other classes; the table gives each flag only to the class it
    // applies to.
    auto* label = qobject_cast<QLabel*>(widget);
    auto* button = qobject_cast<QPushButton*>(widget);
    auto* bar = qobject_cast<QProgressBar*>(widget);
    for (const QString& flag : flags) {
        if (flag == QLatin1String("wrap") || flag == QLatin1String("nowrap"))
            QCOMPARE(label->wordWrap(), flag == QLatin1String("wrap"));
        else if (flag == QLatin1String("links") || flag == QLatin1String("nolinks")) {
            // A click on a link is a linkActivated; a file link never opens.
            const QUrl web(QStringLiteral("https://127.0.0.1/news/1"));
            desktop.opened.clear();
            // The signals are emitted directly, a web link first and then a file link.
            emit label->linkActivated(web.toString());
            emit label->linkActivated(QStringLiteral("file:///etc/passwd"));
            // "links" expects the web URL once and the file link never; "nolinks" expects nothing
            // at all, not even the web URL.
            QCOMPARE(desktop.opened, flag == QLatin1String("links") ? QList<QUrl>{web} : QList<QUrl>{});
        }
        else if (flag == QLatin1String("flat") || flag == QLatin1String("notflat"))
            QCOMPARE(button->isFlat(), flag == QLatin1String("flat"));
        else if (flag == QLatin1String("texthidden"))
            QVERIFY(!bar->isTextVisible());
        else
            QFAIL(qPrintable(QStringLiteral("unknown flag ") + flag));
    }
    // Every label leaves the format to be detected: the news panels switch
    // titles to rich text themselves.
    if (label)
        QCOMPARE(label->textFormat(), Qt::AutoText);
}

void MainWindowFormTest::creationOrderStacksWidgets()
{
    // Later siblings lie above earlier ones where they overlap.
    QWidget* central = mainWindow->centralWidget();
    // Compares the positions of the two widgets in central's list of children, which holds them in
    // creation order. A name that is not found gives an index of -1.
    const auto above = [central](const char* upper, const char* lower) {
        const QObjectList& children = central->children();
        return children.indexOf(central->findChild<QWidget*>(QLatin1String(upper)))
            > children.indexOf(central->findChild<QWidget*>(QLatin1String(lower)));
    };
    QVERIFY(above("pushYoutube1", "labelYoutube1"));
    QVERIFY(above("labelYoutubeTitle1", "labelYoutube1"));
    QVERIFY(above("pushYoutube2", "labelYoutube2"));
    QVERIFY(above("labelYoutubeTitle12", "labelYoutube2"));
    QVERIFY(above("pbExit", "menuWidget"));
    QVERIFY(above("pbMinimize", "menuWidget"));
    QVERIFY(above("pbMinimize", "pbExit"));
    QVERIFY(above("pbEnglish", "menuWidget"));
    QVERIFY(above("pbRussian", "menuWidget"));
}

void MainWindowFormTest::topBarLayout()
{
    auto* holder = child("horizontalLayoutWidget");
    auto* row = qobject_cast<QHBoxLayout*>(holder->layout());
    QVERIFY(row);
    QCOMPARE(row->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(row->spacing(), 1);
    QCOMPARE(row->contentsMargins(), QMargins(0, 0, 0, 0));
    // The row holds a single item, the column layout, which in turn holds only a spacer.
    QCOMPARE(row->count(), 1);
    auto* column = qobject_cast<QVBoxLayout*>(row->itemAt(0)->layout());
    QVERIFY(column);
    QCOMPARE(column->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(column->spacing(), 6);
    QCOMPARE(column->contentsMargins().left(), 20);
    QCOMPARE(column->contentsMargins().top(), 0);
    QCOMPARE(column->count(), 1);
    QSpacerItem* spacer = column->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 30));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

void MainWindowFormTest::imageButtonStyles_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("pbExit") << ":/icons/close-icon";
    QTest::newRow("pbMinimize") << ":/icons/icon-minimize";
    QTest::newRow("buttonSite") << ":/buttons/menu-site";
    QTest::newRow("buttonForum") << ":/buttons/menu-forum";
    QTest::newRow("buttonLk") << ":/buttons/menu-cabinet";
    QTest::newRow("pushYoutube1") << ":/buttons/play-icon";
    QTest::newRow("pushYoutube2") << ":/buttons/play-icon";
    QTest::newRow("buttonDiscord") << ":/buttons/menu-discord";
    QTest::newRow("buttonVk") << ":/buttons/menu-vkontakte";
}

// A picture of its own (resources_test checks that every picture a style
// sheet names, the -HOVER ones included, is in the bundle).
void MainWindowFormTest::imageButtonStyles()
{
    QFETCH(QString, picture);
    // The picture must be in the bundle as well as painted.
    QVERIFY(!pictureOf(picture).isNull());
    QVERIFY(showsSomething(shownBy(child<QPushButton>(QTest::currentDataTag()))));
}

void MainWindowFormTest::framedButtonStyles_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("disabled");
    QTest::newRow("pbGameStart") << "stat-game-btn" << "stat-game-btn-noactive";
    QTest::newRow("pbFileCheck") << "check-btn" << "check-btn-notactive";
    QTest::newRow("pbFileCheckCancel") << "cancel-btn" << "cancel-btn-notactive";
}

// A picture of its own, another while the button is disabled.
void MainWindowFormTest::framedButtonStyles()
{
    QFETCH(QString, picture);
    QFETCH(QString, disabled);
    const QString folder = QStringLiteral(":/buttons/");
    for (const QString& name : {picture, disabled})
        QVERIFY2(!pictureOf(folder + name).isNull(), qPrintable(name));
    auto* button = child<QPushButton>(QTest::currentDataTag());
    // The button's state is saved and restored so that other tests see it the way the window left
    // it.
    const bool wasEnabled = button->isEnabled();
    button->setEnabled(true);
    const QImage normal = shownBy(button);
    button->setEnabled(false);
    const QImage whenDisabled = shownBy(button);
    button->setEnabled(wasEnabled);
    QVERIFY(showsSomething(normal));
    QVERIFY(showsSomething(whenDisabled));
    // The disabled picture has to differ visibly from the normal one.
    QVERIFY(whenDisabled != normal);
}

void MainWindowFormTest::labelAndBarStyles_data()
{
    // The text colour; none of them paints a background of its own.
    QTest::addColumn<QColor>("text");
    const QColor white(Qt::white);
    const QColor date(0x54, 0x36, 0x14);
    QTest::newRow("lbVersion") << QColor(Qt::red);
    QTest::newRow("lbSpeed") << white;
    QTest::newRow("lbCurrentDownloading") << white;
    QTest::newRow("labelSiteTitle0") << white;
    QTest::newRow("labelForumTitle3") << white;
    QTest::newRow("labelSiteDate0") << date;
    QTest::newRow("labelForumDate2") << date;
    QTest::newRow("labelYoutubeTitle12") << QColor(0x92, 0x92, 0x92);
}

void MainWindowFormTest::labelAndBarStyles()
{
    QFETCH(QColor, text);
    QWidget* widget = child(QTest::currentDataTag());
    // Polishing applies the style sheet, so the palette read next holds the colour the sheet sets.
    widget->ensurePolished();
    QCOMPARE(widget->palette().color(widget->foregroundRole()), text);
    const QImage shown = shownBy(widget);
    // A fully transparent pixel near the corner means the widget paints no background of its own.
    const QRgb corner = shown.pixel(1, 1);
    QVERIFY2(qAlpha(corner) == 0, qPrintable(QString::number(corner, 16)));
}

// The panels and pictures under the news lie over the window's background
// without a background of their own; the bar above the menu darkens it.
void MainWindowFormTest::panelBackgrounds()
{
    for (const char* name : {"siteWidget0", "forumWidget1", "forumWidget3", "labelYoutube1", "labelSiteImage0",
                             "labelForumImage0"}) {
        const QImage shown = shownBy(child(name));
        // Checks the top middle of each widget, two rows down, which should be fully transparent.
        QVERIFY2(qAlpha(shown.pixel(shown.width() / 2, 2)) == 0, name);
    }
    const QImage menu = shownBy(child("menuWidget"));
    const QRgb shade = menu.pixel(menu.width() / 2, menu.height() / 2);
    QVERIFY2(qAlpha(shade) > 0, qPrintable(QString::number(shade, 16)));
}

// The progress bars: the total one fills with its orange under white
// figures, the current file's runs from red to green.
void MainWindowFormTest::progressChunks()
{
    auto* total = child<QProgressBar>("pbTotalProgress");
    total->ensurePolished();
    QCOMPARE(total->palette().color(total->foregroundRole()), QColor(Qt::white));
    // Each bar is filled to its maximum for the grab, then set back to its old value.
    const int totalValue = total->value();
    total->setValue(total->maximum());
    const QImage totalShown = shownBy(total);
    total->setValue(totalValue);
    // A quarter of the way along the filled bar must be the orange DC5100, within the tolerance.
    const QRgb orange = totalShown.pixel(totalShown.width() / 4, totalShown.height() / 2);
    QVERIFY2(samePixel(orange, qRgb(0xDC, 0x51, 0x00)), qPrintable(QString::number(orange, 16)));

    auto* file = child<QProgressBar>("pbCurrentFileProgress");
    const int fileValue = file->value();
    file->setValue(file->maximum());
    const QImage fileShown = shownBy(file);
    file->setValue(fileValue);
    // Samples points near each end of the full bar: red at the left, green at the right.
    const QRgb left = fileShown.pixel(6, fileShown.height() / 2);
    const QRgb right = fileShown.pixel(fileShown.width() - 7, fileShown.height() / 2);
    QVERIFY2(qRed(left) > 200 && qGreen(left) < 80, qPrintable(QString::number(left, 16)));
    QVERIFY2(qGreen(right) > 150 && qRed(right) < 80, qPrintable(QString::number(right, 16)));
}

void MainWindowFormTest::fontsAndAlignment()
{
    auto* version = child<QLabel>("lbVersion");
    QCOMPARE(version->font().family(), QStringLiteral("Lucida Calligraphy"));
    QCOMPARE(version->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    // Under PLAY, wide enough for the speed and the time left.
    QCOMPARE(child<QLabel>("lbSpeed")->alignment(), Qt::AlignCenter);

    auto* total = child<QProgressBar>("pbTotalProgress");
    QCOMPARE(total->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(total->font().pointSize(), 6);
    QCOMPARE(total->font().weight(), 75);
    QCOMPARE(total->font().styleStrategy(), QFont::PreferAntialias);
    QCOMPARE(total->alignment(), Qt::AlignCenter);
    QVERIFY(total->isTextVisible());
    // An empty format, so the bar shows no figures until code sets a format.
    QCOMPARE(total->format(), QString());

    for (const char* name : {"labelYoutubeTitle1", "labelYoutubeTitle12"}) {
        auto* title = child<QLabel>(name);
        QCOMPARE(title->font().pointSize(), 12);
        QCOMPARE(title->alignment(), Qt::AlignCenter);
    }

    for (const char* name : {"pbExit", "pbMinimize"}) {
        auto* button = child<QPushButton>(name);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button->iconSize(), QSize(34, 35));
        QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    }
}

void MainWindowFormTest::designTimeTexts_data()
{
    QTest::addColumn<QString>("text");
    // The image label starts with an empty rich-text paragraph, not plain empty text.
    QTest::newRow("labelForumImage0") << "<html><head/><body><p><br/></p></body></html>";
    QTest::newRow("labelSiteTitle0") << "";
    QTest::newRow("labelForumDate3") << "";
    QTest::newRow("labelYoutubeTitle1") << "";
    QTest::newRow("buttonSite") << "";
    QTest::newRow("pbGameStart") << "";
}

void MainWindowFormTest::designTimeTexts()
{
    QFETCH(QString, text);
    QWidget* widget = child(QTest::currentDataTag());
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QPushButton*>(widget)->text(), text);
}

void MainWindowFormTest::designTimeTextsAreTranslated()
{
    MarkingTranslator translator;
    // The translator is installed only while this window is built, so only texts set during
    // construction come out marked.
    QCoreApplication::installTranslator(&translator);
    MainWindow translated(RunConfiguration{QStringLiteral("ru")});
    QCoreApplication::removeTranslator(&translator);

    // The title goes through translation in the MainWindow context.
    QCOMPARE(translated.windowTitle(), QStringLiteral("[MainWindow] Brinmoor"));
    // Markup alone is no text for the catalogues.
    QCOMPARE(translated.findChild<QLabel*>(QStringLiteral("labelForumImage0"))->text(),
             QStringLiteral("<html><head/><body><p><br/></p></body></html>"));
}

// Slots named after form widgets are bound by name when the form is built;
// one whose widget is missing is a dead control, and Qt says so.
void MainWindowFormTest::everyButtonSlotHasItsButton()
{
    // Static, so that the captureless lambda, which converts to a plain QtMessageHandler function
    // pointer, can reach it.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg)
                warnings << message;
        });
    {
        // A separate window is built while the handler is installed, because slots are bound by
        // name during construction.
        MainWindow window(RunConfiguration{QStringLiteral("ru")});
    }
    qInstallMessageHandler(previous);
    // Keeps only the warnings that mention connectSlotsByName, and expects none of them.
    QCOMPARE(warnings.filter(QStringLiteral("connectSlotsByName")), QStringList());

    const QMetaObject* meta = mainWindow->metaObject();
    // Starts at methodOffset so that only the window class's own methods are checked, not
    // inherited ones.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QString name = QString::fromLatin1(meta->method(i).name());
        if (!name.startsWith(QLatin1String("on_")) || !name.endsWith(QLatin1String("_clicked")))
            continue;
        // Cuts off "on_" and "_clicked". For "on_pbExit_clicked", 17 - 3 - 8 = 6 characters from
        // index 3 give "pbExit".
        const QString widget = name.mid(3, name.size() - 3 - int(qstrlen("_clicked")));
        QVERIFY2(child<QPushButton>(qPrintable(widget)), qPrintable(name));
    }
}

QTEST_MAIN(MainWindowFormTest)
#include "mainwindow_form_test.moc"
