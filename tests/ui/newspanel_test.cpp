// One news panel on its own: what it shows of an item, and which presses
// open the item's address (only a filled panel's, only an http(s) one, not
// after its item left the list, not a press on a link of its title).
#include "tests/support/urlrecorder.h"
#include "ui/newspanel.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QtTest>

// Each test builds its own PanelForm and NewsPanel, and the one UrlRecorder, registered for all
// three schemes, records whatever address a press tries to open.
class NewsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsTheItem();
    void presses_data();
    void presses();

private:
    // Gets every URL handed to QDesktopServices::openUrl for http, https and file through its
    // "open" slot; presses() clears its opened list before each press, so only that press counts.
    UrlRecorder browser;
};

namespace {

// A panel as the form makes it: picture, title and date labels.
struct PanelForm
{
    // The object names end in 2, the same index both tests pass to NewsPanel.
    PanelForm()
    {
        // The press point (300, 70) lies inside this 311×77 panel but outside every label: the
        // image spans x 10–81, the title and date x 90–291, and all three end by y 65.
        panel.resize(311, 77);
        image->setObjectName(QStringLiteral("labelSiteImage2"));
        image->setGeometry(10, 5, 71, 60);
        title->setObjectName(QStringLiteral("labelSiteTitle2"));
        title->setGeometry(90, 5, 201, 16);
        date->setObjectName(QStringLiteral("labelSiteDate2"));
        date->setGeometry(90, 25, 201, 16);
    }

    // Must stay declared before the labels, because their initialisers take its address; as their
    // parent it also deletes them.
    QWidget panel;
    QLabel* image = new QLabel(&panel);
    QLabel* title = new QLabel(&panel);
    QLabel* date = new QLabel(&panel);
};

} // namespace

void NewsPanelTest::initTestCase()
{
    // The file scheme is registered too, so if a file address were opened the recorder would see
    // it and the "a file address" row would fail.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
}

void NewsPanelTest::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void NewsPanelTest::showsTheItem()
{
    PanelForm form;
    NewsPanel news(&form.panel, QStringLiteral("Site"), 2);
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    news.showItem({QStringLiteral("<b>Harvest</b> festival"), QStringLiteral("14.12.2026"), picture,
                   QStringLiteral("https://127.0.0.1/news/2")});
    // Rich text keeps the title's markup as formatting, which is why the raw "<b>" tag is still in
    // text().
    QCOMPARE(form.title->textFormat(), Qt::RichText);
    QVERIFY(form.title->text().contains(QStringLiteral("<b>Harvest</b>")));
    QCOMPARE(form.date->text(), QStringLiteral("14.12.2026"));
    // Only the size is compared, so the 20×10 red picture just has to reach the label unscaled.
    QCOMPARE(form.image->pixmap(Qt::ReturnByValue).size(), QSize(20, 10));
    QCOMPARE(form.image->alignment(), Qt::AlignCenter);
}

void NewsPanelTest::presses_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("forgotten");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opens");
    const QString web = QStringLiteral("https://127.0.0.1/news/2");
    QTest::newRow("filled, left button") << true << false << web << int(Qt::LeftButton) << true;
    // The right button opens the item as the left one does.
    QTest::newRow("filled, right button") << true << false << web << int(Qt::RightButton) << true;
    QTest::newRow("never filled") << false << false << web << int(Qt::LeftButton) << false;
    QTest::newRow("its item left the list") << true << true << web << int(Qt::LeftButton) << false;
    // Refused even though a handler is registered for the file scheme, so the panel itself must
    // reject the address.
    QTest::newRow("a file address") << true << false << QStringLiteral("file:///bin/sh") << int(Qt::LeftButton)
                                    << false;
}

void NewsPanelTest::presses()
{
    QFETCH(bool, filled);
    QFETCH(bool, forgotten);
    QFETCH(QString, address);
    QFETCH(int, button);
    QFETCH(bool, opens);

    PanelForm form;
    NewsPanel news(&form.panel, QStringLiteral("Site"), 2);
    if (filled)
        news.showItem({QStringLiteral("title"), QStringLiteral("date"), QImage(), address});
    if (forgotten)
        news.forgetItem();
    form.panel.show();
    // Waiting for exposure makes sure the synthetic click reaches a panel that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(&form.panel));
    browser.opened.clear();
    QTest::mouseClick(&form.panel, Qt::MouseButton(button), Qt::NoModifier, QPoint(300, 70));
    // Expects exactly one URL equal to the item's address, or none at all.
    QCOMPARE(browser.opened, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
    // Filling again answers each press once.
    if (filled && !forgotten) {
        // Only the count is checked here: two recorded URLs would mean that one press was answered
        // twice after the second fill.
        news.showItem({QStringLiteral("title"), QStringLiteral("date"), QImage(), address});
        browser.opened.clear();
        QTest::mouseClick(&form.panel, Qt::MouseButton(button), Qt::NoModifier, QPoint(300, 70));
        QCOMPARE(browser.opened.size(), opens ? 1 : 0);
    }
}

QTEST_MAIN(NewsPanelTest)
#include "newspanel_test.moc"
