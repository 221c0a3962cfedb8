#include "updater/localfilelist.h"

#include "platform/atomicfile.h"
#include "updater/updaterlog.h"

#include <QDebug>
#include <QFile>
#include <QSet>

namespace {

const QString listTag = QStringLiteral("list");
const QString archiveTag = QStringLiteral("archive");
const QString filenameKey = QStringLiteral("filename");
const QString sizeKey = QStringLiteral("size");
const QString checksumKey = QStringLiteral("checksum");
const QString originalKey = QStringLiteral("original");

constexpr qint64 batchWriteIntervalMs = 1000;

// The attribute's value; empty when the element lacks it.
QString attributeValue(const XmlTokenDocument::Token& element, const QString& key)
{
    for (const XmlTokenDocument::Attribute& attribute : element.attributes) {
        if (attribute.name == key)
            return attribute.value;
    }
    return QString();
}

// A record's name as the engine compares it: a list written by hand may
// separate folders with "/".
QString recordName(const QString& written)
{
    return QString(written).replace(QLatin1Char('/'), QLatin1Char('\\'));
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
    XmlTokenDocument parsed;
    if (parseFile(parsed))
        adoptDocument(std::move(parsed), TakeRecords);
}

bool LocalFileList::parseFile(XmlTokenDocument& parsed) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(updaterLog) << "Failed to open file for reading." << path;
        return false;
    }
    if (!parsed.read(&file)) {
        qCWarning(updaterLog) << "Failed to parse the file into a DOM tree." << path;
        return false;
    }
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
    ensureDocument();

    QVector<int>& matches = archivesByName[entry.filename];
    if (matches.isEmpty()) {
        matches.append(document.appendChildElement(
            archiveTag, {{filenameKey, entry.filename}, {sizeKey, size}, {checksumKey, checksum},
                         {originalKey, original}}));
    } else {
        // Only attributes the element already has are updated. A record that
        // is already current (the common case of a full check) costs no write.
        bool changed = false;
        for (int position : qAsConst(matches)) {
            for (XmlTokenDocument::Attribute& attribute : document.token(position).attributes) {
                const QString* value = attribute.name == sizeKey ? &size
                    : attribute.name == checksumKey              ? &checksum
                    : attribute.name == originalKey              ? &original
                                                                 : nullptr;
                if (value && attribute.value != *value) {
                    attribute.value = *value;
                    changed = true;
                }
            }
        }
        if (!changed)
            return;
    }
    dirty = true;
    writeIfDue();
}

void LocalFileList::forgetEntries(const QStringList& filenames)
{
    if (filenames.isEmpty())
        return;
    ensureDocument();
    const QSet<QString> forgotten(filenames.cbegin(), filenames.cend());
    QVector<int> positions;
    for (auto named = archivesByName.cbegin(); named != archivesByName.cend(); ++named) {
        if (forgotten.contains(recordName(named.key())))
            positions += named.value();
    }
    for (const QString& filename : filenames)
        records.remove(filename);
    if (positions.isEmpty())
        return;
    document.removeChildElements(positions);
    indexDocument(KeepRecords);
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
    XmlTokenDocument parsed;
    // A missing or damaged list is replaced by a new one at the next write.
    if (!parseFile(parsed))
        parsed = XmlTokenDocument(listTag);
    adoptDocument(std::move(parsed), KeepRecords);
}

// Indexes the elements by name and, for readFile(), takes the records from
// them in the same pass over the document.
void LocalFileList::adoptDocument(XmlTokenDocument&& parsed, RecordUse use)
{
    document = std::move(parsed);
    documentLoaded = true;
    indexDocument(use);
}

void LocalFileList::indexDocument(RecordUse use)
{
    archivesByName.clear();
    if (use == TakeRecords)
        records.clear();
    for (int position : document.childElements()) {
        const XmlTokenDocument::Token& element = document.token(position);
        if (element.name != archiveTag)
            continue;
        const QString name = attributeValue(element, filenameKey);
        archivesByName[name].append(position);
        if (use != TakeRecords)
            continue;
        PatchEntry record;
        record.filename = recordName(name);
        record.checksum = parseCrcText(attributeValue(element, checksumKey));
        record.original = parseCrcText(attributeValue(element, originalKey));
        record.size = parseSizeText(attributeValue(element, sizeKey));
        records.insert(record.filename, record);
    }
}

void LocalFileList::writeIfDue()
{
    if (!batching || sinceWrite.elapsed() >= batchWriteIntervalMs)
        write();
}

void LocalFileList::write()
{
    // A failed write is tried again at the next record (in a batch, a
    // second later) and at the latest at the end.
    sinceWrite.restart();
    // Replaced, never written through: a link at the name stays outside.
    if (writeFileAtomically(path, document.toUtf8()))
        dirty = false;
    else
        qCWarning(updaterLog) << "Failed to write file:" << path;
}
