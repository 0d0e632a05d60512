// The network's drawing: node areas, sensors, devices, controllers, zones, desire lines, GIS
// polylines, movements, lane connections, turn prohibitions, and the network-wide passes.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawCache.h"
#include "network/draw/NetworkSpatialIndex.h"
#include "network/OdDemandAccess.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "platform/DrawContext.h"

using network_draw::Working;
using network_draw::WorkSegment;
using network_draw::IsUsableScale;
using network_draw::Midpoint;

namespace {

constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kRed = 255;
constexpr double kMovementArrowHalfAngle = 0.5235987666666667;
constexpr double kConnectionArrowHalfAngle = 0.26179938333333336;

// Scratch space of the drawing passes, reused so that drawing element after element allocates
// nothing once warm. Drawing happens on one thread at a time per network; per thread is enough.
struct DrawScratch {
  std::vector<CLinkRef> nodeLinks;
  std::vector<CNodeTurnLinePosition> turnLines;
  std::vector<CSegmentRef> segments;
  std::vector<const CLink*> links;
  std::vector<std::uint8_t> allMeet;
  std::map<std::pair<int, int>, double> flows;
};
DrawScratch& Scratch() {
  thread_local DrawScratch scratch;
  return scratch;
}

bool SameLink(const CSegment& a, const CSegment& b) { return a.link && b.link && a.link->id == b.link->id; }

// Moves one end of both edges of a working segment inwards by `metres` along each edge.
void TrimBothEdges(CSegment& s, bool atEnd, double metres) {
  for (const bool left : {true, false}) s.TrimEdge(left, false, atEnd, metres / s.GetEdgeLength(left));
}

}  // namespace

// =============================================================================================
// Node areas

void CTrafficNetwork::DrawNodes(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip,
                                DrawPrimitives primitives) {
  if (!IsUsableScale(scale)) return;
  if (primitives == DrawPrimitives::Visible && network_draw::LeavesOutHiddenLines(dc)) {
    CNetworkSpatialIndex& index = SpatialIndex();
    index.DrawCache().DrawNodeAreas(*this, index, dc, origin, scale, clip);
    return;
  }
  const std::vector<CNode*>& all = SpatialIndex().AllNodes(*this);
  bool reserved = false;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k + network_draw::kPrefetchDistance < all.size()) {
      const CNode* ahead = all[k + network_draw::kPrefetchDistance];
      network_draw::Prefetch(&ahead->turnLinesDirty);
      network_draw::Prefetch(&ahead->outLinks);
    }
    for (int step = 1; step <= 2; ++step)
      if (k + 6 - 2 * step < all.size()) network_draw::PrefetchNodeArea(*all[k + 6 - 2 * step], step);
    CNode& node = *all[k];
    if (node.turnLinesDirty && !reserved) {
      ReserveTurnLines(all.size() - k);
      reserved = true;
    }
    DrawNodeArea(node, dc, origin, scale, clip);
  }
}

void CTrafficNetwork::ReserveTurnLines(std::size_t dirtyNodes) {
  // Working out the areas of a whole network (after a load or a boundary correction, when the
  // index holds next to nothing) records some four lines a node: the index is made that large at
  // once rather than rehashed as it grows. Rehashing keeps the order of the lines of one node, so
  // nothing drawn changes. A few areas worked out again after an edit leave it as it is.
  if (nodeTurnLineIndex.size() < dirtyNodes) nodeTurnLineIndex.reserve(nodeTurnLineIndex.size() + 4 * dirtyNodes);
}

void CTrafficNetwork::DrawNodeArea(CNode& node, platform::IDrawContext& dc, const CPoint& origin, double scale,
                                   const CRect& clip) {
  if (node.GetLinkCount() < 3 || !IsUsableScale(scale)) return;
  if (!node.turnLinesDirty) {
    DrawStoredTurnLines(node, dc, origin, scale, clip);
    return;
  }
  std::vector<CLinkRef>& around = Scratch().nodeLinks;
  network_draw::LinksAroundNode(node, around);
  if (around.empty()) return;
  if (!IsRealIntersection(around)) return;  // stays dirty: asked again at the next painting
  for (std::size_t i = 0; i + 1 < around.size(); ++i) DrawTurnLine(node, around[i], around[i + 1], dc, origin, scale);
  if (around.size() >= 2) DrawTurnLine(node, around.back(), around.front(), dc, origin, scale);
  node.turnLinesDirty = false;
}

