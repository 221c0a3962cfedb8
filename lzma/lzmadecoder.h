#pragma once

#include <QObject>

#include <cstddef>
#include <memory>

class LzmaInStream;
class LzmaOutStream;

// Results of CLzmaDecoder::decode.
enum LzmaResult {
    LzmaResultError = 0,                // not a valid stream for the given size and flags
    LzmaResultFinishedWithMarker = 1,   // end marker read, range decoder finished cleanly
    LzmaResultFinishedWithoutMarker = 2 // declared size produced, range decoder finished cleanly
};

// Decodes one raw LZMA stream (the part after the 13-byte .lzma header) from
// an LzmaInStream into an LzmaOutStream. The owner reads the header, calls
// decodeProperties() and createBuffers(), attaches both streams and runs
// decode() once.
//
// Progress is reported whenever the count of bytes still to produce is a
// multiple of 10000 at the start of a symbol; that is also the only point
// where stopRequested is looked at.
class CLzmaDecoder : public QObject
{
    Q_OBJECT

public:
    CLzmaDecoder();
    ~CLzmaDecoder() override;

    // Parses the properties byte and the dictionary size (five header
    // bytes). Raises LzmaError "Incorrect LZMA properties".
    void decodeProperties(const quint8* properties);
    // Allocates the probability tables and the first part of the window
    // (std::bad_alloc on failure).
    void createBuffers();

    void setInput(LzmaInStream* stream) { input = stream; }
    void setOutput(LzmaOutStream* stream) { output = stream; }

    // Returns an LzmaResult. Raises LzmaError for end of input ("Unexpected
    // end of file") and failed writes ("File writing error"); bad data never
    // raises. Bytes produced before any return or raise are in the output.
    int decode(bool unpackSizeDefined, quint64 unpackSize);

    // Set by the owner: the end marker is required.
    bool markerIsMandatory = false;
    // Set by the owner to end decode() at its next progress point.
    bool stopRequested = false;

    // The stream showed a sign of damage that decoding survived.
    bool isCorrupted() const { return corrupted; }
    unsigned lc() const { return literalContextBits; }
    unsigned lp() const { return literalPosBits; }
    unsigned pb() const { return posBits; }
    // The dictionary size used: the header's, at least 4096.
    quint32 dictSize() const { return dictionarySize; }
    quint32 dictSizeInProperties() const { return headerDictionarySize; }

signals:
    void decompressionProgress(float progress);

private:
    struct Models;
    class Window;

    int decodeStream(bool unpackSizeDefined, quint64 unpackSize);
    void resetModels();

    LzmaInStream* input = nullptr;
    LzmaOutStream* output = nullptr;
    bool corrupted = false;
    unsigned literalContextBits = 0;
    unsigned literalPosBits = 0;
    unsigned posBits = 0;
    quint32 dictionarySize = 0;
    quint32 headerDictionarySize = 0;
    std::unique_ptr<Models> models;
    std::unique_ptr<quint16[]> literalProbs;
    std::size_t literalProbCount = 0;
    std::unique_ptr<Window> window;
};
