// Window chrome: the frameless window, its cursor, dragging by the top bar,
// minimising and the link buttons.
#include "buildconfig.h"
#include "ui/mainwindow.h"
#include "tests/support/urlrecorder.h"

#include "ui/basicdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFocusFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>


// Registers the resources bundle; initTestCase calls it once, before any window is built.
static void registerBundle()
{
    Q_INIT_RESOURCE(resources);
}

// init builds a fresh window for every test and cleanup destroys it, so a drag, a minimise or a
// language switch does not carry over into the next test.
class MainWindowChromeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void framelessWithOwnCursor();
    void dragByTopBar_data();
    void dragByTopBar();
    void minimise();
    void linkButtonsOpenTheirAddress_data();
    void linkButtonsOpenTheirAddress();
    void languageButtons_data();
    void languageButtons();
    void pictureButtonsHaveNames();
    void keyboardGoesFromPlay();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();

private:
    // Sends one synthetic mouse event to the top bar; positions are given in global coordinates.
    void sendMouse(QEvent::Type type, Qt::MouseButton button, const QPoint& global);

    // Becomes the current folder for the whole run, so files the window writes, such as
    // updater.ini, land in a temporary folder.
    QTemporaryDir gameFolder;
    std::unique_ptr<MainWindow> window;
    // Takes http and https open requests; init clears it for each test.
    UrlRecorder browser;
};

void MainWindowChromeTest::initTestCase()
{
    registerBundle();
    QVERIFY(gameFolder.isValid());
    QVERIFY(QDir::setCurrent(gameFolder.path()));
    // Only the web schemes are routed here; the link buttons are expected to use nothing else.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
}

void MainWindowChromeTest::init()
{
    window = std::make_unique<MainWindow>(RunConfiguration{QStringLiteral("ru")});
    // Moved to a known place so that each drag shift is measured from a settled start.
    window->move(100, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Cleared after the window is shown, so only requests made by the test itself are counted.
    browser.opened.clear();
}

void MainWindowChromeTest::cleanup()
{
    window.reset();
}

void MainWindowChromeTest::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void MainWindowChromeTest::framelessWithOwnCursor()
{
    QVERIFY(window->isWindow());
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QCursor cursor = window->cursor();
    // A bitmap cursor is a custom pixmap cursor, here 32 by 32 with its hot spot at the top-left
    // corner.
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(0, 0));
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
}

void MainWindowChromeTest::sendMouse(QEvent::Type type, Qt::MouseButton button, const QPoint& global)
{
    // Every event goes to menuWidget, the top bar, with the local position mapped from the global
    // one.
    QWidget* bar = window->findChild<QWidget*>(QStringLiteral("menuWidget"));
    // The button stays held during the press and the moves. On release no button is held any more,
    // which is how Qt reports the state after the event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // Move events carry NoButton as the button that caused them, with the held button in the
    // buttons mask, the same way Qt sends them.
    QMouseEvent event(type, bar->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    // Delivered synchronously, without moving the real pointer.
    QApplication::sendEvent(bar, &event);
}

void MainWindowChromeTest::dragByTopBar_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QPoint>("expectedShift");
    // The shift is the last point minus the press point (100, 10): (130, 20) - (100, 10) = (30,
    // 10).
    QTest::newRow("left, one step") << int(Qt::LeftButton) << QList<QPoint>{{130, 20}} << QPoint(30, 10);
    // (380, 310) - (100, 10) = (280, 300). The middle step leaves the bar, yet the drag follows
    // it, so the drag must track global positions for as long as the button is held.
    QTest::newRow("left, quick steps leaving the bar")
        << int(Qt::LeftButton) << QList<QPoint>{{160, 30}, {400, 300}, {380, 310}} << QPoint(280, 300);
    // Going out to (50, 0) and back to (100, 10) ends at the press point, so the net shift is
    // zero; each move places the window relative to the press, not by adding up steps.
    QTest::newRow("left, back and forth") << int(Qt::LeftButton) << QList<QPoint>{{50, 0}, {100, 10}}
                                          << QPoint(0, 0);
    // Only the left button drags; the right and middle buttons leave the window where it was.
    QTest::newRow("right does not drag") << int(Qt::RightButton) << QList<QPoint>{{300, 200}} << QPoint(0, 0);
    QTest::newRow("middle does not drag") << int(Qt::MiddleButton) << QList<QPoint>{{300, 200}} << QPoint(0, 0);
}

void MainWindowChromeTest::dragByTopBar()
{
    QFETCH(int, button);
    QFETCH(QList<QPoint>, moves);
    QFETCH(QPoint, expectedShift);

    const QPoint start = window->pos();
    const QPoint pressAt(100, 10);
    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    sendMouse(QEvent::MouseButtonPress, mouseButton, pressAt);
    for (const QPoint& step : moves)
        sendMouse(QEvent::MouseMove, mouseButton, step);
    // Released where the last move ended.
    sendMouse(QEvent::MouseButtonRelease, mouseButton, moves.last());
    QCOMPARE(window->pos() - start, expectedShift);

    // After the release, moves no longer drag.
    const QPoint settled = window->pos();
    // A move with no button held, after the release.
    sendMouse(QEvent::MouseMove, Qt::NoButton, moves.last() + QPoint(40, 40));
    QCOMPARE(window->pos(), settled);
}

void MainWindowChromeTest::minimise()
{
    window->findChild<QPushButton*>(QStringLiteral("pbMinimize"))->click();
    QVERIFY(window->isMinimized());
}

