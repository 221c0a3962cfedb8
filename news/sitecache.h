#pragma once

#include "news/siterecords.h"

#include <QList>

class QIODevice;

// The news as the cache file "cache.dat" keeps it between runs: QDataStream
// version 14 (Qt 5.1), big-endian, with no header of its own:
//   qint32 cacheTime
//   per list (site, forum, youtube): quint32 count, then the records' fields
//   in declaration order; texts as QString (quint32 byte length or
//   0xFFFFFFFF for null, UTF-16), pictures as QImage (qint32 0 for none, or
//   1 and a PNG file).
struct SiteCache
{
    qint32 cacheTime = 0;
    QList<SiteStruct> siteList;
    QList<ForumStruct> forumList;
    QList<YoutubeStruct> youtubeList;
};

// Writes the whole cache; false when the device refused a write.
bool writeSiteCache(QIODevice* device, const SiteCache& cache);

// Reads as much of a cache as is sound. A list whose count promises more
// records than the file holds stops at its end; a record that does not read
// completely, and everything after it, is dropped. Each list keeps at most
// NewsLimits::MaxRecordsPerList records, and the file is never trusted to
// size an allocation beyond NewsLimits.
SiteCache readSiteCache(QIODevice* device);
