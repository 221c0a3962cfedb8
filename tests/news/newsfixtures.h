/*
 * Builds the inputs the news tests feed to the cache reader and the main window: solid-colour
 * images, their encoded bytes, data URIs, and a hand-written byte image of the cache file. int32,
 * text and picture each write one field in big-endian stream form. The record overloads join one
 * record's fields, list puts a count before its records, and cacheBytes lays out a time followed
 * by the site, forum and video lists in that order. site, forum and youtube build records whose
 * addresses are made from the title, and titles pulls the titles back out so tests can compare
 * them.
 */
#pragma once

// Pictures, data URIs and hand-made cache bytes shared by the news tests.

#include "news/siterecords.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>

namespace NewsFixtures {

inline QImage solidImage(int width, int height, QRgb colour)
{
    // RGB32 is opaque, so a picture read back from PNG and converted to RGB32 compares equal pixel
    // for pixel.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded image is in bytes once the writer
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A 1 by 1 GIF: Qt reads GIF but cannot write it.
inline QByteArray tinyGif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

inline QString dataUri(const QByteArray& bytes, const QString& header = QStringLiteral("data:image/png;base64"))
{
    // For example, the two bytes "ab" give the header followed by ",YWI=".
    return header + QLatin1Char(',') + QString::fromLatin1(bytes.toBase64());
}

// The cache file's stream form, written out by hand: what the loader must
// produce and what it must accept.
inline QByteArray int32(qint32 value)
{
    // Four bytes, most significant first: 7 becomes 00 00 00 07, and -1 becomes ff ff ff ff.
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray text(const QString& value)
{
    // A null string is written as length -1, four 0xff bytes, which keeps it apart from an empty
    // string's length 0.
    if (value.isNull())
        return QByteArray("\xff\xff\xff\xff", 4);
    // The length counts bytes, two for each UTF-16 unit, and every unit is written high byte
    // first: "Ω" (U+03A9) gives 00 00 00 02 03 a9.
    QByteArray bytes = int32(value.size() * 2);
    for (const QChar unit : value) {
        bytes += char(unit.unicode() >> 8);
        bytes += char(unit.unicode() & 0xff);
    }
    return bytes;
}

inline QByteArray picture(const QImage& image)
{
    // A null picture is a 0 flag alone; any other picture is a 1 flag followed directly by PNG
    // bytes with no length, so a reader has to find the PNG's end from its own chunks.
    return image.isNull() ? int32(0) : int32(1) + encoded(image, "png");
}

// The field order in each overload is the layout the reader must accept; forum records have no
// image address, and video records have no date.
inline QByteArray record(const SiteStruct& r)
{
    return text(r.date) + text(r.title) + text(r.imageUrl) + text(r.newsUrl) + picture(r.image);
}

inline QByteArray record(const ForumStruct& r)
{
    return text(r.date) + text(r.title) + text(r.threadUrl) + picture(r.image);
}

inline QByteArray record(const YoutubeStruct& r)
{
    return text(r.title) + text(r.videoUrl) + picture(r.image);
}

template <typename Record>
QByteArray list(const QList<Record>& records)
{
    // The count comes first, then the records back to back with no separators.
    QByteArray bytes = int32(records.size());
    for (const Record& r : records)
        bytes += record(r);
    return bytes;
}

inline SiteStruct site(const QString& title, const QImage& image = QImage())
{
    // Addresses join the title as it stands, so a title with spaces or markup appears raw in
    // newsUrl.
    return SiteStruct{QStringLiteral("01.02.2024"), title, QStringLiteral("https://korvel.example/i.png"),
                      QStringLiteral("https://korvel.example/news/") + title, image};
}

inline ForumStruct forum(const QString& title, const QImage& image = QImage())
{
    return ForumStruct{QStringLiteral("03.04.2024"), title,
                       QStringLiteral("https://forum.korvel.example/t/") + title, image};
}

inline YoutubeStruct youtube(const QString& title, const QImage& image = QImage())
{
    return YoutubeStruct{title, QStringLiteral("https://video.korvel.example/") + title, image};
}

inline QByteArray cacheBytes(qint32 cacheTime, const QList<SiteStruct>& sites,
                             const QList<ForumStruct>& forums, const QList<YoutubeStruct>& videos)
{
    // For example, a time of 7 and three empty lists give 16 bytes: 00 00 00 07 followed by three
    // zero counts.
    return int32(cacheTime) + list(sites) + list(forums) + list(videos);
}

// The titles of a list of records, in order.
template <typename Record>
QStringList titles(const QList<Record>& records)
{
    QStringList result;
    for (const Record& r : records)
        result << r.title;
    return result;
}

} // namespace NewsFixtures
