/*
 * Turns an options reply into fields of a RemoteOptions record. isOptionsDocument streams the body
 * through BoundedXmlReader, refusing it when the document element is a web-page element and
 * otherwise deferring to the reader's finish(). Only a body that passes that check is given to
 * QDomDocument, so a refused body leaves the record untouched. applyOptionsDocument then walks the
 * root's direct children by tag name and hands patch lists, run flags and mask lists to helpers
 * that write into the same record; unknown tags and non-element nodes match no branch.
 */
#include "options/remoteoptions.h"

#include "buildconfig.h"
#include "options/boundedxmlreader.h"
#include "options/optionslog.h"
#include "options/publication.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>

namespace {

// The value of an element's first child when that child is character data;
// empty for anything else (no child, a comment, a child element).
QString nodeText(const QDomNode& node)
{
    const QDomNode first = node.firstChild();
    // A comment as first child gives empty, so <title><!-- x -->Name</title> reads as an empty
    // title.
    return first.isText() ? first.nodeValue() : QString();
}

qint32 intAttribute(const QDomElement& element, const QString& name)
{
    return element.attribute(name).toInt(); // 0 when absent or not a number
}

float floatAttribute(const QDomElement& element, const QString& name)
{
    bool ok = false;
    const float value = element.attribute(name).toFloat(&ok);
    return ok ? value : 0.0f; // out of float range gives 0 as well
}

void readPatchList(const QDomElement& element, RemoteOptions& options)
{
    PatchListInfo info;
    // An absent attribute keeps PatchListInfo's default, e.g. no lang leaves "", the key of the
    // common list.
    if (element.hasAttribute(QStringLiteral("id")))
        info.id = intAttribute(element, QStringLiteral("id"));
    if (element.hasAttribute(QStringLiteral("version")))
        info.version = floatAttribute(element, QStringLiteral("version"));
    if (element.hasAttribute(QStringLiteral("lang")))
        info.lang = element.attribute(QStringLiteral("lang"));
    info.url = nodeText(element);
    // Kept as written; judgePublication's snapshot check compares it with expectedListRole(lang).
    info.role = element.attribute(QStringLiteral("role"));
    const QString sha256 = element.attribute(QStringLiteral("sha256"));
    // A malformed hash stays empty, so judgePublication refuses the whole publication rather than
    // comparing against it.
    if (isSha256Text(sha256))
        info.sha256 = sha256;
    // "12a", "+5" or more than 18 digits all give -1, which the snapshot check refuses.
    info.length = parseListLength(element.attribute(QStringLiteral("length")));
    qCDebug(optionsLog) << "Patch list URL: " << info.url << "for lang [" << info.lang << "]";
    // The first list per lang wins: a second common list (lang "") is ignored, and so are lists
    // from a later reply applied to the same record.
    if (!options.patchLists.contains(info.lang))
        options.patchLists.insert(info.lang, info);
}

void readRun(const QDomElement& run, RemoteOptions& options)
{
    // Only direct children; any other child of <run> is ignored.
    for (QDomNode child = run.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QString name = child.toElement().tagName();
        if (name == QLatin1String("program")) {
            options.gameProgram = nodeText(child);
            qCDebug(optionsLog) << "Game launcher executable: " << options.gameProgram;
        } else if (name == QLatin1String("close_updater")) {
            // Presence alone sets the flag; nothing here clears it, so without the element the
            // earlier value stays.
            options.closeUpdater = true;
            qCDebug(optionsLog) << "Flag scan: updater will be closed after game launch.";
        } else if (name == QLatin1String("allow_multiple_run")) {
            options.allowMultipleRun = true;
            qCDebug(optionsLog) << "Flag scan: multiple game instances will be permitted.";
        }
    }
}

// Every child node counts, whatever its kind: a mask must stand in a child element.
void readMasks(const QDomElement& list, QStringList& masks, const char* closing)
{
    for (QDomNode child = list.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // A comment child has no first child, so it appends an empty mask.
        const QString mask = nodeText(child);
        masks.append(mask);
        qCDebug(optionsLog) << "Adding file mask [" << mask << closing;
    }
}

} // namespace

