// The segment's own drawings: edges and centre line, bands, queues, stop lines, toll marks, and
// the handles and lane dots of geometry editing.

#include <algorithm>
#include <cmath>

#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/DrawContext.h"

using network_draw::Working;
using network_draw::WorkSegment;
using network_draw::IsUsableScale;
using network_draw::kLeftEdgeColour;
using network_draw::kStopLineColour;
using network_draw::TruncToInt;

namespace {

struct Line3 {
  CDoublePoint start, middle, end;
  double radius = 0.0;
};

// Draw has already turned away unknown modes, so the default case serves the plain and the red
// right edge alike. The centre line is not stored but averaged from both edges: edge radii of 100
// and 112 give 106 around the same arc centre.
Line3 LineOf(const CSegment& s, int mode) {
  switch (mode) {
    case CSegment::kDrawLeftEdge: return {s.leftStart, s.leftMiddle, s.leftEnd, s.leftRadius};
    case CSegment::kDrawCentreLine:
      return {network_draw::Midpoint(s.leftStart, s.rightStart), network_draw::Midpoint(s.leftMiddle, s.rightMiddle),
              network_draw::Midpoint(s.leftEnd, s.rightEnd), (s.leftRadius + s.rightRadius) / 2.0};
    default: return {s.rightStart, s.rightMiddle, s.rightEnd, s.rightRadius};
  }
}

}  // namespace

// A null style means the segment's own pen width and colour; the left edge ignores both and keeps
// its fixed pen. An unknown mode or an unusable scale returns before the pen is selected, so the
// device context stays as it was.
void CSegment::Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, int mode,
                    const CSegmentStyle* style) const {
  const CSegmentStyle shown = style != nullptr ? *style : CSegmentStyle{penWidth, colour};
  platform::Pen pen;
  switch (mode) {
    case kDrawLeftEdge: pen = platform::Pen::Solid(1, kLeftEdgeColour); break;
    case kDrawRightEdge:
    case kDrawCentreLine: pen = platform::Pen::SquareCapped(shown.penWidth, shown.colour); break;
    case kDrawRightEdgeRed: pen = platform::Pen::SquareCapped(shown.penWidth, 0xFF); break;
    default: return;
  }
  if (!IsUsableScale(scale)) return;
  const Line3 line = LineOf(*this, mode);
  const CPoint s = network_draw::ToDevice(line.start, origin, scale);
  const CPoint e = network_draw::ToDevice(line.end, origin, scale);
  const platform::Pen oldPen = dc.SelectPen(pen);
  if (!curved) {
    dc.MoveTo(s);
    dc.LineTo(e);
  } else {
    const platform::ArcDirection oldDirection = dc.SetArcDirection(
        IsCounterclockwise() ? platform::ArcDirection::CounterClockwise : platform::ArcDirection::Clockwise);
    const CPoint m = network_draw::ToDevice(line.middle, origin, scale);
    // Both halves must span at least 3 pixels. With s at (0, 0) and m at (2, 0) the first half is
    // 2 pixels, so the polyline is drawn.
    if (DistanceInt(s, m) >= 3.0 && DistanceInt(e, m) >= 3.0) {
      const double r = line.radius;
      // The box encloses the whole circle, from which s and e cut the arc. A centre of (500, 300)
      // and a radius of 100 give world corners (400, 400) and (600, 200): the larger y is passed
      // as the top.
      const CRect box(WorldToDeviceX(arcCentre.x - r, origin, scale), WorldToDeviceY(arcCentre.y + r, origin, scale),
                      WorldToDeviceX(arcCentre.x + r, origin, scale), WorldToDeviceY(arcCentre.y - r, origin, scale));
      dc.Arc(box, s, e);
    } else {
      // Too short for the device to place an arc: the three points will do.
      const CPoint points[3] = {s, m, e};
      dc.Polyline(points);
    }
    dc.SetArcDirection(oldDirection);
  }
  dc.SelectPen(oldPen);
}

