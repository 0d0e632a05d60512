/*
 * Answers questions about a link from its ordered segments and its two nodes: length, end points,
 * place around a node, and the turn into another link. Headings at a node drive both the angular
 * order and the choice of downstream links, and points fall back to node positions where there are
 * no segments. The stored length, segment order, direction and reverse link are not refreshed by
 * edits here; the update methods must run after the segments or nodes change, and the reverse link
 * before a downstream link is chosen.
 */
#include "network/Link.h"

#include <algorithm>
#include <cmath>

#include "network/Lane.h"
#include "network/Node.h"
#include "network/Segment.h"

const CRuntimeClass CLink::classCLink{"CLink", static_cast<int>(sizeof(CLink))};

CLink::CLink() = default;
CLink::~CLink() = default;
const CRuntimeClass* CLink::GetRuntimeClass() const { return &classCLink; }

CSegment* CLink::GetFirstSegment() const { return segments.empty() ? nullptr : segments.front().Get(); }
CSegment* CLink::GetLastSegment() const { return segments.empty() ? nullptr : segments.back().Get(); }

bool CLink::HasLaneInto(int linkId) const {
  const CSegment* last = GetLastSegment();
  if (last == nullptr) return false;
  return std::any_of(last->lanes.begin(), last->lanes.end(),
                     [linkId](const CLaneRef& lane) { return lane && lane->CanReachLink(linkId); });
}

double CLink::ComputeLength() const {
  double sum = 0.0;
  for (const CSegmentRef& s : segments)
    if (s) sum += s->GetLength(true);
  return sum;
}

double CLink::GetFreeFlowTime() const {
  double sum = 0.0;
  for (const CSegmentRef& s : segments)
    if (s) sum += s->GetFreeFlowTime();
  return sum;
}

