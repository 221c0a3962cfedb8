#pragma once

#include "ui/translucency.h"

#include <QDialog>
#include <QMap>

namespace Ui {
class BasicDialog;
}

class KeyboardFocus;
class QPushButton;

// The one dialog look of the program: a borderless picture panel with a
// rich-text message, an optional thin progress bar and a row of picture
// buttons. Run it with exec() or open(); a button ends it with its result
// code. From the keyboard, Tab goes round its buttons (a gold frame shows
// which one has the focus) and Space presses one.
// With a parent it covers the parent's whole area, so nothing underneath
// can be clicked, and its panel sits in the middle; without one it is a
// translucent top-level window, or just the opaque panel where top-level
// windows cannot be translucent.
class BasicDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BasicDialog(QWidget* parent = nullptr);
    ~BasicDialog() override;

    void setText(const QString& text);
    void hideButtons();
    void showOkButton();
    void showProgressBar();
    // progress in 0..1; anything else leaves the bar as it is
    void setProgress(float progress);
    void showMessage(const QString& text);
    // Puts a widget with the given look leftmost in the button row; the
    // caller connects it.
    void addWidget(QWidget* widget, const QString& styleSheet);
    // As addWidget; a click ends the dialog with the given result.
    void addButton(QPushButton* button, const QString& styleSheet, int result);

    // While set, close requests are refused and Escape is ignored.
    bool closeLocked = false;

    // Asked when a dialog without parent is built; tests replace it.
    static inline bool (*translucencyAvailable)() = &translucentWindowsWork;

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onButtonClicked();
    void on_btnOk_clicked();
    void on_btnCancel_clicked();

private:
    void handleKey(QKeyEvent* event);
    void showAsOpaquePanel();
    void ignoreEnterOn(QWidget* widget);
    static QString pictureLabel(const QString& styleSheet);

    Ui::BasicDialog* ui;
    QMap<QObject*, int> buttonResults;
    KeyboardFocus* keyboardFocus;
};
