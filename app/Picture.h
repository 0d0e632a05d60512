#pragma once

#include <QImage>

#include <string>

#include "platform/Types.h"

class QtDrawContext;

// One picture loaded from a file, drawn into a drawing context: the network document's
// background picture. JPEG files are decoded by libjpeg; bitmaps, PNG, GIF, icons and the other
// formats Qt's image readers know by theirs. Windows metafiles are not read.
//
// Sizes: a picture has a physical size in HIMETRIC units (0.01 mm) taken at 96 pixels per inch,
// the resolution the screen's picture objects assume; GetImageSize converts it back to device
// units at a device resolution (96 by default, so the size in pixels).
class CPicture {
 public:
  CPicture() = default;
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;

  // False when the file cannot be opened (the previous picture stays). A file that opens but is
  // not a picture empties the object and still gives true.
  bool Load(const std::string& path);
  void Release() { image_ = QImage(); }
  void Swap(CPicture& other) { image_.swap(other.image_); }
  bool IsLoaded() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }

  // Width and height in HIMETRIC units; (0, 0) without a picture.
  CSize GetHimetricSize() const;
  // (0, 0) without a picture.
  CSize GetImageSize(int dpiX = 96, int dpiY = 96) const;
  // Stretches the picture into the box (logical units: left, top, right, bottom as the view's
  // axes run); with all four 0, draws it at its natural size at the origin. A picture must be
  // loaded. Always true.
  bool Render(QtDrawContext& dc, int left, int top, int right, int bottom) const;

 private:
  QImage image_;
};
