/*
 * Keeps an XML document as a flat list of tokens, so that elements directly under its document
 * element can be added or removed and the file written back with its declaration, DTD, comments
 * and processing instructions in place. read() splits the tokens into a body, which ends inside
 * the document element, and a tail, which starts with that element's end tag, and records where
 * each direct child starts. appendChildElement() pushes onto the body, so new children land just
 * before the closing tag. removeChildElements() renumbers the recorded positions, and toUtf8()
 * writes the body and then the tail with fresh indentation.
 */
#include "updater/xmltokendocument.h"

#include "options/boundedxmlreader.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <functional>

namespace {

using TokenType = QXmlStreamReader::TokenType;

// The declaration as QDomDocument wrote it back, naming UTF-8 whatever the
// file was read in, since that is how it is written.
QString declarationText(const QXmlStreamReader& reader)
{
    QString text = QStringLiteral("version='%1'").arg(reader.documentVersion());
    if (!reader.documentEncoding().isEmpty())
        text += QStringLiteral(" encoding='UTF-8'");
    if (reader.isStandaloneDocument())
        text += QStringLiteral(" standalone='yes'");
    return text;
}

// Attributes as written in the file: those a DTD only declares a default for
// were never part of the document the list had.
QVector<XmlTokenDocument::Attribute> writtenAttributes(const QXmlStreamAttributes& attributes)
{
    QVector<XmlTokenDocument::Attribute> written;
    written.reserve(attributes.size());
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (!attribute.isDefault())
            written.append({attribute.qualifiedName().toString(), attribute.value().toString()});
    }
    return written;
}

void writeToken(QXmlStreamWriter& writer, const XmlTokenDocument::Token& token)
{
    switch (token.type) {
    case QXmlStreamReader::StartDocument:
        // The declaration is written back as an "xml" processing instruction carrying the text
        // declarationText() built, such as version='1.0' encoding='UTF-8'.
        writer.writeProcessingInstruction(QStringLiteral("xml"), token.text);
        break;
    case QXmlStreamReader::DTD:
        writer.writeDTD(token.text);
        break;
    case QXmlStreamReader::StartElement:
        writer.writeStartElement(token.name);
        for (const XmlTokenDocument::Attribute& attribute : token.attributes)
            writer.writeAttribute(attribute.name, attribute.value);
        break;
    case QXmlStreamReader::EndElement:
        writer.writeEndElement();
        break;
    case QXmlStreamReader::Characters:
        // CDATA sections keep their form; other text is escaped by the writer.
        if (token.isCdata)
            writer.writeCDATA(token.text);
        else
            writer.writeCharacters(token.text);
        break;
    case QXmlStreamReader::Comment:
        writer.writeComment(token.text);
        break;
    case QXmlStreamReader::ProcessingInstruction:
        writer.writeProcessingInstruction(token.name, token.text);
        break;
    case QXmlStreamReader::EntityReference:
        writer.writeEntityReference(token.name);
        break;
    default:
        break;
    }
}

} // namespace

XmlTokenDocument::XmlTokenDocument(const QString& documentElement)
{
    // With an empty name both lists stay empty until read() fills them. With a name, the body
    // holds only the start tag and the tail the end tag, so appended children go between them.
    if (documentElement.isEmpty())
        return;
    body.push_back({QXmlStreamReader::StartElement, documentElement, {}, {}, false});
    tail.push_back({QXmlStreamReader::EndElement, {}, {}, {}, false});
}

