#include "updater/localfilelist.h"

#include "options/boundedxmlreader.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>

namespace {

const QString archiveTag = QStringLiteral("archive");
const QString filenameKey = QStringLiteral("filename");
const QString sizeKey = QStringLiteral("size");
const QString checksumKey = QStringLiteral("checksum");
const QString originalKey = QStringLiteral("original");

constexpr qint64 batchWriteIntervalMs = 1000;

// Opens and parses the list file, with the debug lines of each failure.
bool parseListFile(const QString& path, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Failed to open file for reading.";
        return false;
    }
    // The document parser recurses per level: a list nested too deeply is
    // damaged, and never reaches it.
    if (!isBoundedXmlDocument(&file) || !file.reset() || !document.setContent(&file, false)) {
        qDebug() << "Failed to parse the file into a DOM tree.";
        return false;
    }
    return true;
}

template <typename Visit>
void forEachArchive(const QDomDocument& document, Visit visit)
{
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        if (node.isElement() && node.nodeName() == archiveTag)
            visit(node.toElement());
    }
}

} // namespace

LocalFileList::LocalFileList(const QString& path)
    : path(path)
{
}

LocalFileList::~LocalFileList()
{
    if (dirty)
        write();
}

void LocalFileList::readFile()
{
    if (dirty)
        write();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Failed to open file for reading.";
        return;
    }
    if (readIndex(file))
        return;
    // Whatever the stream reader leaves aside gets the document parser's verdict.
    QDomDocument parsed;
    if (parseListFile(path, parsed))
        adoptDocument(parsed, TakeRecords);
}

// The records and their attribute texts, read without building a document:
// a full check of an up-to-date client then never needs one. A list with a
// DTD is left to the document parser, which alone decides what it means.
bool LocalFileList::readIndex(QFile& file)
{
    BoundedXmlReader reader(&file);
    QHash<QString, PatchEntry> readRecords;
    QHash<QString, QVector<StoredArchive>> readArchives;
    const auto text = [](const QXmlStreamAttributes& attributes, const QString& key) {
        // Null when absent, so that recordEntry() adds no attribute; empty
        // (never null) when present without a value.
        if (!attributes.hasAttribute(key))
            return QString();
        const QString value = attributes.value(key).toString();
        return value.isNull() ? QString(QLatin1String("")) : value;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return false;
        if (token != QXmlStreamReader::StartElement || reader.depth() != 2
            || reader.current().qualifiedName() != archiveTag)
            continue;
        const QXmlStreamAttributes attributes = reader.current().attributes();
        const QString name = attributes.value(filenameKey).toString();
        const StoredArchive stored{text(attributes, sizeKey), text(attributes, checksumKey),
                                   text(attributes, originalKey)};
        readArchives[name].append(stored);
        PatchEntry record;
        record.filename = QString(name).replace(QLatin1Char('/'), QLatin1Char('\\'));
        record.checksum = parseCrcText(stored.checksum);
        record.original = parseCrcText(stored.original);
        record.size = parseSizeText(stored.size);
        readRecords.insert(record.filename, record);
    }
    if (!reader.finish())
        return false;

    records = readRecords;
    storedArchives = readArchives;
    // The document is parsed again only once a record changes.
    document = QDomDocument();
    documentLoaded = false;
    elementsByName.clear();
    return true;
}

PatchEntry LocalFileList::entry(const QString& filename) const
{
    return records.value(filename);
}

void LocalFileList::recordEntry(const PatchEntry& entry)
{
    const QString size = QString::number(entry.size);
    const QString checksum = formatCrcText(entry.checksum);
    const QString original = formatCrcText(entry.original);
    if (!documentLoaded && storedIsCurrent(entry.filename, size, checksum, original))
        return;
    ensureDocument();

    QVector<QDomElement>& matches = elementsByName[entry.filename];
    if (matches.isEmpty()) {
        QDomElement element = document.createElement(archiveTag);
        element.setAttribute(filenameKey, entry.filename);
        element.setAttribute(sizeKey, size);
        element.setAttribute(checksumKey, checksum);
        element.setAttribute(originalKey, original);
        document.documentElement().appendChild(element);
        matches.append(element);
    } else {
        // Only attributes the element already has are updated. A record that
        // is already current (the common case of a full check) costs no write.
        bool changed = false;
        const auto update = [&changed](QDomElement& element, const QString& key, const QString& value) {
            if (element.hasAttribute(key) && element.attribute(key) != value) {
                element.setAttribute(key, value);
                changed = true;
            }
        };
        for (QDomElement& element : matches) {
            update(element, sizeKey, size);
            update(element, checksumKey, checksum);
            update(element, originalKey, original);
        }
        if (!changed)
            return;
    }
    dirty = true;
    writeIfDue();
}

// Whether the records read under this name already hold these texts (an
// attribute they lack is never added, so it differs from nothing).
bool LocalFileList::storedIsCurrent(const QString& filename, const QString& size,
                                    const QString& checksum, const QString& original) const
{
    const auto found = storedArchives.constFind(filename);
    if (found == storedArchives.constEnd())
        return false;
    const auto same = [](const QString& stored, const QString& value) {
        return stored.isNull() || stored == value;
    };
    return std::all_of(found->cbegin(), found->cend(), [&](const StoredArchive& stored) {
        return same(stored.size, size) && same(stored.checksum, checksum)
            && same(stored.original, original);
    });
}

void LocalFileList::beginBatch()
{
    batching = true;
    sinceWrite.start();
}

void LocalFileList::endBatch()
{
    batching = false;
    if (dirty)
        write();
}

void LocalFileList::ensureDocument()
{
    if (documentLoaded)
        return;
    QDomDocument parsed;
    if (!parseListFile(path, parsed)) {
        // A missing or damaged list is replaced by a new one at the next write.
        parsed = QDomDocument();
        parsed.appendChild(parsed.createElement(QStringLiteral("list")));
    }
    adoptDocument(parsed, KeepRecords);
}

// Indexes the elements by name and, for readFile(), takes the records from
// them in the same pass over the document.
void LocalFileList::adoptDocument(const QDomDocument& parsed, RecordUse use)
{
    document = parsed;
    documentLoaded = true;
    storedArchives.clear();
    elementsByName.clear();
    if (use == TakeRecords)
        records.clear();
    forEachArchive(document, [this, use](const QDomElement& element) {
        const QString name = element.attribute(filenameKey);
        elementsByName[name].append(element);
        if (use != TakeRecords)
            return;
        PatchEntry record;
        record.filename = QString(name).replace(QLatin1Char('/'), QLatin1Char('\\'));
        record.checksum = parseCrcText(element.attribute(checksumKey));
        record.original = parseCrcText(element.attribute(originalKey));
        record.size = parseSizeText(element.attribute(sizeKey));
        records.insert(record.filename, record);
    });
}

void LocalFileList::writeIfDue()
{
    if (!batching || sinceWrite.elapsed() >= batchWriteIntervalMs)
        write();
}

void LocalFileList::write()
{
    dirty = false;
    sinceWrite.restart();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qDebug() << "Failed to open file for writing.";
        return;
    }
    // Encoded as the document's declaration says, UTF-8 without one.
    const QDomNode first = document.firstChild();
    QTextCodec* codec = nullptr;
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml")) {
        const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']+)"));
        codec = QTextCodec::codecForName(encoding.match(first.nodeValue()).captured(1).toLatin1());
    }
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    const QByteArray bytes = codec->fromUnicode(document.toString(1));
    file.write(bytes);
    if (!file.commit())
        qDebug() << "Failed to write file:" << file.errorString();
}
