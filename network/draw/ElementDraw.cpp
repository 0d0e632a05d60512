// Drawing of nodes, links, zones, sensors, control devices and signal controllers, and the arrow
// head they share. Segments draw themselves in SegmentDraw.cpp.

#include <algorithm>
#include <cmath>
#include <string>

#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/SignalController.h"
#include "network/Zone.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/DrawContext.h"

using network_draw::IsUsableScale;
using network_draw::TruncToInt;

namespace {

// COLORREF holds blue in the high byte, then green, then red in the low byte, so 0x00FFFF is red
// plus green and 0xFF0000 is pure blue.
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGrey = 0x808080;
constexpr COLORREF kRed = 255;
// In radians, about 12 degrees to each side of the line, so the head opens by about 24 degrees.
constexpr double kLinkArrowHalfAngle = 0.20943950666666666;

using network_draw::NameFont;

// The output point is the middle of the text's top edge, so callers add half the text height to y
// to centre a label on a point.
constexpr platform::TextAlign kCentred{platform::HorizontalAlign::Center, platform::VerticalAlign::Top};

// Text at a device point in the name font, transparent, in the colour; everything put back.
void DrawNameText(platform::IDrawContext& dc, const CPoint& at, const std::string& text, COLORREF colour) {
  const platform::Font oldFont = dc.SelectFont(NameFont());
  const platform::BackgroundMode oldMode = dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  const COLORREF oldColour = dc.SetTextColour(colour);
  dc.TextOut(at, text);
  dc.SetTextColour(oldColour);
  dc.SetBackgroundMode(oldMode);
  dc.SelectFont(oldFont);
}

// A centred label of 8 r tenths of a point (Arial) half a character height above the point. The
// text colour is left as set: the callers' drawing has always left it so.
void DrawNodeLabel(platform::IDrawContext& dc, const CPoint& at, int r, const std::string& text, COLORREF colour) {
  // The font must be selected before the metrics are read, since the height that centres the label
  // is that of the current font.
  const platform::Font oldFont = dc.SelectFont(platform::Font::Points(8 * r, platform::kFaceArial));
  dc.SetTextColour(colour);
  const platform::TextAlign oldAlign = dc.SetTextAlign(kCentred);
  const int h = dc.GetTextMetrics().height;
  dc.TextOut({at.x, at.y + h / 2}, text);
  dc.SetTextAlign(oldAlign);
  dc.SelectFont(oldFont);
}

void DrawNodeCircle(platform::IDrawContext& dc, const CPoint& at, int r, const platform::Pen& pen,
                    const platform::Brush& brush) {
  const platform::Pen oldPen = dc.SelectPen(pen);
  const platform::Brush oldBrush = dc.SelectBrush(brush);
  dc.Ellipse(CRect(at.x - r, at.y + r, at.x + r, at.y - r));
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

}  // namespace

// =============================================================================================
// Arrow head

void CNetworkElement::DrawArrowHead(const CDoublePoint& start, const CDoublePoint& tip, double halfAngle,
                                    platform::IDrawContext& dc, COLORREF colour) {
  const double e = Distance(start, tip);
  // The fixed length takes over beyond about 333 units: a line of 1000 gives f = 0.05 and a head
  // 50 long, one of 200 gives 0.15 and a head 30 long. For coinciding points 50 / e is infinite,
  // min picks 0.15 and v is zero, so the head shrinks to the tip.
  const double f = std::min(50.0 / e, 0.15);  // 50 units, or 15 per cent of a shorter line
  const CDoublePoint v = (start - tip) * f;
  // TruncToInt would turn a NaN or an infinity into INT_MIN and stretch the triangle to the far
  // end of the int range.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(tip.x) || !std::isfinite(tip.y)) return;
  // The few half-angles in use repeat call after call.
  thread_local double lastAngle = 0.0, lastCos = 1.0, lastSin = 0.0;
  // The initial values are already right for angle 0, so the cache is valid from the first call.
  // It is kept per thread, so concurrent drawing cannot mix one angle with another's cosine.
  if (halfAngle != lastAngle) {
    lastAngle = halfAngle;
    lastCos = std::cos(halfAngle);
    lastSin = std::sin(halfAngle);
  }
  const double c = lastCos, sn = lastSin;
  // v turned by -halfAngle and by +halfAngle.
  const CPoint right(TruncToInt(tip.x + v.x * c + v.y * sn), TruncToInt(tip.y - v.x * sn + v.y * c));
  // With v = (-30, 0) and a half-angle of 12 degrees, the two back corners lie at about (-29.3,
  // +6.2) and (-29.3, -6.2) from the tip, before truncation.
  const CPoint left(TruncToInt(tip.x + v.x * c - v.y * sn), TruncToInt(tip.y + v.x * sn + v.y * c));
  const CPoint triangle[3] = {CPoint(TruncToInt(tip.x), TruncToInt(tip.y)), right, left};
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(2, colour));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(colour));
  dc.Polygon(triangle);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

