/*
 * Helper geometry for drawing a road network: ordering the links around a node, working copies of
 * segments, anchor points for sensors, devices and turns, and quick hit tests. Drawing changes go
 * into per-thread segment copies, so the network's own segments keep their shape. The hit tests
 * work on outlines rounded to whole units and settle the easy cases with integer arithmetic before
 * falling back on the segment's own test.
 */
#include "network/draw/DrawSupport.h"

#include <algorithm>
#include <cstdint>

#include "core/ParallelBlocks.h"
#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Sensor.h"

namespace network_draw {

void ReadInChunks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& look) {
  // Big enough that handing a chunk to another thread costs little beside its misses.
  constexpr std::size_t kChunk = 8192;
  // Below 16384 items there would be less than two full chunks, so the caller's thread does it
  // all.
  if (count < 2 * kChunk) {
    look(0, count);
    return;
  }
  parallel_blocks::ForEachRange(count, kChunk, look);
}

PlainDisplay PlainDisplay::FromColours(const CRoadColours& colours) {
  PlainDisplay d;
  for (int t = 0; t < 11; ++t) d.byType[t] = colours.ForType(t);
  return d;
}

void PrefetchNodeArea(const CNode& node, int step) {
  // Steps run in order, each fetching what the next one reads: 0 the node's fields, 1 its links,
  // later ones the segments and far nodes. Calling a later step too early would read memory that
  // has not arrived and wait for it.
  if (step == 0) {
    Prefetch(&node.turnLinesDirty);
    Prefetch(&node.inLinks);
    return;
  }
  // Nodes whose turn lines are not marked dirty get no further fetching.
  if (!node.turnLinesDirty) return;
  for (const std::vector<CLinkRef>* list : {&node.inLinks, &node.outLinks}) {
    for (const CLinkRef& ref : *list) {
      const CLink* l = ref.Get();
      if (l == nullptr) continue;
      if (step == 1) {
        Prefetch(&l->outboundAtNode);
        Prefetch(&l->upstreamNode);
        Prefetch(&l->segments);
        continue;
      }
      // The link's segment at this node and its far node; which end is which is told by the node.
      const bool out = l->upstreamNode.Get() == &node;
      // An outbound link begins at this node, so its first segment touches it; an inbound link
      // touches it with its last.
      const CSegment* s = l->segments.empty() ? nullptr : (out ? l->segments.front() : l->segments.back()).Get();
      if (s != nullptr) {
        Prefetch(&s->leftStart);
        Prefetch(&s->rightEnd);
        Prefetch(&s->curved);
      }
      if (const CNode* far = (out ? l->downstreamNode : l->upstreamNode).Get()) {
        Prefetch(&far->x);
        Prefetch(&far->outLinks);
      }
    }
  }
}

void LinksAroundNode(const CNode& node, std::vector<LinkAtNode>& out) {
  out.clear();
  // A link that is in both lists is entered twice, once for each side.
  out.reserve(node.inLinks.size() + node.outLinks.size());
  for (const CLinkRef& l : node.inLinks)
    if (l) out.push_back({l, false});
  for (const CLinkRef& l : node.outLinks)
    if (l) out.push_back({l, true});
  // The order mixes stored order numbers with headings and need not be a strict weak order; a
  // merge sort stays within bounds whatever the comparisons say.
  std::stable_sort(out.begin(), out.end(), [](const LinkAtNode& a, const LinkAtNode& b) {
    return CLink::IsBeforeAroundNode(*a.link, a.outbound, *b.link, b.outbound);
  });
}

void LinksAroundNode(const CNode& node, std::vector<CLinkRef>& out) {
  std::vector<LinkAtNode> sides;
  LinksAroundNode(node, sides);
  out.clear();
  out.reserve(sides.size());
  for (const LinkAtNode& side : sides) {
    // The flag is written into the shared link, so it describes the node handled last. Use it
    // before calling this for a neighbouring node, which may set it the other way.
    side.link->outboundAtNode = side.outbound;
    out.push_back(side.link);
  }
}