void CTrafficNetwork::DrawStoredTurnLines(const CNode& node, platform::IDrawContext& dc, const CPoint& origin,
                                          double scale, const CRect& clip) const {
  if (!IsUsableScale(scale)) return;
  const CDoublePoint at{static_cast<double>(RoundToInt(node.x)), static_cast<double>(RoundToInt(node.y))};
  if (!IsPointInBox(at, ToDoubleRect(clip))) return;
  std::vector<CNodeTurnLinePosition>& lines = Scratch().turnLines;
  lines.clear();
  GetNodeTurnLines(node.id, lines);
  if (lines.empty()) return;
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, 0));
  for (const CNodeTurnLinePosition& line : lines) {
    dc.SelectPen(platform::Pen::Solid(1, line->colour));
    dc.MoveTo(CPoint(WorldToDeviceX(line->x1, origin, scale), WorldToDeviceY(line->y1, origin, scale)));
    dc.LineTo(CPoint(WorldToDeviceX(line->x2, origin, scale), WorldToDeviceY(line->y2, origin, scale)));
  }
  dc.SelectPen(oldPen);
}

// =============================================================================================
// Elements drawn by their own routines

void CTrafficNetwork::DrawSensors(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  for (const CSensor* s : SpatialIndex().AllSensors(*this)) s->Draw(dc, origin, scale);
}

void CTrafficNetwork::DrawControlDevices(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  for (const CControlDevice* d : SpatialIndex().AllDevices(*this)) d->Draw(dc, origin, scale, false);
}

void CTrafficNetwork::DrawSignalControllers(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  for (const CSignalController* c : SpatialIndex().AllControllers(*this)) c->Draw(dc, origin, scale);
}

void CTrafficNetwork::DrawZones(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  for (const CZone* z : SpatialIndex().AllZones(*this)) z->DrawZone(dc, origin, scale, false);
}

void CTrafficNetwork::DrawOdDesireLines(const CTimeInterval& interval, platform::IDrawContext& dc,
                                        const CPoint& origin, double scale) const {
  if (odDemand == nullptr || !IsUsableScale(scale)) return;
  std::map<std::pair<int, int>, double>& flows = Scratch().flows;
  odDemand->GetNormalisedOdFlows(interval, flows);
  for (const auto& [pair, flow] : flows) {
    const CZone* from = FindZone(pair.first);
    const CZone* to = FindZone(pair.second);
    if (from == nullptr || to == nullptr) continue;
    from->DrawDesireLine(to, dc, origin, scale, network_draw::TruncToInt(50.0 * flow), kGreen);
  }
}

void CTrafficNetwork::DrawGisPolylines(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (gisPolylines.empty() || !IsUsableScale(scale)) return;
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kBlue));
  for (const std::vector<CDoublePoint>& line : gisPolylines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      dc.MoveTo(WorldToDevicePoint(line[i], origin, scale));
      dc.LineTo(WorldToDevicePoint(line[i + 1], origin, scale));
    }
  }
  dc.SelectPen(oldPen);
}

// =============================================================================================
// Movements, lane connections, turn prohibitions

void CTrafficNetwork::DrawTurnMovement(const CSegment& upstream, const CSegment& downstream, COLORREF colour,
                                       platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (!IsUsableScale(scale)) return;
  CDoublePoint p, q;
  network_draw::MovementLine(upstream, downstream, p, q);
  const CPoint from = WorldToDevicePoint(p, origin, scale);
  const CPoint to = WorldToDevicePoint(q, origin, scale);
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(3, colour));
  dc.MoveTo(from);
  dc.LineTo(to);
  DrawArrowHead(MakeDoublePoint(from), MakeDoublePoint(to), kMovementArrowHalfAngle, dc, colour);
  dc.SelectPen(oldPen);
}