// =============================================================================================
// Nodes

void CNode::Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, bool selected) const {
  if (!IsUsableScale(scale)) return;
  const CPoint at = WorldToDevicePoint(GetPosition(), origin, scale);
  const int r = GetDrawRadius(scale);
  DrawNodeCircle(dc, at, r, platform::Pen::Solid(1, selected ? kYellow : penColour),
                 platform::Brush::Solid(fillColour));
  // The font size is 8 r tenths of a point, so the label appears from r = 3 (2.4 points); at r = 2
  // the product is 16 and the circle stays bare.
  if (8 * r > 20) DrawNodeLabel(dc, at, r, std::to_string(id), kYellow);
}

void CNode::DrawName(platform::IDrawContext& dc, const CPoint& origin, double scale, COLORREF textColour) const {
  if (name.empty() || !IsUsableScale(scale)) return;
  // The offset is added in world units before mapping, so the gap between node and name shrinks on
  // screen as the scale grows.
  const CDoublePoint at{x + 2.0 * drawRadiusCap, y};
  DrawNameText(dc, WorldToDevicePoint(at, origin, scale), name, textColour);
}

void CNode::DrawWithId(platform::IDrawContext& dc, const CPoint& origin, double scale, bool isOrigin) const {
  if (!IsUsableScale(scale)) return;
  const CPoint at = WorldToDevicePoint(GetPosition(), origin, scale);
  const int r = GetDrawRadius(scale);
  // The colours depend on isOrigin alone; the node's own penColour and fillColour are not used.
  // The label is likewise a letter for the role, not the node's number.
  DrawNodeCircle(dc, at, r, platform::Pen::Solid(1, 0x00C8C8), platform::Brush::Solid(isOrigin ? 0x00C800 : 0xFFFF00));
  if (8 * r > 20) DrawNodeLabel(dc, at, r, isOrigin ? "O" : "D", 0x960000);
}

// =============================================================================================
// Links

bool CLink::Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, CDrawnLine* drawn) const {
  // False means that no line was drawn, and `drawn` is then left untouched, so callers must look
  // at the result before reading it.
  if (!upstreamNode || !downstreamNode || !IsUsableScale(scale)) return false;
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(penWidth, colour));
  const double r = upstreamNode->GetDrawRadius(scale);
  const double x1 = upstreamNode->x, y1 = upstreamNode->y;
  const double x2 = downstreamNode->x, y2 = downstreamNode->y;
  // The scale is the same for x and y, so the world slope also holds in pixels. A nearly vertical
  // link gets a huge slope instead of a division by zero: w then comes out as -r and r / A as
  // practically 0, a purely sideways shift.
  const double m = std::fabs(x1 - x2) >= 0.001 ? (y2 - y1) / (x2 - x1) : -1e62;
  const CPoint from = network_draw::ToDevice({x1, y1}, origin, scale);
  const CPoint to = network_draw::ToDevice({x2, y2}, origin, scale);
  double X1 = from.x, Y1 = from.y, X2 = to.x, Y2 = to.y;
  const double A = std::sqrt(m * m + 1.0);
  // (-m, 1) / A is the unit vector across the line, so (-w, r / A) shifts it by exactly the node's
  // radius. With m = 0.75 and r = 5, A is 1.25 and the shift is (-3, 4). Swapping the end nodes
  // leaves m unchanged, so the side follows from `direction` alone: two opposite links lie apart
  // only if one has 1 and the other 2.
  const double w = r * m / A;
  switch (direction) {
    case 0: break;
    case 1:
      X1 -= w;
      X2 -= w;
      Y1 += r / A;
      Y2 += r / A;
      break;
    case 2:
      X1 += w;
      X2 += w;
      Y1 -= r / A;
      Y2 -= r / A;
      break;
    default:  // no side to draw on
      dc.SelectPen(oldPen);
      return false;
  }
  // Undoes the device mapping, so the caller gets the shifted line in world coordinates. It is
  // taken before the final rounding, but starts from node centres already rounded to pixels, so
  // even an unshifted line can differ slightly from the node positions.
  if (drawn != nullptr) *drawn = {X1 * scale + origin.x, Y1 * scale + origin.y, X2 * scale + origin.x, Y2 * scale + origin.y};
  dc.MoveTo({network_draw::Round(X1), network_draw::Round(Y1)});
  dc.LineTo({network_draw::Round(X2), network_draw::Round(Y2)});
  // The tip sits at the middle of the line, and the head is sized in pixels from that half: a line
  // of 200 pixels gets a head 15 long, one of 1000 a head 50 long.
  DrawArrowHead({X1, Y1}, {(X1 + X2) / 2.0, (Y1 + Y2) / 2.0}, kLinkArrowHalfAngle, dc, kBlue);
  dc.SelectPen(oldPen);
  return true;
}

