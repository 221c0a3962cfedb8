#pragma once

#include <QXmlStreamReader>

class QByteArray;
class QIODevice;

// How deep elements of a document from outside may nest. Our own documents
// use three levels; the document parser (QDomDocument) recurses once per
// level, so a document nested tens of thousands deep would overflow the stack.
constexpr int MaxXmlElementDepth = 64;

// A stream reader, without namespace processing (as the document parser is
// used), that fails once an element opens deeper than MaxXmlElementDepth. It
// reads iteratively and holds no tree, so any body can go through it first.
class BoundedXmlReader
{
public:
    explicit BoundedXmlReader(const QByteArray& bytes);
    explicit BoundedXmlReader(QIODevice* device);

    // The next token, as QXmlStreamReader::readNext(); Invalid once the
    // document is known to be malformed or too deep.
    QXmlStreamReader::TokenType readNext();
    // Elements open after the current token: 1 at the document element's start.
    int depth() const { return openElements; }
    // Names and attributes of the current token.
    const QXmlStreamReader& current() const { return reader; }
    bool atEnd() const { return reader.atEnd(); }
    // Reads what is left; whether the whole document was well-formed, had a
    // document element and stayed within the depth limit.
    bool finish();

private:
    QXmlStreamReader reader;
    int openElements = 0;
};

// Whether the bytes are a well-formed XML document within the depth limit.
bool isBoundedXmlDocument(const QByteArray& bytes);
// The same for what is left on the device; the device is not rewound.
bool isBoundedXmlDocument(QIODevice* device);

// Whether a document element of this name makes the document a web page
// (an error or portal page written as XHTML, perhaps with a prefix such as
// "h:html"): such a page is never one of our documents, whatever else its
// root could be named.
bool isWebPageElement(QStringView qualifiedName);