void CSegment::DrawWithOutline(platform::IDrawContext& dc, const CPoint& origin, double scale, bool withRightEdge,
                               const CSegmentStyle* style) const {
  if (curved || !IsUsableScale(scale)) {
    Draw(dc, origin, scale, kDrawLeftEdge);
    if (withRightEdge) Draw(dc, origin, scale, kDrawRightEdge, style);
  } else {
    // The two straight edges as Draw draws them, without selecting the previous pen in between:
    // the view draws every visible segment this way at every painting.
    const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kLeftEdgeColour));
    dc.MoveTo(network_draw::ToDevice(leftStart, origin, scale));
    dc.LineTo(network_draw::ToDevice(leftEnd, origin, scale));
    if (withRightEdge) {
      const CSegmentStyle shown = style != nullptr ? *style : CSegmentStyle{penWidth, colour};
      dc.SelectPen(platform::Pen::SquareCapped(shown.penWidth, shown.colour));
      dc.MoveTo(network_draw::ToDevice(rightStart, origin, scale));
      dc.LineTo(network_draw::ToDevice(rightEnd, origin, scale));
    }
    dc.SelectPen(oldPen);
  }
  if (HasStopLine()) DrawStopLine(dc, origin, scale);
}

// Draws the centre line of a shortened copy, with the pen width as the band's width. For a length
// of 100, scale 2 and pen width 4, t is 0.04: 4 world units, or 2 pixels, half the pen. The same
// style goes to Draw, so the caps match this trim.
void CSegment::DrawBand(platform::IDrawContext& dc, const CPoint& origin, double scale,
                        const CSegmentStyle* style) const {
  if (!IsUsableScale(scale)) return;
  const double length = GetLength(false);
  // Written as a negation so that a NaN length also returns; a length of zero never reaches the
  // division below.
  if (!(length / scale >= 2.0)) return;  // under two pixels (or no length at all)
  // Half the pen width as a fraction of the length: the square caps end at the segment's ends.
  const double t = scale * (style != nullptr ? style->penWidth : penWidth) * 0.5 / length;
  CSegment& band = Working(WorkSegment::BandCopy, *this);
  for (const bool left : {true, false}) {
    band.TrimEdge(left, false, false, t);
    band.TrimEdge(left, false, true, t);
  }
  band.Draw(dc, origin, scale, kDrawCentreLine, style);
}

// The copy gets the new width and then has its geometry rebuilt, since Draw takes the centre line
// from the edge points and not from the width. DrawBand works in another slot, so it does not
// overwrite the segment it reads from.
void CSegment::DrawState(platform::IDrawContext& dc, const CPoint& origin, double scale, double bandWidth,
                         const CSegmentStyle* style) const {
  CSegment& band = Working(WorkSegment::StateCopy, *this);
  band.width = bandWidth;
  if (band.curved)
    band.UpdateArcGeometryFromRight();
  else
    band.UpdateStraightGeometryFromRight();
  band.DrawBand(dc, origin, scale, style);
}

// A negative or NaN fraction draws nothing, and one above 1 counts as 1. The part keeps this
// segment's end and gets a new start and middle: a fraction of 0.5 puts the start at 0.5 and the
// middle at 0.25. Centre and radii stay, as the piece lies on the same arc.
void CSegment::DrawQueue(platform::IDrawContext& dc, const CPoint& origin, double scale, int lane,
                         double fraction, const CSegmentStyle* style) const {
  if (!(fraction >= 0.0)) return;
  fraction = std::min(fraction, 1.0);
  CSegment& part = Working(WorkSegment::QueuePart, *this);
  GetEdgePointsAt(fraction, part.leftStart, part.rightStart);
  GetEdgePointsAt(fraction / 2.0, part.leftMiddle, part.rightMiddle);
  CSegment& queue = Working(WorkSegment::QueueStrip, part);
  if (!network_draw::SetEdgesToLane(queue, part, lane)) return;
  queue.DrawBand(dc, origin, scale, style);
}

