#pragma once

#include <QString>

// Looks of the picture buttons that callers add to a BasicDialog with
// addButton or addWidget. The hover picture is the normal one plus "-HOVER".
inline const QString DialogButtonStyleOk = QStringLiteral(
    "QPushButton {border-image: url(:/buttons/window-btn-ok);}\r\n"
    "QPushButton:hover { border-image: url(:/buttons/window-btn-ok-HOVER);}");
inline const QString DialogButtonStyleCancel = QStringLiteral(
    "QPushButton {border-image: url(:/buttons/window-btn-cancel);}\r\n"
    "QPushButton:hover { border-image: url(:/buttons/window-btn-cancel-HOVER);}");
inline const QString DialogButtonStyleRepeat = QStringLiteral(
    "QPushButton {border-image: url(:/buttons/window-btn-repeat);}\r\n"
    "QPushButton:hover { border-image: url(:/buttons/window-btn-repeat-HOVER);}");
// A button with a text label, in the colours of the picture buttons.
inline const QString TextButtonStyle = QStringLiteral(
    "QPushButton { color: rgb(232, 199, 122); background-color: rgba(0, 0, 0, 110);"
    " border: 1px solid rgb(138, 109, 59); border-radius: 3px; font-weight: bold; }\n"
    "QPushButton:hover { color: rgb(255, 242, 200); border-color: rgb(232, 199, 122); }");
// The window's menu, in the dark of the top bar.
inline const QString MenuStyle = QStringLiteral(
    "QMenu { color: rgb(232, 199, 122); background-color: rgb(16, 21, 24); border: 1px solid rgb(138, 109, 59); }\n"
    "QMenu::item { padding: 6px 18px; }\n"
    "QMenu::item:selected { color: rgb(255, 242, 200); background-color: rgb(60, 45, 22); }\n"
    "QMenu::item:disabled { color: rgb(110, 104, 92); }");
