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
