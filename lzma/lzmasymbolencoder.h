#pragma once

#include "lzma/lzmaformat.h"
#include "lzma/lzmarangeencoder.h"

#include <QtGlobal>

#include <array>
#include <vector>

// Codes LZMA symbols (literals, matches, rep matches, the end marker) with
// the probability models and the state machine the decoder keeps, and
// tracks what the decoder will know: the state, the four last distances
// and the position. Which symbols to code is the parser's business.
class LzmaSymbolEncoder
{
public:
    LzmaSymbolEncoder(unsigned lc, unsigned lp, unsigned pb);

    // `previous` is the byte before this one (0 at the start); `matchByte`
    // the byte at rep0, used after a match.
    void literal(quint8 byte, quint8 previous, quint8 matchByte);
    // `distance` as coded: 0 repeats the previous byte.
    void match(quint32 distance, unsigned length);
    // Repeats from the rep distance `index` (0..3); length 1 from rep0 is
    // the one-byte "short rep".
    void rep(unsigned index, unsigned length);
    void endMarker();
    void flush() { rc.flush(); }

    std::vector<quint8>& output() { return rc.output(); }
    quint64 position() const { return pos; }
    quint32 repDistance(unsigned index) const { return reps[index]; }
    bool afterMatch() const { return state >= 7; }

private:
    struct LengthModel
    {
        quint16 choice = LzmaFormat::ProbabilityInit;
        quint16 choice2 = LzmaFormat::ProbabilityInit;
        std::array<quint16, (1u << LzmaFormat::NumPosBitsMax) << 3> low;
        std::array<quint16, (1u << LzmaFormat::NumPosBitsMax) << 3> mid;
        std::array<quint16, 256> high;

        LengthModel();
    };

    void length(LengthModel& model, unsigned length, unsigned posState);
    void distance(quint32 distance, unsigned length);
    unsigned posState() const { return unsigned(pos) & posMask; }
    unsigned stateIndex() const { return (state << LzmaFormat::NumPosBitsMax) + posState(); }

    LzmaRangeEncoder rc;
    const unsigned lc;
    const unsigned lpMask;
    const unsigned posMask;
    unsigned state = 0;
    std::array<quint32, LzmaFormat::NumReps> reps{};
    quint64 pos = 0;

    std::vector<quint16> literalProbs;
    std::array<quint16, LzmaFormat::NumStates << LzmaFormat::NumPosBitsMax> isMatch;
    std::array<quint16, LzmaFormat::NumStates> isRep;
    std::array<quint16, LzmaFormat::NumStates> isRepG0;
    std::array<quint16, LzmaFormat::NumStates> isRepG1;
    std::array<quint16, LzmaFormat::NumStates> isRepG2;
    std::array<quint16, LzmaFormat::NumStates << LzmaFormat::NumPosBitsMax> isRep0Long;
    std::array<std::array<quint16, 1u << LzmaFormat::NumPosSlotBits>, LzmaFormat::NumLenToPosStates> posSlot;
    std::array<quint16, 1 + LzmaFormat::NumFullDistances - LzmaFormat::EndPosModelIndex> posEncoders;
    std::array<quint16, 1u << LzmaFormat::NumAlignBits> align;
    LengthModel matchLength;
    LengthModel repLength;
};