void CopyGeometry(const CSegment& s, CSegment& c) {
  // Only the fields listed are copied. Any other field of the target keeps what it had, so code
  // that draws from a copy must not rely on one that is missing here.
  c.penWidth = s.penWidth;
  c.colour = s.colour;
  c.arcDirection = s.arcDirection;
  c.arcCentre = s.arcCentre;
  c.leftRadius = s.leftRadius;
  c.rightRadius = s.rightRadius;
  c.id = s.id;
  c.link = s.link;
  c.leftStart = s.leftStart;
  c.leftEnd = s.leftEnd;
  c.leftMiddle = s.leftMiddle;
  c.rightStart = s.rightStart;
  c.rightEnd = s.rightEnd;
  c.rightMiddle = s.rightMiddle;
  c.grade = s.grade;
  c.laneCount = s.laneCount;
  c.laneGroupCount = s.laneGroupCount;
  c.width = s.width;
  c.curved = s.curved;
  c.orderInLink = s.orderInLink;
  c.hasToll = s.hasToll;
  c.bounds = s.bounds;
}

CSegment& Working(WorkSegment use, const CSegment& from) {
  // Each thread has one segment per use. The returned reference stays valid, but the next call
  // with the same use on that thread overwrites its contents.
  thread_local CSegment work[static_cast<int>(WorkSegment::Count)];
  CSegment& w = work[static_cast<int>(use)];
  CopyGeometry(from, w);
  return w;
}

bool SetEdgesToLane(CSegment& copy, const CSegment& source, int lane) {
  // Both lines are fetched before `copy` is touched, so a failure leaves it unchanged.
  CLaneBoundaryLine outer, inner;
  if (lane < 0 || !source.GetLaneBoundaryLine(lane, true, outer) || !source.GetLaneBoundaryLine(lane, false, inner))
    return false;
  // The lane strip turns the way its segment does.
  if (source.curved) copy.arcDirection = source.IsCounterclockwise() ? 0 : 1;
  copy.leftStart = outer.start;
  copy.leftMiddle = outer.middle;
  copy.leftEnd = outer.end;
  copy.rightStart = inner.start;
  copy.rightMiddle = inner.middle;
  copy.rightEnd = inner.end;
  // Both edges share the outer line's centre and differ only in radius; a straight source leaves
  // the arc fields alone.
  if (source.curved) {
    copy.arcCentre = outer.centre;
    copy.leftRadius = outer.radius;
    copy.rightRadius = inner.radius;
  }
  return true;
}

bool SensorZoneFraction(const CSensor& sensor, double& z) {
  if (!sensor.segment) return false;
  const double length = sensor.segment->GetLength(false);
  // Written as a negated comparison so that a NaN length is refused along with zero and negative
  // ones.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  z = sensor.zoneLength / length;
  return std::isfinite(z);
}

void SensorCrossPoints(const CSensor& sensor, double f, CDoublePoint& first, CDoublePoint& second) {
  // The segment is dereferenced without a test, so the caller must have made sure the sensor has
  // one. With a lane the points lie on that lane's edges, otherwise on the segment's.
  if (sensor.lane)
    sensor.segment->GetLaneEdgesAt(f, sensor.lane->position, first, second);
  else
    sensor.segment->GetEdgePointsAt(f, first, second);
}

bool DeviceAnchor(const CControlDevice& device, CDoublePoint& anchor) {
  if (!device.segment) return false;
  CDoublePoint left;
  // The second point, on the right edge, is the anchor; the left one is discarded.
  device.segment->GetEdgePointsAt(device.position, left, anchor);
  return true;
}

void MovementLine(const CSegment& from, const CSegment& to, CDoublePoint& start, CDoublePoint& end) {
  start = Midpoint(from.leftEnd, from.rightEnd);
  CDoublePoint left, right;
  // Between segments of one link the line ends at the middle of the target.
  if (from.link && to.link && from.link->id == to.link->id) {
    to.GetEdgePointsAt(0.5, left, right);
    end = Midpoint(left, right);
    return;
  }
  end = Midpoint(to.leftStart, to.rightStart);
  const double reach = 2.0 * to.width;
  if (CNetworkElement::Distance(start, end) < reach) {
    // When the ends are closer than two target widths, the end moves along the target. With width
    // 4 the reach is 8: a length of 40 gives f = 0.8, while a length of 5 gives -0.6, raised to 0.
    // The negated test also catches NaN.
    double f = 1.0 - reach / to.GetLength(false);
    if (!(f >= 0.0)) f = 0.0;
    to.GetEdgePointsAt(f, left, right);
    end = Midpoint(left, right);
  }
}

