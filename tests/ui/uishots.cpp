// Renders the looks that the idle program does not show by itself, using the
// real window class and resource bundle: a BasicDialog over the window, the
// three big buttons disabled, and hovered (the pointer is moved, so this
// needs a display of its own). Run by scripts/screenshots:
//   korvel-uishots <output folder>
// and the status after a failed self-update (selfupdate-failed.png), and the
// keyboard focus on PLAY (focus.png).
#include "ui/basicdialog.h"
#include "ui/dialogstyles.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QDir>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

bool shoot(QWidget& window, const QString& file)
{
    settle();
    if (window.grab().save(file))
        return true;
    QTextStream(stderr) << "cannot write " << file << '\n';
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(resources);
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: korvel-uishots <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    MainWindow window(RunConfiguration{QStringLiteral("en")});
    window.move(0, 0);
    window.show();

    const QStringList bigButtons = {QStringLiteral("pbGameStart"), QStringLiteral("pbFileCheck"),
                                    QStringLiteral("pbFileCheckCancel")};
    bool ok = true;

    BasicDialog dialog(&window);
    dialog.setText(QStringLiteral("Could not connect to the update server.\n"
                                  "Check your connection and try again."));
    dialog.hideButtons();
    dialog.addButton(new QPushButton, DialogButtonStyleCancel, 0);
    dialog.addButton(new QPushButton, DialogButtonStyleRepeat, 1);
    dialog.showProgressBar();
    dialog.setProgress(0.62f);
    dialog.show();
    ok &= shoot(window, out.filePath(QStringLiteral("dialog.png")));
    dialog.hide();

    for (const QString& name : bigButtons)
        window.findChild<QPushButton*>(name)->setEnabled(false);
    ok &= shoot(window, out.filePath(QStringLiteral("disabled.png")));

    // Hover needs the real pointer over a button: move it over each in
    // turn and paste the button as it looks then into one picture.
    for (const QString& name : bigButtons)
        window.findChild<QPushButton*>(name)->setEnabled(true);
    ok &= shoot(window, out.filePath(QStringLiteral("enabled.png")));
    QImage hovered = window.grab().toImage();
    for (const QString& name : bigButtons) {
        auto* button = window.findChild<QPushButton*>(name);
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        settle();
        QPainter(&hovered).drawPixmap(button->geometry().topLeft(), button->grab());
    }
    QCursor::setPos(window.mapToGlobal(QPoint(1010, 670)));
    if (!hovered.save(out.filePath(QStringLiteral("hover.png")))) {
        QTextStream(stderr) << "cannot write hover.png\n";
        ok = false;
    }

    // The keyboard focus on PLAY, as Tab gives it.
    window.activateWindow();
    window.findChild<QPushButton*>(QStringLiteral("pbGameStart"))->setFocus(Qt::TabFocusReason);
    ok &= shoot(window, out.filePath(QStringLiteral("focus.png")));
    // The status after a failed self-update, with the prompt that follows it.
    // The prompt waits in an event loop of its own: shot and answered from it.
    QTimer::singleShot(500, &window, [&] {
        ok &= shoot(window, out.filePath(QStringLiteral("selfupdate-failed.png")));
        for (BasicDialog* prompt : window.findChildren<BasicDialog*>())
            if (prompt->isVisible())
                prompt->done(0);
    });
    emit window.runController()->failed(RunController::Failure::SelfUpdate);
    settle();
    return ok ? 0 : 1;
}
