// Node boundary correction: where the approaches of a node meet, their edge lines are drawn from
// independent geometry. These routines pull the node-side edge ends together, align the two
// carriageways of two-way roads and square off the approach ends. The network correction
// (CorrectNetwork) runs them over every node after the topology rebuild.

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/NetworkViewObserver.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/Zone.h"
#include "network/draw/DrawSupport.h"
#include "platform/UserDialogs.h"

namespace {

// Distances of this size or more come from unset outline points.
constexpr double kUnsetDistance = 100000.0;
constexpr CDoublePoint kNoPoint{kUnsetCoordinate, kUnsetCoordinate};

// Nodes compare by id: a reverse link may name a different copy of the same node.
bool SameNode(const CNodeRef& a, const CNodeRef& b) { return a && b && a->id == b->id; }

bool RunsBackAlong(const CLink& candidate, const CLink& link) {
  return SameNode(candidate.downstreamNode, link.upstreamNode) && SameNode(candidate.upstreamNode, link.downstreamNode);
}

// Geometry a correction may write back; a NaN or infinity in any of it would poison every later
// drawing and length, so such a result is never stored.
bool HasFiniteGeometry(const CSegment& s) {
  return IsFinite(s.leftStart) && IsFinite(s.leftMiddle) && IsFinite(s.leftEnd) && IsFinite(s.rightStart) &&
         IsFinite(s.rightMiddle) && IsFinite(s.rightEnd) && std::isfinite(s.leftRadius) &&
         std::isfinite(s.rightRadius) && (!s.curved || IsFinite(s.arcCentre));
}

// Copies only the outline of `from` into the stored segment: a whole-segment copy would drop the
// stored segment's text and previous id (element copies start afresh).
void TakeGeometry(CSegment& to, const CSegment& from) {
  to.leftStart = from.leftStart;
  to.leftMiddle = from.leftMiddle;
  to.leftEnd = from.leftEnd;
  to.rightStart = from.rightStart;
  to.rightMiddle = from.rightMiddle;
  to.rightEnd = from.rightEnd;
  to.arcCentre = from.arcCentre;
  to.leftRadius = from.leftRadius;
  to.rightRadius = from.rightRadius;
  to.curved = from.curved;
  to.arcDirection = from.arcDirection;
}

void RebuildLeftFromRight(CSegment& s) {
  if (s.curved)
    s.UpdateArcGeometryFromRight();
  else
    s.UpdateStraightGeometryFromRight();
}

void RebuildRightFromLeft(CSegment& s) {
  if (s.curved)
    s.UpdateArcGeometry();
  else
    s.UpdateStraightGeometry();
}

// The segment of the link that touches the node: the first when the link leaves it, the last when
// it arrives. Null for a link without segments.
CSegment* NodeSideSegment(const CLink& link) {
  return link.outboundAtNode ? link.GetFirstSegment() : link.GetLastSegment();
}

// One edge line of a node-side segment, seen from the node.
struct NodeEdge {
  CSegment* segment = nullptr;
  bool left = false;    // which edge of the segment
  bool atStart = false; // the node-side end is the edge's start point (the link leaves the node)

