#pragma once

#include "lzma/lzmaformat.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <memory>

class LzmaMatchFinder;
class LzmaSymbolEncoder;

// How an LzmaEncoder compresses.
struct LzmaEncoderSettings
{
    // Distances reach this far back; the decoder allocates a window this
    // large (up to the unpacked size).
    quint32 dictionarySize = 8u << 20;
    // Literal context bits and literal position bits: at most 4 together.
    unsigned lc = 3;
    unsigned lp = 0;
    unsigned pb = 2;
    // A match at least this long is taken without looking further.
    unsigned niceLength = 64;
    // Candidates looked at per position.
    unsigned depth = 48;

    static constexpr int MinimumLevel = 0;
    static constexpr int MaximumLevel = 9;
    static constexpr int DefaultLevel = 6;
    // Levels 0 (fastest) to 9 (smallest), sized like xz's presets.
    static LzmaEncoderSettings level(int level);
    // The same with the dictionary no larger than an input of `size` bytes
    // needs, rounded to a size other .lzma tools expect (2^n or 2^n + 2^(n-1)).
    LzmaEncoderSettings forInputSize(quint64 size) const;
};

// Writes a .lzma file (the 13-byte header, then the LZMA stream) from input
// handed over in pieces of any size, in memory bounded by the dictionary.
// With a declared size the stream has no end marker and exactly that many
// bytes must be written; without one it ends with the end marker.
// Raises LzmaError for settings out of range ("Incorrect LZMA properties")
// and for input that disagrees with the declared size.
class LzmaEncoder
{
public:
    explicit LzmaEncoder(const LzmaEncoderSettings& settings,
                         quint64 declaredSize = LzmaFormat::UndeclaredSize);
    ~LzmaEncoder();
    LzmaEncoder(const LzmaEncoder&) = delete;
    LzmaEncoder& operator=(const LzmaEncoder&) = delete;

    void write(const char* data, std::size_t size);
    // Codes what is left and completes the stream.
    void finish();
    // The file's bytes made since the last call (the header comes first).
    QByteArray takeOutput();

private:
    void encodeWhile(std::size_t keepAhead);
    void encodeNext();
    void encodeLiteral(const quint8* data);
    void encodeMatch(quint32 distance, unsigned length, unsigned alreadySearched);
    void encodeRep(unsigned index, unsigned length, unsigned alreadySearched);
    unsigned longestRep(const quint8* data, unsigned offset, unsigned limit, unsigned& index) const;

    const LzmaEncoderSettings settings;
    const quint64 declaredSize;
    quint64 written = 0;
    bool finished = false;
    bool headerTaken = false;
    std::unique_ptr<LzmaMatchFinder> finder;
    std::unique_ptr<LzmaSymbolEncoder> symbols;
    struct MatchList;
    // The matches at the position after the current one, when the last
    // choice looked ahead and took a literal.
    std::unique_ptr<MatchList> ahead;
    std::unique_ptr<MatchList> here;
};
