#pragma once

#include <QImage>

#include <unordered_map>

// The application's bitmap resources by resource id, as the engine's drawing asks for them
// (IDrawContext::DrawBitmap). An id that was never registered has no bitmap: drawing it draws
// nothing. Images are kept in the 32-bit premultiplied format the raster painter blits fastest.
class CBitmapRegistry {
 public:
  // Replaces any bitmap already registered under the id; a null image removes it.
  void Register(int resourceId, const QImage& image);
  // The bitmap, or null when the id has none.
  const QImage* Find(int resourceId) const;
  bool Empty() const { return bitmaps_.empty(); }

 private:
  std::unordered_map<int, QImage> bitmaps_;
};