  CDoublePoint& Start() const { return left ? segment->leftStart : segment->rightStart; }
  CDoublePoint& Middle() const { return left ? segment->leftMiddle : segment->rightMiddle; }
  CDoublePoint& End() const { return left ? segment->leftEnd : segment->rightEnd; }
  CDoublePoint& NodeEnd() const { return atStart ? Start() : End(); }
  bool Curved() const { return segment->curved; }
  double Radius() const { return left ? segment->leftRadius : segment->rightRadius; }
  // A straight edge of no length gives no line to intersect, an arc without a positive radius no
  // circle: such an edge is never joined.
  bool Usable() const {
    if (!IsFinite(Start()) || !IsFinite(End())) return false;
    if (!Curved()) return !(Start() == End());
    return std::isfinite(Radius()) && Radius() > 0.0 && IsFinite(segment->arcCentre) && IsFinite(Middle());
  }
  // Whether p lies on the edge: between the ends of a straight edge, on the side of an arc.
  bool Holds(const CDoublePoint& p) const {
    return Curved() ? CNetworkElement::IsOnArcSide(p, Start(), Middle(), End())
                    : CNetworkElement::IsPointBetween(p, Start(), End());
  }
};

NodeEdge EdgeAtNode(const CLink& link, bool left) {
  return NodeEdge{NodeSideSegment(link), left, link.outboundAtNode};
}

bool IsReversePair(const CLink& a, const CLink& b) { return RunsBackAlong(b, a); }

// Moves an edge's node-side end to p (when it differs) and recomputes the edge's middle point.
bool MoveNodeEnd(const NodeEdge& edge, const CDoublePoint& p) {
  if (edge.NodeEnd() == p) return false;
  edge.NodeEnd() = p;
  edge.segment->RecomputeMiddlePoints(edge.left);
  return true;
}

double Dist(const CDoublePoint& a, const CDoublePoint& b) { return CNetworkElement::Distance(a, b); }

// Where two edges cross when at least one of them is an arc: the two candidate points, and the
// node-side end they are told apart by (the straight edge's, or a's when both are arcs). False
// when the edges do not cross.
bool ArcCrossings(const NodeEdge& a, const NodeEdge& b, CDoublePoint& p1, CDoublePoint& p2, CDoublePoint& from) {
  if (a.Curved() && b.Curved()) {
    from = a.NodeEnd();
    return CNetworkElement::CircleIntersections(a.segment->arcCentre, b.segment->arcCentre, a.Radius(), b.Radius(),
                                                p1, p2);
  }
  const NodeEdge& line = a.Curved() ? b : a;
  const NodeEdge& arc = a.Curved() ? a : b;
  from = line.NodeEnd();
  return CNetworkElement::LineArcIntersections(line.Start(), line.End(), arc.Start(), arc.End(),
                                               arc.segment->arcCentre, arc.Radius(), p1, p2);
}

}  // namespace

// =============================================================================================
// Reverse links and the intersection test

CLinkRef CTrafficNetwork::FindReverseLinkAtNode(const std::vector<CLinkRef>& nodeLinks, CLinkRef link) {
  if (!link) return {};
  for (const CLinkRef& candidate : nodeLinks)
    if (candidate && RunsBackAlong(*candidate, *link)) return candidate;
  return {};
}

CLinkRef CTrafficNetwork::FindReverseLink(const std::vector<CLinkRef>& links, CLinkRef link) {
  return FindReverseLinkAtNode(links, link);
}

bool CTrafficNetwork::IsRealIntersection(const std::vector<CLinkRef>& nodeLinks) {
  const int count = static_cast<int>(nodeLinks.size());
  if (count < 3) return false;
  int withReverse = 0;
  for (const CLinkRef& link : nodeLinks)
    if (FindReverseLinkAtNode(nodeLinks, link)) ++withReverse;
  return count - withReverse / 2 >= 3;
}

bool CTrafficNetwork::IsRealIntersection(const CNode& node) {
  std::vector<CLinkRef> nodeLinks;
  nodeLinks.reserve(node.inLinks.size() + node.outLinks.size());
  nodeLinks.insert(nodeLinks.end(), node.inLinks.begin(), node.inLinks.end());
  nodeLinks.insert(nodeLinks.end(), node.outLinks.begin(), node.outLinks.end());
  return IsRealIntersection(nodeLinks);
}

// =============================================================================================
// Joining neighbouring approaches

bool CTrafficNetwork::JoinEdgesAtIntersection(CLinkRef aRef, CLinkRef bRef, bool force) {
  Touch();
  if (!aRef || !bRef) return false;
  const CLink& a = *aRef;
  const CLink& b = *bRef;
  if (IsReversePair(a, b)) return false;

  // The facing edges: a's left edge when it leaves the node (its right edge when it arrives),
  // b's right edge when it leaves (its left edge when it arrives).
  const NodeEdge ea = EdgeAtNode(a, a.outboundAtNode);
  const NodeEdge eb = EdgeAtNode(b, !b.outboundAtNode);
  if (ea.segment == nullptr || eb.segment == nullptr || !ea.Usable() || !eb.Usable()) return false;

  // Shows the candidates to the user and gives the answer of the intersection chooser.
  const auto askUser = [&](const CDoublePoint& shown, const CDoublePoint& first, const CDoublePoint& second,
                           int preset) {
    // Shown by the view while the user decides; the network itself keeps none of it.
    const CIntersectionPreview preview{shown, {first, second}, {ea.segment, eb.segment}, {ea.atStart, eb.atStart}};
    if (highlightView) highlightView->OnHighlightIntersections(true, &preview);
    const int choice = platform::UserDialogs().SelectIntersection(preset);
    if (highlightView) highlightView->OnHighlightIntersections(false, nullptr);
    return choice;
  };

  CDoublePoint point = kNoPoint;
  if (!ea.Curved() && !eb.Curved()) {
    CDoublePoint x;
    if (!LineIntersection(ea.Start(), ea.End(), eb.Start(), eb.End(), x)) return false;
    if (force &&
        askUser(x, kNoPoint, kNoPoint, platform::IUserDialogs::kSingleCandidatePreset) !=
            platform::IUserDialogs::kFirstIntersection)
      return false;
    if (IsPointBetween(x, ea.Start(), ea.End()) && IsPointBetween(x, eb.Start(), eb.End())) point = x;
  } else {
    CDoublePoint p1, p2, from;
    if (!ArcCrossings(ea, eb, p1, p2, from)) return false;
    const double d1 = Dist(from, p1);
    const double d2 = Dist(from, p2);
    const CDoublePoint& nearer = d1 < d2 ? p1 : p2;
    const double other = d1 < d2 ? d2 : d1;
    if (other < kUnsetDistance && ea.Holds(nearer) && eb.Holds(nearer)) point = nearer;
    if (force) {
      const int choice = askUser(point, p1, p2, -1);
      point = choice == platform::IUserDialogs::kFirstIntersection    ? p1
              : choice == platform::IUserDialogs::kSecondIntersection ? p2
                                                                        : kNoPoint;
    }
  }

  if (point == kNoPoint || !IsFinite(point)) return false;
  const bool movedA = MoveNodeEnd(ea, point);
  const bool movedB = MoveNodeEnd(eb, point);
  return movedA || movedB;
}

