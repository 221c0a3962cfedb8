#include "updater/patchentry.h"

#include "options/boundedxmlreader.h"

#include <QHash>
#include <QRegExp>
#include <QStringList>
#include <QRegularExpression>

#include <algorithm>


namespace {

PatchEntry archiveEntry(const QXmlStreamAttributes& attributes, const QString& baseUrl)
{
    PatchEntry entry;
    entry.baseUrl = baseUrl;
    entry.filename = attributes.value(QLatin1String("filename")).toString();
    entry.checksum = parseCrcText(attributes.value(QLatin1String("checksum")).toString());
    entry.original = parseCrcText(attributes.value(QLatin1String("original")).toString());
    entry.size = parseSizeText(attributes.value(QLatin1String("size")).toString());
    entry.archiveSha256 = parseSha256Text(attributes.value(QLatin1String("sha256")).toString());
    bool lengthOk = false;
    const qint64 length = attributes.value(QLatin1String("length")).toLongLong(&lengthOk);
    entry.archiveLength = lengthOk && length >= 0 ? length : -1;
    return entry;
}

// A delta's place is a plain relative path under the list's folder: no
// query, fragment or escape can make it name another file of the server.
bool isSafeDeltaPath(const QString& path)
{
    return isSafeFileName(path) && !path.contains(QLatin1Char('\\'))
           && !std::any_of(path.cbegin(), path.cend(), [](QChar c) {
                  return c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('%');
              });
}

// Empty `path` when the record lacks a field: such a delta is not used.
DeltaRecord deltaRecord(const QXmlStreamAttributes& attributes)
{
    DeltaRecord delta;
    bool lengthOk = false;
    bool sizeOk = false;
    delta.length = attributes.value(QLatin1String("length")).toLongLong(&lengthOk);
    delta.sha256 = parseSha256Text(attributes.value(QLatin1String("sha256")).toString());
    delta.targetSha256 = parseSha256Text(attributes.value(QLatin1String("target_sha256")).toString());
    delta.baseSize = attributes.value(QLatin1String("base_size")).toInt(&sizeOk);
    delta.baseCrc = parseCrcText(attributes.value(QLatin1String("base_crc")).toString());
    delta.baseSha256 = parseSha256Text(attributes.value(QLatin1String("base_sha256")).toString());
    const QString path = attributes.value(QLatin1String("path")).toString();
    if (lengthOk && delta.length > 0 && sizeOk && delta.baseSize >= 0 && !delta.sha256.isEmpty()
        && !delta.targetSha256.isEmpty() && !delta.baseSha256.isEmpty() && isSafeDeltaPath(path))
        delta.path = path;
    return delta;
}

// Windows drops a part's trailing dots and spaces ("data." is "data", so
// two list names would be one file), and opens a device for the reserved
// names, whatever follows them ("nul.txt", "CON .tar.gz"). ".." and "." end
// in a dot: this keeps every name inside the game folder too.
bool isUnsafeNamePart(const QString& part)
{
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[0-9\\x{B9}\\x{B2}\\x{B3}]"
                       "|LPT[0-9\\x{B9}\\x{B2}\\x{B3}]) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
        return true;
    // Every device name starts with one of these: most parts need no match.
    return !part.isEmpty()
           && QStringLiteral("cpanlCPANL").contains(part.at(0))
           && device.match(part).hasMatch();
}

// Most file systems hold at most 255 bytes in one name (Windows 255 UTF-16
// units, never more than the UTF-8 bytes); a longer one fails at the disk.
// The last part also names its archive, "<name>.lzma", on the server and
// in tmp/, which must fit as well.
constexpr int MaxNameBytes = 255;
constexpr int MaxFileNameBytes = MaxNameBytes - 5;

bool isTooLongNamePart(const QString& filename, int start, int length, bool last)
{
    const int limit = last ? MaxFileNameBytes : MaxNameBytes;
    // A UTF-16 unit takes at most three bytes: most names need no count.
    return length * 3 > limit && filename.midRef(start, length).toUtf8().size() > limit;
}

} // namespace

