/*
 * Rewrites top-level keys of an ini file. readExisting reads the old text without following links,
 * giving empty text if the file cannot be opened. withIniChanges edits that text line by line, and
 * the result is passed to writeFileAtomically. Lines under [General] and lines before any header
 * form the top level; other sections are left as they are. A change with a null value removes its
 * key.
 */
#include "platform/inifile.h"

#include "platform/atomicfile.h"
#include "platform/gamepath.h"

#include <QByteArrayList>

namespace {

QByteArray readExisting(const QString& relativePath)
{
    QFile file(relativePath);
    return openNoFollow(file, QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isSectionHeader(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

QByteArray keyOf(const QByteArray& line)
{
    const int equals = line.indexOf('=');
    return equals < 0 ? QByteArray() : line.left(equals).trimmed();
}

} // namespace

QByteArray withIniChanges(const QByteArray& text, const QList<IniChange>& changes)
{
    QByteArrayList lines = text.split('\n');
    // A final newline leaves an empty last piece. Dropping it keeps the join below from adding a
    // blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Keys before any header belong to the top level as well.
    int sectionEnd = 0;         // one past the top level's last line
    bool inTopLevel = true;
    bool hasGeneralHeader = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (isSectionHeader(lines.at(i))) {
            inTopLevel = lines.at(i).trimmed() == "[General]";
            hasGeneralHeader = hasGeneralHeader || inTopLevel;
        }
        // sectionEnd lands after the last non-blank top-level line, so new keys go before trailing
        // blank lines or the next header.
        if (inTopLevel && !lines.at(i).trimmed().isEmpty())
            sectionEnd = i + 1;
    }
    if (!hasGeneralHeader) {
        // Without a [General] header, one is put first and new keys go right below it.
        lines.prepend("[General]");
        sectionEnd = 1;
    }
    for (const IniChange& change : changes) {
        const QByteArray key = change.first.toUtf8();
        bool placed = false;
        inTopLevel = true;
        for (int i = 0; i < lines.size(); ++i) {
            if (isSectionHeader(lines.at(i))) {
                inTopLevel = lines.at(i).trimmed() == "[General]";
                continue;
            }
            if (!inTopLevel || keyOf(lines.at(i)) != key)
                continue;
            // A null value removes every line with the key. Otherwise the first match is rewritten
            // and later duplicates are removed: a=1 then a=2, set to 3, leaves a single a=3.
            if (change.second.isNull() || placed) {
                lines.removeAt(i);
                if (i < sectionEnd)
                    --sectionEnd;
                --i;
                continue;
            }
            lines[i] = key + '=' + change.second.toUtf8();
            placed = true;
        }
        if (!placed && !change.second.isNull())
            lines.insert(sectionEnd++, key + '=' + change.second.toUtf8());
    }
    return lines.join('\n') + '\n';
}

bool updateIniFile(const QString& relativePath, const QList<IniChange>& changes)
{
    return writeFileAtomically(relativePath, withIniChanges(readExisting(relativePath), changes));
}
