#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Decodes a JPEG file's bytes through libjpeg into a 32-bit image. Grey, RGB/YCbCr and Adobe
// CMYK/YCCK pictures are read; a damaged or truncated file, or one whose picture would need more
// than kMaxPixels pixels, gives a null image and the reason.
namespace jpeg {

inline constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// True when the bytes begin like a JPEG file (start-of-image marker).
bool LooksLikeJpeg(const QByteArray& bytes);
QImage Decode(const QByteArray& bytes, QString* error = nullptr);

}  // namespace jpeg
