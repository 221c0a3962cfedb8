// Window chrome: the window draws its own frame, so it brings its own
// cursor, moving by the top bar, minimising and the link buttons.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "buildconfig.h"
#include "ui/dialogstyles.h"
#include "ui/externallinks.h"
#include "ui/gameremovalprompt.h"
#include "ui/keyboardfocus.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

#include <utility>

namespace {

void openLink(const char* address)
{
    openExternalUrl(QUrl(QString::fromUtf8(address), QUrl::TolerantMode));
}

} // namespace

void MainWindow::setupChrome()
{
    ui->pbMenu->setStyleSheet(TextButtonStyle);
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

// Every button works from the keyboard, PLAY first: Tab goes from PLAY to
// CHECK FILES and CANCEL, then along the top bar and the links. The
// pictures carry the buttons' labels, so each gets its name for screen
// readers.
void MainWindow::setupKeyboard()
{
    const std::pair<QPushButton*, QString> buttons[] = {
        {ui->pbGameStart, tr("Play")},
        {ui->pbFileCheck, tr("Check files")},
        {ui->pbFileCheckCancel, tr("Cancel")},
        {ui->pbMenu, tr("Menu")},
        {ui->pbEnglish, tr("English")},
        {ui->pbRussian, tr("Russian")},
        {ui->pbMinimize, tr("Minimize")},
        {ui->pbExit, tr("Close")},
        {ui->buttonSite, tr("Site")},
        {ui->buttonForum, tr("Forum")},
        {ui->buttonDiscord, tr("Discord")},
        {ui->buttonVk, tr("VK")},
        {ui->buttonLk, tr("Personal account")},
        {ui->pushYoutube1, tr("Play the first video")},
        {ui->pushYoutube2, tr("Play the second video")},
    };
    auto* keyboard = new KeyboardFocus(this, KeyboardFocus::Enter::Clicks);
    QWidget* previous = nullptr;
    for (const auto& [button, name] : buttons) {
        button->setAccessibleName(name);
        keyboard->follow(button);
        if (previous)
            setTabOrder(previous, button);
        previous = button;
    }
    ui->pbGameStart->setFocus(Qt::OtherFocusReason);
}

void MainWindow::on_pbMenu_clicked()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(MenuStyle);
    QAction* removal = menu->addAction(tr("Remove the game..."));
    // Not while a run or the start writes in the folder.
    const RunController::State state = controller->state();
    removal->setEnabled(state == RunController::State::Idle || state == RunController::State::Completed
                        || state == RunController::State::Offline);
    connect(removal, &QAction::triggered, this, &MainWindow::askToRemoveGame);
    menu->popup(ui->pbMenu->mapToGlobal(QPoint(0, ui->pbMenu->height())));
}

void MainWindow::askToRemoveGame()
{
    auto* prompt = new GameRemovalPrompt(this);
    connect(prompt, &GameRemovalPrompt::finished, this, [this](bool removed) {
        if (removed)
            controller->exitProgram();
    });
    prompt->ask();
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
