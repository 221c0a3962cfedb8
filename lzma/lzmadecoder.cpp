#include "lzma/lzmadecoder.h"

#include "lzma/lzmaerror.h"
#include "lzma/lzmaformat.h"
#include "lzma/lzmastreams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace {

using namespace LzmaFormat;

constexpr quint64 ProgressStep = 10000;

// Copies `length` bytes from `from` to `to` = `from` + `distance`, where
// bytes written early are read again when the distance is short. Up to 7
// bytes past the end of either range may be read or written: the window
// keeps room for that (see CLzmaDecoder::Window).
Q_ALWAYS_INLINE void copyMatch(quint8* to, const quint8* from, std::size_t distance, std::size_t length)
{
    if (distance >= 8) {
        std::size_t i = 0;
        do {
            std::memcpy(to + i, from + i, 8);
            i += 8;
        } while (i < length);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (std::size_t i = 0; i < length; ++i)
            to[i] = from[i];
    }
}

template<typename Array>
void fillProbabilities(Array& probabilities)
{
    std::fill(std::begin(probabilities), std::end(probabilities), ProbabilityInit);
}

// The range decoder's state, kept in locals of the decode loop so that the
// compiler holds it in registers; only topping up the input block leaves
// the inlined code.
//
// bit() reads input exactly like a byte-at-a-time reader. maskedBit() reads
// without a bounds check, relying on the input block's guard bytes (see
// LzmaInStream): the decode loop tops the block up at the start of every
// symbol and calls checkInput() before a symbol that used maskedBit() has
// any effect.
struct RangeDecoder
{
    quint32 range = 0xFFFFFFFF;
    quint32 code = 0;
    const quint8* in;
    const quint8* inEnd;
    const quint8* guard;
    LzmaInStream* source;

    explicit RangeDecoder(LzmaInStream* stream)
        : in(stream->current()), inEnd(stream->end()), guard(stream->guard()), source(stream)
    {
    }

    void sync()
    {
        inEnd = source->end();
        guard = source->guard();
    }

    Q_ALWAYS_INLINE quint32 nextByte()
    {
        if (Q_UNLIKELY(in == inEnd)) {
            in = source->refill(in);
            sync();
        }
        return *in++;
    }

    Q_ALWAYS_INLINE void prepareSymbol()
    {
        if (Q_UNLIKELY(in > guard)) {
            in = source->topUp(in);
            sync();
        }
    }

    Q_ALWAYS_INLINE void checkInput() const
    {
        if (Q_UNLIKELY(in > inEnd))
            throwUnexpectedEndOfFile();
    }

    Q_ALWAYS_INLINE void normalize()
    {
        if (range < TopValue) {
            range <<= 8;
            code = (code << 8) | nextByte();
        }
    }

    // normalize() without the bounds check.
    Q_ALWAYS_INLINE void normalizeUnchecked()
    {
        if (range < TopValue) {
            range <<= 8;
            code = (code << 8) | *in++;
        }
    }

    Q_ALWAYS_INLINE unsigned bit(quint16* probability) { return bit<false>(probability); }
    Q_ALWAYS_INLINE unsigned bitUnchecked(quint16* probability) { return bit<true>(probability); }

    template<bool Unchecked>
    Q_ALWAYS_INLINE unsigned bit(quint16* probability)
    {
        unsigned p = *probability;
        const quint32 bound = (range >> NumBitModelTotalBits) * p;
        unsigned symbol;
        if (code < bound) {
            p += (BitModelTotal - p) >> NumMoveBits;
            range = bound;
            symbol = 0;
        } else {
            p -= p >> NumMoveBits;
            code -= bound;
            range -= bound;
            symbol = 1;
        }
        *probability = quint16(p);
        if (Unchecked)
            normalizeUnchecked();
        else
            normalize();
        return symbol;
    }

    // The same as bit(), computed with masks instead of a branch on the
    // bit's value: for the nearly unpredictable bits of literals and bit
    // trees that beats a mispredicted jump. Returns the all-ones mask for a
    // 1 bit, 0 for a 0 bit.
    Q_ALWAYS_INLINE quint32 maskedBit(quint16* probability) { return maskedBit(probability, *probability); }

