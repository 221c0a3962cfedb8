/*
 * Watches each followed button through an event filter. One shared focus frame moves onto a button
 * that gains focus by keyboard or program, and comes off on mouse focus or focus loss. In Clicks
 * mode, Enter or Return on an enabled button becomes a click.
 */
#include "ui/keyboardfocus.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>

namespace {

// In the gold of the picture buttons' lettering, clear of their edges.
const QString FrameStyle = QStringLiteral("QFocusFrame { border: 2px solid rgb(255, 214, 120); border-radius: 4px; }");

bool isEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

KeyboardFocus::KeyboardFocus(QWidget* owner, Enter enter)
    : QObject(owner)
    , frame(new QFocusFrame(owner))
    , enter(enter)
{
    frame->setStyleSheet(FrameStyle);
    // The frame stays hidden until the first non-mouse focus, so framed() reports null before
    // that.
    frame->hide();
}

void KeyboardFocus::follow(QAbstractButton* button)
{
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
}

QWidget* KeyboardFocus::framed() const
{
    return !frame || frame->isHidden() ? nullptr : frame->widget();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = static_cast<QAbstractButton*>(watched);
    // The frame may already be destroyed during teardown; events then pass on untouched.
    if (!frame)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            frame->setWidget(nullptr);
        } else {
            frame->setWidget(button);
            frame->show();
        }
        break;
    case QEvent::FocusOut:
        if (frame->widget() == button)
            frame->setWidget(nullptr);
        break;
    case QEvent::KeyPress:
        if (enter == Enter::Clicks && isEnter(event) && button->isEnabled()) {
            button->click();
            // Consuming the key keeps it from also reaching the button or its window.
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
