#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a picture whose format is recognised from its content, or read only
// as `format` when one is given. A picture of more than
// NewsLimits::MaxPicturePixels, one whose format cannot tell its size before
// decoding, and bytes that do not decode give a null image. Callers bound the
// byte count themselves.
QImage decodeBoundedPicture(const QByteArray& bytes, const char* format = nullptr);