// Read as a stream: no tree is held, and a list nested too deeply fails
// instead of recursing.
PatchListDocument readPatchList(const QByteArray& body, const QString& baseUrl)
{
    BoundedXmlReader reader(body);
    QList<PatchEntry> entries;
    QString lastTopElement; // the deltas below it belong to the last archive
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.current().qualifiedName();
        // Publishers name the document element as they like; only a web
        // page (an error or portal page) is plainly no list.
        if (reader.depth() == 1 && isWebPageElement(name))
            return {};
        const bool inArchive = !entries.isEmpty() && lastTopElement == QLatin1String("archive");
        if (reader.depth() == 2) {
            lastTopElement = name.toString();
            if (name == QLatin1String("archive"))
                entries.append(archiveEntry(reader.current().attributes(), baseUrl));
        } else if (reader.depth() == 3 && inArchive && name == QLatin1String("delta")
                   && entries.last().deltas.size() < MaxDeltasPerFile) {
            const DeltaRecord delta = deltaRecord(reader.current().attributes());
            if (!delta.path.isEmpty())
                entries.last().deltas.append(delta);
        }
    }
    // Entries read before a later fault are dropped with the whole list.
    if (!reader.finish())
        return {};
    return {true, entries};
}

quint32 parseCrcText(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    return ok ? value : 0;
}

QByteArray parseSha256Text(const QString& text)
{
    const bool isHex = text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
               || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    });
    return isHex ? text.toLatin1().toLower() : QByteArray();
}

qint32 parseSizeText(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

QString formatCrcText(quint32 crc)
{
    return QString::number(crc, 16).toUpper();
}

// A list is shared by Windows and Linux players, so every name Windows would
// take for something else is refused everywhere.
bool isSafeFileName(const QString& filename)
{
    if (filename.isEmpty() || filename.startsWith(QLatin1Char('\\'))
        || filename.startsWith(QLatin1Char('/')))
        return false;
    // A colon makes a drive letter ("C:\x", "c:x") or an alternate data
    // stream ("x:stream"); control characters belong in no file name.
    // Checked by hand, with the parts: lists name a hundred thousand files.
    int partStart = 0;
    for (int i = 0; i <= filename.size(); ++i) {
        if (i < filename.size()) {
            const QChar c = filename.at(i);
            if (c == QLatin1Char(':') || c.category() == QChar::Other_Control)
                return false;
            if (c != QLatin1Char('\\') && c != QLatin1Char('/'))
                continue;
        }
        if (isUnsafeNamePart(filename.mid(partStart, i - partStart))
            || isTooLongNamePart(filename, partStart, i - partStart, i == filename.size()))
            return false;
        partStart = i + 1;
    }
    return true;
}

QString diskPath(const QString& filename)
{
    QString path = filename;
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QStringList namesDifferingOnlyInCase(const QList<PatchEntry>& entries)
{
    QHash<QString, QString> byFoldedPath;
    for (const PatchEntry& entry : entries) {
        const QString path = diskPath(entry.filename);
        const QString seen = byFoldedPath.value(path.toCaseFolded());
        if (seen.isEmpty())
            byFoldedPath.insert(path.toCaseFolded(), entry.filename);
        else if (diskPath(seen) != path)
            return {seen, entry.filename};
    }
    return {};
}

bool fileMaskMatches(const QString& mask, const QString& filename)
{
    QString pattern = mask;
    pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    pattern.replace(QLatin1String("."), QLatin1String("\\."));
    // QRegExp has no lazy ".*?" (it rejects the pattern); for a whole-name
    // match the greedy form means the same.
    pattern.replace(QLatin1String("*"), QLatin1String(".*"));
    return QRegExp(pattern, Qt::CaseInsensitive).exactMatch(filename);
}

bool anyFileMaskMatches(const QStringList& masks, const QString& filename)
{
    return std::any_of(masks.cbegin(), masks.cend(),
                       [&filename](const QString& mask) { return fileMaskMatches(mask, filename); });
}