// A device id of -1 means none, while controller ids count from 0 up. Without a link, or without a
// downstream node on it, only the segment's own signal device can give a stop line.
bool CSegment::HasStopLine() const {
  if (GetSignalDeviceId() != -1) return true;
  return link && link->downstreamNode && link->downstreamNode->signalControllerId >= 0;
}

void CSegment::DrawStopLine(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (!IsUsableScale(scale)) return;
  CDoublePoint left, right;
  GetEdgePointsAt(0.0, left, right);
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::SquareCapped(2, kStopLineColour));
  dc.MoveTo(WorldToDevicePoint(left, origin, scale));
  dc.LineTo(WorldToDevicePoint(right, origin, scale));
  dc.SelectPen(oldPen);
}

void CSegment::DrawToll(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (!hasToll || !IsUsableScale(scale)) return;
  const double length = GetLength(false);
  if (!(length > 0.0)) return;  // no place on the road for the mark
  using network_draw::kTollBitmap;
  CDoublePoint left, right;
  GetEdgePointsAt(kTollBitmap.width / length, left, right);
  dc.DrawBitmap(kTollBitmap.id, WorldToDevicePoint(network_draw::Midpoint(left, right), origin, scale),
                CSize(2 * kTollBitmap.width, -2 * kTollBitmap.height));
}

// The radius is in world units, so 10 at scale 2 gives 5 pixels. The point is truncated towards
// zero: 12.7 becomes 12 and -12.7 becomes -12. An index outside 0 to 5 draws nothing.
void CSegment::DrawOutlineHandle(platform::IDrawContext& dc, const CPoint& origin, double scale, int index,
                                 double radius, COLORREF handleColour) const {
  if (index < 0 || index > 5 || !IsUsableScale(scale)) return;
  const CDoublePoint p = GetOutlinePoint(index);
  const CPoint at = WorldToDevicePoint({std::trunc(p.x), std::trunc(p.y)}, origin, scale);
  const int r = TruncToInt(radius / scale);
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, handleColour));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::None());
  dc.Ellipse(CRect(at.x - r, at.y + r, at.x + r, at.y - r));
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

void CSegment::DrawOutlineHandles(platform::IDrawContext& dc, const CPoint& origin, double scale, double radius,
                                  COLORREF handleColour) const {
  for (int i = 0; i < 6; ++i) {
    if (!curved && (i == kLeftMiddle || i == kRightMiddle)) continue;
    DrawOutlineHandle(dc, origin, scale, i, radius, handleColour);
  }
}

void CSegment::DrawLaneDots(platform::IDrawContext& dc, const CPoint& origin, double scale, int lane,
                            bool outer) const {
  if (!IsUsableScale(scale) || scale > 6.0) return;
  CLaneBoundaryLine boundary;
  if (lane < 0 || !GetLaneBoundaryLine(lane, outer, boundary)) return;
  // The lane boundary is written into the left edge of a working copy, so that the ordinary edge
  // methods can measure it and walk along it.
  CSegment& edge = Working(WorkSegment::DotsEdge, *this);
  edge.leftStart = boundary.start;
  edge.leftMiddle = boundary.middle;
  edge.leftEnd = boundary.end;
  if (curved) {
    edge.arcCentre = boundary.centre;
    edge.leftRadius = boundary.radius;
  }
  const double length = edge.GetEdgeLength(true);
  // An infinite length would make the step 0 and the loop below endless; a zero or NaN length
  // gives no usable step either.
  if (!(length > 1e-6) || !std::isfinite(length)) return;
  const double step = 25.0 / length;
  CDoublePoint left, right;
  // Dots come every 25 world units and miss the exact ends. A length of 100 gives a step of 0.25
  // and four dots, near 0, 0.25, 0.5 and 0.75; the next f, 1.000001, ends the loop.
  for (double f = 1e-6; f < 0.999999; f += step) {
    edge.GetEdgePointsAt(f, left, right);
    dc.SetPixel(WorldToDevicePoint(left, origin, scale), 0xFF0000);
  }
}