void CLink::DrawName(platform::IDrawContext& dc, const CPoint& origin, double scale, COLORREF textColour) const {
  // The name hangs on the right edge of the last segment, so a link without segments shows none.
  const CSegment* last = GetLastSegment();
  if (name.empty() || last == nullptr || !IsUsableScale(scale)) return;
  CDoublePoint left, right;
  last->GetEdgePointsAt(0.3333, left, right);
  DrawNameText(dc, WorldToDevicePoint(right, origin, scale), name, textColour);
}

namespace {

// The joint lines of a link, of the pairs `meets` accepts.
template <class Meets>
void DrawJoints(const CLink& link, platform::IDrawContext& dc, const CPoint& origin, double scale, bool withLeftEdge,
                const CNetworkDrawState* display, Meets meets) {
  if (link.segments.size() < 2 || !IsUsableScale(scale)) return;
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, network_draw::kLeftEdgeColour));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(0));
  const auto device = [&](const CDoublePoint& p) { return network_draw::ToDevice(p, origin, scale); };
  for (std::size_t i = 0; i + 1 < link.segments.size(); ++i) {
    const CSegment* s = link.segments[i].Get();
    const CSegment* t = link.segments[i + 1].Get();
    // An empty entry drops the joints on both of its sides; its neighbours are not joined across
    // it.
    if (s == nullptr || t == nullptr) continue;
    // One accepted segment is enough, so the joint between a segment inside the area and its
    // neighbour outside is still drawn.
    if (!meets(*s) && !meets(*t)) continue;
    if (withLeftEdge) {
      // Selected anew for each pair, because the right edge below leaves its own colour in the
      // context.
      dc.SelectPen(platform::Pen::Solid(1, network_draw::kLeftEdgeColour));
      dc.MoveTo(device(s->leftEnd));
      dc.LineTo(device(t->leftStart));
    }
    // The right joint takes the colour of the earlier segment of the pair, from the display state
    // when one is given.
    dc.SelectPen(platform::Pen::Solid(1, display != nullptr ? display->StyleOf(*s).colour : s->colour));
    dc.MoveTo(device(s->rightEnd));
    dc.LineTo(device(t->rightStart));
  }
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

}  // namespace

void CLink::DrawSegmentJoints(platform::IDrawContext& dc, const CPoint& origin, double scale, bool withLeftEdge,
                              const CRect& rect, const CNetworkDrawState* display) const {
  // The rectangle is tested against the segments' own geometry, without origin or scale, so it
  // must be in their coordinates and not in pixels.
  DrawJoints(*this, dc, origin, scale, withLeftEdge, display,
             [&rect](const CSegment& s) { return network_draw::SegmentMeetsRect(s, rect); });
}

void CLink::DrawAllSegmentJoints(platform::IDrawContext& dc, const CPoint& origin, double scale, bool withLeftEdge,
                                 const CNetworkDrawState* display) const {
  DrawJoints(*this, dc, origin, scale, withLeftEdge, display, [](const CSegment&) { return true; });
}

// =============================================================================================
// Zones

