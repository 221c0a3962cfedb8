#pragma once

#include <QtGlobal>

// Bounds on what the news feed and the news cache may make us hold. Both are
// outside input: a hostile or corrupt one must not exhaust memory.
namespace NewsLimits {

// Reply bodies beyond this are dropped and handled as an empty document.
constexpr qint64 MaxFeedBytes = 4 * 1024 * 1024;

// Records kept per list; the window shows at most four of each.
constexpr int MaxRecordsPerList = 8;

// Encoded bytes of one embedded picture (after Base64 decoding).
constexpr int MaxPictureBytes = 1024 * 1024;

// Pixels of one decoded picture (4 MiB as 32-bit pixels).
constexpr qint64 MaxPicturePixels = 1024 * 1024;

// One picture in the cache, stored as PNG: a re-encoded picture may be
// larger than the one the feed sent.
constexpr qint64 MaxCachedPictureBytes = 8 * 1024 * 1024;

// One text field in the cache, in bytes of UTF-16: no feed could carry more.
constexpr quint32 MaxCachedTextBytes = 2 * MaxFeedBytes;

} // namespace NewsLimits
