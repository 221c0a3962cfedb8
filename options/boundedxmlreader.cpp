/*
 * Wraps QXmlStreamReader to count open elements on each token and stop at MaxXmlElementDepth, and
 * offers one-call checks of whole documents built on it.
 */
#include "options/boundedxmlreader.h"

#include <QByteArray>
#include <QIODevice>

BoundedXmlReader::BoundedXmlReader(const QByteArray& bytes)
    : reader(bytes)
{
    reader.setNamespaceProcessing(false);
}

BoundedXmlReader::BoundedXmlReader(QIODevice* device)
    : reader(device)
{
    reader.setNamespaceProcessing(false);
}

QXmlStreamReader::TokenType BoundedXmlReader::readNext()
{
    const QXmlStreamReader::TokenType token = reader.readNext();
    // The count rises before the check, so the 65th nested start fails. raiseError also makes
    // atEnd() true, which ends the loop in finish().
    if (token == QXmlStreamReader::StartElement && ++openElements > MaxXmlElementDepth) {
        reader.raiseError(QStringLiteral("Elements nested deeper than %1 levels").arg(MaxXmlElementDepth));
        return QXmlStreamReader::Invalid;
    }
    if (token == QXmlStreamReader::EndElement)
        --openElements;
    return token;
}

bool BoundedXmlReader::finish()
{
    while (!reader.atEnd())
        readNext();
    return !reader.hasError();
}

bool isBoundedXmlDocument(const QByteArray& bytes)
{
    return BoundedXmlReader(bytes).finish();
}

bool isBoundedXmlDocument(QIODevice* device)
{
    return BoundedXmlReader(device).finish();
}

bool isWebPageElement(QStringView qualifiedName)
{
    // No colon gives -1, so mid(0) is the whole name; for "h:html" only "html" is compared, with
    // case ignored.
    const qsizetype colon = qualifiedName.lastIndexOf(QLatin1Char(':'));
    return qualifiedName.mid(colon + 1).compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
}