namespace {

// ceil(num / den) for den > 0, as the region's scan conversion rounds its crossings.
std::int64_t CeilDiv(std::int64_t num, std::int64_t den) {
  // Integer division drops the fraction towards zero, which already rounds negative results up: -7
  // / 2 stays -3, while 7 / 2 = 3 has to become 4.
  std::int64_t q = num / den;
  return (num % den != 0 && num > 0) ? q + 1 : q;
}

}  // namespace

void RoundedOutline(const CSegment& s, CPoint (&quad)[4]) {
  // The corners go down the left edge and back up the right, so neighbouring entries form the
  // sides.
  quad[0] = CNetworkElement::RoundPoint(s.leftStart);
  quad[1] = CNetworkElement::RoundPoint(s.leftEnd);
  quad[2] = CNetworkElement::RoundPoint(s.rightEnd);
  quad[3] = CNetworkElement::RoundPoint(s.rightStart);
}

CPoint BoundsCentre(const CRect& bounds) {
  // Summed in 64 bits because two large coordinates could overflow an int.
  return {static_cast<int>((static_cast<std::int64_t>(bounds.left) + bounds.right) / 2),
          static_cast<int>((static_cast<std::int64_t>(bounds.top) + bounds.bottom) / 2)};
}

CRect QuadBounds(const CPoint (&quad)[4]) {
  CRect box{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
  for (const CPoint& q : quad) {
    box.left = std::min(box.left, q.x);
    box.right = std::max(box.right, q.x);
    box.top = std::min(box.top, q.y);
    box.bottom = std::max(box.bottom, q.y);
  }
  return box;
}

bool QuadContains(const CPoint (&quad)[4], CPoint p) {
  const CRect box = QuadBounds(quad);
  // The right and bottom limits are excluded, so a quad without width or height contains no point.
  if (p.y < box.top || p.y >= box.bottom || p.x < box.left || p.x >= box.right) return false;
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    CPoint a = quad[i];
    CPoint b = quad[(i + 1) % 4];
    // Counts the sides crossing this row at or left of the point; an odd count means inside. In a
    // square from 0 to 10, (5,5) passes the side at x = 0 but not the one at 10, giving 1. Level
    // sides never cross a row.
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    // Each side includes its upper end but not its lower one, so a corner shared by two sides is
    // not counted twice.
    if (p.y < a.y || p.y >= b.y) continue;
    const std::int64_t num = static_cast<std::int64_t>(p.y - a.y) * (b.x - a.x);
    const std::int64_t x = a.x + CeilDiv(num, b.y - a.y);
    if (x <= p.x) ++count;
  }
  return count % 2 != 0;
}

bool SegmentMeetsRect(const CSegment& s, const CRect& rect) {
  if (s.curved) return s.IntersectsRect(rect);  // a few distances, nothing to save
  CPoint quad[4];
  RoundedOutline(s, quad);
  const CRect b = QuadBounds(quad);
  CRect r = rect;
  // The caller's rectangle may have its sides swapped; the comparisons below need them in order.
  r.NormalizeRect();
  if (r.IsRectEmpty()) return false;
  // The region's points lie in [left, right) x [top, bottom) of its bounds.
  if (b.right <= r.left || b.left >= r.right || b.bottom <= r.top || b.top >= r.bottom) return false;
  if (b.left >= r.left && b.right <= r.right && b.top >= r.top && b.bottom <= r.bottom) {
    // Wholly inside: it meets the rectangle when it holds any point; its centre usually is one.
    if (QuadContains(quad, BoundsCentre(b))) return true;
  }
  // Partial overlaps, and outlines whose centre falls outside them, need the full test.
  return s.IntersectsRect(rect);
}

}  // namespace network_draw