bool CTrafficNetwork::JoinEdgesAtPassage(CLinkRef aRef, CLinkRef bRef) {
  Touch();
  if (!aRef || !bRef) return false;
  const CLink& a = *aRef;
  const CLink& b = *bRef;
  if (IsReversePair(a, b)) return false;

  const NodeEdge ea = EdgeAtNode(a, false);
  const NodeEdge eb = EdgeAtNode(b, false);
  if (ea.segment == nullptr || eb.segment == nullptr || !ea.Usable() || !eb.Usable()) return false;

  CDoublePoint point;
  if (!ea.Curved() && !eb.Curved()) {
    if (!LineIntersection(ea.Start(), ea.End(), eb.Start(), eb.End(), point)) return false;
  } else {
    CDoublePoint p1, p2, from;
    if (!ArcCrossings(ea, eb, p1, p2, from)) return false;
    point = Dist(from, p1) < Dist(from, p2) ? p1 : p2;
  }

  if (point == kNoPoint || !IsFinite(point)) return false;
  const bool movedA = MoveNodeEnd(ea, point);
  const bool movedB = MoveNodeEnd(eb, point);
  return movedA || movedB;
}

// =============================================================================================
// The correction of one node and of all nodes

namespace {

bool& EndFlagAtNode(CLink& link) { return link.outboundAtNode ? link.upstreamEndCorrected : link.downstreamEndCorrected; }

// Lines up the outer (right) edges of a two-way road's carriageways at the node: `near` is the
// carriageway whose right-edge end lies nearer the node (the one that is moved), `far` the other.
void AlignCarriageway(CLink& nearLink, CLink& farLink) {
  CSegment* nearSeg = NodeSideSegment(nearLink);
  CSegment* farSeg = NodeSideSegment(farLink);
  if (nearSeg == nullptr || farSeg == nullptr) return;

  // The far carriageway's left edge as its right edge and width place it.
  CSegment rebuiltFar = *farSeg;
  RebuildLeftFromRight(rebuiltFar);
  CSegment moved = *nearSeg;
  if (nearLink.outboundAtNode)
    moved.leftStart = rebuiltFar.leftEnd;
  else
    moved.leftEnd = rebuiltFar.leftStart;
  RebuildRightFromLeft(moved);
  const CDoublePoint q = nearLink.outboundAtNode ? moved.rightStart : moved.rightEnd;

  bool accept;
  if (!nearSeg->curved) {
    accept = CNetworkElement::IsPointBetween(q, nearSeg->rightStart, nearSeg->rightEnd);
  } else {
    accept = CNetworkElement::IsOnArcSide(q, nearSeg->rightStart, nearSeg->rightMiddle, nearSeg->rightEnd);
    if (accept) {
      moved.RecomputeMiddlePoints(true);
      moved.RecomputeMiddlePoints(false);
    }
  }
  if (accept && HasFiniteGeometry(moved)) TakeGeometry(*nearSeg, moved);
}

// Pulls the edge whose node-side end reaches nearer to the node back square to the other edge.
void SquareApproachEnd(CLink& link, const CDoublePoint& nodePos) {
  CSegment* s = NodeSideSegment(link);
  if (s == nullptr) return;
  const bool leaving = link.outboundAtNode;
  const int which = leaving ? 0 : 2;

  const CDoublePoint pLe = leaving ? s->leftStart : s->leftEnd;
  const CDoublePoint pRe = leaving ? s->rightStart : s->rightEnd;
  const double aL = s->GetOutlinePointAngle(which, true);
  const double aR = s->GetOutlinePointAngle(which, false);

  CSegment fromLeft = *s;
  RebuildRightFromLeft(fromLeft);
  const CDoublePoint pR2 = leaving ? fromLeft.rightStart : fromLeft.rightEnd;
  const double aR2 = fromLeft.GetOutlinePointAngle(which, false);
  CSegment fromRight = *s;
  RebuildLeftFromRight(fromRight);
  const CDoublePoint pL2 = leaving ? fromRight.leftStart : fromRight.leftEnd;
  const double aL2 = fromRight.GetOutlinePointAngle(which, true);

  const double d1 = Dist(nodePos, pLe);
  const double d2 = Dist(nodePos, pRe);
  const double d3 = Dist(nodePos, pR2);
  const double d4 = Dist(nodePos, pL2);

  // On an arc the rebuilt end must lie further along the arc, away from the node.
  const bool ccw = s->curved && s->IsCounterclockwise();
  const auto arcCondition = [&](double before, double after) {
    if (ccw) return leaving ? after > before : after < before;
    return leaving ? after < before : after > before;
  };

  if ((!s->curved || arcCondition(aL, aL2)) && d1 < d2 && d1 < d4 && d2 < kUnsetDistance && d4 < kUnsetDistance) {
    CSegment result = *s;
    RebuildLeftFromRight(result);
    if (result.curved) result.RecomputeMiddlePoints(true);
    if (HasFiniteGeometry(result)) TakeGeometry(*s, result);
  } else if ((!s->curved || arcCondition(aR, aR2)) && d2 < d1 && d2 < d3 && d1 < kUnsetDistance &&
             d3 < kUnsetDistance) {
    CSegment result = *s;
    RebuildRightFromLeft(result);
    if (result.curved) result.RecomputeMiddlePoints(false);
    if (HasFiniteGeometry(result)) TakeGeometry(*s, result);
  }
}

}  // namespace

