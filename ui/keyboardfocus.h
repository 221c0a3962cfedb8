#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QFocusFrame;
class QWidget;

// Keyboard use of picture buttons: their pictures draw no focus of their
// own, so a gold frame follows the button that has the keyboard focus (not
// one just clicked with the mouse). Space presses the focused button, as
// for every button; with `EnterClicks`, Enter and Return do too (the
// window's buttons; the dialogs keep Enter inert).
class KeyboardFocus : public QObject
{
    Q_OBJECT

public:
    enum class Enter { Clicks, Inert };
    KeyboardFocus(QWidget* owner, Enter enter);

    void follow(QAbstractButton* button);
    // The button the frame is around; null when none shows.
    QWidget* framed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gone before the buttons when the owner's children are deleted: their
    // last focus change then finds none.
    QPointer<QFocusFrame> frame;
    const Enter enter;
};
