#include "updater/localfilelist.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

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
    if (!document.setContent(&file, false)) {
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
    QDomDocument parsed;
    if (!parseListFile(path, parsed))
        return;

    records.clear();
    forEachArchive(parsed, [this](const QDomElement& element) {
        PatchEntry record;
        record.filename = element.attribute(filenameKey).replace(QLatin1Char('/'), QLatin1Char('\\'));
        record.checksum = parseCrcText(element.attribute(checksumKey));
        record.original = parseCrcText(element.attribute(originalKey));
        record.size = parseSizeText(element.attribute(sizeKey));
        records.insert(record.filename, record);
    });
    adoptDocument(parsed);
}

PatchEntry LocalFileList::entry(const QString& filename) const
{
    return records.value(filename);
}

void LocalFileList::recordEntry(const PatchEntry& entry)
{
    ensureDocument();
    const QString size = QString::number(entry.size);
    const QString checksum = formatCrcText(entry.checksum);
    const QString original = formatCrcText(entry.original);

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
        // Only attributes the element already has are updated.
        for (QDomElement& element : matches) {
            if (element.hasAttribute(sizeKey))
                element.setAttribute(sizeKey, size);
            if (element.hasAttribute(checksumKey))
                element.setAttribute(checksumKey, checksum);
            if (element.hasAttribute(originalKey))
                element.setAttribute(originalKey, original);
        }
    }
    dirty = true;
    writeIfDue();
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
    adoptDocument(parsed);
}

void LocalFileList::adoptDocument(const QDomDocument& parsed)
{
    document = parsed;
    documentLoaded = true;
    elementsByName.clear();
    forEachArchive(document, [this](const QDomElement& element) {
        elementsByName[element.attribute(filenameKey)].append(element);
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
    // save() honours an encoding named in the document's declaration.
    QByteArray bytes;
    {
        QTextStream stream(&bytes, QIODevice::WriteOnly);
        stream.setCodec("UTF-8");
        document.save(stream, 1);
    }
    file.write(bytes);
    if (!file.commit())
        qDebug() << "Failed to write file:" << file.errorString();
}
