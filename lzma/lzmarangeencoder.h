#pragma once

#include "lzma/lzmaformat.h"

#include <QtGlobal>

#include <vector>

// The range encoder: the exact mirror of the decoder's range decoder, with
// adaptive bit probabilities. Output bytes collect in a buffer the owner
// empties between calls.
class LzmaRangeEncoder
{
public:
    Q_ALWAYS_INLINE void bit(quint16& probability, unsigned value)
    {
        using namespace LzmaFormat;
        const quint32 bound = (range >> NumBitModelTotalBits) * probability;
        if (value == 0) {
            range = bound;
            probability = quint16(probability + ((BitModelTotal - probability) >> NumMoveBits));
        } else {
            low += bound;
            range -= bound;
            probability = quint16(probability - (probability >> NumMoveBits));
        }
        normalize();
    }

    // The low `numBits` bits of `value`, most significant first.
    template<unsigned NumBits>
    Q_ALWAYS_INLINE void bitTree(quint16* probabilities, unsigned value)
    {
        unsigned m = 1;
        for (unsigned i = NumBits; i-- > 0;) {
            const unsigned b = (value >> i) & 1;
            bit(probabilities[m], b);
            m = (m << 1) | b;
        }
    }

    // The low `numBits` bits of `value`, least significant first.
    void reverseBitTree(quint16* probabilities, unsigned numBits, unsigned value);
    // Bits of fixed probability one half, most significant first.
    void directBits(quint32 value, unsigned numBits);
    // Writes out what is still held in `low`: the stream is complete.
    void flush();

    std::vector<quint8>& output() { return bytes; }

private:
    Q_ALWAYS_INLINE void normalize()
    {
        while (range < LzmaFormat::TopValue) {
            range <<= 8;
            shiftLow();
        }
    }
    void shiftLow();

    quint64 low = 0;
    quint32 range = 0xFFFFFFFF;
    // A byte not yet written, followed by `pendingCount` - 1 bytes of 0xFF:
    // a carry out of `low` may still add one to them.
    quint8 cache = 0;
    quint64 pendingCount = 1;
    std::vector<quint8> bytes;
};
