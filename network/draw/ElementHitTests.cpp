// The hit tests picking asks of the elements.

#include <cmath>

#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/draw/DrawSupport.h"

using network_draw::TruncToInt;

// The radius in pixels is turned back into world units and truncated: r = 5 at scale 0.3 gives
// 1.5, so a tolerance of 1, or 2 when wide. Below one unit it becomes 0 and only the exact centre
// hits.
bool CNode::IsHit(const CDoublePoint& p, double scale, bool wide) const {
  const int r = GetDrawRadius(scale);
  double tolerance = TruncToInt(r * scale);
  if (wide) tolerance *= 2.0;
  return Distance(p, GetPosition()) <= tolerance;
}

bool CLane::HitTest(const CDoublePoint& p) const {
  if (!segment) return false;
  CSegment& strip = network_draw::Working(network_draw::WorkSegment::LaneStrip, *segment);
  // The order matters: without such a lane the strip is still a copy of the whole segment, and
  // testing it would report hits all over the road.
  return network_draw::SetEdgesToLane(strip, *segment, position) && strip.HitTest(p);
}

bool CSensor::HitTest(const CDoublePoint& p) const {
  double z;
  if (!network_draw::SensorZoneFraction(*this, z)) return false;
  CDoublePoint a1, a2, b1, b2;
  // The pick area is three times as long as the drawn zone: at position 0.40 with z = 0.02 it runs
  // from 0.39 to 0.45, the drawing from 0.40 to 0.42.
  network_draw::SensorCrossPoints(*this, position - 0.5 * z, a1, a2);
  network_draw::SensorCrossPoints(*this, position + 2.5 * z, b1, b2);
  const CPoint quad[4] = {RoundPoint(a1), RoundPoint(a2), RoundPoint(b2), RoundPoint(b1)};
  return network_draw::QuadContains(quad, RoundPoint(p));
}

bool CControlDevice::HitTest(const CDoublePoint& devicePoint, const CPoint& origin, double scale) const {
  CDoublePoint anchor;
  if (!network_draw::IsUsableScale(scale) || !network_draw::DeviceAnchor(*this, anchor)) return false;
  // Every device is picked on a block of the message sign's size, whatever it shows.
  using network_draw::kMessageSignBitmap;
  const CPoint at = WorldToDevicePoint(anchor, origin, scale);
  // The smaller y goes in as top, as PtInRect needs. An anchor at (100, 200) gives x from 100 to
  // 127 and y from 185 to 200.
  const CRect block(at.x, TruncToInt(at.y - 1.2 * kMessageSignBitmap.height),
                    TruncToInt(at.x + 1.2 * kMessageSignBitmap.width), at.y);
  return block.PtInRect(RoundPoint(devicePoint));
}

bool CSegment::IsPointNearMovementTo(const CSegment& downstream, const CDoublePoint& p) const {
  CDoublePoint start, end;
  network_draw::MovementLine(*this, downstream, start, end);
  // The 2.0 is not scaled by the zoom.
  return IsPointNearSegment(p, start, end, 2.0);
}
