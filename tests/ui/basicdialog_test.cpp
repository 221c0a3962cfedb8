// BasicDialog: only its buttons end it; keys never do; a locked dialog
// cannot be closed; added buttons line up newest-leftmost with their codes;
// texts show as written; the panel sits in the middle; without translucent
// windows a dialog without parent is the opaque panel alone.
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// Runs the dialog modally and does `act` once its event loop is running.
int execWith(BasicDialog& dialog, std::function<void()> act)
{
    QTimer::singleShot(0, &dialog, std::move(act));
    return dialog.exec();
}

QPushButton* formButton(BasicDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class BasicDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshDialog();
    void keyboardGoesRoundItsButtons();
    void keysDoNothing_data();
    void keysDoNothing();
    void closeRequest_data();
    void closeRequest();
    void formButtonsAndSlots_data();
    void formButtonsAndSlots();
    void addedButtonsStandNewestLeft_data();
    void addedButtonsStandNewestLeft();
    void addWidgetLeavesClicksToTheCaller();
    void clicksFromUnknownSendersAreIgnored();
    void setProgress_data();
    void setProgress();
    void coversItsParent();
    void sharedButtonStyles();
    void textShowsAsWritten_data();
    void textShowsAsWritten();
    void panelSitsInTheMiddle_data();
    void panelSitsInTheMiddle();
    void withoutTranslucencyOnlyThePanelShows_data();
    void withoutTranslucencyOnlyThePanelShows();
};

void BasicDialogTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
}

void BasicDialogTest::freshDialog()
{
    BasicDialog dialog;
    QVERIFY(!dialog.closeLocked);
    QCOMPARE(dialog.objectName(), QStringLiteral("BasicDialog"));
    QCOMPARE(dialog.size(), QSize(960, 600));
    QVERIFY(dialog.isWindow());
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.cursor().hotSpot(), QPoint(0, 0));
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->value(), 0);
    QVERIFY(!formButton(dialog, "btnOk")->isHidden());
    QVERIFY(!formButton(dialog, "btnCancel")->isHidden());
    QVERIFY(formButton(dialog, "btnOk")->isDefault());
    auto* text = dialog.findChild<QLabel*>(QStringLiteral("lbText"));
    QCOMPARE(text->parentWidget()->objectName(), QStringLiteral("container"));
    QCOMPARE(text->parentWidget()->geometry(), QRect(250, 180, 461, 191));
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QVERIFY(text->wordWrap());

    dialog.showMessage(QStringLiteral("<b>Done</b>"));
    QCOMPARE(text->text(), QStringLiteral("<b>Done</b>"));
    dialog.hideButtons();
    QVERIFY(formButton(dialog, "btnOk")->isHidden());
    QVERIFY(formButton(dialog, "btnCancel")->isHidden());
    dialog.showOkButton();
    QVERIFY(!formButton(dialog, "btnOk")->isHidden());
    dialog.showProgressBar();
    QVERIFY(!bar->isHidden());
}

// Shown, the dialog takes the keyboard; Tab goes round its own buttons
// (named for screen readers) and Space presses the focused one.
void BasicDialogTest::keyboardGoesRoundItsButtons()
{
    QWidget window;
    window.resize(960, 600);
    auto* behind = new QPushButton(QStringLiteral("behind"), &window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    behind->setFocus();

    BasicDialog dialog(&window);
    dialog.hideButtons();
    auto* ok = new QPushButton(&window);
    auto* cancel = new QPushButton(&window);
    dialog.addButton(ok, DialogButtonStyleOk, 1);
    dialog.addButton(cancel, DialogButtonStyleCancel, 0);
    QCOMPARE(ok->accessibleName(), QStringLiteral("OK"));
    QCOMPARE(cancel->accessibleName(), QStringLiteral("Cancel"));

    QStringList visited;
    const int result = execWith(dialog, [&] {
        for (int i = 0; i < 3; ++i) {
            QWidget* focused = window.focusWidget();
            visited << (focused ? focused->accessibleName() : QStringLiteral("none"));
            QTest::keyClick(focused ? focused : &dialog, Qt::Key_Tab);
        }
        if (window.focusWidget())
            QTest::keyClick(window.focusWidget(), Qt::Key_Space);
        else
            dialog.done(-1);
    });
    QCOMPARE(visited, (QStringList{"Cancel", "OK", "Cancel"}));
    QCOMPARE(result, 1);
}

void BasicDialogTest::keysDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("toFocusedButton");
    for (bool locked : {false, true}) {
        for (bool toButton : {false, true}) {
            const QByteArray suffix = QByteArray(locked ? ", locked" : ", unlocked")
                + (toButton ? ", on the default button" : ", on the dialog");
            QTest::newRow("Escape" + suffix) << int(Qt::Key_Escape) << locked << toButton;
            QTest::newRow("Return" + suffix) << int(Qt::Key_Return) << locked << toButton;
            QTest::newRow("Enter" + suffix) << int(Qt::Key_Enter) << locked << toButton;
        }
    }
}