    // `p` is the value at `probability`, loaded ahead of time.
    Q_ALWAYS_INLINE quint32 maskedBit(quint16* probability, quint32 p)
    {
        const quint32 bound = (range >> NumBitModelTotalBits) * p;
        const quint32 mask = 0u - quint32(code >= bound);
        range = bound + ((range - bound - bound) & mask);
        code -= bound & mask;
        // For a 1 bit p -= p >> 5; for a 0 bit p += (2048 - p) >> 5, which
        // is p -= (p - 2017) >> 5 with an arithmetic shift.
        const qint32 adjust = qint32(p - ((BitModelTotal - (1u << NumMoveBits) + 1) & ~mask));
        *probability = quint16(p - quint32(adjust >> NumMoveBits));
        normalizeUnchecked();
        return mask;
    }

    // Decodes NumBits bits down a tree, most significant first. Both
    // children's probabilities are loaded before the current bit is known,
    // which takes the load off the chain of dependent steps.
    template<unsigned NumBits>
    Q_ALWAYS_INLINE unsigned bitTree(quint16* probabilities)
    {
        unsigned m = 1;
        quint32 p = probabilities[1];
#pragma GCC unroll 8
        for (unsigned i = 0; i < NumBits; ++i) {
            quint32 ifZero = 0, ifOne = 0;
            if (i + 1 < NumBits) {
                ifZero = probabilities[2 * m];
                ifOne = probabilities[2 * m + 1];
            }
            const quint32 mask = maskedBit(probabilities + m, p);
            m = (m << 1) - mask;
            p = (ifOne & mask) | (ifZero & ~mask);
        }
        return m - (1u << NumBits);
    }

    Q_ALWAYS_INLINE unsigned reverseBitTree(quint16* probabilities, unsigned numBits)
    {
        unsigned m = 1;
        unsigned symbol = 0;
        for (unsigned i = 0; i < numBits; ++i) {
            const unsigned b = bit(probabilities + m);
            m = (m << 1) + b;
            symbol |= b << i;
        }
        return symbol;
    }

    quint32 directBits(unsigned numBits, bool& corrupted)
    {
        quint32 result = 0;
        do {
            range >>= 1;
            code -= range;
            const quint32 t = 0 - (code >> 31);
            code += range & t;
            if (code == range)
                corrupted = true;
            normalize();
            result = (result << 1) + (t + 1);
        } while (--numBits);
        return result;
    }
};

} // namespace

struct CLzmaDecoder::Models
{
    struct Length
    {
        quint16 choice;
        quint16 choice2;
        quint16 low[(1u << NumPosBitsMax) << 3];
        quint16 mid[(1u << NumPosBitsMax) << 3];
        quint16 high[256];

        void reset()
        {
            choice = choice2 = ProbabilityInit;
            fillProbabilities(low);
            fillProbabilities(mid);
            fillProbabilities(high);
        }
    };

    quint16 isMatch[NumStates << NumPosBitsMax];
    quint16 isRep[NumStates];
    quint16 isRepG0[NumStates];
    quint16 isRepG1[NumStates];
    quint16 isRepG2[NumStates];
    quint16 isRep0Long[NumStates << NumPosBitsMax];
    quint16 posSlot[NumLenToPosStates][1u << NumPosSlotBits];
    quint16 posDecoders[1 + NumFullDistances - EndPosModelIndex];
    quint16 align[1u << NumAlignBits];
    Length matchLength;
    Length repLength;

    void reset()
    {
        fillProbabilities(isMatch);
        fillProbabilities(isRep);
        fillProbabilities(isRepG0);
        fillProbabilities(isRepG1);
        fillProbabilities(isRepG2);
        fillProbabilities(isRep0Long);
        for (auto& tree : posSlot)
            fillProbabilities(tree);
        fillProbabilities(posDecoders);
        fillProbabilities(align);
        matchLength.reset();
        repLength.reset();
    }
};

