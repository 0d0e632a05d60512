/*
 * Images are converted once, on registration; a pointer from Find stays valid until its id is
 * removed, whatever else is registered.
 */
#include "app/BitmapRegistry.h"

void CBitmapRegistry::Register(int resourceId, const QImage& image) {
  if (image.isNull()) {
    bitmaps_.erase(resourceId);
    return;
  }
  bitmaps_[resourceId] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage* CBitmapRegistry::Find(int resourceId) const {
  auto it = bitmaps_.find(resourceId);
  return it == bitmaps_.end() ? nullptr : &it->second;
}