void CTrafficNetwork::DrawSegmentMovements(const CSegment& segment, platform::IDrawContext& dc, const CPoint& origin,
                                           double scale) const {
  std::vector<CSegmentRef> downstream;  // not the shared scratch: a movement may draw more movements
  segment.CollectDownstreamSegments(downstream);
  for (const CSegmentRef& d : downstream)
    if (d) DrawTurnMovement(segment, *d, kBlue, dc, origin, scale);
}

void CTrafficNetwork::DrawLaneConnection(const CLane& lane, const CLane& downstream, platform::IDrawContext& dc,
                                         const CPoint& origin, double scale) const {
  if (!lane.segment || !downstream.segment || !IsUsableScale(scale)) return;
  const CSegment& a = *lane.segment;
  const CSegment& b = *downstream.segment;
  CSegment& from = Working(WorkSegment::ConnectionFrom, a);
  CSegment& to = Working(WorkSegment::ConnectionTo, b);
  if (!network_draw::SetEdgesToLane(from, a, lane.position) || !network_draw::SetEdgesToLane(to, b, downstream.position))
    return;  // a lane its segment does not have: nowhere to draw from
  TrimBothEdges(from, true, 40.0);
  TrimBothEdges(to, false, SameLink(a, b) ? 40.0 : 80.0);
  const CPoint p = WorldToDevicePoint(from.GetEndCentre(), origin, scale);
  const CPoint q = WorldToDevicePoint(to.GetStartCentre(), origin, scale);
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kBlue));
  dc.MoveTo(p);
  dc.LineTo(q);
  DrawArrowHead(MakeDoublePoint(p), MakeDoublePoint(q), kConnectionArrowHalfAngle, dc, kBlue);
  dc.SelectPen(platform::Pen::Solid(1, kGreen));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(kGreen));
  for (const CPoint& c : {p, q}) dc.Ellipse(CRect(c.x - 4, c.y + 4, c.x + 4, c.y - 4));
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

void CTrafficNetwork::DrawLaneConnections(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (!IsUsableScale(scale)) return;
  // Only lanes inside their links: connections across a node are left to the selection's drawing.
  const std::vector<CLane*>& inside = SpatialIndex().LanesInsideLinks(*this);
  constexpr std::size_t d = network_draw::kPrefetchDistance;
  for (std::size_t k = 0; k < inside.size(); ++k) {
    if (k + 2 * d < inside.size()) network_draw::Prefetch(&inside[k + 2 * d]->downstreamLanes);
    if (k + d < inside.size()) {
      const CLane* ahead = inside[k + d];
      network_draw::Prefetch(ahead->downstreamLanes.data());
      if (ahead->segment) network_draw::Prefetch(&ahead->segment->rightStart);
    }
    const CLane* lane = inside[k];
    for (const CLaneRef& down : lane->downstreamLanes)
      if (down) DrawLaneConnection(*lane, *down, dc, origin, scale);
  }
}

void CTrafficNetwork::DrawLaneConnectionsOf(const std::vector<CLaneRef>& of, platform::IDrawContext& dc,
                                            const CPoint& origin, double scale) const {
  for (const CLaneRef& lane : of) {
    if (!lane) continue;
    for (const CLaneRef& d : lane->downstreamLanes)
      if (d) DrawLaneConnection(*lane, *d, dc, origin, scale);
  }
}