// The sliding dictionary, which is also the output buffer: bytes are handed
// to the output stream in chunks straight from here. It starts small and
// grows up to the dictionary size (or the declared size, when smaller), so a
// header that asks for a huge dictionary costs only what the output needs.
//
// The capacity is kept a multiple of 16, so the low four bits of the write
// position equal those of the total count of bytes produced (position and
// literal position bits need no more than that).
class CLzmaDecoder::Window
{
public:
    Window(quint32 dictSize, bool sizeDefined, quint64 declaredSize)
    {
        // Beyond the dictionary, room for the 7 bytes a match copy may write
        // past its end without touching history still in reach.
        quint64 wanted = roundUp(dictSize) + CopySlack;
        if (sizeDefined)
            wanted = std::min(wanted, roundUp(declaredSize));
        // Where size_t is 32 bits, a 4 GiB dictionary ends in bad_alloc
        // when the window grows, not in a truncated size.
        maxCapacity = std::size_t(std::min<quint64>(wanted, std::numeric_limits<std::size_t>::max() & ~std::size_t(15)));
        capacity = std::min<std::size_t>(maxCapacity, InitialCapacity);
        data = static_cast<quint8*>(std::malloc(capacity));
        if (!data)
            throw std::bad_alloc();
        limit = std::min(capacity, FlushChunk);
    }
    ~Window() { std::free(data); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Called when the write position reaches `limit`: hands the new bytes to
    // the output, then grows or wraps the buffer. Returns the new position.
    std::size_t reachLimit(std::size_t pos, LzmaOutStream& output)
    {
        output.write(data + flushed, pos - flushed);
        flushed = pos;
        if (pos == capacity) {
            if (capacity < maxCapacity) {
                grow();
            } else {
                pos = flushed = 0;
                full = true;
            }
        }
        limit = std::min(capacity, pos + FlushChunk);
        return pos;
    }

    void flush(std::size_t pos, LzmaOutStream& output)
    {
        output.write(data + flushed, pos - flushed);
        flushed = pos;
        output.flush();
    }

    quint8* data = nullptr;
    std::size_t capacity = 0;
    std::size_t limit = 0;
    bool full = false;

private:
    static constexpr std::size_t InitialCapacity = std::size_t(1) << 16;
    static constexpr std::size_t FlushChunk = std::size_t(1) << 20;
    static constexpr std::size_t CopySlack = 16;

    // Sizes beyond any memory are capped so that rounding cannot wrap.
    static quint64 roundUp(quint64 size)
    {
        return std::max<quint64>((std::min(size, quint64(1) << 62) + 15) & ~quint64(15), 16);
    }

    void grow()
    {
        const std::size_t newCapacity = capacity <= maxCapacity / 2 ? capacity * 2 : maxCapacity;
        auto* grown = static_cast<quint8*>(std::realloc(data, newCapacity));
        if (!grown)
            throw std::bad_alloc();
        data = grown;
        capacity = newCapacity;
    }

    std::size_t maxCapacity = 0;
    std::size_t flushed = 0;
};

CLzmaDecoder::CLzmaDecoder() = default;

CLzmaDecoder::~CLzmaDecoder() = default;

void CLzmaDecoder::decodeProperties(const quint8* properties)
{
    unsigned d = properties[0];
    if (d >= 9 * 5 * 5)
        throw LzmaError("Incorrect LZMA properties");
    literalContextBits = d % 9;
    d /= 9;
    literalPosBits = d % 5;
    posBits = d / 5;
    headerDictionarySize = quint32(properties[1]) | (quint32(properties[2]) << 8)
        | (quint32(properties[3]) << 16) | (quint32(properties[4]) << 24);
    dictionarySize = std::max(headerDictionarySize, MinDictionarySize);
}

void CLzmaDecoder::createBuffers()
{
    models.reset(new Models);
    literalProbCount = std::size_t(LiteralCoderSize) << (literalContextBits + literalPosBits);
    literalProbs.reset(new quint16[literalProbCount]);
}

int CLzmaDecoder::decode(bool unpackSizeDefined, quint64 unpackSize)
{
    Q_ASSERT(input && output && models && literalProbs);

    window.reset(new Window(dictionarySize, unpackSizeDefined, unpackSize));
    Window& win = *window;
    quint8* buf = win.data;
    std::size_t pos = 0;
    std::size_t limit = win.limit;

    try {
        RangeDecoder rc(input);
        corrupted = false;
        const unsigned firstByte = rc.nextByte();
        for (int i = 0; i < 4; ++i)
            rc.code = (rc.code << 8) | rc.nextByte();
        input->setCurrent(rc.in);
        rc.sync();
        if (firstByte != 0) {
            corrupted = true;
            return LzmaResultError;
        }
        if (rc.code == rc.range)
            corrupted = true;

        Models& m = *models;
        m.reset();
        std::fill_n(literalProbs.get(), literalProbCount, ProbabilityInit);
        quint16* const literals = literalProbs.get();

        const unsigned lcBits = literalContextBits;
        const unsigned pbMask = (1u << posBits) - 1;
        const unsigned lpMask = (1u << literalPosBits) - 1;
        const bool endWithoutMarker = unpackSizeDefined && !markerIsMandatory;

        unsigned state = 0;
        quint32 rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
        quint64 remaining = unpackSize;
        // Progress points are where `remaining` is a multiple of ProgressStep
        // at the start of a symbol; `nextPoint` is the largest multiple not
        // above `remaining`, so the hot path costs one comparison.
        quint64 nextPoint = remaining - remaining % ProgressStep;
        int result = LzmaResultError;

        auto byteAt = [&](std::size_t distance) -> quint8 {
            return buf[pos >= distance ? pos - distance : pos + win.capacity - distance];
        };
        auto advance = [&]() {
            if (Q_UNLIKELY(pos == limit)) {
                pos = win.reachLimit(pos, *output);
                buf = win.data;
                limit = win.limit;
            }
        };

        for (;;) {
            if (Q_UNLIKELY(remaining <= nextPoint)) {
                if (remaining < nextPoint)
                    nextPoint = remaining - remaining % ProgressStep;
                if (remaining == nextPoint) {
                    if (stopRequested)
                        break;
                    nextPoint = remaining >= ProgressStep ? remaining - ProgressStep : 0;
                    // An empty declared size is complete from the start.
                    const float progress = unpackSize == 0
                        ? 1.0f
                        : 1.0f - float(double(remaining)) / float(double(unpackSize));
                    emit decompressionProgress(progress);
                }
            }

            if (endWithoutMarker && remaining == 0 && rc.code == 0) {
                result = LzmaResultFinishedWithoutMarker;
                break;
            }
            rc.prepareSymbol();

            const unsigned posState = unsigned(pos) & pbMask;

            if (rc.bit(&m.isMatch[(state << NumPosBitsMax) + posState]) == 0) {
                if (unpackSizeDefined && remaining == 0)
                    break;
                const bool empty = pos == 0 && !win.full;
                const unsigned prevByte = empty ? 0 : byteAt(1);
                quint16* probs = literals
                    + LiteralCoderSize * (((unsigned(pos) & lpMask) << lcBits) + (prevByte >> (8 - lcBits)));
                unsigned symbol;
                if (state < 7) {
                    symbol = rc.bitTree<8>(probs);
                } else {
                    // Matched literal: while the decoded bits agree with the
                    // byte at rep0 (they mostly do, so branches predict
                    // well), the probabilities at 0x100 + (match bit << 8)
                    // are used; after the first difference the rest decodes
                    // as a plain literal.
                    unsigned matchByte = byteAt(std::size_t(rep0) + 1);
                    symbol = 1;
                    do {
                        const unsigned matchBit = (matchByte >> 7) & 1;
                        matchByte <<= 1;
                        const unsigned b = rc.bitUnchecked(probs + ((1 + matchBit) << 8) + symbol);
                        symbol = (symbol << 1) | b;
                        if (matchBit != b)
                            break;
                    } while (symbol < 0x100);
                    while (symbol < 0x100)
                        symbol = (symbol << 1) - rc.maskedBit(probs + symbol);
                }
                rc.checkInput();
                buf[pos++] = quint8(symbol);
                advance();
                state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
                --remaining;
                continue;
            }

            unsigned len;
            if (rc.bit(&m.isRep[state]) != 0) {
                if (unpackSizeDefined && remaining == 0)
                    break;
                if (pos == 0 && !win.full)
                    break;
                if (rc.bit(&m.isRepG0[state]) == 0) {
                    if (rc.bit(&m.isRep0Long[(state << NumPosBitsMax) + posState]) == 0) {
                        state = state < 7 ? 9 : 11;
                        const quint8 b = byteAt(std::size_t(rep0) + 1);
                        buf[pos++] = b;
                        advance();
                        --remaining;
                        continue;
                    }
                } else {
                    quint32 dist;
                    if (rc.bit(&m.isRepG1[state]) == 0) {
                        dist = rep1;
                    } else {
                        if (rc.bit(&m.isRepG2[state]) == 0) {
                            dist = rep2;
                        } else {
                            dist = rep3;
                            rep3 = rep2;
                        }
                        rep2 = rep1;
                    }
                    rep1 = rep0;
                    rep0 = dist;
                }
                // Written out here and for matches: a shared helper (lambda)
                // measured 2-4% slower on this loop with GCC 12 -O3.
                Models::Length& lm = m.repLength;
                if (rc.bit(&lm.choice) == 0)
                    len = rc.bitTree<3>(lm.low + (posState << 3));
                else if (rc.bit(&lm.choice2) == 0)
                    len = 8 + rc.bitTree<3>(lm.mid + (posState << 3));
                else
                    len = 16 + rc.bitTree<8>(lm.high);
                rc.checkInput();
                state = state < 7 ? 8 : 11;
            } else {
                rep3 = rep2;
                rep2 = rep1;
                rep1 = rep0;
                Models::Length& lm = m.matchLength;
                if (rc.bit(&lm.choice) == 0)
                    len = rc.bitTree<3>(lm.low + (posState << 3));
                else if (rc.bit(&lm.choice2) == 0)
                    len = 8 + rc.bitTree<3>(lm.mid + (posState << 3));
                else
                    len = 16 + rc.bitTree<8>(lm.high);
                state = state < 7 ? 7 : 10;

                const unsigned lenState = std::min(len, NumLenToPosStates - 1);
                const unsigned posSlot = rc.bitTree<6>(m.posSlot[lenState]);
                if (posSlot < 4) {
                    rep0 = posSlot;
                } else {
                    const unsigned numDirectBits = (posSlot >> 1) - 1;
                    rep0 = (2 | (posSlot & 1)) << numDirectBits;
                    if (posSlot < EndPosModelIndex) {
                        rep0 += rc.reverseBitTree(m.posDecoders + rep0 - posSlot, numDirectBits);
                    } else {
                        rep0 += rc.directBits(numDirectBits - NumAlignBits, corrupted) << NumAlignBits;
                        rep0 += rc.reverseBitTree(m.align, NumAlignBits);
                    }
                }

                rc.checkInput();
                if (rep0 == 0xFFFFFFFF) {
                    if (rc.code == 0)
                        result = LzmaResultFinishedWithMarker;
                    break;
                }
                if (unpackSizeDefined && remaining == 0)
                    break;
                // A distance must point into bytes already produced: at most
                // `pos` of them until the window has wrapped. (Accepting
                // rep0 == pos would read a byte that was never written.)
                if (rep0 >= dictionarySize || rep0 >= (win.full ? win.capacity : pos))
                    break;
            }

            len += MatchMinLen;
            bool cut = false;
            if (unpackSizeDefined && remaining < len) {
                len = unsigned(remaining);
                cut = true;
            }
            remaining -= len;

            const std::size_t distance = std::size_t(rep0) + 1;
            std::size_t src = pos >= distance ? pos - distance : pos + win.capacity - distance;
            if (Q_LIKELY(len <= limit - pos && std::max(pos, src) + len + 8 <= win.capacity)) {
                // The common case: neither end wraps and no chunk is due.
                copyMatch(buf + pos, buf + src, distance, len);
                pos += len;
                advance();
            } else {
                std::size_t left = len;
                do {
                    const std::size_t n = std::min({left, limit - pos, win.capacity - src});
                    for (std::size_t i = 0; i < n; ++i)
                        buf[pos + i] = buf[src + i];
                    pos += n;
                    src += n;
                    left -= n;
                    if (src == win.capacity)
                        src = 0;
                    advance();
                } while (left);
            }
            if (cut)
                break;
        }

        input->setCurrent(rc.in);
        win.flush(pos, *output);
        return result;
    } catch (...) {
        win.flush(pos, *output);
        throw;
    }
}
