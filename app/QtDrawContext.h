#pragma once

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QPen>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/DrawContext.h"

class QImage;
class QPainter;
class CBitmapRegistry;

// Where the engine's logical units land in the painter's window. x runs to the right from
// originX; y runs down from originY, or up when flipY is set (the network view shows north up
// while the engine's y grows with world y). One logical unit is one pixel.
struct CDeviceMapping {
  int originX = 0;
  int originY = 0;
  bool flipY = false;
  bool operator==(const CDeviceMapping&) const = default;
};

// What a Qt drawing context converts from the engine's values, kept from one frame to the next
// so that a repaint of an unchanged picture builds no pens, brushes, fonts or strings. One
// instance per view (or per benchmark); not shared between threads.
class QtDrawResources {
 public:
  struct FontEntry {
    platform::Font key;
    QFont font;
    QFontMetrics metrics;
  };

  explicit QtDrawResources(const CBitmapRegistry* bitmaps = nullptr) : bitmaps_(bitmaps) {}
  QtDrawResources(const QtDrawResources&) = delete;
  QtDrawResources& operator=(const QtDrawResources&) = delete;

  const CBitmapRegistry* Bitmaps() const { return bitmaps_; }
  void SetBitmaps(const CBitmapRegistry* bitmaps) { bitmaps_ = bitmaps; }

  const QPen& PenFor(const platform::Pen& pen);
  const QBrush& BrushFor(const platform::Brush& brush);
  const FontEntry& FontFor(const platform::Font& font);
  // The UTF-16 form of a GBK text.
  const QString& TextFor(std::string_view gbk);
  // A small ellipse of the given window size as the painter draws it (aliased, pen and brush of
  // the engine's values) on a transparent image: stamped by the direct path. Null when larger
  // than kMaxStampSize either way.
  const QImage* EllipseStamp(int width, int height, const platform::Pen& pen, const platform::Brush& brush);
  static constexpr int kMaxStampSize = 64;
  // A short wide line as the painter draws it (aliased, the engine's pen) from `start` to
  // start + (dx, dy), on a transparent image cut down to the pixels drawn (a null image when the
  // painter draws none): stamped by the direct path. Null for a line or pen wider than
  // kMaxLineStamp either way.
  const QImage* LineStamp(int dx, int dy, const platform::Pen& pen, QPoint& start);
  static constexpr int kMaxLineStamp = 16;

  // The installed families to try, in order, for a face name of the engine (GBK): Chinese faces
  // fall back to WenQuanYi Micro Hei, Latin faces to their metric-compatible free faces first.
  static QStringList FamiliesFor(std::string_view gbkFace);
  static const char* const kCjkFamily;

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  const CBitmapRegistry* bitmaps_ = nullptr;
  std::unordered_map<std::uint64_t, QPen> pens_;
  std::unordered_map<std::uint64_t, QBrush> brushes_;
  std::vector<std::unique_ptr<FontEntry>> fonts_;
  const FontEntry* lastFont_ = nullptr;
  std::unordered_map<std::string, QString, StringHash, std::equal_to<>> texts_;
  std::unordered_map<std::uint64_t, std::unordered_map<std::uint64_t, QImage>> stamps_;  // by size, then style
  std::size_t stampCount_ = 0;
  struct LineStampEntry {
    QImage image;  // cut down to the pixels drawn (null when none are)
    QPoint start;  // where the line starts, from the image's top-left corner
  };
  LineStampEntry MakeLineStamp(int dx, int dy, const platform::Pen& pen);
  std::unordered_map<std::uint64_t, LineStampEntry> lineStamps_;  // by pen and extent
  std::uint64_t lastLineKey_ = 0;  // stop lines come one like the other
  const LineStampEntry* lastLineStamp_ = nullptr;
};

