#include "delta/basewindows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace {

// The hash covers the last 64 bytes (each byte's bits leave it after 64
// shifts); an anchor is where its top AnchorBits are zero, one every 4 KiB
// on average, so the index of a 2 GiB base holds some half a million.
constexpr int HashBytes = 64;
constexpr int AnchorBits = 12;
// A run of one repeated byte makes every place an anchor; after one the
// next is looked for from this far on, which bounds the index.
constexpr qint64 MinAnchorGap = HashBytes;

const std::array<quint64, 256>& gearTable()
{
    static const std::array<quint64, 256> table = [] {
        std::array<quint64, 256> values{};
        quint64 state = 0x9E3779B97F4A7C15ULL; // splitmix64: fixed, so every maker agrees
        for (quint64& value : values) {
            state += 0x9E3779B97F4A7C15ULL;
            quint64 z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            value = z ^ (z >> 31);
        }
        return values;
    }();
    return table;
}

// Calls `found(end, hash)` for each anchor of `bytes`: `end` is where the
// hashed 64 bytes end.
template <typename Found>
void forEachAnchor(const char* bytes, qint64 size, Found found)
{
    const std::array<quint64, 256>& gear = gearTable();
    quint64 hash = 0;
    qint64 next = HashBytes;
    for (qint64 i = 0; i < size; ++i) {
        hash = (hash << 1) + gear[quint8(bytes[i])];
        if (i + 1 >= next && (hash >> (64 - AnchorBits)) == 0) {
            found(i + 1, hash);
            next = i + 1 + MinAnchorGap;
        }
    }
}

// Base anchors by hash; a hash found at two places says nothing of where
// data came from and is kept as Ambiguous.
constexpr qint64 Ambiguous = -1;

std::unordered_map<quint64, qint64> indexAnchors(const char* base, qint64 baseSize)
{
    std::unordered_map<quint64, qint64> anchors;
    forEachAnchor(base, baseSize, [&](qint64 end, quint64 hash) {
        const auto inserted = anchors.emplace(hash, end);
        if (!inserted.second)
            inserted.first->second = Ambiguous;
    });
    return anchors;
}

// The window of `windowBytes` that holds the most of `sources` (sorted base
// places), centred on those it holds; `fallback` unless it holds more.
BaseWindow densestWindow(const std::vector<qint64>& sources, qint64 baseSize, qint64 windowBytes,
                         const BaseWindow& fallback)
{
    const auto inFallback = std::count_if(sources.cbegin(), sources.cend(), [&](qint64 place) {
        return place - HashBytes >= fallback.offset && place <= fallback.offset + fallback.length;
    });
    size_t bestFirst = 0;
    size_t bestCount = 0;
    for (size_t first = 0, last = 0; first < sources.size(); ++first) {
        while (last < sources.size() && sources[last] - sources[first] + HashBytes <= windowBytes)
            ++last;
        if (last - first > bestCount) {
            bestCount = last - first;
            bestFirst = first;
        }
    }
    if (qint64(bestCount) <= inFallback)
        return fallback;
    const qint64 low = sources[bestFirst] - HashBytes;
    const qint64 high = sources[bestFirst + bestCount - 1];
    const qint64 length = std::min(windowBytes, baseSize);
    const qint64 offset = std::clamp<qint64>((low + high - length) / 2, 0, baseSize - length);
    return {offset, length};
}

} // namespace

std::vector<BaseWindow> chooseBaseWindows(const char* base, qint64 baseSize, const char* target, qint64 targetSize,
                                          qint64 segmentBytes, qint64 windowBytes)
{
    const qint64 segments = (targetSize + segmentBytes - 1) / segmentBytes;
    if (baseSize <= windowBytes)
        return std::vector<BaseWindow>(size_t(segments), BaseWindow{0, baseSize});
    const qint64 margin = (windowBytes - segmentBytes) / 2;
    std::vector<BaseWindow> windows;
    for (qint64 segment = 0; segment < segments; ++segment) {
        const qint64 start = segment * segmentBytes;
        const qint64 offset = std::clamp<qint64>(start - margin, 0, baseSize);
        const qint64 end = std::min(baseSize, start + segmentBytes + margin);
        windows.push_back({offset, std::max<qint64>(0, end - offset)});
    }

    std::vector<std::vector<qint64>> sources(static_cast<size_t>(segments));
    const std::unordered_map<quint64, qint64> anchors = indexAnchors(base, baseSize);
    forEachAnchor(target, targetSize, [&](qint64 end, quint64 hash) {
        const auto anchor = anchors.find(hash);
        if (anchor == anchors.cend() || anchor->second == Ambiguous
            || std::memcmp(base + anchor->second - HashBytes, target + end - HashBytes, HashBytes) != 0)
            return;
        sources[size_t((end - 1) / segmentBytes)].push_back(anchor->second);
    });
    for (qint64 segment = 0; segment < segments; ++segment) {
        std::vector<qint64>& places = sources[size_t(segment)];
        std::sort(places.begin(), places.end());
        windows[size_t(segment)] = densestWindow(places, baseSize, windowBytes, windows[size_t(segment)]);
    }
    return windows;
}