bool isOptionsDocument(const QByteArray& body)
{
    BoundedXmlReader reader(body);
    while (!reader.atEnd()) {
        // Depth 1 is the document element only, so an html element nested deeper does not refuse
        // the body.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.depth() == 1
            && isWebPageElement(reader.current().qualifiedName()))
            return false;
    }
    return reader.finish();
}

bool applyOptionsDocument(const QByteArray& body, RemoteOptions& options)
{
    // The document parser recurses per level: it sees only bodies that passed
    // the iterative check.
    QDomDocument document;
    // Namespace processing is off, so a prefixed tag such as k:title keeps its prefix and matches
    // no branch below.
    if (!isOptionsDocument(body) || !document.setContent(body, false))
        return false;

    const QDomElement root = document.documentElement();
    // Missing or malformed gives 0, which judgePublication refuses as carrying no expiry.
    options.expiresAt = parseExpiry(root.attribute(QStringLiteral("expires"))).value_or(0);
    // Only the exact text "1": "true" or " 1" leaves it false.
    options.sequenceReset = root.attribute(QStringLiteral("sequence_reset")) == QLatin1String("1");
    // A repeated title, uid, options or updater element overwrites the earlier one, unlike
    // patchlist and mirrors.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        const QString name = element.tagName(); // empty for non-elements
        if (name == QLatin1String("title")) {
            options.title = nodeText(element);
            qCDebug(optionsLog) << "Application title: " << options.title;
        } else if (name == QLatin1String("uid")) {
            options.uid = nodeText(element);
            qCDebug(optionsLog) << "Application uid: " << options.uid;
        } else if (name == QLatin1String("options")) {
            options.optionsUrl = nodeText(element);
            qCDebug(optionsLog) << "Options URL: " << options.optionsUrl;
        } else if (name == QLatin1String("patchlist")) {
            readPatchList(element, options);
        } else if (name == QLatin1String("updater")) {
            options.updaterUrl = nodeText(element);
            // The version is kept twice: as a number, 0.0 when unparsable, and as its exact text,
            // which the release signature covers.
            options.updaterVersion = floatAttribute(element, QStringLiteral("version"));
            options.updaterLocalName = element.attribute(QStringLiteral("localName"));
            options.updaterSignature = element.attribute(QStringLiteral("signature"));
            options.updaterVersionText = element.attribute(QStringLiteral("version"));
            options.updaterReleaseSignature = element.attribute(QStringLiteral("releaseSignature"));
            qCDebug(optionsLog) << "Updater executable URL: " << options.updaterUrl;
            qCDebug(optionsLog) << "Updater version:" << element.attribute(QStringLiteral("version"));
        } else if (name == QLatin1String("mirrors")) {
            // The first mirrors element that yields a non-empty base wins; later ones are skipped.
            if (options.mirrorList.base.isEmpty())
                options.mirrorList = readMirrorList(element);
        } else if (name == QLatin1String("full_check")) {
            // An absent or non-numeric days attribute gives 0.
            options.fullCheckDays = intAttribute(element, QStringLiteral("days"));
            qCDebug(optionsLog) << "Full check frequency: " << element.attribute(QStringLiteral("days"));
        } else if (name == QLatin1String("run")) {
            readRun(element, options);
        } else if (name == QLatin1String("hard_check")) {
            readMasks(element, options.hardCheckMasks, "] to hard check list.");
        } else if (name == QLatin1String("soft_check")) {
            readMasks(element, options.softCheckMasks, "] to skip list.");
        }
    }
    return true;
}

QString optionsFileUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("KORVEL_OPTIONS_URL");
    // An empty variable counts as unset.
    return fromEnvironment.isEmpty() ? QStringLiteral(KORVEL_BUILD_OPTIONS_URL) : fromEnvironment;
}
