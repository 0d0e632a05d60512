#pragma once

#include "platform/Types.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

// The drawing surface all engine drawing goes through. The application implements it on its
// painter; tests use RecordingDrawContext. Coordinates are integer logical units of the view
// (CPoint), in whatever orientation the view maps them.
//
// State model: the context holds the current pen, brush, font, colours, text alignment,
// background mode, raster operation, arc direction and current position. Every Select/Set
// call returns the previous value, so drawing code restores what it changed by selecting the
// returned value back:
//
//   platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(2, colour));
//   platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(colour));
//   dc.Polygon(points);
//   dc.SelectBrush(oldBrush);
//   dc.SelectPen(oldPen);
//
// Text: every string passed in (text and font face names) is GBK, the engine's own encoding;
// the application's implementation converts to what it shows (TextCodec.h), nowhere else.
namespace platform {

enum class PenStyle { Solid, Dash, Dot, DashDot, Null };
enum class LineCap { Round, Square, Flat };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;  // logical units; 0 and 1 both give the thinnest line
  COLORREF colour = 0;
  LineCap cap = LineCap::Round;  // Square: the "geometric pen with square end caps"

  bool operator==(const Pen&) const = default;
  static constexpr Pen Solid(int width, COLORREF colour) { return {PenStyle::Solid, width, colour, LineCap::Round}; }
  static constexpr Pen Dashed(int width, COLORREF colour) { return {PenStyle::Dash, width, colour, LineCap::Round}; }
  static constexpr Pen Dotted(int width, COLORREF colour) { return {PenStyle::Dot, width, colour, LineCap::Round}; }
  static constexpr Pen SquareCapped(int width, COLORREF colour) { return {PenStyle::Solid, width, colour, LineCap::Square}; }
  static constexpr Pen None() { return {PenStyle::Null, 1, 0, LineCap::Round}; }
};

enum class BrushStyle { Solid, Null };

struct Brush {
  BrushStyle style = BrushStyle::Solid;
  COLORREF colour = 0xFFFFFF;

  bool operator==(const Brush&) const = default;
  static constexpr Brush Solid(COLORREF colour) { return {BrushStyle::Solid, colour}; }
  static constexpr Brush None() { return {BrushStyle::Null, 0}; }  // hollow: outlines only
};

// A font is asked for either by point size (tenths of a point, converted by the context's
// mapping) or by cell height in logical units; the other field is 0. A default Font is the
// device's default font.
struct Font {
  std::string face;  // GBK
  int height = 0;
  int pointSizeTenths = 0;
  int weight = 400;  // 400 normal, 700 bold, 900 heavy

  bool operator==(const Font&) const = default;
  static Font Points(int tenths, std::string face, int weight = 400) { return {std::move(face), 0, tenths, weight}; }
  static Font Height(int height, std::string face, int weight = 400) { return {std::move(face), height, 0, weight}; }
};

// Face names the drawing code uses, in GBK.
inline constexpr const char* kFaceArial = "Arial";
inline constexpr const char* kFaceSimSun = "\xCB\xCE\xCC\xE5";  // 宋体

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Baseline, Bottom };

// Where the reference point of TextOut lies on the text.
struct TextAlign {
  HorizontalAlign horizontal = HorizontalAlign::Left;
  VerticalAlign vertical = VerticalAlign::Top;
  bool operator==(const TextAlign&) const = default;
};

enum class BackgroundMode { Opaque, Transparent };
// CopyPen draws the pen colour; XorPen combines it with the screen by exclusive or, so that
// drawing the same figure twice removes it; Not inverts the screen under the figure.
enum class RasterOp { CopyPen, XorPen, Not };
enum class ArcDirection { CounterClockwise, Clockwise };

struct TextMetrics {
  int height = 0;  // character cell height
  int ascent = 0;
  int descent = 0;
  int averageCharWidth = 0;
  bool operator==(const TextMetrics&) const = default;
};

// Everything the Select/Set calls change, as it stands between two calls.
struct DrawState {
  Pen pen;                                   // black, solid, 1
  Brush brush;                               // white, solid
  Font font;                                 // device default
  COLORREF textColour = 0;                   // black
  COLORREF backgroundColour = 0xFFFFFF;      // white
  BackgroundMode backgroundMode = BackgroundMode::Opaque;
  TextAlign textAlign;                       // left, top
  RasterOp rasterOp = RasterOp::CopyPen;
  ArcDirection arcDirection = ArcDirection::CounterClockwise;
  CPoint position;                           // current position of MoveTo/LineTo

