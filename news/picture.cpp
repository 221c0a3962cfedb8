/*
 * Decodes picture bytes with QImageReader, refusing pictures over the pixel cap both by the
 * header's size and by the decoded result.
 */
#include "news/picture.h"

#include "news/newslimits.h"

#include <QBuffer>
#include <QImageReader>

namespace {
bool withinPixelLimit(const QSize& size)
{
    return size.isValid() && !size.isEmpty()
        && qint64(size.width()) * size.height() <= NewsLimits::MaxPicturePixels;
}
} // namespace

QImage decodeBoundedPicture(const QByteArray& bytes, const char* format)
{
    if (bytes.isEmpty())
        return QImage();

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The header tells the size before any pixel memory is taken.
    if (!withinPixelLimit(reader.size()))
        return QImage();
    const QImage image = reader.read();
    // The decoded size is checked again, since the pixels need not match what the header
    // announced.
    return withinPixelLimit(image.size()) ? image : QImage();
}