void BasicDialogTest::keysDoNothing()
{
    QFETCH(int, key);
    QFETCH(bool, locked);
    QFETCH(bool, toFocusedButton);

    BasicDialog dialog;
    dialog.closeLocked = locked;
    bool stillOpen = false;
    const int result = execWith(dialog, [&] {
        QWidget* target = &dialog;
        if (toFocusedButton) {
            target = formButton(dialog, "btnOk");
            target->setFocus();
        }
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QCoreApplication::processEvents();
        stillOpen = dialog.isVisible();
        dialog.done(42);
    });
    QVERIFY(stillOpen);
    QCOMPARE(result, 42);
}

void BasicDialogTest::closeRequest_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("unlocked: hides, result 0") << false;
    QTest::newRow("locked: stays open") << true;
}

void BasicDialogTest::closeRequest()
{
    QFETCH(bool, locked);
    BasicDialog dialog;
    dialog.closeLocked = locked;
    bool closed = false;
    bool openAfterwards = false;
    const int result = execWith(dialog, [&] {
        closed = dialog.close();
        QCoreApplication::processEvents();
        openAfterwards = dialog.isVisible();
        if (openAfterwards)
            dialog.done(7);
    });
    QCOMPARE(closed, !locked);
    QCOMPARE(openAfterwards, locked);
    QCOMPARE(result, locked ? 7 : 0);
}

void BasicDialogTest::formButtonsAndSlots_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("btnOk") << "btnOk" << 1;
    QTest::newRow("btnCancel") << "btnCancel" << 0;
    QTest::newRow("accept()") << "accept" << 1;
    QTest::newRow("reject()") << "reject" << 0;
}

void BasicDialogTest::formButtonsAndSlots()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    BasicDialog dialog;
    const int got = execWith(dialog, [&] {
        if (action.startsWith(QLatin1String("btn")))
            QTest::mouseClick(formButton(dialog, qPrintable(action)), Qt::LeftButton);
        else
            QMetaObject::invokeMethod(&dialog, qPrintable(action));
    });
    QCOMPARE(got, result);
}

void BasicDialogTest::addedButtonsStandNewestLeft_data()
{
    QTest::addColumn<bool>("clickLeft");
    QTest::addColumn<int>("result");
    QTest::newRow("left: the second added") << true << 0;
    QTest::newRow("right: the first added") << false << 1;
}

