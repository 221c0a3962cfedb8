/*
 * Writes and reads the news cache as a big-endian QDataStream: the cache time, then the site,
 * forum and video lists, each a record count followed by its records. Reading checks every length
 * against NewsLimits before allocating, marks the stream corrupt at the first bad field, and keeps
 * the lists completed before it; a file that fails at the cache time gives an empty cache.
 */
#include "news/sitecache.h"

#include "news/newslimits.h"
#include "news/picture.h"

#include <QDataStream>
#include <QImage>
#include <QtEndian>

namespace {

// A fixed version keeps the layout the same whatever Qt's default stream version is.
constexpr QDataStream::Version CacheStreamVersion = QDataStream::Qt_5_1;
// The byte count QDataStream writes for a null QString.
constexpr quint32 NullTextMarker = 0xFFFFFFFF;
const QByteArray PngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// Every reader below returns false and marks the stream corrupt when the
// bytes do not hold what they should; the caller then stops reading.
bool fail(QDataStream& in)
{
    in.setStatus(QDataStream::ReadCorruptData);
    return false;
}

bool readBytes(QDataStream& in, qint64 count, QByteArray& bytes)
{
    // Callers bound count (at most 8 MiB here), so the int casts hold; a short read at the end of
    // the file counts as corrupt.
    bytes.resize(int(count));
    return in.readRawData(bytes.data(), int(count)) == count || fail(in);
}

bool readText(QDataStream& in, QString& text)
{
    quint32 byteCount = 0;
    in >> byteCount;
    if (in.status() != QDataStream::Ok)
        return false;
    if (byteCount == NullTextMarker) {
        text = QString();
        return true;
    }
    // An odd count cannot be UTF-16, and the bound is checked before anything is allocated.
    if (byteCount % 2 != 0 || byteCount > NewsLimits::MaxCachedTextBytes)
        return fail(in);
    QByteArray utf16;
    if (!readBytes(in, byteCount, utf16))
        return false;
    // Starting from an empty, non-null string keeps a zero-length field from reading back as null;
    // the 16-bit units are then swapped into place, so 6 bytes give 3 characters.
    text = QString(QLatin1String(""));
    text.resize(int(byteCount / 2));
    qFromBigEndian<quint16>(utf16.constData(), text.size(), text.data());
    return true;
}

// The PNG file has no length in front: walk its chunks up to IEND, bounding
// the bytes taken, so that the stream stays in step whatever the picture holds.
bool readPng(QDataStream& in, QByteArray& png)
{
    if (!readBytes(in, PngSignature.size(), png) || png != PngSignature)
        return fail(in);
    for (;;) {
        QByteArray lengthAndType;
        if (!readBytes(in, 8, lengthAndType))
            return false;
        const quint32 dataLength = qFromBigEndian<quint32>(lengthAndType.constData());
        // Held in 64 bits so the largest 32-bit length plus the CRC cannot wrap; the cap counts
        // the signature and every chunk so far.
        const qint64 chunkRest = qint64(dataLength) + 4; // data and CRC
        if (png.size() + lengthAndType.size() + chunkRest > NewsLimits::MaxCachedPictureBytes)
            return fail(in);
        QByteArray dataAndCrc;
        if (!readBytes(in, chunkRest, dataAndCrc))
            return false;
        png += lengthAndType;
        png += dataAndCrc;
        // The last four of the eight bytes are the chunk type.
        if (lengthAndType.endsWith("IEND"))
            return true;
    }
}

bool readPicture(QDataStream& in, QImage& image, bool decode)
{
    qint32 marker = 0;
    in >> marker;
    if (in.status() != QDataStream::Ok)
        return false;
    image = QImage();
    // 0 stands for no picture and 1 for a PNG that follows; anything else is corrupt.
    if (marker == 0)
        return true;
    if (marker != 1)
        return fail(in);
    QByteArray png;
    if (!readPng(in, png))
        return false;
    // A picture that does not decode leaves the record without one.
    if (decode)
        image = decodeBoundedPicture(png, "png");
    return true;
}

bool readRecord(QDataStream& in, SiteStruct& record, bool decode)
{
    // Fields are read in the order writeRecord writes them; && stops at the first that fails.
    return readText(in, record.date) && readText(in, record.title)
        && readText(in, record.imageUrl) && readText(in, record.newsUrl)
        && readPicture(in, record.image, decode);
}

bool readRecord(QDataStream& in, ForumStruct& record, bool decode)
{
    return readText(in, record.date) && readText(in, record.title)
        && readText(in, record.threadUrl) && readPicture(in, record.image, decode);
}

bool readRecord(QDataStream& in, YoutubeStruct& record, bool decode)
{
    return readText(in, record.title) && readText(in, record.videoUrl)
        && readPicture(in, record.image, decode);
}

// The count is only a promise: records are read one by one until it is kept
// or the file ends. Records beyond the kept ones are walked, not decoded.
template <typename Record>
QList<Record> readList(QDataStream& in)
{
    QList<Record> list;
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        // Only the first MaxRecordsPerList records are decoded and kept; later ones are read with
        // decoding off, so the stream still reaches the next list.
        const bool keep = list.size() < NewsLimits::MaxRecordsPerList;
        Record record;
        if (!readRecord(in, record, keep))
            break;
        if (keep)
            list.append(record);
        // Stopping at a clean end of file leaves the status Ok, so a count larger than the records
        // present costs nothing more: the lists after it simply read as empty.
        if (in.atEnd())
            break;
    }
    return list;
}

void writeRecord(QDataStream& out, const SiteStruct& record)
{
    out << record.date << record.title << record.imageUrl << record.newsUrl << record.image;
}

void writeRecord(QDataStream& out, const ForumStruct& record)
{
    out << record.date << record.title << record.threadUrl << record.image;
}

void writeRecord(QDataStream& out, const YoutubeStruct& record)
{
    out << record.title << record.videoUrl << record.image;
}

template <typename Record>
void writeList(QDataStream& out, const QList<Record>& list)
{
    out << quint32(list.size());
    for (const Record& record : list)
        writeRecord(out, record);
}

} // namespace

bool writeSiteCache(QIODevice* device, const SiteCache& cache)
{
    QDataStream out(device);
    out.setVersion(CacheStreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << cache.cacheTime;
    writeList(out, cache.siteList);
    writeList(out, cache.forumList);
    writeList(out, cache.youtubeList);
    return out.status() == QDataStream::Ok;
}

SiteCache readSiteCache(QIODevice* device)
{
    QDataStream in(device);
    in.setVersion(CacheStreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    SiteCache cache;
    in >> cache.cacheTime;
    if (in.status() != QDataStream::Ok)
        return SiteCache();
    cache.siteList = readList<SiteStruct>(in);
    // Each list is read only while the stream is still good, so corruption keeps the lists before
    // it and leaves the rest empty.
    if (in.status() == QDataStream::Ok)
        cache.forumList = readList<ForumStruct>(in);
    if (in.status() == QDataStream::Ok)
        cache.youtubeList = readList<YoutubeStruct>(in);
    return cache;
}