void CTrafficNetwork::DrawTurnProhibitor(const CLink& from, const CLink& to, platform::IDrawContext& dc,
                                         const CPoint& origin, double scale) const {
  const CSegment* last = from.GetLastSegment();
  const CSegment* first = to.GetFirstSegment();
  if (last == nullptr || first == nullptr || !IsUsableScale(scale)) return;
  CSegment& before = Working(WorkSegment::ProhibitedFrom, *last);
  CSegment& after = Working(WorkSegment::ProhibitedTo, *first);
  TrimBothEdges(before, true, 40.0);
  TrimBothEdges(after, false, 40.0);
  const CPoint p = WorldToDevicePoint(Midpoint(before.leftEnd, before.rightEnd), origin, scale);
  const CPoint q = WorldToDevicePoint(Midpoint(after.leftStart, after.rightStart), origin, scale);
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(2, kRed));
  dc.MoveTo(p);
  dc.LineTo(q);
  DrawArrowHead(MakeDoublePoint(p), MakeDoublePoint(q), kConnectionArrowHalfAngle, dc, kRed);
  const COLORREF oldBackground = dc.SetBackgroundColour(0);
  const COLORREF oldText = dc.SetTextColour(kRed);
  dc.TextOut(CPoint(network_draw::TruncToInt((p.x + q.x) / 2.0), network_draw::TruncToInt((p.y + q.y) / 2.0)), "x");
  dc.SetTextColour(oldText);
  dc.SetBackgroundColour(oldBackground);
  dc.SelectPen(oldPen);
}

void CTrafficNetwork::DrawTurnProhibitors(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  for (const CTurnProhibitors& t : turnProhibitors)
    if (t.fromLink && t.toLink) DrawTurnProhibitor(*t.fromLink, *t.toLink, dc, origin, scale);
}

// =============================================================================================
// Network-wide display passes

void CTrafficNetwork::DrawSegments(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                   const CSegmentPassNotes* notes) const {
  if (!IsUsableScale(scale)) return;
  if (notes != nullptr) {
    CNetworkSpatialIndex& index = SpatialIndex();
    index.DrawCache().DrawTollMarks(*this, index, *notes, dc, origin, scale);
    return;
  }
  const std::vector<CSegment*>& all = SpatialIndex().AllSegments(*this);
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k + network_draw::kPrefetchDistance < all.size()) network_draw::Prefetch(&all[k + network_draw::kPrefetchDistance]->hasToll);
    if (all[k]->hasToll) all[k]->DrawToll(dc, origin, scale);
  }
}

void CTrafficNetwork::DrawLinks(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip,
                                DrawPrimitives primitives) const {
  if (!IsUsableScale(scale)) return;
  if (primitives == DrawPrimitives::Visible && network_draw::LeavesOutHiddenLines(dc)) {
    CNetworkSpatialIndex& index = SpatialIndex();
    index.DrawCache().DrawJoints(*this, index, dc, origin, scale, clip);
    return;
  }
  std::vector<const CLink*>& near = Scratch().links;
  std::vector<std::uint8_t>& allMeet = Scratch().allMeet;
  SpatialIndex().LinksWithJointsNear(*this, clip, near, allMeet);
  constexpr std::size_t d = network_draw::kPrefetchDistance;
  for (std::size_t k = 0; k < near.size(); ++k) {
    // Three steps ahead: the link, then its segment list, then the segments' edge points.
    if (k + 2 * d < near.size()) network_draw::Prefetch(&near[k + 2 * d]->segments);
    if (k + d < near.size()) network_draw::Prefetch(near[k + d]->segments.data());
    if (k + d / 2 < near.size()) {
      for (const CSegmentRef& s : near[k + d / 2]->segments) {
        network_draw::Prefetch(&s->colour);
        network_draw::Prefetch(&s->leftStart);
        network_draw::Prefetch(&s->rightEnd);
      }
    }
    if (allMeet[k])
      near[k]->DrawAllSegmentJoints(dc, origin, scale, true);
    else
      near[k]->DrawSegmentJoints(dc, origin, scale, true, clip);
  }
}

