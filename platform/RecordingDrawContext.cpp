/*
 * Turns drawing calls into a list of records and the records into text. Each drawing override goes
 * through Add, which stores the kind, the points and a copy of the current state; the override
 * then fills in what is particular to its call. Dump runs Describe over the list in call order,
 * and Describe picks the parts of the state to print by kind. The measuring calls record nothing:
 * they answer from the metrics set by the test, or else from the selected font.
 */
#include "platform/RecordingDrawContext.h"

#include "platform/CLocale.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

// The switch names each enumerator of Kind, so "?" is left for a value outside them; a new kind
// needs a case here and in Describe.
const char* Name(DrawRecord::Kind kind) {
  switch (kind) {
    case DrawRecord::Kind::Line: return "Line";
    case DrawRecord::Kind::Polyline: return "Polyline";
    case DrawRecord::Kind::Polygon: return "Polygon";
    case DrawRecord::Kind::Rectangle: return "Rectangle";
    case DrawRecord::Kind::Ellipse: return "Ellipse";
    case DrawRecord::Kind::Arc: return "Arc";
    case DrawRecord::Kind::FillRect: return "FillRect";
    case DrawRecord::Kind::Pixel: return "Pixel";
    case DrawRecord::Kind::Text: return "Text";
    case DrawRecord::Kind::TextCentred: return "TextCentred";
    case DrawRecord::Kind::Bitmap: return "Bitmap";
  }
  return "?";
}

// Padded with zeros to six hex digits: 255 prints as 0x0000FF.
std::string Colour(COLORREF c) { return FormatC("0x%06X", static_cast<unsigned>(c)); }

std::string Points(const std::vector<CPoint>& points) {
  std::string out;
  // The text built so far doubles as the first-point test, so the separating space comes between
  // points: "(0,0) (10,5)". No points give an empty text.
  for (const CPoint& p : points) AppendFormatC(out, "%s(%d,%d)", out.empty() ? "" : " ", p.x, p.y);
  return out;
}

std::string PenText(const Pen& pen) {
  // Both tables are indexed by the enumerator's value, so their order must follow the enums and a
  // new enumerator needs an entry, or the index runs past the end. The cap with value 0 prints
  // nothing.
  static const char* const kStyles[] = {"solid", "dash", "dot", "dashdot", "null"};
  static const char* const kCaps[] = {"", " square-cap", " flat-cap"};
  return FormatC("pen=%s/%d/%s%s", kStyles[static_cast<int>(pen.style)], pen.width,
                 Colour(pen.colour).c_str(), kCaps[static_cast<int>(pen.cap)]);
}

std::string BrushText(const Brush& brush) {
  // A null brush prints without its colour.
  return brush.style == BrushStyle::Null ? "brush=null" : "brush=" + Colour(brush.colour);
}

std::string TextState(const DrawState& s) {
  static const char* const kH[] = {"left", "center", "right"};
  static const char* const kV[] = {"top", "baseline", "bottom"};
  std::string out = "font=\"" + GbkToUtf8(s.font.face) + "\"/";
  // Height 0 means the size is given in tenths of a point, the same choice GetTextMetrics makes: a
  // size of 90 prints as "90pt/10".
  out += s.font.height != 0 ? FormatC("h%d", s.font.height) : FormatC("%dpt/10", s.font.pointSizeTenths);
  AppendFormatC(out, "/w%d colour=%s", s.font.weight, Colour(s.textColour).c_str());
  out += s.backgroundMode == BackgroundMode::Transparent ? " bk=transparent"
                                                         : " bk=" + Colour(s.backgroundColour);
  AppendFormatC(out, " align=%s/%s", kH[static_cast<int>(s.textAlign.horizontal)],
                kV[static_cast<int>(s.textAlign.vertical)]);
  return out;
}

// The text brings its own leading space, and CopyPen gives none, so a line mentions the raster
// operation just when it is another one.
std::string RopText(const DrawState& s) {
  switch (s.rasterOp) {
    case RasterOp::CopyPen: return "";
    case RasterOp::XorPen: return " rop=xor";
    case RasterOp::Not: return " rop=not";
  }
  return "";
}

}  // namespace