void CTrafficNetwork::CorrectNodeBoundaryIntersections(CNodeRef nodeRef, bool force) {
  Touch();
  if (!nodeRef) return;
  CNode& node = *nodeRef;
  if (!node.boundaryCorrectionEnabled && !force) return;

  std::vector<CLinkRef> nodeLinks;
  network_draw::LinksAroundNode(node, nodeLinks);
  if (nodeLinks.empty()) return;

  for (std::size_t i = 0; i < nodeLinks.size(); ++i) {
    CLink& l = *nodeLinks[i];
    (l.outboundAtNode ? l.upstreamOrder : l.downstreamOrder) = static_cast<short>(i + 1);
  }

  const bool real = IsRealIntersection(nodeLinks);
  const std::size_t n = nodeLinks.size();
  const auto join = [&](const CLinkRef& a, const CLinkRef& b) {
    if (real)
      JoinEdgesAtIntersection(a, b, force);
    else
      JoinEdgesAtPassage(a, b);
  };
  for (std::size_t i = 0; i + 1 < n; ++i) join(nodeLinks[i], nodeLinks[i + 1]);
  if (n >= 2) join(nodeLinks[n - 1], nodeLinks[0]);

  if (!real) return;

  const CDoublePoint nodePos = node.GetPosition();
  for (const CLinkRef& l : nodeLinks) {
    if (EndFlagAtNode(*l)) continue;
    const CLinkRef r = FindReverseLinkAtNode(nodeLinks, l);
    if (!r) continue;
    EndFlagAtNode(*r) = true;

    CSegment* sl = NodeSideSegment(*l);
    CSegment* sr = NodeSideSegment(*r);
    if (sl == nullptr || sr == nullptr) continue;
    const double dL = Dist(nodePos, l->outboundAtNode ? sl->rightStart : sl->rightEnd);
    const double dR = Dist(nodePos, r->outboundAtNode ? sr->rightStart : sr->rightEnd);
    if (dL <= dR) {
      if (dR < kUnsetDistance) AlignCarriageway(*l, *r);
    } else {
      if (dL < kUnsetDistance) AlignCarriageway(*r, *l);
    }
  }

  for (const CLinkRef& l : nodeLinks) SquareApproachEnd(*l, nodePos);
}

