/*
 * Reads a whole picture file into memory, decodes it by its content, brings it to a 32-bit pixel
 * format and hands it to the drawing context. Sizes are worked out from the image on each call, so
 * Load has no other state to update.
 */
#include "app/Picture.h"

#include <cerrno>
#include <cmath>
#include <iterator>

#include "app/JpegDecoder.h"
#include "app/QtDrawContext.h"
#include "platform/RegularFile.h"

bool CPicture::Load(const std::string& path) {
  // A pipe or a device named as a picture would hold the window while its read waits for a writer.
  platform::RegularFileStream file(path);
  if (!file.is_open()) {
    // Passes the reason to the caller in errno; image_ is still untouched here.
    errno = file.OpenError();
    return false;
  }
  const std::string read{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const QByteArray bytes(read.data(), static_cast<qsizetype>(read.size()));
  image_ = QImage();
  if (jpeg::LooksLikeJpeg(bytes)) {
    image_ = jpeg::Decode(bytes);
  } else {
    image_ = QImage::fromData(bytes);
  }
  // Indexed, grey and other formats become 32-bit, premultiplied if they have alpha.
  if (!image_.isNull() && image_.format() != QImage::Format_RGB32 && image_.format() != QImage::Format_ARGB32_Premultiplied)
    image_ = image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return true;
}

CSize CPicture::GetHimetricSize() const {
  if (image_.isNull()) return {0, 0};
  return {static_cast<int>(std::lround(image_.width() * 2540.0 / 96.0)),
          static_cast<int>(std::lround(image_.height() * 2540.0 / 96.0))};
}

CSize CPicture::GetImageSize(int dpiX, int dpiY) const {
  const CSize himetric = GetHimetricSize();
  // Rounding twice still restores the pixel count at 96 dpi: 100 pixels give 2646, and 2646 * 96 /
  // 2540 = 100.006, so 100.
  return {static_cast<int>(std::lround(himetric.cx * dpiX / 2540.0)),
          static_cast<int>(std::lround(himetric.cy * dpiY / 2540.0))};
}

bool CPicture::Render(QtDrawContext& dc, int left, int top, int right, int bottom) const {
  if (left == 0 && top == 0 && right == 0 && bottom == 0) {
    const CSize size = GetImageSize();
    right = size.cx;
    bottom = size.cy;
  }
  dc.DrawImage(image_, CRect(left, top, right, bottom));
  return true;
}