void CTrafficNetwork::DrawSegmentOutlines(const std::vector<CSegment*>& which, platform::IDrawContext& dc,
                                          const CPoint& origin, double scale, bool withRightEdge,
                                          DrawPrimitives primitives, CSegmentPassNotes* notes) const {
  if (notes != nullptr) notes->Clear();
  if (!IsUsableScale(scale)) return;
  if (primitives == DrawPrimitives::Visible && network_draw::LeavesOutHiddenLines(dc)) {
    CNetworkSpatialIndex& index = SpatialIndex();
    index.DrawCache().DrawSegmentOutlines(*this, index, which, dc, origin, scale, withRightEdge, notes);
    return;
  }
  constexpr std::size_t d = network_draw::kPrefetchDistance;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (k + 2 * d < which.size()) {
      const CSegment* ahead = which[k + 2 * d];
      network_draw::Prefetch(&ahead->penWidth);
      network_draw::Prefetch(&ahead->leftStart);
      network_draw::Prefetch(&ahead->rightEnd);
      network_draw::Prefetch(&ahead->curved);
      network_draw::Prefetch(&ahead->devices);
    }
    if (k + d < which.size()) {
      // The stop line asks the link for its downstream node.
      const CSegment* ahead = which[k + d];
      if (ahead->link) network_draw::Prefetch(&ahead->link->downstreamNode);
    }
    if (k + d / 2 < which.size()) {
      const CSegment* ahead = which[k + d / 2];
      if (ahead->link && ahead->link->downstreamNode) network_draw::Prefetch(&ahead->link->downstreamNode->signalControllerId);
    }
    which[k]->DrawWithOutline(dc, origin, scale, withRightEdge);
  }
}

void CTrafficNetwork::DrawLinkLines(const std::vector<CLink*>& which, platform::IDrawContext& dc, const CPoint& origin,
                                    double scale) const {
  if (!IsUsableScale(scale)) return;
  constexpr std::size_t d = network_draw::kPrefetchDistance;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (k + 2 * d < which.size()) network_draw::Prefetch(&which[k + 2 * d]->upstreamNode);
    if (k + d < which.size()) {
      const CLink* ahead = which[k + d];
      if (ahead->upstreamNode) network_draw::Prefetch(&ahead->upstreamNode->x);
      if (ahead->downstreamNode) network_draw::Prefetch(&ahead->downstreamNode->x);
    }
    which[k]->Draw(dc, origin, scale);
  }
}

void CTrafficNetwork::DrawNodeCircles(const std::vector<CNode*>& which, platform::IDrawContext& dc,
                                      const CPoint& origin, double scale) const {
  if (!IsUsableScale(scale)) return;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (k + network_draw::kPrefetchDistance < which.size())
      network_draw::Prefetch(&which[k + network_draw::kPrefetchDistance]->x);
    which[k]->Draw(dc, origin, scale, false);
  }
}

void CTrafficNetwork::HighlightLinks(const std::vector<int>& linkIds, COLORREF colour) {
  for (const int id : linkIds) {
    CLink* link = FindLink(id);
    if (link == nullptr) continue;
    for (const CSegmentRef& s : link->segments) {
      if (!s) continue;
      s->SetColour(colour);
      s->penWidth = 2;
    }
  }
}

void CTrafficNetwork::ResetSegmentDisplay() {
  if (segments.empty()) return;
  const network_draw::PlainDisplay plain = network_draw::PlainDisplay::FromSettings();
  const std::vector<CSegment*>& all = SpatialIndex().AllSegments(*this);
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k + network_draw::kPrefetchDistance < all.size()) {
      const CSegment* ahead = all[k + network_draw::kPrefetchDistance];
      network_draw::Prefetch(&ahead->penWidth);
      network_draw::Prefetch(&ahead->trafficAttr.type);
    }
    plain.ApplyTo(*all[k]);
  }
}

std::size_t CTrafficNetwork::DrawCacheMemoryUse() const { return SpatialIndex().DrawCache().MemoryUse(); }

void CTrafficNetwork::ResetDisplayAndDrawSegmentOutlines(const std::vector<CSegment*>& which,
                                                         platform::IDrawContext& dc, const CPoint& origin,
                                                         double scale, CSegmentPassNotes* notes) {
  if (notes != nullptr) notes->Clear();
  if (segments.empty()) return;
  if (!IsUsableScale(scale) || !network_draw::LeavesOutHiddenLines(dc)) {
    ResetSegmentDisplay();
    DrawSegmentOutlines(which, dc, origin, scale, true, DrawPrimitives::Visible, notes);
    return;
  }
  const network_draw::PlainDisplay plain = network_draw::PlainDisplay::FromSettings();
  CNetworkSpatialIndex& index = SpatialIndex();
  index.DrawCache().DrawSegmentOutlines(*this, index, which, dc, origin, scale, true, notes, &plain);
}
