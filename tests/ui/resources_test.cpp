// The resource bundle: every file at its path and size, and every picture
// that a style sheet names is there, hover pictures beside their normal ones.
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "ui/mainwindow.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// One resource the bundle must hold: its path under ":" and, for a picture, its pixel size.
struct Entry
{
    const char* path;
    QSize size; // invalid: not a picture
};

// files() checks each row, and nothingElseInTheBundle() requires the bundle to hold exactly these
// paths plus an "@2x" twin of every picture. The flag entries keep their ".png" extension, so
// their twins put "@2x" before it.
const Entry bundle[] = {
    {"/images/background", {1024, 680}},
    {"/images/dialog_bg", {461, 201}},
    {"/icons/close-icon", {34, 35}},
    {"/icons/close-icon-HOVER", {34, 35}},
    {"/icons/icon-minimize", {38, 35}},
    {"/icons/icon-minimize-HOVER", {38, 35}},
    {"/cursor/cursor", {32, 32}},
    {"/cursor/cursor-light", {32, 32}},
    {"/locale/app_en.qm", {}},
    {"/locale/app_ru.qm", {}},
    {"/buttons/menu-site", {75, 35}},
    {"/buttons/menu-site-HOVER", {75, 35}},
    {"/buttons/menu-forum", {107, 35}},
    {"/buttons/menu-forum-HOVER", {107, 35}},
    {"/buttons/menu-cabinet", {106, 35}},
    {"/buttons/menu-cabinet-HOVER", {106, 35}},
    {"/buttons/menu-discord", {131, 35}},
    {"/buttons/menu-discord-HOVER", {131, 35}},
    {"/buttons/play-icon", {76, 83}},
    {"/buttons/play-icon-HOVER", {76, 83}},
    {"/buttons/stat-game-btn", {292, 86}},
    {"/buttons/stat-game-btn-HOVER", {292, 86}},
    {"/buttons/stat-game-btn-noactive", {292, 86}},
    {"/buttons/check-btn", {307, 41}},
    {"/buttons/check-btn-HOVER", {307, 41}},
    {"/buttons/check-btn-notactive", {307, 41}},
    {"/buttons/cancel-btn", {307, 41}},
    {"/buttons/cancel-btn-HOVER", {307, 41}},
    {"/buttons/cancel-btn-notactive", {307, 41}},
    {"/buttons/window-btn-start", {134, 41}},
    {"/buttons/window-btn-start-HOVER", {134, 41}},
    {"/buttons/window-btn-ok", {134, 41}},
    {"/buttons/window-btn-ok-HOVER", {134, 41}},
    {"/buttons/window-btn-cancel", {144, 41}},
    {"/buttons/window-btn-cancel-HOVER", {144, 41}},
    {"/buttons/window-btn-repeat", {144, 41}},
    {"/buttons/window-btn-repeat-HOVER", {144, 41}},
    {"/flags/images/flag-ru.png", {64, 64}},
    {"/flags/images/flag-uk.png", {64, 64}},
    {"/buttons/menu-vkontakte", {64, 35}},
    {"/buttons/menu-vkontakte-HOVER", {64, 35}},
    {"/buttons/lang-en", {34, 22}},
    {"/buttons/lang-en-HOVER", {34, 22}},
    {"/buttons/lang-en-CHOSEN", {34, 22}},
    {"/buttons/lang-ru", {34, 22}},
    {"/buttons/lang-ru-HOVER", {34, 22}},
    {"/buttons/lang-ru-CHOSEN", {34, 22}},
};

// Marks the hover version of a picture, both in bundle paths and in hover blocks of style sheets.
const QString hoverSuffix = QStringLiteral("-HOVER");