std::string Describe(const DrawRecord& r) {
  const DrawState& s = r.state;
  std::string out = Name(r.kind);
  out += ' ';
  switch (r.kind) {
    case DrawRecord::Kind::Line:
    case DrawRecord::Kind::Polyline:
      out += Points(r.points) + " " + PenText(s.pen);
      break;
    case DrawRecord::Kind::Polygon:
      out += (r.fillMode == FillMode::Winding ? "winding " : "alternate ") + Points(r.points) + " " +
             PenText(s.pen) + " " + BrushText(s.brush);
      break;
    case DrawRecord::Kind::Rectangle:
    case DrawRecord::Kind::Ellipse:
      out += Points(r.points) + " " + PenText(s.pen) + " " + BrushText(s.brush);
      break;
    case DrawRecord::Kind::Arc:
      out += Points(r.points) + (s.arcDirection == ArcDirection::Clockwise ? " clockwise " : " counterclockwise ") +
             PenText(s.pen);
      break;
    case DrawRecord::Kind::FillRect:
    case DrawRecord::Kind::Pixel:
      // These two calls carry their own colour, so neither pen nor brush is listed.
      out += Points(r.points) + " " + Colour(r.colour);
      break;
    case DrawRecord::Kind::Text:
    case DrawRecord::Kind::TextCentred:
      out += Points(r.points) + " \"" + GbkToUtf8(r.text) + "\" " + TextState(s);
      break;
    case DrawRecord::Kind::Bitmap:
      out += FormatC("%d at %s extent %dx%d", r.resourceId, Points(r.points).c_str(), r.extent.cx, r.extent.cy);
      break;
  }
  // The raster operation is appended whatever the kind, also where no pen is printed.
  return out + RopText(s);
}

std::string RecordingDrawContext::Dump() const {
  std::string out;
  for (const DrawRecord& r : records_) out += Describe(r) + "\n";
  return out;
}

// The returned reference points into records_, so it holds only until the next Add or Clear;
// callers fill in the remaining fields at once. The state is copied here, so later changes to the
// context leave the record as it was.
DrawRecord& RecordingDrawContext::Add(DrawRecord::Kind kind, std::vector<CPoint> points) {
  DrawRecord& r = records_.emplace_back();
  r.kind = kind;
  r.points = std::move(points);
  r.state = State();
  return r;
}

void RecordingDrawContext::DrawLine(CPoint from, CPoint to) { Add(DrawRecord::Kind::Line, {from, to}); }

void RecordingDrawContext::Polyline(std::span<const CPoint> points) {
  Add(DrawRecord::Kind::Polyline, {points.begin(), points.end()});
}

void RecordingDrawContext::Polygon(std::span<const CPoint> points, FillMode mode) {
  Add(DrawRecord::Kind::Polygon, {points.begin(), points.end()}).fillMode = mode;
}

void RecordingDrawContext::Rectangle(const CRect& box) {
  Add(DrawRecord::Kind::Rectangle, {box.TopLeft(), box.BottomRight()});
}

void RecordingDrawContext::Ellipse(const CRect& box) {
  Add(DrawRecord::Kind::Ellipse, {box.TopLeft(), box.BottomRight()});
}

void RecordingDrawContext::Arc(const CRect& box, CPoint start, CPoint end) {
  Add(DrawRecord::Kind::Arc, {box.TopLeft(), box.BottomRight(), start, end});
}

void RecordingDrawContext::FillRect(const CRect& box, COLORREF colour) {
  Add(DrawRecord::Kind::FillRect, {box.TopLeft(), box.BottomRight()}).colour = colour;
}

void RecordingDrawContext::SetPixel(CPoint point, COLORREF colour) {
  Add(DrawRecord::Kind::Pixel, {point}).colour = colour;
}

void RecordingDrawContext::TextOut(CPoint point, std::string_view gbkText) {
  // The record's string takes a copy of the bytes, so the caller's buffer need not outlive the
  // call.
  Add(DrawRecord::Kind::Text, {point}).text = gbkText;
}

void RecordingDrawContext::DrawTextCentred(const CRect& box, std::string_view gbkText) {
  Add(DrawRecord::Kind::TextCentred, {box.TopLeft(), box.BottomRight()}).text = gbkText;
}

void RecordingDrawContext::DrawBitmap(int resourceId, CPoint dest, CSize extent) {
  DrawRecord& r = Add(DrawRecord::Kind::Bitmap, {dest});
  r.resourceId = resourceId;
  r.extent = extent;
}

TextMetrics RecordingDrawContext::GetTextMetrics() {
  // Set metrics win over the font, and through this call they also govern GetTextExtent.
  if (fixedMetrics_) return *fixedMetrics_;
  const Font& font = State().font;
  // A negative height counts by its magnitude; a point size loses its tenths, 95 giving 9.
  int height = font.height != 0 ? (font.height < 0 ? -font.height : font.height) : font.pointSizeTenths / 10;
  TextMetrics m;
  m.height = height;
  m.ascent = height * 4 / 5;
  // The descent takes what rounding left, so the two add up to the height: 12 gives ascent 9,
  // descent 3 and average width 6.
  m.descent = height - m.ascent;
  m.averageCharWidth = height / 2;
  return m;
}

CSize RecordingDrawContext::GetTextExtent(std::string_view gbkText) {
  TextMetrics m = GetTextMetrics();
  // Bytes are counted, not characters, so a two-byte GBK character is two average widths: four
  // bytes at height 12 measure 24 by 12.
  return {m.averageCharWidth * static_cast<int>(gbkText.size()), m.height};
}

}  // namespace platform
