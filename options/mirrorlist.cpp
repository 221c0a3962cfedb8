/*
 * Reads the mirror list from the options' XML element, checking the base and each mirror's
 * address, order and weight, and logs every entry it drops.
 */
#include "options/mirrorlist.h"
#include "options/optionslog.h"

#include "net/boundedfetch.h"

#include <QDebug>
#include <QDomElement>
#include <QUrl>

namespace {

// An attribute in [low, high]; `fallback` when absent, none when malformed.
bool readBounded(const QDomElement& element, const QString& name, int low, int high, int& value)
{
    // When the attribute is absent, value keeps what the Mirror already holds.
    if (!element.hasAttribute(name))
        return true;
    bool ok = false;
    const int read = element.attribute(name).toInt(&ok);
    // A non-number or out-of-range value, such as order 1001 or weight 0, rejects the whole
    // mirror.
    if (!ok || read < low || read > high)
        return false;
    value = read;
    return true;
}

} // namespace

bool isMirrorBase(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The trailing slash is checked on the text as given.
    return isFetchableUrl(url) && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery()
           && !url.hasFragment() && text.endsWith(QLatin1Char('/'));
}

MirrorList readMirrorList(const QDomElement& element)
{
    MirrorList list;
    const QString base = element.attribute(QStringLiteral("base"));
    if (!isMirrorBase(base)) {
        qCWarning(optionsLog) << "Mirror list ignored, its base is no address of a folder:" << base;
        return list;
    }
    list.base = base;
    for (QDomElement child = element.firstChildElement(QStringLiteral("mirror")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("mirror"))) {
        Mirror mirror;
        mirror.baseUrl = child.text();
        // Duplicates are found by exact text, so two spellings of one address both pass.
        const bool known = std::any_of(list.mirrors.cbegin(), list.mirrors.cend(), [&mirror](const Mirror& other) {
            return other.baseUrl == mirror.baseUrl;
        });
        // The count is checked first: once MaxMirrors are kept, every later entry is logged and
        // skipped without further checks.
        if (list.mirrors.size() >= MaxMirrors || known || !isMirrorBase(mirror.baseUrl)
            || !readBounded(child, QStringLiteral("order"), 0, MaxMirrorOrder, mirror.order)
            || !readBounded(child, QStringLiteral("weight"), 1, MaxMirrorWeight, mirror.weight)) {
            qCWarning(optionsLog) << "Mirror left out:" << mirror.baseUrl;
            continue;
        }
        qCDebug(optionsLog) << "Mirror:" << mirror.baseUrl << "order" << mirror.order << "weight" << mirror.weight;
        list.mirrors.append(mirror);
    }
    return list;
}