void BasicDialogTest::addedButtonsStandNewestLeft()
{
    QFETCH(bool, clickLeft);
    QFETCH(int, result);
    BasicDialog dialog;
    dialog.hideButtons();
    auto* first = new QPushButton;
    auto* second = new QPushButton;
    dialog.addButton(first, DialogButtonStyleOk, 1);
    dialog.addButton(second, DialogButtonStyleCancel, 0);

    QCOMPARE(second->styleSheet(), DialogButtonStyleCancel);
    QCOMPARE(second->minimumSize(), QSize(134, 41));
    QCOMPARE(second->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(second->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QLayout* row = first->parentWidget()->layout();
    QCOMPARE(row->indexOf(second), 1);
    QCOMPARE(row->indexOf(first), 2);

    const int got = execWith(dialog, [&] {
        QVERIFY(second->x() < first->x());
        QTest::mouseClick(clickLeft ? second : first, Qt::LeftButton);
    });
    QCOMPARE(got, result);
}

void BasicDialogTest::addWidgetLeavesClicksToTheCaller()
{
    BasicDialog dialog;
    auto* extra = new QPushButton;
    dialog.addWidget(extra, DialogButtonStyleRepeat);
    int callerSaw = 0;
    connect(extra, &QPushButton::clicked, [&] { ++callerSaw; });
    bool stillOpen = false;
    const int got = execWith(dialog, [&] {
        QTest::mouseClick(extra, Qt::LeftButton);
        stillOpen = dialog.isVisible();
        dialog.done(3);
    });
    QVERIFY(stillOpen);
    QCOMPARE(callerSaw, 1);
    QCOMPARE(got, 3);
    QCOMPARE(extra->parentWidget()->layout()->indexOf(extra), 1);
}

void BasicDialogTest::clicksFromUnknownSendersAreIgnored()
{
    BasicDialog dialog;
    QPushButton stranger;
    connect(&stranger, SIGNAL(clicked(bool)), &dialog, SLOT(onButtonClicked()));
    bool stillOpen = false;
    execWith(dialog, [&] {
        stranger.click();
        stillOpen = dialog.isVisible();
        dialog.done(0);
    });
    QVERIFY(stillOpen);
}

void BasicDialogTest::setProgress_data()
{
    QTest::addColumn<float>("progress");
    QTest::addColumn<int>("value");
    // The bar starts at 7 in each case: out-of-range values leave it there.
    QTest::newRow("0.999 truncates") << 0.999f << 99;
    QTest::newRow("1.0") << 1.0f << 100;
    QTest::newRow("0.5") << 0.5f << 50;
    QTest::newRow("0") << 0.0f << 0;
    QTest::newRow("1.5 ignored") << 1.5f << 7;
    QTest::newRow("-0.1 ignored") << -0.1f << 7;
    QTest::newRow("NaN ignored") << std::nanf("") << 7;
    QTest::newRow("huge ignored") << 3.0e38f << 7;
}

void BasicDialogTest::setProgress()
{
    QFETCH(float, progress);
    QFETCH(int, value);
    BasicDialog dialog;
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    dialog.setProgress(0.07f);
    QCOMPARE(bar->value(), 7);
    dialog.setProgress(progress);
    QCOMPARE(bar->value(), value);
}

void BasicDialogTest::coversItsParent()
{
    QWidget parent;
    parent.resize(960, 600);
    auto* underneath = new QPushButton(&parent);
    underneath->setGeometry(10, 10, 100, 40);
    int clicks = 0;
    connect(underneath, &QPushButton::clicked, [&] { ++clicks; });
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    BasicDialog dialog(&parent);
    QCOMPARE(dialog.geometry(), QRect(0, 0, 960, 600));
    QVERIFY(!dialog.isWindow());
    dialog.show();
    QCOMPARE(parent.childAt(QPoint(30, 20)), static_cast<QWidget*>(&dialog));
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(clicks, 0);

    dialog.hide();
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QCOMPARE(clicks, 1);
}

void BasicDialogTest::sharedButtonStyles()
{
    QCOMPARE(DialogButtonStyleOk,
             QStringLiteral("QPushButton {border-image: url(:/buttons/window-btn-ok);}\r\n"
                            "QPushButton:hover { border-image: url(:/buttons/window-btn-ok-HOVER);}"));
    QCOMPARE(DialogButtonStyleCancel,
             QStringLiteral("QPushButton {border-image: url(:/buttons/window-btn-cancel);}\r\n"
                            "QPushButton:hover { border-image: url(:/buttons/window-btn-cancel-HOVER);}"));
    QCOMPARE(DialogButtonStyleRepeat,
             QStringLiteral("QPushButton {border-image: url(:/buttons/window-btn-repeat);}\r\n"
                            "QPushButton:hover { border-image: url(:/buttons/window-btn-repeat-HOVER);}"));
}

// Each "\n" starts a new line and markup shows as typed: the texts come
// from the catalogues and from fault reports, never as markup.
void BasicDialogTest::textShowsAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("two lines") << "Updater checks for self updates.\nPlease, wait..." << 2;
    QTest::newRow("break after a space")
        << "Update has been failed due to server maintenance. \nDo you want to launch game or retry update?" << 2;
    QTest::newRow("three lines") << "one\ntwo\nthree" << 3;
    QTest::newRow("markup-like text stays one line") << "a <br/> b <b>c</b>" << 1;
}

void BasicDialogTest::textShowsAsWritten()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    BasicDialog dialog;
    dialog.setText(text);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("lbText"));
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The label's padding is the same whatever the text: compare with one
    // line of the same font.
    BasicDialog oneLine;
    oneLine.setText(QStringLiteral("one"));
    auto* reference = oneLine.findChild<QLabel*>(QStringLiteral("lbText"));
    const int lineHeight = label->fontMetrics().lineSpacing();
    const int extra = label->heightForWidth(label->width()) - reference->heightForWidth(reference->width());
    QVERIFY2(qAbs(extra - (lines - 1) * lineHeight) <= 2,
             qPrintable(QStringLiteral("%1 px more than one line, line %2 px").arg(extra).arg(lineHeight)));
}

