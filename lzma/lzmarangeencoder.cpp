/*
 * Range-codes bits into a byte vector. shiftLow() holds back one byte and a run of 0xFF bytes
 * until a carry out of low can no longer change them.
 */
#include "lzma/lzmarangeencoder.h"

void LzmaRangeEncoder::reverseBitTree(quint16* probabilities, unsigned numBits, unsigned value)
{
    unsigned m = 1;
    for (unsigned i = 0; i < numBits; ++i) {
        const unsigned b = value & 1;
        value >>= 1;
        bit(probabilities[m], b);
        m = (m << 1) | b;
    }
}

void LzmaRangeEncoder::directBits(quint32 value, unsigned numBits)
{
    while (numBits-- > 0) {
        range >>= 1;
        // After range is halved, a 1 bit adds the upper half to low: 0u - bit is all ones for 1
        // and zero for 0.
        low += range & (0u - ((value >> numBits) & 1));
        normalize();
    }
}

void LzmaRangeEncoder::flush()
{
    for (int i = 0; i < 5; ++i)
        shiftLow();
}

void LzmaRangeEncoder::shiftLow()
{
    if (quint32(low) < 0xFF000000u || (low >> 32) != 0) {
        const quint8 carry = quint8(low >> 32);
        quint8 pending = cache;
        do {
            bytes.push_back(quint8(pending + carry));
            pending = 0xFF;
        } while (--pendingCount != 0);
        cache = quint8(low >> 24);
    }
    ++pendingCount;
    low = (low & 0x00FFFFFF) << 8;
}
