/*
 * Writes and reads the XML documents of a publication. patchListDocument turns the measured files
 * and their deltas into a patch list, and optionsDocument renders OptionsContent as the options
 * file. readPublishedOptions and readPublishedUpdater parse an options file back, so a later run
 * can keep what its command line leaves out. Both writers build the bytes in memory with
 * QXmlStreamWriter, indented by one space. writePublishedFile then puts those bytes on disk
 * through QSaveFile.
 */
#include "tools/publish/listfiles.h"

#include "options/mirrorlist.h"

#include "options/publication.h"
#include "tools/publish/publisherror.h"
#include "updater/patchentry.h"

#include <QDomDocument>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// An empty list writes no element at all. masksOf reads a missing element and an empty one alike,
// as an empty list.
void writeMasks(QXmlStreamWriter& xml, const QString& element, const QStringList& masks)
{
    if (masks.isEmpty())
        return;
    xml.writeStartElement(element);
    for (const QString& mask : masks)
        xml.writeTextElement(QStringLiteral("mask"), mask);
    xml.writeEndElement();
}

} // namespace

// On an archive element, "size" and "original" describe the unpacked client file, while
// "checksum", "length" and "sha256" describe its .lzma archive. The sequence is written exactly as
// given; nothing here compares it with earlier publications.
QByteArray patchListDocument(const QVector<PublishedFile>& files, quint64 sequence)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("patchlist"));
    xml.writeAttribute(QStringLiteral("sequence"), QString::number(sequence));
    for (const PublishedFile& file : files) {
        // Older updaters read the archive's attributes and skip its children.
        if (file.deltas.isEmpty())
            xml.writeEmptyElement(QStringLiteral("archive"));
        else
            xml.writeStartElement(QStringLiteral("archive"));
        // Attributes must follow their start element directly, so they all come before any delta
        // child. An archive without deltas is an empty element, which the writer closes by itself
        // when the next element starts.
        xml.writeAttribute(QStringLiteral("filename"), file.name);
        xml.writeAttribute(QStringLiteral("size"), QString::number(file.source.size));
        xml.writeAttribute(QStringLiteral("checksum"), formatCrcText(file.archive.crc));
        xml.writeAttribute(QStringLiteral("original"), formatCrcText(file.source.crc));
        // An archive digest without a SHA-256 still writes the attribute, with an empty value.
        xml.writeAttribute(QStringLiteral("sha256"), QString::fromLatin1(file.archive.sha256));
        xml.writeAttribute(QStringLiteral("length"), QString::number(file.archive.size));
        // Deltas are written in the vector's order, which PublishedFile keeps newest base first.
        for (const PublishedDelta& delta : file.deltas) {
            xml.writeEmptyElement(QStringLiteral("delta"));
            xml.writeAttribute(QStringLiteral("path"), delta.path);
            xml.writeAttribute(QStringLiteral("length"), QString::number(delta.delta.size));
            xml.writeAttribute(QStringLiteral("sha256"), QString::fromLatin1(delta.delta.sha256));
            xml.writeAttribute(QStringLiteral("target_sha256"), QString::fromLatin1(delta.targetSha256));
            xml.writeAttribute(QStringLiteral("base_size"), QString::number(delta.base.size));
            xml.writeAttribute(QStringLiteral("base_crc"), formatCrcText(delta.base.crc));
            xml.writeAttribute(QStringLiteral("base_sha256"), QString::fromLatin1(delta.base.sha256));
        }
        // Only a start element opened above needs an explicit end. Calling writeEndElement after
        // an empty element would close the patchlist element instead.
        if (!file.deltas.isEmpty())
            xml.writeEndElement();
    }
    // writeEndDocument also closes the still-open patchlist element.
    xml.writeEndDocument();
    return bytes;
}

