#pragma once

#include <QImage>
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

// One news item of the window, a site article or a forum thread, in a
// panel of the form: fills the panel's picture, title and date labels
// ("label<kind>Image<N>", "label<kind>Title<N>", "label<kind>Date<N>") and
// opens the item's address when the panel is pressed (any button), but not
// on a link of its title, which opens that link alone. Every address comes
// from the feed, so each goes through the web-only gate. Lives as long as
// the panel.
class NewsPanel : public QObject
{
    Q_OBJECT

public:
    struct Item
    {
        QString title; // rich text from the feed
        QString date;
        QImage image;
        QString address;
    };

    // `kind` ("Site", "Forum") and `index` name the panel's labels.
    NewsPanel(QWidget* panel, const QString& kind, int index);

    // The title cut to one line with "…" where it is too long.
    void showItem(const Item& item);
    // The list no longer reaches this panel: it keeps what it shows, and a
    // press opens nothing.
    void forgetItem();

    // A feed picture in `label`, centred, not scaled.
    static void showPicture(QLabel* label, const QImage& image);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label(const char* part) const;

    QWidget* panel;
    const QString kind;
    const int index;
    bool hasItem = false;
    QString address;
};
