// Window chrome: the window draws its own frame, so it brings its own
// cursor, moving by the top bar, minimising and the link buttons.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "buildconfig.h"
#include "ui/externallinks.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace {

void openLink(const char* address)
{
    openExternalUrl(QUrl(QString::fromUtf8(address), QUrl::TolerantMode));
}

} // namespace

void MainWindow::setupChrome()
{
    // The pointer's tip is the picture's top-left pixel.
    setCursor(QCursor(QPixmap(QStringLiteral(":/cursor/cursor")), 0, 0));
    setWindowFlags(Qt::FramelessWindowHint);
    // The news titles are rich text from the site feed: their links, like
    // every address the window opens, go through the web-only gate.
    const QList<QLabel*> labels = findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->openExternalLinks())
            routeLabelLinks(label);
    }
}

// Moves the window by the top bar. Only the left button drags; moves are
// followed while the bar keeps receiving them, even outside it.
void MainWindow::dragWindow(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            dragging = true;
            dragPosition = mouse->globalPos();
        }
        break;
    }
    case QEvent::MouseMove:
        if (dragging) {
            const QPoint now = static_cast<QMouseEvent*>(event)->globalPos();
            move(pos() + (now - dragPosition));
            dragPosition = now;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            dragging = false;
        break;
    default:
        break;
    }
}

void MainWindow::on_pbMinimize_clicked()
{
    showMinimized();
}

void MainWindow::on_buttonSite_clicked()
{
    openLink(KORVEL_BUILD_LINK_SITE);
}

void MainWindow::on_buttonForum_clicked()
{
    openLink(KORVEL_BUILD_LINK_FORUM);
}

void MainWindow::on_buttonLk_clicked()
{
    openLink(KORVEL_BUILD_LINK_ACCOUNT);
}

void MainWindow::on_buttonVk_clicked()
{
    openLink(KORVEL_BUILD_LINK_VK);
}

void MainWindow::on_buttonDiscord_clicked()
{
    openLink(KORVEL_BUILD_LINK_DISCORD);
}
