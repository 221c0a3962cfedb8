/*
 * Turns each symbol into range-coded bits with the decoder's models. Every symbol opens with an
 * isMatch bit chosen by state and posState. Matches and reps add a length through length(), and
 * new matches add a distance through distance(). Afterwards state, reps and pos are updated, since
 * later contexts are taken from them.
 */
#include "lzma/lzmasymbolencoder.h"

#include <algorithm>

using namespace LzmaFormat;

namespace {

template<typename Array>
void initialise(Array& probabilities)
{
    std::fill(probabilities.begin(), probabilities.end(), ProbabilityInit);
}

// The slot of a distance: its two top bits and how many bits follow.
unsigned positionSlot(quint32 distance)
{
    if (distance < 4)
        return distance;
    // Distance 100 (binary 1100100) has top bit 6 and next bit 1, so its slot is 13. Distances 0
    // to 3 are their own slot.
    const unsigned top = 31u - unsigned(__builtin_clz(distance));
    return (top << 1) | ((distance >> (top - 1)) & 1);
}

} // namespace

LzmaSymbolEncoder::LengthModel::LengthModel()
{
    initialise(low);
    initialise(mid);
    initialise(high);
}

LzmaSymbolEncoder::LzmaSymbolEncoder(unsigned lc, unsigned lp, unsigned pb)
    : lc(lc)
    , lpMask((1u << lp) - 1)
    , posMask((1u << pb) - 1)
    , literalProbs(std::size_t(LiteralCoderSize) << (lc + lp), ProbabilityInit)
{
    initialise(isMatch);
    initialise(isRep);
    initialise(isRepG0);
    initialise(isRepG1);
    initialise(isRepG2);
    initialise(isRep0Long);
    for (auto& tree : posSlot)
        initialise(tree);
    initialise(posEncoders);
    initialise(align);
}

void LzmaSymbolEncoder::literal(quint8 byte, quint8 previous, quint8 matchByte)
{
    rc.bit(isMatch[stateIndex()], 0);
    // The literal table is chosen by the top lc bits of the previous byte and the low lp bits of
    // the position: with lc 3 and lp 0, a previous byte of 0xA5 gives context 5.
    const unsigned context = ((unsigned(pos) & lpMask) << lc) + (previous >> (8 - lc));
    quint16* probs = literalProbs.data() + std::size_t(LiteralCoderSize) * context;
    unsigned symbol = 1;
    // After a match the decoder predicts from the byte at rep0 for as long
    // as the bits agree with it.
    bool matched = state >= 7;
    for (unsigned i = 8; i-- > 0;) {
        const unsigned b = (byte >> i) & 1;
        if (matched) {
            const unsigned matchBit = (matchByte >> i) & 1;
            // Matched bits use the second and third 256-entry parts of the 0x300 table. The first
            // mismatch sends the remaining bits to the plain part.
            rc.bit(probs[((1 + matchBit) << 8) + symbol], b);
            matched = matchBit == b;
        } else {
            rc.bit(probs[symbol], b);
        }
        symbol = (symbol << 1) | b;
    }
    state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
    ++pos;
}

void LzmaSymbolEncoder::match(quint32 distanceValue, unsigned len)
{
    rc.bit(isMatch[stateIndex()], 1);
    rc.bit(isRep[state], 0);
    length(matchLength, len, posState());
    distance(distanceValue, len);
    reps = {distanceValue, reps[0], reps[1], reps[2]};
    state = state < 7 ? 7 : 10;
    pos += len;
}

void LzmaSymbolEncoder::rep(unsigned index, unsigned len)
{
    rc.bit(isMatch[stateIndex()], 1);
    rc.bit(isRep[state], 1);
    if (index == 0) {
        rc.bit(isRepG0[state], 0);
        rc.bit(isRep0Long[stateIndex()], len == 1 ? 0 : 1);
    } else {
        rc.bit(isRepG0[state], 1);
        if (index == 1) {
            rc.bit(isRepG1[state], 0);
        } else {
            rc.bit(isRepG1[state], 1);
            rc.bit(isRepG2[state], index - 2);
        }
        const quint32 chosen = reps[index];
        // Moves the chosen distance to the front and shifts the ones before it down: index 2 turns
        // {a, b, c, d} into {c, a, b, d}.
        std::copy_backward(reps.begin(), reps.begin() + index, reps.begin() + index + 1);
        reps[0] = chosen;
    }
    if (len == 1) {
        state = state < 7 ? 9 : 11;
    } else {
        length(repLength, len, posState());
        state = state < 7 ? 8 : 11;
    }
    pos += len;
}

void LzmaSymbolEncoder::endMarker()
{
    rc.bit(isMatch[stateIndex()], 1);
    rc.bit(isRep[state], 0);
    length(matchLength, MatchMinLen, posState());
    // Neither state nor pos changes, since nothing follows the end marker.
    distance(EndMarkerDistance, MatchMinLen);
}

void LzmaSymbolEncoder::length(LengthModel& model, unsigned len, unsigned posStateValue)
{
    // Lengths 2 to 9 use the low tree of this posState, 10 to 17 the mid tree, and 18 to 273 the
    // shared 8-bit high tree: length 20 codes 2 there.
    len -= MatchMinLen;
    if (len < 8) {
        rc.bit(model.choice, 0);
        rc.bitTree<3>(model.low.data() + (posStateValue << 3), len);
    } else if (len < 16) {
        rc.bit(model.choice, 1);
        rc.bit(model.choice2, 0);
        rc.bitTree<3>(model.mid.data() + (posStateValue << 3), len - 8);
    } else {
        rc.bit(model.choice, 1);
        rc.bit(model.choice2, 1);
        rc.bitTree<8>(model.high.data(), len - 16);
    }
}

void LzmaSymbolEncoder::distance(quint32 value, unsigned len)
{
    const unsigned lenState = std::min(len - MatchMinLen, NumLenToPosStates - 1);
    const unsigned slot = positionSlot(value);
    rc.bitTree<NumPosSlotBits>(posSlot[lenState].data(), slot);
    if (slot < 4)
        return;
    const unsigned numDirectBits = (slot >> 1) - 1;
    // Slot 13 gives 5 extra bits over base 96, so distance 100 codes rest 4 in the reverse tree at
    // offset 83. From slot 14 on, the middle bits go direct and the low four go through the align
    // tree.
    const quint32 base = (2 | (slot & 1)) << numDirectBits;
    const quint32 rest = value - base;
    if (slot < EndPosModelIndex) {
        rc.reverseBitTree(posEncoders.data() + base - slot, numDirectBits, rest);
    } else {
        rc.directBits(rest >> NumAlignBits, numDirectBits - NumAlignBits);
        rc.reverseBitTree(align.data(), NumAlignBits, rest & ((1u << NumAlignBits) - 1));
    }
}