// Children come in a fixed order: title, uid, options URL, mirrors, patch lists, updater,
// full_check, run, then the mask lists. Optional parts are left out when they are empty or unset,
// and readPublishedOptions reads a missing part back as the same empty value.
QByteArray optionsDocument(const OptionsContent& content)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("options"));
    xml.writeAttribute(QStringLiteral("sequence"), QString::number(content.sequence));
    // An expiresAt of 0 means no expires attribute; any positive value goes through formatExpiry.
    if (content.expiresAt > 0)
        xml.writeAttribute(QStringLiteral("expires"), formatExpiry(content.expiresAt));
    if (content.sequenceReset)
        xml.writeAttribute(QStringLiteral("sequence_reset"), QStringLiteral("1"));
    xml.writeTextElement(QStringLiteral("title"), content.title);
    if (!content.uid.isEmpty())
        xml.writeTextElement(QStringLiteral("uid"), content.uid);
    xml.writeTextElement(QStringLiteral("options"), content.optionsUrl);
    // With no mirrors, neither the mirrors element nor its base attribute is written, even when
    // mirrorBase holds a value.
    if (!content.mirrors.isEmpty()) {
        xml.writeStartElement(QStringLiteral("mirrors"));
        xml.writeAttribute(QStringLiteral("base"), content.mirrorBase);
        for (const Mirror& mirror : content.mirrors) {
            xml.writeStartElement(QStringLiteral("mirror"));
            xml.writeAttribute(QStringLiteral("order"), QString::number(mirror.order));
            xml.writeAttribute(QStringLiteral("weight"), QString::number(mirror.weight));
            xml.writeCharacters(mirror.baseUrl);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    for (const PublishedList& list : content.lists) {
        xml.writeStartElement(QStringLiteral("patchlist"));
        xml.writeAttribute(QStringLiteral("id"), QString::number(list.id));
        xml.writeAttribute(QStringLiteral("version"), list.version);
        if (!list.lang.isEmpty())
            xml.writeAttribute(QStringLiteral("lang"), list.lang);
        // The role attribute is written for every list and depends on lang alone.
        xml.writeAttribute(QStringLiteral("role"), expectedListRole(list.lang));
        // A negative length, the PublishedList default, marks a list whose file was not measured.
        // For such a list, neither its SHA-256 nor its length is written.
        if (list.length >= 0) {
            xml.writeAttribute(QStringLiteral("sha256"), list.sha256);
            xml.writeAttribute(QStringLiteral("length"), QString::number(list.length));
        }
        xml.writeCharacters(list.url);
        xml.writeEndElement();
    }
    if (content.updater) {
        xml.writeStartElement(QStringLiteral("updater"));
        xml.writeAttribute(QStringLiteral("version"), content.updater->version);
        xml.writeAttribute(QStringLiteral("localName"), content.updater->localName);
        xml.writeAttribute(QStringLiteral("signature"), content.updater->signature);
        if (!content.updater->releaseSignature.isEmpty())
            xml.writeAttribute(QStringLiteral("releaseSignature"), content.updater->releaseSignature);
        xml.writeCharacters(content.updater->url);
        xml.writeEndElement();
    }
    if (content.fullCheckDays) {
        xml.writeEmptyElement(QStringLiteral("full_check"));
        xml.writeAttribute(QStringLiteral("days"), QString::number(*content.fullCheckDays));
    }
    xml.writeStartElement(QStringLiteral("run"));
    if (!content.program.isEmpty())
        xml.writeTextElement(QStringLiteral("program"), content.program);
    // close_updater is written inside every run element, whatever the settings.
    xml.writeEmptyElement(QStringLiteral("close_updater"));
    if (content.allowMultipleRun)
        xml.writeEmptyElement(QStringLiteral("allow_multiple_run"));
    xml.writeEndElement();
    writeMasks(xml, QStringLiteral("hard_check"), content.hardCheckMasks);
    writeMasks(xml, QStringLiteral("soft_check"), content.softCheckMasks);
    xml.writeEndDocument();
    return bytes;
}

// Attributes absent from an updater element read as empty strings. A document that does not parse
// leaves a null root, so the loop finds nothing and the result is none.
std::optional<PublishedUpdater> readPublishedUpdater(const QByteArray& optionsDocument)
{
    QDomDocument document;
    document.setContent(optionsDocument, false);
    std::optional<PublishedUpdater> found;
    for (QDomElement element = document.documentElement().firstChildElement(QStringLiteral("updater"));
         !element.isNull(); element = element.nextSiblingElement(QStringLiteral("updater"))) {
        PublishedUpdater updater;
        updater.url = element.text();
        updater.version = element.attribute(QStringLiteral("version"));
        updater.localName = element.attribute(QStringLiteral("localName"));
        updater.signature = element.attribute(QStringLiteral("signature"));
        updater.releaseSignature = element.attribute(QStringLiteral("releaseSignature"));
        found = updater;
    }
    return found;
}

namespace {

// A missing list element is null, and so is its first child. The loop then never runs and the
// result is an empty list.
QStringList masksOf(const QDomElement& options, const QString& element)
{
    QStringList masks;
    const QDomElement list = options.firstChildElement(element);
    for (QDomElement mask = list.firstChildElement(QStringLiteral("mask")); !mask.isNull();
         mask = mask.nextSiblingElement(QStringLiteral("mask")))
        masks << mask.text();
    return masks;
}

} // namespace

// Mirrors are read through readMirrorList. expiresAt, sequenceReset and each list's sha256 and
// length are not read back, so they keep their struct defaults: 0, false, empty and -1. A document
// that fails to parse yields all defaults.
OptionsContent readPublishedOptions(const QByteArray& optionsDocument)
{
    QDomDocument document;
    document.setContent(optionsDocument, false);
    const QDomElement root = document.documentElement();
    OptionsContent content;
    // A missing or non-numeric sequence reads as 0, since toULongLong returns 0 when it fails.
    content.sequence = root.attribute(QStringLiteral("sequence")).toULongLong();
    content.title = root.firstChildElement(QStringLiteral("title")).text();
    content.uid = root.firstChildElement(QStringLiteral("uid")).text();
    content.optionsUrl = root.firstChildElement(QStringLiteral("options")).text();
    const QDomElement mirrors = root.firstChildElement(QStringLiteral("mirrors"));
    if (!mirrors.isNull()) {
        const MirrorList list = readMirrorList(mirrors);
        content.mirrorBase = list.base;
        content.mirrors = list.mirrors;
    }
    for (QDomElement element = root.firstChildElement(QStringLiteral("patchlist")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("patchlist"))) {
        PublishedList list;
        // A missing or malformed id reads as 0 in the same way.
        list.id = element.attribute(QStringLiteral("id")).toInt();
        list.lang = element.attribute(QStringLiteral("lang"));
        list.version = element.attribute(QStringLiteral("version"));
        list.url = element.text();
        content.lists.append(list);
    }
    // The updater is taken by parsing the document a second time. Both readers therefore agree
    // that the last updater element wins.
    content.updater = readPublishedUpdater(optionsDocument);
    const QDomElement fullCheck = root.firstChildElement(QStringLiteral("full_check"));
    // A full_check element without a usable days attribute still sets fullCheckDays, to 0.
    if (!fullCheck.isNull())
        content.fullCheckDays = fullCheck.attribute(QStringLiteral("days")).toInt();
    const QDomElement run = root.firstChildElement(QStringLiteral("run"));
    content.program = run.firstChildElement(QStringLiteral("program")).text();
    // Only the presence of the element counts; its content is ignored.
    content.allowMultipleRun = !run.firstChildElement(QStringLiteral("allow_multiple_run")).isNull();
    content.hardCheckMasks = masksOf(root, QStringLiteral("hard_check"));
    content.softCheckMasks = masksOf(root, QStringLiteral("soft_check"));
    return content;
}

// A short write counts as failure too. In every failing case commit either is not reached or
// fails, the existing file stays as it was, and the uncommitted temporary is discarded along with
// the QSaveFile.
void writePublishedFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PublishError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}
