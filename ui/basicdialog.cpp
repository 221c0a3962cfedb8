#include "ui/basicdialog.h"
#include "ui_basicdialog.h"

#include "ui/dialogstyles.h"
#include "ui/keyboardfocus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QPixmap>
#include <QPolygon>
#include <QRegion>

#include <cmath>

BasicDialog::BasicDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::BasicDialog)
{
    ui->setupUi(this);
    ui->progressBar->setValue(0);
    ui->progressBar->hide();
    if (parent)
        setGeometry(0, 0, parent->width(), parent->height());
    // Frameless alone drops the dialog window type: with a parent the dialog
    // becomes a child panel over the parent's area.
    setWindowFlags(Qt::FramelessWindowHint);
    if (!parent && !translucencyAvailable())
        showAsOpaquePanel();
    else
        setAttribute(Qt::WA_TranslucentBackground);
    setCursor(QCursor(QPixmap(QStringLiteral(":/cursor/cursor")), 0, 0));
    ui->btnOk->setAccessibleName(tr("OK"));
    ui->btnCancel->setAccessibleName(tr("Cancel"));
    keyboardFocus = new KeyboardFocus(this, KeyboardFocus::Enter::Inert);
    for (QPushButton* button : {ui->btnOk, ui->btnCancel}) {
        ignoreEnterOn(button);
        keyboardFocus->follow(button);
    }
}

// The picture is the label of the dialog's picture buttons; screen readers
// get it as the button's name.
QString BasicDialog::pictureLabel(const QString& styleSheet)
{
    if (styleSheet == DialogButtonStyleOk)
        return tr("OK");
    if (styleSheet == DialogButtonStyleCancel)
        return tr("Cancel");
    if (styleSheet == DialogButtonStyleRepeat)
        return tr("Retry");
    return QString();
}

// Where the clear area around the panel would come out black, the window is
// the panel alone, on the panel's own dark colour, its corners cut as the
// picture cuts them.
void BasicDialog::showAsOpaquePanel()
{
    const QSize panel = ui->container->size();
    setFixedSize(panel);
    const int cut = 10;
    const int right = panel.width();
    const int bottom = panel.height();
    setMask(QRegion(QPolygon({{cut, 0}, {right - cut, 0}, {right, cut}, {right, bottom - cut},
                              {right - cut, bottom}, {cut, bottom}, {0, bottom - cut}, {0, cut}})));
    // The form's own sheet is one bare declaration for every widget; with a
    // rule beside it, it needs its selector.
    setStyleSheet(QStringLiteral("* { background: transparent; }\n"
                                 "QDialog { background-color: rgb(16, 21, 24); }"));
}

BasicDialog::~BasicDialog()
{
    delete ui;
}

void BasicDialog::setText(const QString& text)
{
    ui->lbText->setText(text);
}

void BasicDialog::hideButtons()
{
    ui->btnOk->hide();
    ui->btnCancel->hide();
}

void BasicDialog::showOkButton()
{
    ui->btnOk->show();
}

void BasicDialog::showProgressBar()
{
    ui->progressBar->show();
}

void BasicDialog::setProgress(float progress)
{
    // Checked before the conversion: a NaN or huge value has no int.
    if (!(progress >= 0.0f && progress <= 1.0f))
        return;
    ui->progressBar->setValue(static_cast<int>(progress * 100.0f));
}

void BasicDialog::showMessage(const QString& text)
{
    setText(text);
    showOkButton();
}

void BasicDialog::addWidget(QWidget* widget, const QString& styleSheet)
{
    widget->setStyleSheet(styleSheet);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    widget->setMinimumWidth(134);
    widget->setMinimumHeight(41);
    ignoreEnterOn(widget);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(pictureLabel(styleSheet));
        keyboardFocus->follow(button);
    }
    // Index 1 is right after the left spacer: the newest stands leftmost.
    ui->lButtons->insertWidget(1, widget);
}

void BasicDialog::addButton(QPushButton* button, const QString& styleSheet, int result)
{
    addWidget(button, styleSheet);
    connect(button, &QPushButton::clicked, this, &BasicDialog::onButtonClicked);
    buttonResults.insert(button, result);
}

void BasicDialog::accept()
{
    done(1);
}

void BasicDialog::reject()
{
    done(0);
}

void BasicDialog::onButtonClicked()
{
    const auto found = buttonResults.constFind(sender());
    if (found != buttonResults.constEnd())
        done(found.value());
}

void BasicDialog::on_btnOk_clicked()
{
    done(1);
}

void BasicDialog::on_btnCancel_clicked()
{
    done(0);
}

void BasicDialog::keyPressEvent(QKeyEvent* event)
{
    handleKey(event);
}

void BasicDialog::keyReleaseEvent(QKeyEvent* event)
{
    handleKey(event);
}

// The dialog's own key handling is never run: Escape does not reject and
// Enter does not press the default button. Only the buttons end a dialog.
void BasicDialog::handleKey(QKeyEvent* event)
{
    if (closeLocked && event->key() == Qt::Key_Escape)
        event->ignore();
}

void BasicDialog::closeEvent(QCloseEvent* event)
{
    // Left accepted, the dialog hides and exec() returns the result it
    // started with (0).
    if (closeLocked)
        event->ignore();
}

// Shown over the window, the dialog takes the keyboard: a key meant for
// the question never reaches a button underneath.
void BasicDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!isAncestorOf(QApplication::focusWidget()))
        focusNextPrevChild(true);
}

// Tab and Backtab go round the dialog's own buttons only.
bool BasicDialog::focusNextPrevChild(bool next)
{
    QList<QWidget*> buttons;
    for (int i = ui->lButtons->count() - 1; i >= 0; --i) {
        QWidget* widget = ui->lButtons->itemAt(i)->widget();
        if (widget && widget->isVisibleTo(this) && widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus)
            buttons.prepend(widget);
    }
    if (buttons.isEmpty())
        return false;
    const int current = buttons.indexOf(QApplication::focusWidget());
    const int count = buttons.size();
    const int following = current < 0 ? 0 : (current + (next ? 1 : count - 1)) % count;
    buttons.at(following)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// The panel stays in the middle of whatever the dialog covers.
void BasicDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    QRect panel = ui->container->geometry();
    panel.moveCenter(rect().center());
    ui->container->move(panel.topLeft());
}

// A focused push button in a dialog clicks on Enter by itself, before the
// dialog sees the key; swallowing it here keeps Enter inert everywhere.
bool BasicDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void BasicDialog::ignoreEnterOn(QWidget* widget)
{
    widget->installEventFilter(this);
}
