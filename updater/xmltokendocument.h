#pragma once

#include <QString>
#include <QVector>
#include <QXmlStreamReader>

#include <vector>

class QIODevice;

// An XML document kept as the sequence of its tokens, so that it can be
// written back as it was read, and children appended to its document element
// cost no more than a push_back. Whitespace-only text is dropped and the
// document is written indented by one space per level (as QDomDocument
// reads and writes one), always in UTF-8.
class XmlTokenDocument
{
public:
    struct Attribute
    {
        QString name;
        QString value;
    };
    struct Token
    {
        QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
        QString name; // element, processing instruction target, entity reference
        QString text; // characters, comment, processing instruction data, DTD
        QVector<Attribute> attributes; // as written, in document order
        bool isCdata = false;
    };

    // A document of one empty element.
    explicit XmlTokenDocument(const QString& documentElement = QString());

    // Replaces the document with the one on the device; false, leaving it as
    // it was, when that is malformed or nested deeper than MaxXmlElementDepth.
    bool read(QIODevice* device);

    // Positions of the start tokens of the document element's child elements.
    const QVector<int>& childElements() const { return children; }
    Token& token(int position);
    const Token& token(int position) const;
    // Adds an empty element as the document element's last child; its position.
    int appendChildElement(const QString& name, const QVector<Attribute>& attributes);
    // Removes these children of the document element with all they hold.
    // Positions of the children after them change: read childElements() anew.
    void removeChildElements(QVector<int> positions);

    QByteArray toUtf8() const;

private:
    // Up to the end of the document element, then that end and what follows,
    // so that appending a child never moves the tokens before it.
    std::vector<Token> body;
    std::vector<Token> tail;
    QVector<int> children;
};
