// News: four site articles and four forum threads, each in a panel of its
// own (NewsPanel), and the two videos, whose play buttons open them in the
// browser through the web-only gate.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "news/sitedataloader.h"
#include "ui/externallinks.h"
#include "ui/newspanel.h"

#include <QLabel>
#include <QUrl>

namespace {

NewsPanel::Item panelItem(const SiteStruct& article)
{
    return {article.title, article.date, article.image, article.newsUrl};
}

NewsPanel::Item panelItem(const ForumStruct& thread)
{
    return {thread.title, thread.date, thread.image, thread.threadUrl};
}

// Panel N shows item N; a panel the list no longer reaches keeps what it
// shows and opens nothing.
template <typename Record>
void showNews(const QList<NewsPanel*>& panels, const QList<Record>& records)
{
    for (int n = 0; n < panels.size(); ++n) {
        if (n < records.size())
            panels.at(n)->showItem(panelItem(records.at(n)));
        else
            panels.at(n)->forgetItem();
    }
}

void showVideo(QLabel* pictureLabel, QLabel* titleLabel, const YoutubeStruct& video)
{
    NewsPanel::showPicture(pictureLabel, video.image);
    titleLabel->setText(video.title);
}

void openVideo(const QList<YoutubeStruct>& videos, int index)
{
    if (index < videos.size())
        openExternalUrl(QUrl(videos.at(index).videoUrl, QUrl::TolerantMode));
}

} // namespace

void MainWindow::setupNewsPanels()
{
    const QList<QWidget*> sites{ui->siteWidget0, ui->siteWidget1, ui->siteWidget2, ui->siteWidget3};
    const QList<QWidget*> forums{ui->forumWidget0, ui->forumWidget1, ui->forumWidget2, ui->forumWidget3};
    for (int n = 0; n < sites.size(); ++n) {
        siteNews << new NewsPanel(sites.at(n), QStringLiteral("Site"), n);
        forumNews << new NewsPanel(forums.at(n), QStringLiteral("Forum"), n);
    }
}

void MainWindow::onSiteDataLoaded()
{
    showNews(siteNews, siteLoader->siteList);
    showNews(forumNews, siteLoader->forumList);

    const QList<YoutubeStruct> videos = siteLoader->youtubeList;
    if (videos.size() >= 1)
        showVideo(ui->labelYoutube1, ui->labelYoutubeTitle1, videos.at(0));
    if (videos.size() >= 2)
        showVideo(ui->labelYoutube2, ui->labelYoutubeTitle12, videos.at(1));
}

void MainWindow::on_pushYoutube1_clicked()
{
    openVideo(siteLoader->youtubeList, 0);
}

void MainWindow::on_pushYoutube2_clicked()
{
    openVideo(siteLoader->youtubeList, 1);
}
