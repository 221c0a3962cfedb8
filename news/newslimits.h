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

// Characters of a title or a date. Labels lay them out as rich text, which
// takes memory in proportion to the text and its markup (one 4 MB title took
// hundreds of MB): the panels show two short lines, and a title with a link
// and some emphasis stays far below this. Longer texts are cut.
constexpr int MaxShownTextChars = 512;

// Characters of a link or picture address, well beyond any working one.
// Longer addresses are dropped: a cut one would lead elsewhere.
constexpr int MaxAddressChars = 2048;

// One text field in the cache, in bytes of UTF-16: no feed could carry more.
constexpr quint32 MaxCachedTextBytes = 2 * MaxFeedBytes;

} // namespace NewsLimits
