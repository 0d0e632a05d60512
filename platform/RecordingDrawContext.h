#pragma once

#include "platform/DrawContext.h"

#include <optional>
#include <string>
#include <vector>

// A drawing context that draws nothing and records every drawing call with the state it was
// made in, for exact-primitive tests of engine drawing:
//
//   platform::RecordingDrawContext dc;
//   node.Draw(dc, origin, scale, false);
//   ASSERT_EQ(dc.Records().size(), 1u);
//   EXPECT_EQ(dc.Records()[0].kind, platform::DrawRecord::Kind::Ellipse);
//   EXPECT_EQ(dc.State(), platform::DrawState{});  // everything selected back
//   std::cout << dc.Dump();                          // readable listing on failure
namespace platform {

struct DrawRecord {
  enum class Kind { Line, Polyline, Polygon, Rectangle, Ellipse, Arc, FillRect, Pixel, Text, TextCentred, Bitmap };

  Kind kind = Kind::Line;
  // Line: from, to. Polyline, Polygon: the points. Rectangle, Ellipse, FillRect, TextCentred:
  // the box's (left, top) and (right, bottom) as given. Arc: those two, then start and end.
  // Pixel, Text: the point. Bitmap: the destination corner.
  std::vector<CPoint> points;
  std::string text;                        // Text, TextCentred (GBK)
  COLORREF colour = 0;                     // Pixel, FillRect
  FillMode fillMode = FillMode::Alternate;  // Polygon
  int resourceId = 0;                      // Bitmap
  CSize extent;                            // Bitmap
  DrawState state;                         // the context's state at the call

  bool operator==(const DrawRecord&) const = default;
};

// One line: the call, its arguments and the parts of the state that affect it.
std::string Describe(const DrawRecord& record);

class RecordingDrawContext : public IDrawContext {
 public:
  const std::vector<DrawRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }
  // Describe() of every record, one per line.
  std::string Dump() const;

  // Font measurements. By default a simple model of the selected font: the height is the
  // font's height, or its point size in whole points; the ascent is 4/5 of it; the average
  // character width half of it; text extent = byte count x average width by the height.
  // A fixed answer can be set instead.
  void SetTextMetrics(const TextMetrics& metrics) { fixedMetrics_ = metrics; }

  void Polyline(std::span<const CPoint> points) override;
  using IDrawContext::Polygon;
  void Polygon(std::span<const CPoint> points, FillMode mode) override;
  void Rectangle(const CRect& box) override;
  void Ellipse(const CRect& box) override;
  void Arc(const CRect& box, CPoint start, CPoint end) override;
  void FillRect(const CRect& box, COLORREF colour) override;
  void SetPixel(CPoint point, COLORREF colour) override;
  void TextOut(CPoint point, std::string_view gbkText) override;
  void DrawTextCentred(const CRect& box, std::string_view gbkText) override;
  void DrawBitmap(int resourceId, CPoint dest, CSize extent) override;
  TextMetrics GetTextMetrics() override;
  CSize GetTextExtent(std::string_view gbkText) override;

 protected:
  void DrawLine(CPoint from, CPoint to) override;

 private:
  DrawRecord& Add(DrawRecord::Kind kind, std::vector<CPoint> points);

  std::vector<DrawRecord> records_;
  std::optional<TextMetrics> fixedMetrics_;
};

}  // namespace platform
