#include "ui/newspanel.h"

#include "ui/externallinks.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <memory>

namespace {

const QString TitleStyle = QStringLiteral("color: #929292; font-size:12px;");
const char* const HoveredLink = "hoveredLink";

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

} // namespace

NewsPanel::NewsPanel(QWidget* panel, const QString& kind, int index)
    : QObject(panel)
    , panel(panel)
    , kind(kind)
    , index(index)
{
}

QLabel* NewsPanel::label(const char* part) const
{
    return panel->findChild<QLabel*>(QStringLiteral("label%1%2%3").arg(kind, QLatin1String(part)).arg(index));
}

void NewsPanel::showPicture(QLabel* label, const QImage& image)
{
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap::fromImage(image));
}

void NewsPanel::showItem(const Item& item)
{
    if (QLabel* titleLabel = label("Title")) {
        titleLabel->setTextFormat(Qt::RichText);
        titleLabel->setStyleSheet(TitleStyle);
        // The style sheet sets the font the title is measured in.
        titleLabel->ensurePolished();
        titleLabel->setText(fittedTitle(item.title, titleLabel->font(), titleLabel->contentsRect().width()));
        trackHoveredLink(titleLabel);
    }
    if (QLabel* dateLabel = label("Date"))
        dateLabel->setText(item.date);
    if (QLabel* imageLabel = label("Image"))
        showPicture(imageLabel, item.image);

    hasItem = true;
    address = item.address;
    // Installed again on a new fill, it still sees each event once.
    panel->installEventFilter(this);
    // The tip of the light pointer is its top-left pixel.
    panel->setCursor(QCursor(QPixmap(QStringLiteral(":/cursor/cursor-light")), 0, 0));
}

void NewsPanel::forgetItem()
{
    hasItem = false;
    address.clear();
}

bool NewsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel && event->type() == QEvent::MouseButtonPress && hasItem && !pressOnTitleLink(panel, event))
        openExternalUrl(QUrl(address, QUrl::TolerantMode));
    return false;
}