void MainWindowChromeTest::linkButtonsOpenTheirAddress_data()
{
    QTest::addColumn<QString>("address");
    // The data tag is the button's object name, which the test uses to find it; each address comes
    // from the build configuration.
    QTest::newRow("buttonSite") << KORVEL_BUILD_LINK_SITE;
    QTest::newRow("buttonForum") << KORVEL_BUILD_LINK_FORUM;
    QTest::newRow("buttonLk") << KORVEL_BUILD_LINK_ACCOUNT;
    QTest::newRow("buttonDiscord") << KORVEL_BUILD_LINK_DISCORD;
    QTest::newRow("buttonVk") << KORVEL_BUILD_LINK_VK;
}

void MainWindowChromeTest::linkButtonsOpenTheirAddress()
{
    QFETCH(QString, address);
    auto* button = window->findChild<QPushButton*>(QLatin1String(QTest::currentDataTag()));
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one request, and it is for exactly the configured address.
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(address)});
}

// The button of the language the window speaks shows as chosen, and a
// click on it asks nothing: there is nothing to restart for. The other one
// asks before it restarts.
void MainWindowChromeTest::languageButtons_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("other");
    QTest::newRow("english") << "en" << "pbEnglish" << "pbRussian";
    QTest::newRow("russian") << "ru" << "pbRussian" << "pbEnglish";
}

void MainWindowChromeTest::languageButtons()
{
    QFETCH(QString, language);
    QFETCH(QString, chosen);
    QFETCH(QString, other);
    // Replaces the window from init with one in the row's language; cleanup still destroys this
    // one.
    window = std::make_unique<MainWindow>(RunConfiguration{language});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* chosenButton = window->findChild<QPushButton*>(chosen);
    auto* otherButton = window->findChild<QPushButton*>(other);
    QVERIFY(chosenButton->isVisible() && otherButton->isVisible());
    // The chosen state is read from the dynamic property "chosen".
    QCOMPARE(chosenButton->property("chosen").toBool(), true);
    QCOMPARE(otherButton->property("chosen").toBool(), false);

    QTest::mouseClick(chosenButton, Qt::LeftButton);
    // A click on the current language opens no dialog at all.
    QVERIFY(!window->findChild<BasicDialog*>());

    // The confirmation runs in a loop of its own: answer it from there.
    QTimer::singleShot(0, window.get(), [this] {
        auto* confirmation = window->findChild<BasicDialog*>();
        QVERIFY(confirmation && confirmation->isVisible());
        confirmation->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    QTest::mouseClick(otherButton, Qt::LeftButton);
    // After a cancel nothing is saved: updater.ini in the game folder has no locale key.
    QVERIFY(!QSettings(QStringLiteral("updater.ini"), QSettings::IniFormat).contains(QStringLiteral("locale")));
}

// The pictures carry the labels: every button without a text of its own is
// named for screen readers, in the window's language.
void MainWindowChromeTest::pictureButtonsHaveNames()
{
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    // A lower bound on the number of buttons, so an empty search cannot pass the loop below
    // without checking anything.
    QVERIFY(buttons.size() >= 15);
    for (const QPushButton* button : buttons)
        QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty(), qPrintable(button->objectName()));
    QCOMPARE(window->findChild<QPushButton*>(QStringLiteral("pbGameStart"))->accessibleName(), QStringLiteral("Play"));
}

// PLAY has the focus at start, shown by the focus frame; Tab goes to CHECK
// FILES, past CANCEL while it is disabled, then along the top bar.
void MainWindowChromeTest::keyboardGoesFromPlay()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* play = window->findChild<QPushButton*>(QStringLiteral("pbGameStart"));
    // Focus moves through events after activation, so the check retries until it arrives.
    QTRY_COMPARE(QApplication::focusWidget(), play);
    // The frame is looked up again on each use instead of being kept.
    const auto frame = [this] { return window->findChild<QFocusFrame*>(); };
    QVERIFY(frame());
    QTRY_VERIFY(frame()->isVisible());
    QCOMPARE(frame()->widget(), play);

    const QStringList expected{"pbFileCheck", "pbMenu", "pbEnglish", "pbRussian", "pbMinimize", "pbExit"};
    for (const QString& name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), name);
        // The focus frame follows the keyboard focus on every Tab.
        QCOMPARE(frame()->widget(), QApplication::focusWidget());
    }
    // A click with the mouse shows no frame: the pointer shows where it is.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pbMenu")), Qt::LeftButton);
    // Passes if the frame either hides or is detached from any widget.
    QTRY_VERIFY(!frame()->isVisible() || !frame()->widget());
}

void MainWindowChromeTest::keysPressTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void MainWindowChromeTest::keysPressTheFocusedButton()
{
    QFETCH(int, key);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* play = window->findChild<QPushButton*>(QStringLiteral("pbGameStart"));
    QSignalSpy clicks(play, &QPushButton::clicked);
    // TabFocusReason gives the button keyboard focus, the same way a Tab would.
    play->setFocus(Qt::TabFocusReason);
    QTest::keyClick(play, static_cast<Qt::Key>(key));
    // One key press produces one click; the check retries because the click may come through the
    // event loop.
    QTRY_COMPARE(clicks.size(), 1);
}

QTEST_MAIN(MainWindowChromeTest)
#include "mainwindow_chrome_test.moc"