// The pictures a style sheet names, block by block: ("QPushButton:hover", path).
QList<QPair<QString, QString>> pictureReferences(const QString& styleSheet)
{
    // A selector may test a property: QPushButton[chosen="true"].
    static const QRegularExpression block(QStringLiteral("([\\w:#-]+(?:\\[[^\\]]*\\])?)\\s*\\{([^}]*)\\}"));
    // The capture is everything between the parentheses, so a quoted url("…") keeps its quotes,
    // and the startsWith(":/") check then fails.
    static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    QList<QPair<QString, QString>> found;
    // Capture 1 is the selector, such as "QPushButton:hover", and capture 2 is the block body,
    // where the url() values are searched.
    for (auto blocks = block.globalMatch(styleSheet); blocks.hasNext();) {
        const QRegularExpressionMatch b = blocks.next();
        for (auto urls = url.globalMatch(b.captured(2)); urls.hasNext();)
            found.append({b.captured(1), urls.next().captured(1)});
    }
    // A sheet without selectors applies to the widget itself.
    if (found.isEmpty()) {
        // Such pictures get an empty selector, so styleSheetPicturesExist() checks that they exist
        // but does no hover pairing for them.
        for (auto urls = url.globalMatch(styleSheet); urls.hasNext();)
            found.append({QString(), urls.next().captured(1)});
    }
    return found;
}

} // namespace

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this global function
// rather than in the anonymous namespace.
static void registerBundle()
{
    Q_INIT_RESOURCE(resources);
}

class ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void files_data();
    void files();
    void nothingElseInTheBundle();
    void hoverPicturesBesideNormalOnes();
    void catalogues_data();
    void catalogues();
    void cursorsPointWithTheirTopLeftPixel_data();
    void cursorsPointWithTheirTopLeftPixel();
    void styleSheetPicturesExist_data();
    void styleSheetPicturesExist();

private:
    // Made the current folder for the whole run and removed along with the test object.
    QTemporaryDir gameFolder;
};

void ResourcesTest::initTestCase()
{
    // Has to come before any ":" path is read, or no resource would be found.
    registerBundle();
    QVERIFY(gameFolder.isValid());
    QVERIFY(QDir::setCurrent(gameFolder.path()));
}

void ResourcesTest::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Each row is named by its resource path, so a failure names the file.
    for (const Entry& entry : bundle)
        QTest::newRow(entry.path) << QString::fromLatin1(entry.path) << entry.size;
}

namespace {

// Where Qt looks for a picture's twice-the-pixels version: "@2x" before the
// extension, if any.
QString twiceThePixels(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int at = dot > path.lastIndexOf(QLatin1Char('/')) ? dot : path.size();
    return path.left(at) + QLatin1String("@2x") + path.mid(at);
}

} // namespace

void ResourcesTest::files()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QString file = QLatin1Char(':') + path;
    QVERIFY(QFile::exists(file));
    // Catalogues have an invalid size and are only checked for existence.
    if (!size.isValid())
        return;
    QImageReader reader(file);
    // QImageReader detects the format from the content, so extensionless paths such as
    // ":/icons/close-icon" still report "png".
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QCOMPARE(image.size(), size);
    // The background is the one picture without an alpha channel.
    QCOMPARE(image.hasAlphaChannel(), path != QLatin1String("/images/background"));
    // A screen scaled to 1.5 or 2 gets the picture drawn at twice the pixels.
    const QImage twice(twiceThePixels(file));
    // A missing twin loads as a null image, whose size cannot equal twice the listed size, so the
    // row fails.
    QCOMPARE(twice.size(), size * 2);
    QCOMPARE(twice.hasAlphaChannel(), image.hasAlphaChannel());
}

