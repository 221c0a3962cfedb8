/*
 * Finds earlier occurrences of the upcoming bytes in a sliding buffer. append() copies input
 * behind the current position, first moving the kept dictionary to the buffer start when the data
 * would not fit. findMatches() reads the 2-, 3- and 4-byte hash heads, walks the 4-byte chain and
 * lists ever longer matches, while skip() only enters positions. Both step through advance(),
 * which moves readPos, pos and cyclicPos together.
 */
#include "lzma/lzmamatchfinder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace LzmaFormat;

namespace {

constexpr unsigned ThreeBits = 18;
// Bytes kept before the current position beyond the dictionary: the
// encoder looks one position back while it weighs a match against the next.
constexpr std::size_t KeepExtra = 16;
// Length comparisons read a word at a time, up to 7 bytes past the input.
constexpr std::size_t Padding = 8;

// Grows from 16 to 24 bits while twice the table size stays below the dictionary: a 2^23-byte
// dictionary gives 22 bits, a 4096-byte one gives 16.
unsigned fourBitsFor(quint32 dictionarySize)
{
    unsigned bits = 16;
    while (bits < 24 && (quint64(1) << (bits + 1)) < dictionarySize)
        ++bits;
    return bits;
}

} // namespace

// Little-endian loads put the first differing byte in the lowest set bits of the XOR, so the
// trailing zeros divided by 8 give its index. Bytes equal at 0 to 2 and differing at 3 add 3. The
// clip to limit covers a difference that lies beyond it.
unsigned LzmaMatchFinder::commonLength(const quint8* a, const quint8* b, unsigned length, unsigned limit)
{
    while (length < limit) {
        const quint64 difference = qFromLittleEndian<quint64>(a + length) ^ qFromLittleEndian<quint64>(b + length);
        if (difference != 0)
            return std::min(limit, length + unsigned(__builtin_ctzll(difference)) / 8);
        length += 8;
    }
    return limit;
}

LzmaMatchFinder::LzmaMatchFinder(quint32 dictionarySize, unsigned niceLength, unsigned depth)
    : dictionarySize(dictionarySize)
    , cyclicSize(dictionarySize + 1)
    , niceLength(niceLength)
    , depth(depth)
    , fourBits(fourBitsFor(dictionarySize))
    , capacity(std::size_t(dictionarySize) + KeepExtra + dictionarySize / 2 + (1u << 18))
    , buffer(new quint8[capacity + Padding]())
    , pos(cyclicSize + 1)
    , hashTwo(std::size_t(1) << 16, 0)
    , hashThree(std::size_t(1) << ThreeBits, 0)
    , hashFour(std::size_t(1) << fourBits, 0)
    , chain(cyclicSize, 0)
{
}

LzmaMatchFinder::~LzmaMatchFinder() = default;

std::size_t LzmaMatchFinder::room() const
{
    // Bytes from keepFrom on must stay. With a 4096-byte dictionary, readPos 10000 and end 12000,
    // keepFrom is 5888, so 6112 bytes are held.
    const std::size_t keepFrom = readPos - std::min(readPos, std::size_t(dictionarySize) + KeepExtra);
    return capacity - (end - keepFrom);
}

void LzmaMatchFinder::append(const quint8* data, std::size_t size)
{
    if (end + size > capacity) {
        // Slide: only the dictionary behind the current position is needed.
        const std::size_t keepFrom = readPos - std::min(readPos, std::size_t(dictionarySize) + KeepExtra);
        std::memmove(buffer.get(), buffer.get() + keepFrom, end - keepFrom);
        readPos -= keepFrom;
        end -= keepFrom;
    }
    Q_ASSERT(end + size <= capacity);
    std::memcpy(buffer.get() + end, data, size);
    end += size;
}

LzmaMatchFinder::Hashes LzmaMatchFinder::hashesAt(const quint8* data) const
{
    const quint32 value = qFromLittleEndian<quint32>(data);
    return {value & 0xFFFF,
            ((value & 0xFFFFFF) * 2654435761u) >> (32 - ThreeBits),
            (value * 2246822519u) >> (32 - fourBits)};
}

unsigned LzmaMatchFinder::findMatches(Match* matches)
{
    // The last three bytes of the input are not worth a hash of their own.
    if (available() < 4) {
        advance();
        return 0;
    }
    const unsigned limit = unsigned(std::min<std::size_t>(available(), MatchMaxLen));
    const unsigned nice = std::min(niceLength, limit);
    const quint8* cur = current();
    const Hashes hashes = hashesAt(cur);
    const quint32 two = hashTwo[hashes.two];
    const quint32 three = hashThree[hashes.three];
    quint32 candidate = hashFour[hashes.four];
    // The old heads are read before pos replaces them. The old 4-byte head goes into this
    // position's chain slot, which links each position to the last earlier one with the same
    // 4-byte hash.
    hashTwo[hashes.two] = hashThree[hashes.three] = hashFour[hashes.four] = pos;
    chain[cyclicPos] = candidate;

    unsigned count = 0;
    // best starts at 1, so only lengths of 2 or more are listed, each longer than the one before.
    unsigned best = 1;
    const auto consider = [&](quint32 delta) {
        const unsigned length = commonLength(cur - delta, cur, 0, limit);
        if (length > best) {
            best = length;
            matches[count++] = {length, delta - 1};
        }
    };
    const quint32 deltaTwo = pos - two;
    if (deltaTwo <= dictionarySize)
        consider(deltaTwo);
    const quint32 deltaThree = pos - three;
    if (deltaThree != deltaTwo && deltaThree <= dictionarySize)
        consider(deltaThree);
    for (unsigned left = depth; best < nice && left > 0; --left) {
        const quint32 delta = pos - candidate;
        if (delta > dictionarySize)
            break;
        // A longer match must agree at the byte after the best one so far.
        if (cur[qptrdiff(best) - qptrdiff(delta)] == cur[best])
            consider(delta);
        // Position pos - delta sits delta slots back, modulo cyclicSize: cyclicSize 4097,
        // cyclicPos 3 and delta 10 give slot 4090. delta stays within the dictionary, below
        // cyclicSize, so that slot has not been reused yet.
        candidate = chain[cyclicPos >= delta ? cyclicPos - delta : cyclicPos + cyclicSize - delta];
    }
    advance();
    return count;
}

void LzmaMatchFinder::skip(unsigned count)
{
    for (; count > 0; --count) {
        if (available() >= 4) {
            const Hashes hashes = hashesAt(current());
            chain[cyclicPos] = hashFour[hashes.four];
            hashTwo[hashes.two] = hashThree[hashes.three] = hashFour[hashes.four] = pos;
        }
        advance();
    }
}

void LzmaMatchFinder::advance()
{
    ++readPos;
    if (++cyclicPos == cyclicSize)
        cyclicPos = 0;
    if (++pos == std::numeric_limits<quint32>::max())
        normalize();
}

// Moves every position down, so they never wrap; what drops out of reach
// becomes empty.
void LzmaMatchFinder::normalize()
{
    const quint32 subtract = pos - (cyclicSize + 1);
    for (std::vector<quint32>* table : {&hashTwo, &hashThree, &hashFour, &chain}) {
        for (quint32& entry : *table)
            entry = entry > subtract ? entry - subtract : 0;
    }
    pos -= subtract;
}