bool XmlTokenDocument::read(QIODevice* device)
{
    // Results collect in locals and replace the members only after finish() succeeds, so a failed
    // read leaves the document as it was.
    BoundedXmlReader reader(device);
    const QXmlStreamReader& current = reader.current();
    std::vector<Token> readBody;
    std::vector<Token> readTail;
    QVector<int> readChildren;
    std::vector<Token>* target = &readBody;
    while (!reader.atEnd()) {
        const TokenType type = reader.readNext();
        Token token{type, {}, {}, {}, false};
        switch (type) {
        case QXmlStreamReader::StartDocument:
            // A StartDocument without a version means the file had no declaration, so none is
            // written back.
            if (current.documentVersion().isEmpty())
                continue;
            token.text = declarationText(current);
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::Comment:
            token.text = current.text().toString();
            break;
        case QXmlStreamReader::StartElement:
            // Depth counts the element just opened, so 1 is the document element and 2 is a direct
            // child; its position is the index its start tag is about to take.
            if (reader.depth() == 2)
                readChildren.append(int(readBody.size()));
            token.name = current.qualifiedName().toString();
            token.attributes = writtenAttributes(current.attributes());
            break;
        case QXmlStreamReader::EndElement:
            // Depth 0 after an end tag means the document element closed. The switch happens
            // before the push, so that end tag and everything after it go to the tail.
            if (reader.depth() == 0)
                target = &readTail;
            break;
        case QXmlStreamReader::Characters:
            // Indentation is written anew.
            if (current.isWhitespace() && !current.isCDATA())
                continue;
            token.text = current.text().toString();
            token.isCdata = current.isCDATA();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            token.name = current.processingInstructionTarget().toString();
            token.text = current.processingInstructionData().toString();
            break;
        case QXmlStreamReader::EntityReference:
            token.name = current.name().toString();
            break;
        // Tokens such as EndDocument or Invalid are not kept.
        default:
            continue;
        }
        target->push_back(std::move(token));
    }
    if (!reader.finish())
        return false;
    body = std::move(readBody);
    tail = std::move(readTail);
    children = std::move(readChildren);
    return true;
}

XmlTokenDocument::Token& XmlTokenDocument::token(int position)
{
    // Positions are body indexes taken from children or from appendChildElement();
    // removeChildElements() can shift them.
    return body[size_t(position)];
}

const XmlTokenDocument::Token& XmlTokenDocument::token(int position) const
{
    return body[size_t(position)];
}

int XmlTokenDocument::appendChildElement(const QString& name, const QVector<Attribute>& attributes)
{
    // The start tag's index becomes the child's position.
    const int position = int(body.size());
    body.push_back({QXmlStreamReader::StartElement, name, {}, attributes, false});
    body.push_back({QXmlStreamReader::EndElement, {}, {}, {}, false});
    children.append(position);
    return position;
}

void XmlTokenDocument::removeChildElements(QVector<int> positions)
{
    // From the last one, so that the positions still to remove stay valid.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    for (int position : qAsConst(positions)) {
        // The start tag raises depth to 1 and the matching end tag brings it back to 0, so end
        // stops at the element's last token and the erase includes it.
        size_t end = size_t(position);
        for (int depth = 0;; ++end) {
            const TokenType type = body[end].type;
            depth += type == QXmlStreamReader::StartElement ? 1 : type == QXmlStreamReader::EndElement ? -1 : 0;
            if (depth == 0)
                break;
        }
        body.erase(body.begin() + position, body.begin() + std::ptrdiff_t(end) + 1);
    }
    // Positions are rebuilt by scanning the body. For example, [Root, A, /A, B, text, /B] with
    // children [1, 3], after removing 1, becomes [Root, B, text, /B] with children [1].
    children.clear();
    int depth = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i].type == QXmlStreamReader::StartElement) {
            // Only start tags found inside the document element (depth 1) are direct children; the
            // declaration, DTD and comments before it sit at depth 0.
            if (depth == 1)
                children.append(int(i));
            ++depth;
        } else if (body[i].type == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
}

// Written into a string and encoded once: the writer would otherwise encode
// every fragment on its own.
QByteArray XmlTokenDocument::toUtf8() const
{
    QString text;
    QXmlStreamWriter writer(&text);
    // A one-space indent replaces the whitespace that read() dropped.
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    for (const Token& token : body)
        writeToken(writer, token);
    for (const Token& token : tail)
        writeToken(writer, token);
    // Closes any element still open, for example when the tail is empty.
    writer.writeEndDocument();
    // Qt 5's writer puts a line break before the first token too.
    const int leadingBreak = text.startsWith(QLatin1Char('\n')) ? 1 : 0;
    return text.midRef(leadingBreak).toUtf8();
}