void BasicDialogTest::panelSitsInTheMiddle_data()
{
    QTest::addColumn<QSize>("parentSize");
    QTest::newRow("the window") << QSize(1024, 680);
    QTest::newRow("960 x 600") << QSize(960, 600);
    QTest::newRow("larger") << QSize(1600, 900);
}

void BasicDialogTest::panelSitsInTheMiddle()
{
    QFETCH(QSize, parentSize);
    QWidget parent;
    parent.resize(parentSize);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    BasicDialog dialog(&parent);
    dialog.show();
    auto* panel = dialog.findChild<QWidget*>(QStringLiteral("container"));
    QCOMPARE(panel->size(), QSize(461, 191));
    const QPoint offset = panel->geometry().center() - dialog.rect().center();
    QVERIFY2(offset.manhattanLength() <= 1, qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
}

// Where top-level windows cannot be translucent (X11 without a compositing
// manager) the clear area would come out black: the dialog is then the
// panel alone, painted opaque. With a parent the dialog is a child widget,
// which Qt composes itself, so nothing changes there.
void BasicDialogTest::withoutTranslucencyOnlyThePanelShows_data()
{
    QTest::addColumn<bool>("translucency");
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QSize>("size");
    QTest::newRow("translucent, no parent") << true << false << QSize(960, 600);
    QTest::newRow("opaque, no parent") << false << false << QSize(461, 191);
    QTest::newRow("opaque, with a parent") << false << true << QSize(1024, 680);
}

void BasicDialogTest::withoutTranslucencyOnlyThePanelShows()
{
    QFETCH(bool, translucency);
    QFETCH(bool, withParent);
    QFETCH(QSize, size);
    const auto probe = BasicDialog::translucencyAvailable;
    BasicDialog::translucencyAvailable = translucency ? +[] { return true; } : +[] { return false; };
    auto restore = qScopeGuard([probe] { BasicDialog::translucencyAvailable = probe; });

    QWidget parent;
    parent.resize(1024, 680);
    if (withParent)
        parent.show();
    BasicDialog dialog(withParent ? &parent : nullptr);
    dialog.setText(QStringLiteral("Updater checks for self updates.\nPlease, wait..."));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.window()));
    QCOMPARE(dialog.size(), size);
    const bool opaque = !translucency && !withParent;
    QCOMPARE(dialog.testAttribute(Qt::WA_TranslucentBackground), !opaque);
    if (!opaque)
        return;
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("container"))->pos(), QPoint(0, 0));
    // Every pixel is painted, and none of the corners is left black.
    const QImage picture = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int clear = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            clear += qAlpha(picture.pixel(x, y)) < 255 ? 1 : 0;
    QCOMPARE(clear, 0);
    // The corners outside the panel's cut edges are not part of the window.
    for (const QPoint corner : {QPoint(1, 1), QPoint(459, 1), QPoint(1, 189), QPoint(459, 189)})
        QVERIFY(!dialog.mask().contains(corner));
    QVERIFY(dialog.mask().contains(QPoint(230, 95)));
}

QTEST_MAIN(BasicDialogTest)
#include "basicdialog_test.moc"
