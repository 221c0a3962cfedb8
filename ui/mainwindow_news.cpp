// News panels: four site news, four forum threads and two videos from the
// news loader's lists. A click on a panel or a play button opens the item in
// the browser; every address comes from the feed, so each one goes through
// the http/https gate.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "news/sitedataloader.h"
#include "ui/externallinks.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <array>
#include <memory>

namespace {

using Panels = std::array<QWidget*, 4>;

const QString TitleStyle = QStringLiteral("color: #929292; font-size:12px;");
const char* const HoveredLink = "hoveredLink";

Panels sitePanels(const Ui::MainWindow* ui)
{
    return {ui->siteWidget0, ui->siteWidget1, ui->siteWidget2, ui->siteWidget3};
}

Panels forumPanels(const Ui::MainWindow* ui)
{
    return {ui->forumWidget0, ui->forumWidget1, ui->forumWidget2, ui->forumWidget3};
}

void openFeedAddress(const QString& address)
{
    openExternalUrl(QUrl(address, QUrl::TolerantMode));
}

// Titles are rich text from the feed; their links open through the gate
// (the window routes every label's links). The label remembers the link
// under the pointer: a press on a link is that link's click, which the
// panel must not answer with a tab of its own. Repeated fills connect once.
void trackHoveredLink(QLabel* title)
{
    if (title->property(HoveredLink).isValid())
        return;
    title->setProperty(HoveredLink, QString());
    QObject::connect(title, &QLabel::linkHovered, title,
                     [title](const QString& link) { title->setProperty(HoveredLink, link); });
}

bool pressOnTitleLink(QObject* watched, const QEvent* press)
{
    const auto* panel = qobject_cast<QWidget*>(watched);
    if (!panel)
        return false;
    const auto* label = qobject_cast<QLabel*>(panel->childAt(static_cast<const QMouseEvent*>(press)->pos()));
    return label && !label->property(HoveredLink).toString().isEmpty();
}

// A rich-text title laid out as its label lays it out.
std::unique_ptr<QTextDocument> titleDocument(const QString& title, const QFont& font)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    document->setHtml(title);
    return document;
}

// The title cut after `length` characters, with "…" in place of the rest;
// markup and links before the cut stay. Works on a copy of the laid-out
// title, so the markup is parsed once per title, not once per try.
std::unique_ptr<QTextDocument> cutTitle(const QTextDocument& whole, int length)
{
    std::unique_ptr<QTextDocument> document(whole.clone());
    QTextCursor cursor(document.get());
    cursor.setPosition(length);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(QString(QChar(0x2026)));
    return document;
}

// The title as it fits on one line of `width` pixels: whole, or cut as
// short as needed and ended with "…". The longest fitting cut is searched
// by halving: titles are at most a few hundred characters.
QString fittedTitle(const QString& title, const QFont& font, int width)
{
    const std::unique_ptr<QTextDocument> whole = titleDocument(title, font);
    if (whole->idealWidth() <= width)
        return title;
    int fits = 0;
    int tooLong = whole->characterCount() - 1;
    while (tooLong - fits > 1) {
        const int length = (fits + tooLong) / 2;
        if (cutTitle(*whole, length)->idealWidth() <= width)
            fits = length;
        else
            tooLong = length;
    }
    return cutTitle(*whole, fits)->toHtml();
}

void showPicture(QLabel* label, const QImage& image)
{
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap::fromImage(image));
}