void ResourcesTest::nothingElseInTheBundle()
{
    QSet<QString> expected;
    for (const Entry& entry : bundle) {
        expected.insert(QLatin1Char(':') + QLatin1String(entry.path));
        // Only pictures have an "@2x" twin, so a twin of a catalogue would show up as unexpected.
        if (entry.size.isValid())
            expected.insert(twiceThePixels(QLatin1Char(':') + QLatin1String(entry.path)));
    }
    QSet<QString> present;
    // Only these folders are walked, so files elsewhere in the resource tree are neither required
    // nor forbidden.
    for (const char* folder : {":/images", ":/icons", ":/cursor", ":/locale", ":/buttons", ":/flags"}) {
        // Subdirectories are needed to reach ":/flags/images".
        QDirIterator files(QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            present.insert(files.next());
    }
    // Comparing sets fails on a missing file and on an extra one alike.
    QCOMPARE(present, expected);
}

void ResourcesTest::hoverPicturesBesideNormalOnes()
{
    for (const Entry& entry : bundle) {
        const QString path = QLatin1String(entry.path);
        if (!path.endsWith(hoverSuffix))
            continue;
        // For example, "/buttons/play-icon-HOVER" loses its 6-character suffix and becomes
        // "/buttons/play-icon".
        const QString normal = path.chopped(hoverSuffix.size());
        QVERIFY2(QFile::exists(QLatin1Char(':') + normal), qPrintable(normal));
        // A hover picture must match its normal one in size; the "-CHOSEN" pictures are not paired
        // by this test.
        QCOMPARE(QImage(QLatin1Char(':') + path).size(), QImage(QLatin1Char(':') + normal).size());
    }
}

void ResourcesTest::catalogues_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("en") << "app_en";
    QTest::newRow("ru") << "app_ru";
}

void ResourcesTest::catalogues()
{
    QFETCH(QString, name);
    QTranslator translator;
    // QTreeTranslator-style lookup is not involved: QTranslator::load tries the name as given and
    // then with ".qm" appended, so "app_en" finds ":/locale/app_en.qm".
    QVERIFY(translator.load(name, QStringLiteral(":/locale")));
}

void ResourcesTest::cursorsPointWithTheirTopLeftPixel_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("cursor") << ":/cursor/cursor";
    QTest::newRow("cursor-light") << ":/cursor/cursor-light";
}

void ResourcesTest::cursorsPointWithTheirTopLeftPixel()
{
    QFETCH(QString, path);
    const QImage cursor(path);
    // The tip pixel must be fully opaque.
    QCOMPARE(qAlpha(cursor.pixel(0, 0)), 255);
    // The arrow runs down and to the right from its tip; the far corner is clear.
    QVERIFY(qAlpha(cursor.pixel(3, 10)) > 0);
    // The top-right and bottom-left corners of the 32×32 cursor must be fully transparent.
    QCOMPARE(qAlpha(cursor.pixel(31, 0)), 0);
    QCOMPARE(qAlpha(cursor.pixel(0, 31)), 0);
}

void ResourcesTest::styleSheetPicturesExist_data()
{
    QTest::addColumn<QString>("styleSheet");
    // Both top-level widgets are listed along with all their children, so a sheet set on any of
    // them is checked.
    MainWindow window(RunConfiguration{QStringLiteral("ru")});
    BasicDialog dialog;
    QList<QWidget*> widgets{&window, &dialog};
    widgets += window.findChildren<QWidget*>();
    widgets += dialog.findChildren<QWidget*>();
    for (QWidget* widget : qAsConst(widgets)) {
        if (widget->styleSheet().contains(QLatin1String("url(")))
            QTest::newRow(qPrintable(widget->objectName())) << widget->styleSheet();
    }
    // These dialog button styles are checked as plain strings, apart from any widget.
    QTest::newRow("DialogButtonStyleOk") << DialogButtonStyleOk;
    QTest::newRow("DialogButtonStyleCancel") << DialogButtonStyleCancel;
    QTest::newRow("DialogButtonStyleRepeat") << DialogButtonStyleRepeat;
}

void ResourcesTest::styleSheetPicturesExist()
{
    QFETCH(QString, styleSheet);
    const auto references = pictureReferences(styleSheet);
    // A sheet that contains "url(" but yields no references, for example one with an unclosed
    // parenthesis, fails here.
    QVERIFY(!references.isEmpty());
    // Holds the last picture of a plain QPushButton block. A hover block that comes before its
    // normal block is compared against an empty normal and fails.
    QString normal;
    for (const auto& [selector, picture] : references) {
        // Every picture must be a resource path, not a file on disk.
        QVERIFY2(picture.startsWith(QLatin1String(":/")), qPrintable(picture));
        QVERIFY2(!QImage(picture).isNull(), qPrintable(picture));
        if (selector == QLatin1String("QPushButton"))
            normal = picture;
        else if (selector == QLatin1String("QPushButton:hover"))
            QCOMPARE(picture, normal + hoverSuffix);
    }
}

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
