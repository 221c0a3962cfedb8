/*
 * Checks an address's validity, scheme and host before handing it to the desktop, and sends a
 * label's link clicks through that same check instead of the label's own opening.
 */
#include "ui/externallinks.h"
#include "ui/uilog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

bool openExternalUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty()) {
        qCWarning(uiLog) << "Refused to open address" << url.toString();
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

void routeLabelLinks(QLabel* label)
{
    label->setOpenExternalLinks(false);
    // Tolerant parsing accepts loosely written links; the scheme check still refuses non-web ones.
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { openExternalUrl(QUrl(link, QUrl::TolerantMode)); });
}
