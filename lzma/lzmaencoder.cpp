#include "lzma/lzmaencoder.h"

#include "lzma/lzmaerror.h"
#include "lzma/lzmamatchfinder.h"
#include "lzma/lzmasymbolencoder.h"

#include <QtEndian>

#include <algorithm>
#include <array>

using namespace LzmaFormat;

namespace {

constexpr quint32 MaxDictionarySize = 1536u << 20;
constexpr unsigned MinNiceLength = 8;

// A distance this much smaller makes a match one byte shorter worth it:
// its distance codes in fewer bits than the byte would.
bool muchNearer(quint32 nearDistance, quint32 farDistance)
{
    return (farDistance >> 7) > nearDistance;
}

quint32 conventionalDictionarySize(quint32 size)
{
    quint32 power = MinDictionarySize;
    while (power < size) {
        if (power + power / 2 >= size)
            return power + power / 2;
        power *= 2;
    }
    return power;
}

bool valid(const LzmaEncoderSettings& settings)
{
    // lc + lp above 4 is valid LZMA, but liblzma (xz) refuses it.
    return settings.lc + settings.lp <= 4 && settings.pb <= 4
        && settings.dictionarySize >= MinDictionarySize && settings.dictionarySize <= MaxDictionarySize
        && settings.niceLength >= MinNiceLength && settings.niceLength <= MatchMaxLen
        && settings.depth >= 1;
}

} // namespace

struct LzmaEncoder::MatchList
{
    std::array<LzmaMatchFinder::Match, LzmaMatchFinder::MaxMatches> items;
    unsigned count = 0;
    bool valid = false;

    unsigned longest() const { return count > 0 ? items[count - 1].length : 0; }
    quint32 nearest() const { return items[count - 1].distance; }
};

LzmaEncoderSettings LzmaEncoderSettings::level(int level)
{
    struct Level
    {
        quint32 dictionarySize;
        unsigned niceLength;
        unsigned depth;
    };
    // Dictionaries as xz's presets, so an archive asks the player for no
    // more memory than one made by xz at the same level.
    static constexpr Level levels[] = {
        {256u << 10, 16, 4},  {1u << 20, 32, 8},    {2u << 20, 32, 16},
        {4u << 20, 48, 24},   {4u << 20, 64, 32},   {8u << 20, 64, 48},
        {8u << 20, 64, 64},   {16u << 20, 96, 96},  {32u << 20, 128, 128},
        {64u << 20, 273, 256}};
    const Level& chosen = levels[std::clamp(level, MinimumLevel, MaximumLevel)];
    LzmaEncoderSettings settings;
    settings.dictionarySize = chosen.dictionarySize;
    settings.niceLength = chosen.niceLength;
    settings.depth = chosen.depth;
    return settings;
}

LzmaEncoderSettings LzmaEncoderSettings::forInputSize(quint64 size) const
{
    LzmaEncoderSettings fitted = *this;
    fitted.dictionarySize = std::min(dictionarySize,
        conventionalDictionarySize(quint32(std::clamp<quint64>(size, MinDictionarySize, dictionarySize))));
    return fitted;
}

LzmaEncoder::LzmaEncoder(const LzmaEncoderSettings& settings, quint64 declaredSize)
    : settings(settings)
    , declaredSize(declaredSize)
    , ahead(new MatchList)
    , here(new MatchList)
{
    if (!valid(settings))
        throw LzmaError("Incorrect LZMA properties");
    finder.reset(new LzmaMatchFinder(settings.dictionarySize, settings.niceLength, settings.depth));
    symbols.reset(new LzmaSymbolEncoder(settings.lc, settings.lp, settings.pb));
}

LzmaEncoder::~LzmaEncoder() = default;