void CTrafficNetwork::CorrectAllNodeBoundaries() {
  Touch();
  nodeTurnLines.clear();
  nodeTurnLineIndex.clear();
  for (CNode& node : nodes) {
    node.turnLinesDirty = true;
    CorrectNodeBoundaryIntersections(&node, false);
  }
}

// =============================================================================================
// The network correction command

namespace {

// An element as the correction compares it: as a save keeps it. Left out is what the correction
// works with and leaves behind but no save writes and no run reads (the scratch flags of the
// boundary correction, the turn lines to work out again, what a segment keeps of its outline's box
// and turning sense, the order of a lane's reachable links), and what every save works out again
// from the rest (a link's length; a segment's right edge, which the save's rebuild of the topology
// lays again beside the left one at the segment's width).
CNode Compared(CNode node) {
  node.turnLinesDirty = false;
  return node;
}
CLink Compared(CLink link) {
  link.outboundAtNode = link.upstreamEndCorrected = link.downstreamEndCorrected = false;
  link.length = 0.0;
  return link;
}
CSegment Compared(CSegment segment) {
  segment.UpdateGeometry();
  segment.bounds = {};
  segment.arcDirection = -1;
  return segment;
}
CLane Compared(CLane lane) {
  SortUniqueById(lane.reachableLinks);
  return lane;
}
CLaneGroup Compared(CLaneGroup group) { return group; }

bool SameOutline(const CSegment& a, const CSegment& b) {
  return a.leftStart == b.leftStart && a.leftMiddle == b.leftMiddle && a.leftEnd == b.leftEnd &&
         a.rightStart == b.rightStart && a.rightMiddle == b.rightMiddle && a.rightEnd == b.rightEnd &&
         a.arcCentre == b.arcCentre && a.leftRadius == b.leftRadius && a.rightRadius == b.rightRadius &&
         a.curved == b.curved && a.width == b.width;
}

// The elements of one list as they were, by address.
template <class T>
class CElementsBefore {
 public:
  explicit CElementsBefore(const CElementList<T>& list) : count_(list.size()) {
    before_.reserve(list.size());
    for (const T& element : list) before_.emplace(&element, element);
  }
  std::size_t Count() const { return count_; }
  // The element as it was, null for one that was not there.
  const T* Of(const T& element) const {
    const auto it = before_.find(&element);
    return it == before_.end() ? nullptr : &it->second;
  }
  // For every element of the list that was there: `compare(before, now)`.
  template <class Fn>
  void Compare(const CElementList<T>& list, Fn compare) const {
    for (const T& now : list)
      if (const T* was = Of(now)) compare(*was, now);
  }
  // Puts every element that was there back as it was.
  void Restore(CElementList<T>& list) const {
    for (T& now : list)
      if (const T* was = Of(now)) now = *was;
  }

 private:
  std::size_t count_;
  std::unordered_map<const T*, T> before_;
};

}  // namespace

// What the correction may change, as it was before: the elements it writes, and how many there
// were of every kind a delete may reach.
struct CTrafficNetwork::CCorrectionBefore {
  explicit CCorrectionBefore(const CTrafficNetwork& net)
      : nodes(net.nodes), links(net.links), segments(net.segments), lanes(net.lanes), laneGroups(net.laneGroups),
        zoneNodes(ZoneNodes(net)), others(OtherCounts(net)) {}
  static std::unordered_map<const CZone*, std::vector<CNodeRef>> ZoneNodes(const CTrafficNetwork& net) {
    std::unordered_map<const CZone*, std::vector<CNodeRef>> kept;
    for (const CZone& zone : net.zones) kept.emplace(&zone, zone.nodes);
    return kept;
  }
  static std::vector<std::size_t> OtherCounts(const CTrafficNetwork& net) {
    return {net.loaders.size(), net.sensors.size(), net.controlDevices.size(), net.signalControllers.size(),
            net.turnProhibitors.size()};
  }

  CElementsBefore<CNode> nodes;
  CElementsBefore<CLink> links;
  CElementsBefore<CSegment> segments;
  CElementsBefore<CLane> lanes;
  CElementsBefore<CLaneGroup> laneGroups;
  std::unordered_map<const CZone*, std::vector<CNodeRef>> zoneNodes;
  std::vector<std::size_t> others;
};