namespace {
CDoublePoint NodePosition(const CNodeRef& n) { return n ? n->GetPosition() : CDoublePoint{}; }
CDoublePoint Mid(const CDoublePoint& a, const CDoublePoint& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Full-circle heading in radians, so opposite vectors differ by π; a zero vector answers π/2.
double Heading(const CDoublePoint& v) {
  double slope, angle;
  CNetworkElement::VectorSlopeAngle(v.x, v.y, slope, angle);
  return angle;
}
// Slope angle from -π/2 to π/2 only: (1, 1) and (-1, -1) both give π/4, so it tells how a line
// lies, not which way it points.
double ArcTan(const CDoublePoint& v) {
  double angle;
  CNetworkElement::ArcTanOfSlope(v.x, v.y, angle);
  return angle;
}
}  // namespace

CDoublePoint CLink::GetStartCentre() const {
  const CSegment* s = GetFirstSegment();
  return s ? Mid(s->leftStart, s->rightStart) : NodePosition(upstreamNode);
}

CDoublePoint CLink::GetEndCentre() const {
  const CSegment* s = GetLastSegment();
  return s ? Mid(s->leftEnd, s->rightEnd) : NodePosition(downstreamNode);
}

CDoublePoint CLink::GetFirstSegmentLeftStart() const {
  const CSegment* s = GetFirstSegment();
  return s ? s->leftStart : NodePosition(upstreamNode);
}

CDoublePoint CLink::GetLastSegmentLeftEnd() const {
  const CSegment* s = GetLastSegment();
  return s ? s->leftEnd : NodePosition(downstreamNode);
}

bool CLink::IsNearerUpstreamNode(const CDoublePoint& p) const {
  if (!upstreamNode || !downstreamNode) return false;
  // The comparison is strict, so a point equally far from both nodes counts as not nearer.
  return Distance(p, downstreamNode->GetPosition()) > Distance(p, upstreamNode->GetPosition());
}

CLinkRef CLink::FindReverseLink() const {
  if (!downstreamNode || !upstreamNode) return {};
  // Matching is by node id, and with several links leading back the first in the node's list wins.
  for (const CLinkRef& l : downstreamNode->outLinks) {
    if (l && l->downstreamNode && l->downstreamNode->id == upstreamNode->id) return l;
  }
  return {};
}

void CLink::UpdateLengthAndSegmentOrder() {
  length = ComputeLength();
  int order = 0;
  for (const CSegmentRef& s : segments) {
    if (s) s->orderInLink = order;
    // A null entry still uses up its number, so orderInLink stays equal to the index in the list:
    // {A, null, C} gives 0 and 2.
    ++order;
  }
}

void CLink::SetDirectionFromPoints(const CDoublePoint& from, const CDoublePoint& to) {
  const double a = Heading(to - from);
  // The half-open range puts straight up (π/2) with the leftward links and straight down (3π/2)
  // with the rightward ones.
  direction = (a >= kHalfPi && a < kThreeHalfPi) ? 1 : 2;
}

void CLink::UpdateDirection() {
  if (upstreamNode && downstreamNode) SetDirectionFromPoints(upstreamNode->GetPosition(), downstreamNode->GetPosition());
}

namespace {
// Where a link touches the node it is being ordered at, and its heading seen from that node.
struct CLinkAtNode {
  const CSegment* segment = nullptr;   // segment touching the node, null for a link without segments
  double heading = 0.0;
};

// An outbound link touches the node with its first segment, an inbound one with its last. The
// heading runs from the node to the far end of that segment's left edge, or to the left middle
// point when the segment is curved, so both kinds are seen looking away from the node.
CLinkAtNode DescribeAtNode(const CLink& l, bool outbound) {
  CLinkAtNode r;
  const bool first = outbound;
  const CNodeRef& atNode = first ? l.upstreamNode : l.downstreamNode;
  const CDoublePoint nodePos = atNode ? atNode->GetPosition() : CDoublePoint{};
  r.segment = first ? l.GetFirstSegment() : l.GetLastSegment();
  CDoublePoint ref;
  if (r.segment == nullptr)
    ref = NodePosition(first ? l.downstreamNode : l.upstreamNode);  // the link's own direction
  else if (r.segment->curved)
    ref = r.segment->leftMiddle;
  else
    ref = first ? r.segment->leftEnd : r.segment->leftStart;
  r.heading = Heading(ref - nodePos);
  return r;
}
}  // namespace

bool CLink::operator<(const CLink& other) const {
  return IsBeforeAroundNode(*this, outboundAtNode, other, other.outboundAtNode);
}

bool CLink::IsBeforeAroundNode(const CLink& a, bool aOutbound, const CLink& b, bool bOutbound) {
  const int na = aOutbound ? a.upstreamOrder : a.downstreamOrder;
  const int nb = bOutbound ? b.upstreamOrder : b.downstreamOrder;
  // Stored places count only when both links have one; if either is 0, geometry decides for the
  // pair.
  if (na >= 1 && nb >= 1) return na < nb;

  const CLinkAtNode ga = DescribeAtNode(a, aOutbound);
  const CLinkAtNode gb = DescribeAtNode(b, bOutbound);
  const CDoublePoint ma = ga.segment ? ga.segment->leftMiddle : CDoublePoint{};
  const CDoublePoint mb = gb.segment ? gb.segment->leftMiddle : CDoublePoint{};
  // A link and its reverse lying within 80 of each other have almost the same heading, so the
  // outbound one is put first instead of leaving it to small differences. Two links without
  // segments both use the origin here, giving distance 0, and the node ids alone decide.
  if (Distance(ma, mb) <= 80.0 && a.upstreamNode && a.downstreamNode && b.upstreamNode && b.downstreamNode &&
      a.upstreamNode->id == b.downstreamNode->id && a.downstreamNode->id == b.upstreamNode->id)
    return aOutbound;

  // Otherwise the smaller heading comes first, and on equal headings the outbound link.
  if (gb.heading - ga.heading > 1e-15) return true;
  if (std::fabs(ga.heading - gb.heading) <= 1e-15) return aOutbound;
  return false;
}

int CLink::ClassifyTurnTo(const CLink& next) const {
  if (!downstreamNode || !next.upstreamNode || downstreamNode->id != next.upstreamNode->id) return kNoTurn;
  const CSegment* s = GetLastSegment();
  const CSegment* t = next.GetFirstSegment();
  if (s == nullptr || t == nullptr) return kNoTurn;

  CDoublePoint v;
  // The vector points backwards, from this link's end to its start, unlike the one for `next`,
  // which points forwards. A curved segment uses its arc direction, and the chord if that cannot
  // be had.
  if (!(s->curved && s->GetArcDirectionVector(s->GetEndCentre(), false, true, v)))
    v = s->GetStartCentre() - s->GetEndCentre();
  const double h1 = Heading(v);
  if (!(t->curved && t->GetArcDirectionVector(t->GetStartCentre(), true, true, v)))
    v = t->GetEndCentre() - t->GetStartCentre();
  const double h2 = Heading(v);

  // Sectors are π/4 wide, centred on multiples of π/4, with bounds at odd multiples of π/8.
  // Driving east, h1 is π; a next link heading east has h2 = 0, so d = -π + 2π = π, straight.
  // Heading north gives d = 3π/2, left; heading south π/2, right; back west 0, a reversal.
  double d = h2 - h1;
  if (d < 0.0) d += kTwoPi;
  if (d <= 0.392699075 || (d > 5.890486125 && d <= kTwoPi)) return kReversal;
  if (d <= 1.178097225) return kSharpRight;
  if (d <= 1.963495375) return kRight;
  if (d <= 2.748893525) return kSlightRight;
  if (d <= 3.534291675) return kStraight;
  if (d <= 4.319689825) return kSlightLeft;
  if (d <= 5.105087975) return kLeft;
  if (d <= 5.890486125) return kSharpLeft;
  return kReversal;  // only reachable for d beyond 2π, which a heading difference never gives
}

CLinkRef CLink::FindStraightestDownstreamLink() const {
  const CSegment* s = GetLastSegment();
  if (s == nullptr) return {};
  const CDoublePoint e = s->GetEndCentre();
  CDoublePoint v;
  if (!(s->curved && s->GetArcDirectionVector(e, true, true, v))) v = e - s->GetStartCentre();
  const double h0 = ArcTan(v);

  std::vector<CLinkRef> reachable;
  s->CollectReachableLinks(reachable);
  CLinkRef best;
  double bestDeviation = 0.0;
  for (const CLinkRef& c : reachable) {
    // The stored reverseLink is what excludes the way back, so it has to be current.
    if (!c || c->reverseLink.Get() == this) continue;
    const CSegment* first = c->GetFirstSegment();
    if (first == nullptr) continue;
    const double deviation = std::fabs(ArcTan(first->GetStartCentre() - e) - h0);
    // The test for an empty `best` lets the first candidate in, as bestDeviation starts at 0; on a
    // tie the earlier one stays.
    if (!best || deviation < bestDeviation) {
      best = c;
      bestDeviation = deviation;
    }
  }
  return best;
}

CLinkRef CLink::FindMaxAngleDownstreamLink() const {
  const CLinkRef straightest = FindStraightestDownstreamLink();
  if (!straightest) return {};
  // Needs no null test: a straightest link is found only when this link has a last segment and the
  // found link a first one.
  const CSegment* s = GetLastSegment();
  const CDoublePoint e = s->GetEndCentre();
  const double g0 = Heading(straightest->GetFirstSegment()->GetStartCentre() - e);

  std::vector<CLinkRef> reachable;
  s->CollectReachableLinks(reachable);
  CLinkRef best;
  double bestAngle = 0.0;
  for (const CLinkRef& c : reachable) {
    if (!c || c->reverseLink.Get() == this) continue;
    const CSegment* first = c->GetFirstSegment();
    if (first == nullptr) continue;
    // Angles are measured counterclockwise from the straightest link, and those beyond π are
    // dropped. With others at π/2 and 3π/2, the one at π/2 wins; with only 3π/2, the straightest
    // link itself is returned, since it takes part with angle 0.
    double g = Heading(first->GetStartCentre() - e) - g0;
    if (g < 0.0) g += kTwoPi;
    if (g > kPi) continue;
    if (!best || g > bestAngle) {
      best = c;
      bestAngle = g;
    }
  }
  return best;
}

void CLink::ConnectLanesWithinLink() {
  // All lanes are cleared before any is connected, the last segment's included, so connections
  // leading out of the link are lost and must be set again afterwards.
  for (const CSegmentRef& s : segments) {
    if (!s) continue;
    for (const CLaneRef& lane : s->lanes) {
      if (!lane) continue;
      lane->downstreamLanes.clear();
      lane->reachableLinks.clear();
    }
  }
  // Written as k + 1 < size because size - 1 would wrap around for an empty list.
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    const CSegment* s = segments[k].Get();
    const CSegment* t = segments[k + 1].Get();
    if (s == nullptr || t == nullptr) continue;
    // Surplus lanes stay unconnected: from three lanes to two, the third gets no downstream lane.
    const std::size_t n = std::min(s->lanes.size(), t->lanes.size());
    for (std::size_t i = 0; i < n; ++i)
      if (s->lanes[i]) s->lanes[i]->downstreamLanes.push_back(t->lanes[i]);
  }
}

void CLink::RebuildSegmentEdges() {
  // Only segments with a neighbour are rebuilt: a link of one segment keeps its edges.
  if (segments.size() < 2) return;
  for (const CSegmentRef& s : segments) {
    CSegment* seg = s.Get();
    if (seg == nullptr) continue;
    seg->RecomputeMiddlePoints(false);
    if (seg->curved)
      seg->UpdateArcGeometryFromRight();
    else
      seg->UpdateStraightGeometryFromRight();
  }
}