// The engine's drawing context on a QPainter.
//
// Colours arrive as COLORREF (0x00BBGGRR) and text as GBK; both are converted here and nowhere
// else. Raster operations: CopyPen draws, XorPen and Not use the painter's raster-op composition
// modes, which only the raster paint engine (QImage, a widget's backing store) implements; on
// other devices (printers, PDF) they draw as CopyPen. As with the system calls they mirror, text,
// FillRect, SetPixel and bitmaps ignore the raster operation. Dashed and dotted pens wider than
// one unit draw solid; pens two or three units wide end square and join bevelled (a round end
// of that size differs by less than a pixel); an opaque background does not fill the gaps of
// dashed lines.
//
// Speed: thin solid lines (the bulk of a network picture) are rasterised straight into the
// image when the painter draws on a 32-bit QImage without transform or clipping, and small
// ellipses and short wide lines (the stop lines of a city seen from afar) are stamped there from
// one drawing of the painter; every other primitive goes through the painter, with wide lines of
// one pen batched into one call, and bitmaps wholly outside the image are passed over. Drawing
// order is kept in every case. A thin line that ends where it starts draws nothing on either
// path, as the system's lines leave out their end point. The painter must not be used by anyone else while the context
// lives (or call Flush() first); the destructor flushes and restores the painter's state.
class QtDrawContext final : public platform::IDrawContext {
 public:
  QtDrawContext(QPainter& painter, CDeviceMapping mapping, QtDrawResources& resources);
  // With resources of its own (tests, one-off drawings).
  explicit QtDrawContext(QPainter& painter, CDeviceMapping mapping = {});
  ~QtDrawContext() override;
  QtDrawContext(const QtDrawContext&) = delete;
  QtDrawContext& operator=(const QtDrawContext&) = delete;

  // Sends batched drawing to the painter.
  void Flush();
  const CDeviceMapping& Mapping() const { return mapping_; }
  QPoint ToWindow(CPoint p) const {
    return {mapping_.originX + p.x, mapping_.flipY ? mapping_.originY - p.y : mapping_.originY + p.y};
  }
  CPoint ToLogical(QPoint p) const {
    return {p.x() - mapping_.originX, mapping_.flipY ? mapping_.originY - p.y() : p.y() - mapping_.originY};
  }
  // True when thin lines bypass the painter (for tests and diagnostics).
  bool DrawsDirectly() const { return image_ != nullptr; }

  void DrawLines(std::span<const PenLine> lines) override;
  void Polyline(std::span<const CPoint> points) override;
  using IDrawContext::Polygon;
  void Polygon(std::span<const CPoint> points, platform::FillMode mode) override;
  void Rectangle(const CRect& box) override;
  void Ellipse(const CRect& box) override;
  void Arc(const CRect& box, CPoint start, CPoint end) override;
  void FillRect(const CRect& box, COLORREF colour) override;
  void SetPixel(CPoint point, COLORREF colour) override;
  void TextOut(CPoint point, std::string_view gbkText) override;
  void DrawTextCentred(const CRect& box, std::string_view gbkText) override;
  void DrawBitmap(int resourceId, CPoint dest, CSize extent) override;
  platform::TextMetrics GetTextMetrics() override;
  CSize GetTextExtent(std::string_view gbkText) override;

  // An application picture (not an engine primitive): stretched upright into the box (logical
  // units, corners in any order); only the part that falls on the device is scaled.
  void DrawImage(const QImage& image, const CRect& box);

 protected:
  void DrawLine(CPoint from, CPoint to) override;

 private:
  void Init();
  // Init's settings of the painter and of the direct path into its image, after its save.
  void SetUp();
  // The box in window pixels, normalised, right and bottom exclusive.
  QRect WindowRect(const CRect& box) const;
  // Pen, brush and composition of the current state on the painter, for a shape.
  bool PrepareShape(bool usesBrush);
  void ApplyPen(const platform::Pen& pen);
  void ApplyTextPen(COLORREF colour);
  void ApplyBrush(const platform::Brush& brush);
  void ApplyRasterOp(platform::RasterOp op);
  const QtDrawResources::FontEntry& ApplyFont();
  // Thin solid pens draw straight into the image when the painter allows it.
  bool IsDirectPen(const platform::Pen& pen) const;
  void RasterLine(QPoint from, QPoint to, std::uint32_t argb, platform::RasterOp op);
  // Copies the opaque pixels of a stamp with its top-left corner at `at`, clipped to the image.
  void Stamp(const QImage& stamp, QPoint at);
  void FlushLines();

  QPainter& painter_;
  CDeviceMapping mapping_;
  std::unique_ptr<QtDrawResources> ownResources_;
  QtDrawResources& res_;

  // Direct raster target (null when the painter's device does not allow it).
  QImage* image_ = nullptr;
  std::uint32_t* bits_ = nullptr;
  std::ptrdiff_t stride_ = 0;  // in pixels
  int width_ = 0;
  int height_ = 0;

  // What the painter currently has, to skip redundant state changes.
  std::optional<std::uint64_t> painterPen_;
  std::optional<std::uint64_t> painterBrush_;
  std::optional<platform::RasterOp> painterOp_;
  const QtDrawResources::FontEntry* painterFont_ = nullptr;

  // Wide lines waiting for one drawLines call, all with this pen.
  std::vector<QLine> pendingLines_;
  platform::Pen pendingPen_;
  std::vector<QPoint> points_;  // reused for polylines and polygons
};