void CTrafficNetwork::CompareWithBefore(const CCorrectionBefore& before, CCorrectionReport& report) const {
  const auto fewer = [](std::size_t was, std::size_t now) { return was > now ? was - now : 0; };
  report.nodesRemoved = fewer(before.nodes.Count(), nodes.size());
  report.zonesRemoved = fewer(before.zoneNodes.size(), zones.size());
  // Each element that differs counts once, under what sets it apart first.
  const auto differing = [&report](std::size_t& kind) {
    return [&kind, &report](const auto& was, const auto& now, bool first) {
      if (!(Compared(was) == Compared(now))) ++(first ? kind : report.otherElements);
    };
  };
  before.nodes.Compare(nodes, [&](const CNode& was, const CNode& now) {
    differing(report.nodesMoved)(was, now, was.x != now.x || was.y != now.y);
  });
  before.links.Compare(links, [&](const CLink& was, const CLink& now) {
    differing(report.linkOrders)(was, now, was.upstreamOrder != now.upstreamOrder || was.downstreamOrder != now.downstreamOrder);
  });
  before.segments.Compare(segments, [&](const CSegment& was, const CSegment& now) {
    const bool kept = !SameOutline(Compared(was), Compared(now));
    differing(report.segmentsReshaped)(was, now, kept);
    if (!kept && !SameOutline(was, now)) ++report.segmentsJoined;
  });
  before.lanes.Compare(lanes, [&](const CLane& was, const CLane& now) {
    differing(report.lanesReconnected)(was, now, was.downstreamLanes != now.downstreamLanes);
  });
  before.laneGroups.Compare(laneGroups, [&](const CLaneGroup& was, const CLaneGroup& now) {
    differing(report.otherElements)(was, now, true);
  });
  for (const CZone& zone : zones) {
    const auto was = before.zoneNodes.find(&zone);
    if (was == before.zoneNodes.end() || was->second != zone.nodes) ++report.otherElements;
  }
  const std::size_t counted = report.nodesRemoved + report.zonesRemoved + report.nodesMoved + report.linkOrders +
                              report.segmentsReshaped + report.lanesReconnected + report.otherElements;
  report.changed = counted > 0 || before.links.Count() != links.size() || before.segments.Count() != segments.size() ||
                   before.lanes.Count() != lanes.size() || before.laneGroups.Count() != laneGroups.size() ||
                   before.others != CCorrectionBefore::OtherCounts(*this);
}

void CTrafficNetwork::RestoreBefore(const CCorrectionBefore& before) {
  before.nodes.Restore(nodes);
  before.links.Restore(links);
  before.segments.Restore(segments);
  before.lanes.Restore(lanes);
  before.laneGroups.Restore(laneGroups);
  for (CZone& zone : zones)
    if (const auto was = before.zoneNodes.find(&zone); was != before.zoneNodes.end()) zone.nodes = was->second;
}

CTrafficNetwork::CCorrectionReport CTrafficNetwork::CorrectNetwork() {
  CRemovalBatch batch(*this);
  const CCorrectionBefore before(*this);
  // The turn lines the boundary correction empties, kept aside (their positions stay good) for a
  // correction that changes nothing.
  CElementList<CNodeTurnLine> turnLines;
  turnLines.splice(turnLines.end(), nodeTurnLines);
  std::unordered_multimap<int, CNodeTurnLinePosition> turnLineIndex;
  turnLineIndex.swap(nodeTurnLineIndex);
  CCorrectionReport report;
  ++revisionHold_;
  try {
    RebuildTopology(true);
    for (CLink& link : links) link.RebuildSegmentEdges();
    CorrectAllNodeBoundaries();
    report.regenerated = RegenerateAllLaneConnections();
    // The default rule leaves some turns without lanes (a left turn into a narrower road, six lanes
    // or more), and kept connections may miss some; the routing closes such turns.
    report.served = AddMissingLaneConnections();
  } catch (...) {
    --revisionHold_;
    Touch();
    throw;
  }
  --revisionHold_;
  report.connectionsAtNodes = CountLaneConnectionsAtNodes();
  CompareWithBefore(before, report);
  if (report.changed) {
    Touch();
    return report;
  }
  // Nothing a save keeps changed: the network goes back exactly as it was (the joints of right
  // edges the next save would lay again beside the left ones, the scratch flags), with the turn
  // lines worked out before.
  report.segmentsJoined = 0;
  RestoreBefore(before);
  nodeTurnLines.splice(nodeTurnLines.end(), turnLines);
  nodeTurnLineIndex.insert(turnLineIndex.begin(), turnLineIndex.end());
  return report;
}