  bool operator==(const DrawState&) const = default;
};

class IDrawContext {
 public:
  virtual ~IDrawContext() = default;

  // ---- State (kept here, the same for every implementation) ----
  const DrawState& State() const { return state_; }
  Pen SelectPen(const Pen& pen) { return Exchange(state_.pen, pen); }
  Brush SelectBrush(const Brush& brush) { return Exchange(state_.brush, brush); }
  Font SelectFont(const Font& font) { return Exchange(state_.font, font); }
  COLORREF SetTextColour(COLORREF colour) { return Exchange(state_.textColour, colour); }
  COLORREF SetBackgroundColour(COLORREF colour) { return Exchange(state_.backgroundColour, colour); }
  BackgroundMode SetBackgroundMode(BackgroundMode mode) { return Exchange(state_.backgroundMode, mode); }
  TextAlign SetTextAlign(TextAlign align) { return Exchange(state_.textAlign, align); }
  RasterOp SetRasterOp(RasterOp op) { return Exchange(state_.rasterOp, op); }
  ArcDirection SetArcDirection(ArcDirection direction) { return Exchange(state_.arcDirection, direction); }
  // Moves the current position; gives the previous one.
  CPoint MoveTo(CPoint point) { return Exchange(state_.position, point); }

  // ---- Drawing ----
  // A line from the current position to the point (the end pixel excluded, as usual), which
  // becomes the current position.
  void LineTo(CPoint point) {
    DrawLine(state_.position, point);
    state_.position = point;
  }
  // A line of a batch, with the pen it is drawn with.
  struct PenLine {
    CPoint from;
    CPoint to;
    Pen pen;
  };
  // The lines one after the other, each as SelectPen(line.pen), MoveTo(line.from) and
  // LineTo(line.to) draw it, and the state left as those calls leave it. A context that draws a
  // city's worth of short lines faster in one call overrides it; the picture stays the same.
  virtual void DrawLines(std::span<const PenLine> lines) {
    for (const PenLine& line : lines) {
      SelectPen(line.pen);
      MoveTo(line.from);
      LineTo(line.to);
    }
  }
  // Open line through the points, with the pen; the current position is not used.
  virtual void Polyline(std::span<const CPoint> points) = 0;
  // Closed outline with the pen, inside filled with the brush under the fill mode (an
  // implementation that overrides it adds `using IDrawContext::Polygon;` to keep the short form).
  virtual void Polygon(std::span<const CPoint> points, FillMode mode) = 0;
  void Polygon(std::span<const CPoint> points) { Polygon(points, FillMode::Alternate); }
  // Outline with the pen, inside with the brush. The box is taken as given (corners in any
  // order); right and bottom edges belong to the figure's outside as with the system calls.
  virtual void Rectangle(const CRect& box) = 0;
  virtual void Ellipse(const CRect& box) = 0;
  // Arc of the ellipse in box, from the ray towards start to the ray towards end, turning in
  // the current arc direction; pen only.
  virtual void Arc(const CRect& box, CPoint start, CPoint end) = 0;
  // Fills the box with a colour; pen and brush are not used.
  virtual void FillRect(const CRect& box, COLORREF colour) = 0;
  virtual void SetPixel(CPoint point, COLORREF colour) = 0;
  // Text with the font, text colour, background mode and colour, at the reference point
  // placed by the text alignment.
  virtual void TextOut(CPoint point, std::string_view gbkText) = 0;
  // One line of text centred horizontally and vertically in the box.
  virtual void DrawTextCentred(const CRect& box, std::string_view gbkText) = 0;
  // Copies the application's bitmap resource with that id, unstretched, into the block of the
  // given extent (logical units, signs follow the view's axes) whose corner is at dest.
  virtual void DrawBitmap(int resourceId, CPoint dest, CSize extent) = 0;

  // ---- Queries on the selected font ----
  virtual TextMetrics GetTextMetrics() = 0;
  virtual CSize GetTextExtent(std::string_view gbkText) = 0;

 protected:
  IDrawContext() = default;
  IDrawContext(const IDrawContext&) = default;
  IDrawContext& operator=(const IDrawContext&) = default;
  // A straight line between two points with the current pen and raster operation.
  virtual void DrawLine(CPoint from, CPoint to) = 0;

 private:
  template <typename T>
  static T Exchange(T& slot, const T& value) {
    T previous = slot;
    slot = value;
    return previous;
  }

  DrawState state_;
};

}  // namespace platform