// Fills the labels "label<kind>Image<N>", "label<kind>Title<N>" and
// "label<kind>Date<N>" of one panel, then lets the window see its clicks.
void fillPanel(QWidget* panel, const QString& kind, int index, const QString& title,
               const QString& date, const QImage& image, QObject* clickFilter)
{
    const auto label = [&](const char* part) {
        return panel->findChild<QLabel*>(QStringLiteral("label%1%2%3").arg(kind, QLatin1String(part)).arg(index));
    };
    if (QLabel* titleLabel = label("Title")) {
        titleLabel->setTextFormat(Qt::RichText);
        titleLabel->setStyleSheet(TitleStyle);
        // The style sheet sets the font the title is measured in.
        titleLabel->ensurePolished();
        titleLabel->setText(fittedTitle(title, titleLabel->font(), titleLabel->contentsRect().width()));
        trackHoveredLink(titleLabel);
    }
    if (QLabel* dateLabel = label("Date"))
        dateLabel->setText(date);
    if (QLabel* imageLabel = label("Image"))
        showPicture(imageLabel, image);

    panel->installEventFilter(clickFilter);
    // The tip of the light pointer is its top-left pixel.
    panel->setCursor(QCursor(QPixmap(QStringLiteral(":/cursor/cursor-light")), 0, 0));
}

void showVideo(QLabel* pictureLabel, QLabel* titleLabel, const YoutubeStruct& video)
{
    showPicture(pictureLabel, video.image);
    titleLabel->setText(video.title);
}

bool isButtonPress(const QEvent* event)
{
    return event->type() == QEvent::MouseButtonPress;
}

} // namespace

void MainWindow::onSiteDataLoaded()
{
    const Panels sites = sitePanels(ui);
    for (int n = 0; n < int(sites.size()); ++n)
        setSiteWidgetInfo(sites[n], siteLoader->siteList, n);
    const Panels forums = forumPanels(ui);
    for (int n = 0; n < int(forums.size()); ++n)
        setForumWidgetInfo(forums[n], siteLoader->forumList, n);

    const QList<YoutubeStruct> videos = siteLoader->youtubeList;
    if (videos.size() >= 1)
        showVideo(ui->labelYoutube1, ui->labelYoutubeTitle1, videos.at(0));
    if (videos.size() >= 2)
        showVideo(ui->labelYoutube2, ui->labelYoutubeTitle12, videos.at(1));
}

void MainWindow::setSiteWidgetInfo(QWidget* widget, QList<SiteStruct> list, int index)
{
    if (index < 0 || index >= list.size())
        return;
    const SiteStruct item = list.at(index);
    fillPanel(widget, QStringLiteral("Site"), index, item.title, item.date, item.image, this);
}

void MainWindow::setForumWidgetInfo(QWidget* widget, QList<ForumStruct> list, int index)
{
    if (index < 0 || index >= list.size())
        return;
    const ForumStruct item = list.at(index);
    fillPanel(widget, QStringLiteral("Forum"), index, item.title, item.date, item.image, this);
}

void MainWindow::onClickSiteImage(QEvent* event, int index)
{
    if (!isButtonPress(event))
        return;
    const QList<SiteStruct> list = siteLoader->siteList;
    if (index >= 0 && index < list.size())
        openFeedAddress(list.at(index).newsUrl);
}

void MainWindow::onClickForumImage(QEvent* event, int index)
{
    if (!isButtonPress(event))
        return;
    const QList<ForumStruct> list = siteLoader->forumList;
    if (index >= 0 && index < list.size())
        openFeedAddress(list.at(index).threadUrl);
}

void MainWindow::on_pushYoutube1_clicked()
{
    const QList<YoutubeStruct> videos = siteLoader->youtubeList;
    if (videos.size() >= 1)
        openFeedAddress(videos.at(0).videoUrl);
}

void MainWindow::on_pushYoutube2_clicked()
{
    const QList<YoutubeStruct> videos = siteLoader->youtubeList;
    if (videos.size() >= 2)
        openFeedAddress(videos.at(1).videoUrl);
}

// The panel branch of the window's event filter: any event of a panel goes to
// its click handler with the panel's index.
void MainWindow::forwardPanelClick(QObject* watched, QEvent* event)
{
    if (isButtonPress(event) && pressOnTitleLink(watched, event))
        return;
    const Panels sites = sitePanels(ui);
    const Panels forums = forumPanels(ui);
    for (int n = 0; n < int(sites.size()); ++n) {
        if (watched == sites[n])
            onClickSiteImage(event, n);
        else if (watched == forums[n])
            onClickForumImage(event, n);
    }
}