QByteArray LzmaEncoder::takeOutput()
{
    QByteArray out;
    if (!headerTaken) {
        out.resize(HeaderSize);
        auto* header = reinterpret_cast<uchar*>(out.data());
        header[0] = uchar((settings.pb * 5 + settings.lp) * 9 + settings.lc);
        qToLittleEndian<quint32>(settings.dictionarySize, header + 1);
        qToLittleEndian<quint64>(declaredSize, header + 5);
        headerTaken = true;
    }
    std::vector<quint8>& stream = symbols->output();
    out.append(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
    stream.clear();
    return out;
}

void LzmaEncoder::write(const char* data, std::size_t size)
{
    if (finished || (declaredSize != UndeclaredSize && size > declaredSize - written))
        throw LzmaError("More input than the declared size");
    const auto* bytes = reinterpret_cast<const quint8*>(data);
    while (size > 0) {
        const std::size_t piece = std::min(size, finder->room());
        finder->append(bytes, piece);
        bytes += piece;
        size -= piece;
        written += piece;
        // Every choice sees as far ahead as the longest match it could take.
        encodeWhile(MatchMaxLen + 2);
    }
}

void LzmaEncoder::finish()
{
    if (finished)
        return;
    if (declaredSize != UndeclaredSize && written != declaredSize)
        throw LzmaError("Less input than the declared size");
    encodeWhile(0);
    if (declaredSize == UndeclaredSize)
        symbols->endMarker();
    symbols->flush();
    finished = true;
}

void LzmaEncoder::encodeWhile(std::size_t keepAhead)
{
    // Positions not coded yet: the finder's rest, and the one it has
    // already passed when the last choice looked ahead.
    while (finder->available() + (ahead->valid ? 1 : 0) > keepAhead)
        encodeNext();
}

// Chooses the symbol at the current position the way a lazy parser does:
// a long match or rep at once; otherwise the longest match unless a rep
// nearly as long, or a better match one byte on, makes it a literal.
void LzmaEncoder::encodeNext()
{
    if (ahead->valid) {
        std::swap(here, ahead);
        ahead->valid = false;
    } else {
        here->count = finder->findMatches(here->items.data());
    }
    const quint8* data = finder->current() - 1;
    const unsigned available = unsigned(std::min<std::size_t>(finder->available() + 1, MatchMaxLen));
    if (available < MatchMinLen) {
        encodeLiteral(data);
        return;
    }

    unsigned repIndex = 0;
    const unsigned repLength = longestRep(data, 0, available, repIndex);
    if (repLength >= settings.niceLength) {
        encodeRep(repIndex, repLength, 1);
        return;
    }
    unsigned mainLength = here->longest();
    if (mainLength >= settings.niceLength) {
        encodeMatch(here->nearest(), mainLength, 1);
        return;
    }
    quint32 mainDistance = 0;
    if (mainLength >= MatchMinLen) {
        unsigned count = here->count;
        mainDistance = here->nearest();
        while (count > 1 && here->items[count - 2].length + 1 == mainLength
               && muchNearer(here->items[count - 2].distance, mainDistance)) {
            --count;
            mainLength = here->items[count - 1].length;
            mainDistance = here->items[count - 1].distance;
        }
        // A far 2-byte match costs more than two literals.
        if (mainLength == MatchMinLen && mainDistance >= 0x80)
            mainLength = 1;
    }
    if (repLength >= MatchMinLen
        && (repLength + 1 >= mainLength
            || (repLength + 2 >= mainLength && mainDistance >= (1u << 9))
            || (repLength + 3 >= mainLength && mainDistance >= (1u << 15)))) {
        encodeRep(repIndex, repLength, 1);
        return;
    }
    if (mainLength < MatchMinLen || available <= MatchMinLen) {
        encodeLiteral(data);
        return;
    }

    ahead->count = finder->findMatches(ahead->items.data());
    ahead->valid = true;
    const unsigned nextLength = ahead->longest();
    if (nextLength >= MatchMinLen) {
        const quint32 nextDistance = ahead->nearest();
        if ((nextLength >= mainLength && nextDistance < mainDistance)
            || (nextLength == mainLength + 1 && !muchNearer(mainDistance, nextDistance))
            || nextLength > mainLength + 1
            || (nextLength + 1 >= mainLength && mainLength >= 3 && muchNearer(nextDistance, mainDistance))) {
            encodeLiteral(data);
            return;
        }
    }
    unsigned nextRepIndex = 0;
    if (longestRep(data + 1, 1, mainLength - 1, nextRepIndex) + 1 >= mainLength) {
        encodeLiteral(data);
        return;
    }
    ahead->valid = false;
    encodeMatch(mainDistance, mainLength, 2);
}

void LzmaEncoder::encodeLiteral(const quint8* data)
{
    const bool first = symbols->position() == 0;
    const quint8 matchByte = symbols->afterMatch() ? data[-qptrdiff(symbols->repDistance(0)) - 1] : 0;
    symbols->literal(data[0], first ? 0 : data[-1], matchByte);
}

void LzmaEncoder::encodeMatch(quint32 distance, unsigned length, unsigned alreadySearched)
{
    symbols->match(distance, length);
    finder->skip(length - alreadySearched);
}

void LzmaEncoder::encodeRep(unsigned index, unsigned length, unsigned alreadySearched)
{
    symbols->rep(index, length);
    finder->skip(length - alreadySearched);
}

// The longest of the four rep matches at `data`, which is `offset` bytes
// past the current position; 0 when none reaches 2 bytes.
unsigned LzmaEncoder::longestRep(const quint8* data, unsigned offset, unsigned limit, unsigned& index) const
{
    unsigned best = 0;
    if (limit < MatchMinLen)
        return best;
    for (unsigned i = 0; i < NumReps; ++i) {
        const quint32 distance = symbols->repDistance(i);
        // Only bytes already coded can be repeated.
        if (distance >= symbols->position() + offset)
            continue;
        const quint8* from = data - qptrdiff(distance) - 1;
        if (from[0] != data[0] || from[1] != data[1])
            continue;
        const unsigned length = LzmaMatchFinder::commonLength(from, data, MatchMinLen, limit);
        if (length > best) {
            best = length;
            index = i;
        }
    }
    return best;
}
