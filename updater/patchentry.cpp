#include "updater/patchentry.h"

#include <QDomDocument>
#include <QRegExp>
#include <QRegularExpression>

QList<PatchEntry> readPatchList(const QByteArray& body, const QString& baseUrl)
{
    QList<PatchEntry> entries;
    QDomDocument document;
    document.setContent(body, false);
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        if (!node.isElement() || node.nodeName() != QLatin1String("archive"))
            continue;
        const QDomElement element = node.toElement();
        PatchEntry entry;
        entry.baseUrl = baseUrl;
        entry.filename = element.attribute(QStringLiteral("filename"));
        entry.checksum = parseCrcText(element.attribute(QStringLiteral("checksum")));
        entry.original = parseCrcText(element.attribute(QStringLiteral("original")));
        entry.size = parseSizeText(element.attribute(QStringLiteral("size")));
        entries.append(entry);
    }
    return entries;
}

quint32 parseCrcText(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    return ok ? value : 0;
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

bool isSafeFileName(const QString& filename)
{
    if (filename.isEmpty() || filename.startsWith(QLatin1Char('\\'))
        || filename.startsWith(QLatin1Char('/')))
        return false;
    if (filename.size() >= 2 && filename.at(0).isLetter() && filename.at(1) == QLatin1Char(':'))
        return false;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = filename.split(separators);
    return !parts.contains(QStringLiteral(".."));
}

QString diskPath(const QString& filename)
{
    QString path = filename;
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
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
