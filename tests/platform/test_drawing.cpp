/*
 * Checks two pieces of drawing support that need no screen. RecordingDrawContext keeps the
 * selected pen, brush, font and modes, and stores each drawing call together with the state in
 * force at that moment; Dump then writes the records as text, one per line. Its setters return the
 * former value, which callers hand back to restore the state. PolygonRegion is built from vertices
 * and a fill mode, and tells whether integer points or rectangles meet the inside, counting left
 * and low-y boundaries as inside and right and high-y ones as outside.
 */
#include "platform/PolygonRegion.h"
#include "platform/RecordingDrawContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Brush;
using platform::DrawRecord;
using platform::DrawState;
using platform::FillMode;
using platform::Pen;
using platform::PolygonRegion;

// The arrow-head drawing sequence engine code uses: select, draw, select back.
void DrawArrowHead(platform::IDrawContext& dc, COLORREF colour) {
  const std::vector<CPoint> triangle{{10, 0}, {0, 5}, {0, -5}};
  // The returned pen and brush must be kept until the polygon is drawn: handing them back is the
  // only thing here that keeps the caller's later lines from being drawn in this colour.
  Pen oldPen = dc.SelectPen(Pen::Solid(2, colour));
  Brush oldBrush = dc.SelectBrush(Brush::Solid(colour));
  dc.Polygon(triangle);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

TEST(RecordingDrawContext, RecordsPrimitivesWithTheStateTheyWereDrawnIn) {
  platform::RecordingDrawContext dc;
  DrawArrowHead(dc, 0xFF0000);
  // MoveTo only sets the position and leaves no record. Each LineTo records a segment from the
  // current position and then moves there, so one polygon and two lines make three records.
  dc.MoveTo({1, 2});
  dc.LineTo({5, 6});
  dc.LineTo({7, 6});
  EXPECT_EQ(dc.State().position, CPoint(7, 6));

  ASSERT_EQ(dc.Records().size(), 3u);
  const DrawRecord& polygon = dc.Records()[0];
  EXPECT_EQ(polygon.kind, DrawRecord::Kind::Polygon);
  EXPECT_EQ(polygon.points, (std::vector<CPoint>{{10, 0}, {0, 5}, {0, -5}}));
  EXPECT_EQ(polygon.fillMode, FillMode::Alternate);
  EXPECT_EQ(polygon.state.pen, Pen::Solid(2, 0xFF0000));
  EXPECT_EQ(polygon.state.brush, Brush::Solid(0xFF0000));
  EXPECT_EQ(dc.Records()[1].points, (std::vector<CPoint>{{1, 2}, {5, 6}}));
  EXPECT_EQ(dc.Records()[2].points, (std::vector<CPoint>{{5, 6}, {7, 6}}));

  // A default state with only the position changed: if either tool had not been selected back,
  // this comparison would fail.
  DrawState expectedAfter;
  expectedAfter.position = {7, 6};
  EXPECT_EQ(dc.State(), expectedAfter);  // pen and brush were selected back

  EXPECT_EQ(dc.Dump(),
            "Polygon alternate (10,0) (0,5) (0,-5) pen=solid/2/0xFF0000 brush=0xFF0000\n"
            "Line (1,2) (5,6) pen=solid/1/0x000000\n"
            "Line (5,6) (7,6) pen=solid/1/0x000000\n");

  // Records compare by value, state included: the same drawing in another context is equal, while
  // the same triangle in another colour is not.
  platform::RecordingDrawContext same;
  DrawArrowHead(same, 0xFF0000);
  platform::RecordingDrawContext other;
  DrawArrowHead(other, 0x00FF00);
  EXPECT_EQ(same.Records()[0], dc.Records()[0]);
  EXPECT_FALSE(other.Records()[0] == dc.Records()[0]);
}

TEST(RecordingDrawContext, RecordsTextBitmapsAndFeedbackDrawing) {
  platform::RecordingDrawContext dc;
  platform::Font oldFont = dc.SelectFont(platform::Font::Height(16, platform::kFaceSimSun));
  auto oldMode = dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  // 155 is 0x9B, hence 0x9B9B9B in the dump.
  auto oldColour = dc.SetTextColour(MakeRgb(155, 155, 155));
  auto oldAlign = dc.SetTextAlign({platform::HorizontalAlign::Center, platform::VerticalAlign::Top});
  dc.TextOut({40, 50}, "\xC2\xB7\xCD\xF8");  // GBK
  dc.SelectFont(oldFont);
  dc.SetBackgroundMode(oldMode);
  dc.SetTextColour(oldColour);
  dc.SetTextAlign(oldAlign);

  // The negative height is recorded as given and not turned positive.
  dc.DrawBitmap(210, {3, 4}, {46, -24});
  auto oldRop = dc.SetRasterOp(platform::RasterOp::XorPen);
  Pen oldPen = dc.SelectPen(Pen::Dashed(1, 0xFFFFFF));
  // The top (10) lies above the bottom (0) in value, and the corners are kept in that order, as
  // the dump shows.
  dc.Rectangle(CRect(0, 10, 20, 0));
  dc.SelectPen(oldPen);
  dc.SetRasterOp(oldRop);
  dc.SetArcDirection(platform::ArcDirection::Clockwise);
  dc.Arc(CRect(-5, 5, 5, -5), {5, 0}, {0, 5});
  dc.SetPixel({1, 1}, 0xFF0000);

  // Five drawing calls give five records; selecting fonts, modes and colours adds none.
  ASSERT_EQ(dc.Records().size(), 5u);
  EXPECT_EQ(dc.Records()[0].text, "\xC2\xB7\xCD\xF8");
  EXPECT_EQ(dc.Records()[0].state.font.face, "\xCB\xCE\xCC\xE5");
  // An arc's points are the two corners of its rectangle, then its start and its end.
  EXPECT_EQ(dc.Records()[3].points, (std::vector<CPoint>{{-5, 5}, {5, -5}, {5, 0}, {0, 5}}));
  // Text and font face are stored as GBK bytes but dumped as UTF-8. The raster operation appears
  // only on the rectangle, drawn while XorPen was set.
  EXPECT_EQ(dc.Dump(),
            "Text (40,50) \"路网\" font=\"宋体\"/h16/w400 colour=0x9B9B9B bk=transparent align=center/top\n"
            "Bitmap 210 at (3,4) extent 46x-24\n"
            "Rectangle (0,10) (20,0) pen=dash/1/0xFFFFFF brush=0xFFFFFF rop=xor\n"
            "Arc (-5,5) (5,-5) (5,0) (0,5) clockwise pen=solid/1/0x000000\n"
            "Pixel (1,1) 0xFF0000\n");
}

TEST(RecordingDrawContext, MeasuresTextWithASimpleModelOrAFixedAnswer) {
  platform::RecordingDrawContext dc;
  dc.SelectFont(platform::Font::Points(96, platform::kFaceArial));
  EXPECT_EQ(dc.GetTextMetrics().height, 9);
  // The simple model gives each character the average width, so two characters measure twice that.
  EXPECT_EQ(dc.GetTextExtent("12").cx, 2 * dc.GetTextMetrics().averageCharWidth);
  // Fixed metrics replace those derived from the font. The extent then follows from the last
  // value, 8, and the first, 20: three characters measure 3 * 8 = 24 by 20.
  dc.SetTextMetrics({20, 16, 4, 8});
  EXPECT_EQ(dc.GetTextMetrics().height, 20);
  EXPECT_EQ(dc.GetTextExtent("123"), CSize(24, 20));
}

TEST(PolygonRegion, AxisAlignedRectangleIsHalfOpen) {
  const std::vector<CPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (FillMode mode : {FillMode::Alternate, FillMode::Winding}) {
    PolygonRegion region(square, mode);
    struct Case {
      CPoint p;
      bool inside;
    } cases[] = {
        {{0, 0}, true},   {{9, 9}, true},   {{5, 0}, true},   {{0, 5}, true},
        {{10, 5}, false}, {{5, 10}, false}, {{10, 10}, false}, {{-1, 5}, false}, {{5, -1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(region.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    // The same points as the rectangle itself, whatever the order of the vertices.
    const std::vector<CPoint> reversed{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    PolygonRegion other(reversed, mode);
    CRect rect(0, 0, 10, 10);
    // Two columns and rows beyond each side are compared with PtInRect, which also includes left
    // and top but excludes right and bottom.
    for (int y = -2; y <= 12; ++y) {
      for (int x = -2; x <= 12; ++x) {
        EXPECT_EQ(region.Contains({x, y}), rect.PtInRect({x, y})) << x << "," << y;
        EXPECT_EQ(other.Contains({x, y}), rect.PtInRect({x, y})) << x << "," << y;
      }
    }
  }
}

// The corners come from moving each end of the line by 5 at right angles, about (2.24, -4.47), and
// rounding: (0,0) gives (2,-4) and (-2,4), while (100,50) gives (102,46) and (98,54).
TEST(PolygonRegion, ThinSlantedQuadrilateralOfTheThickLineHitTest) {
  // The band of half width 5 around the line (0,0)-(100,50): its two parallels, rounded.
  const std::vector<CPoint> band{{2, -4}, {102, 46}, {98, 54}, {-2, 4}};
  PolygonRegion region(band, FillMode::Alternate);
  // Row 21: the upper-left side crosses at x = -2 + (21 - 4) * 2 = 32 and the lower-right
  // side at x = 2 + (21 + 4) * 2 = 52.
  struct Case {
    CPoint p;
    bool inside;
  } cases[] = {
      {{32, 21}, true},  {{31, 21}, false}, {{51, 21}, true},  {{52, 21}, false},
      {{50, 25}, true},  {{0, 0}, true},    {{99, 50}, true},  {{60, 40}, false},
      {{100, 50}, false},  // on the end side (102,46)-(98,54), a right boundary
      {{2, -4}, false},  // lone lowest vertex
      {{98, 54}, false},  // lone highest vertex
      // Row 22: the sides cross at 34 and 54.
      {{53, 22}, true},  {{54, 22}, false}, {{34, 22}, true},  {{33, 22}, false},
  };
  // Further cases worked out: in row 40 the left side crosses at -2 + (40 - 4) * 2 = 70, so
  // (60,40) lies outside. In row 50 the end side crosses at 100, so 99 is the last column inside.
  for (const Case& c : cases) EXPECT_EQ(region.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;

  // A side crossing a row between columns: row -1 meets the lower-left side (-2,4)-(2,-4) at
  // x = 0.5, so the first column inside is 1.
  EXPECT_FALSE(region.Contains({0, -1}));
  EXPECT_TRUE(region.Contains({1, -1}));
}

TEST(PolygonRegion, FillModesDifferWhereTheOutlineGoesRoundTwice) {
  const std::vector<CPoint> twice{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // The outline runs round (5,5) twice in the same direction. Winding fills where the count is not
  // zero, so 2 is inside; Alternate fills where it is odd, so 2 is outside.
  EXPECT_TRUE(PolygonRegion(twice, FillMode::Winding).Contains({5, 5}));
  EXPECT_FALSE(PolygonRegion(twice, FillMode::Alternate).Contains({5, 5}));

  // A pentagram: its centre is wound twice.
  const std::vector<CPoint> star{{0, 100}, {59, -81}, {-95, 31}, {95, 31}, {-59, -81}};
  EXPECT_TRUE(PolygonRegion(star, FillMode::Winding).Contains({0, 0}));
  EXPECT_FALSE(PolygonRegion(star, FillMode::Alternate).Contains({0, 0}));
  // Row 80 crosses only the two sides that meet at (0,100), at about x = -6.5 and 6.5, so the tip
  // is wound once and both modes would fill it.
  EXPECT_TRUE(PolygonRegion(star, FillMode::Alternate).Contains({0, 80}));  // a tip
}

TEST(PolygonRegion, RectangleTestsFindAnyPointInside) {
  const std::vector<CPoint> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  PolygonRegion region(square, FillMode::Winding);
  struct Case {
    // The rectangles are half-open too: one ending at 1 still covers column and row 0, and one
    // ending at 0 stops at -1. Corners given in reverse order count as the same rectangle.
    CRect rect;
    bool meets;
  } cases[] = {
      {CRect(-20, -20, 1, 1), true},      // touches the corner point (0,0)
      {CRect(-20, -20, 0, 0), false},     // ends just before it
      {CRect(100, 50, 120, 70), false},   // right of the right boundary
      {CRect(99, 50, 120, 70), true},
      {CRect(120, 70, 99, 50), true},     // corners in the other order
      {CRect(40, 40, 60, 60), true},      // inside
      {CRect(-50, -50, 200, 200), true},  // all around
      {CRect(10, 10, 10, 20), false},     // empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(region.IntersectsRect(c.rect), c.meets)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
  // Around a slanted band, a box just beside the lower-right side misses it.
  const std::vector<CPoint> band{{2, -4}, {102, 46}, {98, 54}, {-2, 4}};
  PolygonRegion slanted(band, FillMode::Alternate);
  // The box covers row 21 alone, where the band ends just before x = 52. Both boxes lie within the
  // band's bounding box, so a test on bounds alone would wrongly report the first as a hit.
  EXPECT_FALSE(slanted.IntersectsRect(CRect(52, 21, 60, 22)));
  EXPECT_TRUE(slanted.IntersectsRect(CRect(51, 21, 60, 22)));
}

TEST(PolygonRegion, DegeneratePolygonsHoldNothing) {
  const std::vector<CPoint> line{{0, 0}, {10, 10}, {20, 20}};
  const std::vector<CPoint> two{{0, 0}, {10, 10}};
  const std::vector<CPoint> none;
  // Three points on one line, two points and no points enclose no area, so even (10,10), a vertex
  // of the first two, is not inside.
  for (const auto* points : {&line, &two, &none}) {
    PolygonRegion region(*points, FillMode::Alternate);
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_FALSE(region.Contains({10, 10}));
    EXPECT_FALSE(region.IntersectsRect(CRect(-100, -100, 100, 100)));
  }
  // The smallest square that is not empty: under the half-open rule it holds the single point
  // (0,0).
  const std::vector<CPoint> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_FALSE(PolygonRegion(square, FillMode::Alternate).IsEmpty());
}

}  // namespace
