#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

// Test data and the encoders that make streams for the decoder tests: the
// reference encoders (liblzma in-process, the lzma_alone command) and a small
// hand-driven encoder for streams no real encoder writes.
namespace LzmaTest {

enum class DataKind { Text, Binary, Random, OneByteRun };

// Deterministic sample data of the given kind and size.
QByteArray sampleData(DataKind kind, int size, quint32 seed = 1);

struct Settings
{
    unsigned lc = 3;
    unsigned lp = 0;
    unsigned pb = 2;
    quint32 dictSize = 1u << 20;
};

// xz --format=lzma: undeclared size, end marker.
QByteArray liblzmaAlone(const QByteArray& data, const Settings& settings);
// liblzma's LZMA1EXT filter behind a header with the declared size, no end marker.
QByteArray liblzmaDeclared(const QByteArray& data, const Settings& settings);
// The LZMA SDK encoder (lzma_alone); `endMarker` adds -eos (which also
// leaves the size undeclared). Empty on failure.
QByteArray lzmaAloneTool(const QByteArray& data, const Settings& settings, bool endMarker,
                         const QString& workDir);

// Decodes a .lzma file with liblzma's lzma_alone decoder; false when it
// refuses the file.
bool liblzmaDecode(const QByteArray& file, QByteArray& output);

// Replaces the header's size field.
QByteArray withDeclaredSize(QByteArray file, quint64 size);
QByteArray withUndeclaredSize(QByteArray file);

constexpr int HeaderSize = 13;

// What one LzmaUtil::decompress call did.
struct Outcome
{
    QString error; // what() of the exception, empty on success
    QByteArray output;
    bool outputExists = false;
    QStringList debugLines;
    QList<float> progress;
};

// Writes `file` into `dir` and decompresses it with a fresh LzmaUtil.
Outcome decompressBytes(const QByteArray& file, const QTemporaryDir& dir);

// Count of this process's open file descriptors (Linux).
int openFileCount();

// Writes an LZMA stream symbol by symbol (lc=3, lp=0, pb=2), so tests can
// build exactly the symbol sequence a case needs, valid or not.
class StreamWriter
{
public:
    StreamWriter();

    void literal(quint8 byte);
    void literals(const QByteArray& bytes);
    // A match at `distance` (the stream's value: 0 means the previous byte).
    void match(quint32 distance, unsigned length);
    // One byte repeated from rep0.
    void shortRep();
    void endMarker();

    // Header (size declared as the bytes produced so far, or undeclared)
    // followed by the flushed stream.
    QByteArray file(bool declared, quint32 dictSize = 1u << 16) const;
    // The same with any declared size.
    QByteArray fileDeclaring(quint64 declaredSize) const;

    // The bytes a decoder should produce for the symbols written so far
    // (meaningless after a symbol that points outside the data).
    QByteArray produced;

private:
    void bit(quint16& probability, unsigned value);
    void bitTree(quint16* probabilities, unsigned numBits, unsigned value);
    void reverseBitTree(quint16* probabilities, unsigned numBits, unsigned value);
    void directBits(quint32 value, unsigned numBits);
    void length(std::vector<quint16>& model, unsigned posState, unsigned len);
    void shiftLow();
    QByteArray withHeader(bool declared, quint64 declaredSize, quint32 dictSize) const;
    quint8 byteAt(quint32 distance) const;
    unsigned posState() const { return unsigned(position) & 3; }

    quint64 low = 0;
    quint32 range = 0xFFFFFFFF;
    quint8 cache = 0;
    quint64 cacheSize = 1;
    QByteArray stream;

    quint64 position = 0;
    unsigned state = 0;
    quint32 rep0 = 0;

    std::vector<quint16> isMatch, isRep, isRepG0, isRep0Long, literalProbs;
    std::vector<quint16> matchLength, posSlot, posEncoders, align;
};

} // namespace LzmaTest