void CZone::DrawZone(platform::IDrawContext& dc, const CPoint& origin, double scale, bool selected) const {
  if (!IsUsableScale(scale)) return;
  const platform::Pen oldPen =
      dc.SelectPen(selected ? platform::Pen::Solid(1, colour) : platform::Pen::Dashed(1, colour));
  // Left transparent afterwards, as the zone drawing always has.
  dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  if (!boundary.empty()) {
    std::vector<CPoint> points;
    points.reserve(boundary.size());
    for (const CPoint& p : boundary)
      points.emplace_back(WorldToDeviceX(p.x, origin, scale), WorldToDeviceY(p.y, origin, scale));
    dc.Polyline(points);
    // The boundary is stored without repeating its first point, so the last side is drawn
    // separately. MoveTo sets its start explicitly, whatever position Polyline leaves behind.
    dc.MoveTo(points.back());
    dc.LineTo(points.front());
  }

  // Unselected labels follow the zoom between 4 and 12 points: where 500 world units cover 10
  // pixels the size is 100 tenths, where they cover 2 it is raised from 20 to 40.
  const int tenths = selected ? 120 : std::clamp(10 * LengthToPixels(500.0, scale), 40, 120);
  const platform::Font oldFont = dc.SelectFont(platform::Font::Points(tenths, platform::kFaceArial));
  const COLORREF oldColour = dc.SetTextColour(kYellow);
  const platform::TextAlign oldAlign = dc.SetTextAlign(kCentred);
  const std::string label = std::to_string(id);
  const platform::TextMetrics metrics = dc.GetTextMetrics();
  const int h = metrics.height;
  // At least as wide as high, so a short id still gets a squarish box. With height 16 and average
  // width 7, id 5 gives 17 and id 123 gives 22.
  const int w = std::max(h, metrics.averageCharWidth * static_cast<int>(label.size())) + 1;
  const CPoint at(WorldToDeviceX(labelPoint.x, origin, scale), WorldToDeviceY(labelPoint.y, origin, scale));
  dc.SelectPen(platform::Pen::Solid(1, selected ? kRed : kGrey));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(kGrey));
  // Drawn before the text, since the filled box would otherwise cover the label.
  dc.Rectangle(CRect(at.x - w / 2, at.y + h / 2, at.x + w / 2, at.y - h / 2));
  dc.TextOut({at.x, at.y + h / 2}, label);
  dc.SelectBrush(oldBrush);
  dc.SetTextAlign(oldAlign);
  dc.SetTextColour(oldColour);
  dc.SelectFont(oldFont);
  dc.SelectPen(oldPen);
}

void CZone::DrawDesireLine(const CZone* other, platform::IDrawContext& dc, const CPoint& origin, double scale,
                           int size, COLORREF lineColour) const {
  if (other == nullptr || !IsUsableScale(scale)) return;
  // `size` is a width in world units: 50 at scale 20 is 2.5 pixels and gives a pen of width 2.
  // Anything under one pixel truncates to 0.
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(TruncToInt(size / scale), lineColour));
  dc.MoveTo(CPoint(WorldToDeviceX(labelPoint.x, origin, scale), WorldToDeviceY(labelPoint.y, origin, scale)));
  dc.LineTo(CPoint(WorldToDeviceX(other->labelPoint.x, origin, scale),
                   WorldToDeviceY(other->labelPoint.y, origin, scale)));
  dc.SelectPen(oldPen);
}

// =============================================================================================
// Sensors, control devices, signal controllers

void CSensor::Draw(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  double z;
  // z is set only when SensorZoneFraction succeeds, so nothing may read it before this test.
  if (!IsUsableScale(scale) || !network_draw::SensorZoneFraction(*this, z)) return;
  CDoublePoint a1, a2, b1, b2;
  network_draw::SensorCrossPoints(*this, position, a1, a2);
  network_draw::SensorCrossPoints(*this, position + z, b1, b2);
  // The far pair is taken in reverse, b2 before b1, to go round the zone; the other order would
  // cross its sides. The first point is repeated because a polyline does not close itself.
  const CPoint outline[5] = {WorldToDevicePoint(a1, origin, scale), WorldToDevicePoint(a2, origin, scale),
                             WorldToDevicePoint(b2, origin, scale), WorldToDevicePoint(b1, origin, scale),
                             WorldToDevicePoint(a1, origin, scale)};
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, colour));
  dc.Polyline(outline);
  dc.SelectPen(oldPen);
}

void CControlDevice::Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, bool selected) const {
  CDoublePoint anchor;
  if (!IsUsableScale(scale) || !network_draw::DeviceAnchor(*this, anchor)) return;
  using namespace network_draw;
  // Every type other than kMessageSign is shown with the signal bitmap.
  const BitmapResource& bitmap = type == kMessageSign ? (selected ? kMessageSignSelectedBitmap : kMessageSignBitmap)
                                                      : (selected ? kSignalSelectedBitmap : kSignalBitmap);
  // Drawn at twice the bitmap's size. The negative height makes it extend from the anchor towards
  // smaller y, the side on which HitTest places its block.
  dc.DrawBitmap(bitmap.id, WorldToDevicePoint(anchor, origin, scale), CSize(2 * bitmap.width, -2 * bitmap.height));
}

void CSignalController::Draw(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (!IsUsableScale(scale)) return;
  // A node takes precedence over a segment when both are set. Its coordinates are cut to whole
  // units towards zero (12.9 becomes 12), while the segment's end centre is used as it is.
  CDoublePoint at;
  if (node)
    at = {std::trunc(node->x), std::trunc(node->y)};
  else if (segment)
    at = segment->GetEndCentre();
  else
    return;  // controls nothing, so stands nowhere
  using network_draw::kSignalBitmap;
  dc.DrawBitmap(kSignalBitmap.id, WorldToDevicePoint(at, origin, scale),
                CSize(2 * kSignalBitmap.width, -2 * kSignalBitmap.height));
}
