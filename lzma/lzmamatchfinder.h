#pragma once

#include "lzma/lzmaformat.h"

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

// Finds earlier occurrences of the bytes at the current position within
// the dictionary: a hash chain over 4-byte prefixes, with direct tables for
// the nearest 2- and 3-byte matches. The input slides through a buffer of
// the dictionary plus some room ahead, so memory stays bounded for input
// of any size.
class LzmaMatchFinder
{
public:
    struct Match
    {
        unsigned length;
        quint32 distance; // as coded: 0 is the previous byte
    };
    // Longest list findMatches() can return: every entry is longer than the
    // one before it.
    static constexpr unsigned MaxMatches = LzmaFormat::MatchMaxLen + 1;

    // `niceLength` ends a search at a match that long; `depth` bounds the
    // candidates looked at per position.
    LzmaMatchFinder(quint32 dictionarySize, unsigned niceLength, unsigned depth);
    ~LzmaMatchFinder();
    LzmaMatchFinder(const LzmaMatchFinder&) = delete;
    LzmaMatchFinder& operator=(const LzmaMatchFinder&) = delete;

    // How many bytes append() takes now.
    std::size_t room() const;
    // At most room() bytes.
    void append(const quint8* data, std::size_t size);

    // Bytes from the current position to the end of the input so far.
    std::size_t available() const { return end - readPos; }
    const quint8* current() const { return buffer.get() + readPos; }

    // The matches at the current position, by increasing length (each at the
    // nearest distance found for it, none longer than available() allows),
    // into `matches`; then moves past the position. Returns the count.
    unsigned findMatches(Match* matches);
    // Moves past `count` positions, entering them for later searches.
    void skip(unsigned count);

    // Length of the common prefix of `a` and `b`, at least `length` (known
    // to agree), at most `limit`. Reads up to 7 bytes past the limit.
    static unsigned commonLength(const quint8* a, const quint8* b, unsigned length, unsigned limit);

private:
    struct Hashes
    {
        quint32 two;
        quint32 three;
        quint32 four;
    };

    Hashes hashesAt(const quint8* data) const;
    void advance();
    void normalize();

    const quint32 dictionarySize;
    const quint32 cyclicSize;
    const unsigned niceLength;
    const unsigned depth;
    const unsigned fourBits;

    std::size_t capacity;
    std::unique_ptr<quint8[]> buffer;
    std::size_t readPos = 0;
    std::size_t end = 0;

    // Positions count from above `cyclicSize`, so an empty entry (0) is
    // always out of reach.
    quint32 pos;
    quint32 cyclicPos = 0;
    std::vector<quint32> hashTwo;
    std::vector<quint32> hashThree;
    std::vector<quint32> hashFour;
    std::vector<quint32> chain;
};
