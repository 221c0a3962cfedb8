#pragma once

#include <QtGlobal>

// The constants of the LZMA stream format, shared by the decoder and the
// encoder: both sides must model every bit the same way.
namespace LzmaFormat {

constexpr unsigned NumBitModelTotalBits = 11;
constexpr unsigned BitModelTotal = 1u << NumBitModelTotalBits;
constexpr unsigned NumMoveBits = 5;
constexpr quint32 TopValue = 1u << 24;
constexpr quint16 ProbabilityInit = BitModelTotal / 2;

constexpr unsigned NumStates = 12;
constexpr unsigned NumPosBitsMax = 4;
constexpr unsigned NumLenToPosStates = 4;
constexpr unsigned NumAlignBits = 4;
constexpr unsigned NumPosSlotBits = 6;
constexpr unsigned EndPosModelIndex = 14;
constexpr unsigned NumFullDistances = 1u << (EndPosModelIndex >> 1);
constexpr unsigned MatchMinLen = 2;
constexpr unsigned MatchMaxLen = 273;
constexpr unsigned LiteralCoderSize = 0x300;
constexpr unsigned NumReps = 4;

constexpr quint32 MinDictionarySize = 1u << 12;
constexpr int HeaderSize = 13;
// The header's size field when the size is not declared (the stream then
// ends with an end marker).
constexpr quint64 UndeclaredSize = ~quint64(0);
// The distance an end marker codes.
constexpr quint32 EndMarkerDistance = 0xFFFFFFFF;

} // namespace LzmaFormat
