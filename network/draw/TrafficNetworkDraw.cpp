// The network's drawing: node areas, sensors, devices, controllers, zones, desire lines, GIS
// polylines, movements, lane connections, turn prohibitions, and the network-wide passes.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "network/OdDemandAccess.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawCache.h"
#include "network/draw/NetworkDrawState.h"
#include "network/draw/NetworkSpatialIndex.h"
#include "platform/DrawContext.h"

using network_draw::Working;
using network_draw::WorkSegment;
using network_draw::IsUsableScale;
using network_draw::Midpoint;

namespace {

// COLORREF keeps red in the low byte, so 0xFF0000 is blue and 255 is red.
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kRed = 255;
constexpr COLORREF kBackTurnColour = 0x3737;
constexpr double kMovementArrowHalfAngle = 0.5235987666666667;
constexpr double kConnectionArrowHalfAngle = 0.26179938333333336;

// Scratch space of the drawing passes, reused so that drawing element after element allocates
// nothing once warm. Drawing happens on one thread at a time per network; per thread is enough.
struct DrawScratch {
  std::vector<network_draw::LinkAtNode> nodeLinks;
  std::vector<CLinkRef> links;
  std::vector<CNodeTurnLinePosition> turnLines;
  std::vector<CNodeTurnLine> lines;
  std::vector<CSegmentRef> segments;
  std::vector<const CLink*> nearLinks;
  std::vector<std::uint8_t> allMeet;
  std::map<std::pair<int, int>, double> flows;
};
// Each pass clears what it borrows or hands it over to be filled, so nothing here is meant to
// outlive one use. A routine that can be entered again while it walks one of these vectors must
// keep its own, or the inner call would overwrite the outer one's data.
DrawScratch& Scratch() {
  thread_local DrawScratch scratch;
  return scratch;
}

// Compares ids, not pointers; a segment without a link matches nothing, not even itself.
bool SameLink(const CSegment& a, const CSegment& b) { return a.link && b.link && a.link->id == b.link->id; }

// Moves one end of both edges of a working segment inwards by `metres` along each edge.
void TrimBothEdges(CSegment& s, bool atEnd, double metres) {
  // The fraction is worked out for each edge separately, because in a curve the edges differ in
  // length: 40 metres is 0.2 of an edge of 200 but 0.25 of one of 160.
  for (const bool left : {true, false}) s.TrimEdge(left, false, atEnd, metres / s.GetEdgeLength(left));
}

}  // namespace

// =============================================================================================
// Node areas

namespace {

// A state to draw with when the caller gives none: a fresh one, as a view just opened has.
class StateOrFresh {
 public:
  // A given state is only borrowed. A fresh one is owned here and goes with this object, so what a
  // pass records in it is lost when the pass returns.
  explicit StateOrFresh(CNetworkDrawState* given) : state_(given) {
    if (state_ == nullptr) {
      fresh_ = std::make_unique<CNetworkDrawState>();
      state_ = fresh_.get();
    }
  }
  CNetworkDrawState& operator*() const { return *state_; }
  CNetworkDrawState* operator->() const { return state_; }

 private:
  CNetworkDrawState* state_;
  std::unique_ptr<CNetworkDrawState> fresh_;
};

// The style the view gives the segment, or null when it shows every segment as its own.
const CSegmentStyle* StyleIn(const CNetworkDrawState* state, const CSegment& s, CSegmentStyle& holder) {
  // A null result makes Draw fall back to the segment's own pen width and colour. Otherwise the
  // pointer is to the caller's holder, so the style lasts only until the next call with that
  // holder; DrawSegmentOutlines uses each one at once.
  if (state == nullptr || (state->Plain() == nullptr && !state->HasSegmentStyles())) return nullptr;
  holder = state->StyleOf(s);
  return &holder;
}

// The turn line of the movement from one link into the next around the node, drawn and given
// back; nothing for the movement into the reverse link or between links without segments.
std::optional<CNodeTurnLine> DrawTurnLineBetween(const CNode& node, const network_draw::LinkAtNode& incoming,
                                                 const network_draw::LinkAtNode& outgoing,
                                                 const CNetworkDrawState* display, platform::IDrawContext& dc,
                                                 const CPoint& origin, double scale) {
  const CLink* in = incoming.link.Get();
  const CLink* out = outgoing.link.Get();
  if (in == nullptr || out == nullptr) return std::nullopt;
  if (CLinkRef reverse = in->FindReverseLink(); reverse && reverse->id == out->id) return std::nullopt;

  // The segment touching the node is the first of an outbound link and the last of an inbound one.
  const CSegment* from = incoming.outbound ? in->GetFirstSegment() : in->GetLastSegment();
  const CSegment* to = outgoing.outbound ? out->GetFirstSegment() : out->GetLastSegment();
  // A link without segments has no edge to draw from.
  if (from == nullptr || to == nullptr) return std::nullopt;
  // Seen from the node outwards, the line starts on the left side of the first link and ends on
  // the right side of the second. An inbound link runs towards the node, so its right edge is the
  // left side in that view; hence rightEnd beside leftStart.
  const CDoublePoint start = incoming.outbound ? from->leftStart : from->rightEnd;
  const CDoublePoint end = outgoing.outbound ? to->rightStart : to->leftEnd;

  auto sameNode = [](const CNodeRef& a, const CNodeRef& b) { return a && b && a->id == b->id; };
  // True when out joins the same two nodes as in, the other way round: in from 5 to 8 and out from
  // 8 to 5. The link FindReverseLink gives has already been turned away, so this catches further
  // parallel ones.
  const bool leadsBack = sameNode(out->downstreamNode, in->upstreamNode) && sameNode(out->upstreamNode, in->downstreamNode);
  const COLORREF colour = leadsBack ? kBackTurnColour : display != nullptr ? display->StyleOf(*from).colour : from->colour;

  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, colour));
  const CPoint oldPosition = dc.MoveTo(CNetworkElement::WorldToDevicePoint(start, origin, scale));
  dc.LineTo(CNetworkElement::WorldToDevicePoint(end, origin, scale));
  dc.MoveTo(oldPosition);
  dc.SelectPen(oldPen);
  // The record keeps whole world units, so a start x of 12.6 is drawn from 12.6 now but from 13
  // when DrawTurnLinesIn replays the line. The colour is kept as drawn.
  return CNodeTurnLine(node.id, RoundToInt(start.x), RoundToInt(start.y), RoundToInt(end.x), RoundToInt(end.y), colour);
}

}  // namespace

// When only visible lines are wanted and the device leaves out hidden ones, the state's cache does
// the drawing. Otherwise each node is drawn in turn, and a first pass also works out the turn
// lines that later passes replay.
void CTrafficNetwork::DrawNodes(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip,
                                DrawPrimitives primitives, CNetworkDrawState* given) const {
  if (!IsUsableScale(scale)) return;
  const StateOrFresh state(given);
  state->Follow(*this);
  if (primitives == DrawPrimitives::Visible && network_draw::LeavesOutHiddenLines(dc)) {
    state->Cache().DrawNodeAreas(*this, SpatialIndex(), *state, dc, origin, scale, clip);
    return;
  }
  const std::vector<CNode*>& all = SpatialIndex().AllNodes(*this);
  // Areas to work out come in whole networks (after a load or an edit), or not at all.
  const bool working = !state->AreasWorkedOut();
  if (working) state->ReserveTurnLines(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k + network_draw::kPrefetchDistance < all.size()) {
      const CNode* ahead = all[k + network_draw::kPrefetchDistance];
      network_draw::Prefetch(&ahead->turnLinesDirty);
      network_draw::Prefetch(&ahead->outLinks);
    }
    if (working) {
      // Step 1 looks 4 nodes ahead and step 2 looks 2 ahead, so a node gets its first step two
      // rounds before its second.
      for (int step = 1; step <= 2; ++step)
        if (k + 6 - 2 * step < all.size()) network_draw::PrefetchNodeArea(*all[k + 6 - 2 * step], step);
    }
    DrawNodeArea(*all[k], dc, origin, scale, clip, &*state);
  }
  // Set only after the whole loop. DrawNodeArea works out nodes outside the clip as well, so the
  // record is complete whatever the view showed.
  state->MarkAreasWorkedOut();
}

// Three sources are tried in order: the lines stored in the network while the node is not dirty,
// the lines the state has worked out, and at last a calculation from the links. The clip applies
// only to the first two; the calculation draws and records its lines regardless, so the record
// also serves other clips. Nodes with fewer than three links have no area.
void CTrafficNetwork::DrawNodeArea(const CNode& node, platform::IDrawContext& dc, const CPoint& origin, double scale,
                                   const CRect& clip, CNetworkDrawState* state) const {
  if (node.GetLinkCount() < 3 || !IsUsableScale(scale)) return;
  if (!node.turnLinesDirty) {
    DrawStoredTurnLines(node, dc, origin, scale, clip);
    return;
  }
  if (state != nullptr) {
    state->Follow(*this);
    // Null means not worked out yet. An empty list is a result too: it draws nothing and saves the
    // calculation.
    if (const std::vector<CNodeTurnLine>* lines = state->WorkedOutTurnLines(node)) {
      DrawTurnLinesIn(node, *lines, dc, origin, scale, clip);
      return;
    }
  }
  std::vector<network_draw::LinkAtNode>& around = Scratch().nodeLinks;
  network_draw::LinksAroundNode(node, around);
  if (around.empty()) return;
  std::vector<CLinkRef>& links = Scratch().links;
  links.clear();
  for (const network_draw::LinkAtNode& side : around) links.push_back(side.link);
  // The record is started before the intersection test, so a node that fails it is remembered with
  // no lines instead of being tested at every painting.
  if (state != nullptr) state->StartTurnLines(node);
  if (!IsRealIntersection(links)) return;  // nothing to draw (till the network changes)
  const auto draw = [&](const network_draw::LinkAtNode& in, const network_draw::LinkAtNode& out) {
    const std::optional<CNodeTurnLine> line = DrawTurnLineBetween(node, in, out, state, dc, origin, scale);
    if (line && state != nullptr) state->RecordTurnLine(node, *line);
  };
  // Neighbours are paired in their order around the node, and the last is then joined to the
  // first: four links give 0-1, 1-2, 2-3 and 3-0.
  for (std::size_t i = 0; i + 1 < around.size(); ++i) draw(around[i], around[i + 1]);
  if (around.size() >= 2) draw(around.back(), around.front());
}

// Draws one movement on its own, with no clip and no test of link count or intersection.
// outboundAtNode tells which end of each link lies at the node. False means nothing was drawn: a
// missing link, a link without segments, or a movement into the reverse link.
bool CTrafficNetwork::DrawTurnLine(const CNode& node, CLinkRef incoming, CLinkRef outgoing, platform::IDrawContext& dc,
                                   const CPoint& origin, double scale, CNetworkDrawState* state) const {
  if (!incoming || !outgoing) return false;
  if (state != nullptr) state->Follow(*this);
  const std::optional<CNodeTurnLine> line =
      DrawTurnLineBetween(node, {incoming, incoming->outboundAtNode}, {outgoing, outgoing->outboundAtNode}, state, dc,
                          origin, scale);
  if (!line) return false;
  if (state != nullptr) state->RecordTurnLine(node, *line);
  return true;
}

void CTrafficNetwork::DrawStoredTurnLines(const CNode& node, platform::IDrawContext& dc, const CPoint& origin,
                                          double scale, const CRect& clip) const {
  if (!IsUsableScale(scale)) return;
  std::vector<CNodeTurnLinePosition>& positions = Scratch().turnLines;
  positions.clear();
  GetNodeTurnLines(node.id, positions);
  std::vector<CNodeTurnLine>& lines = Scratch().lines;
  lines.clear();
  for (const CNodeTurnLinePosition& p : positions) lines.push_back(*p);
  DrawTurnLinesIn(node, lines, dc, origin, scale, clip);
}

void CTrafficNetwork::DrawTurnLinesIn(const CNode& node, const std::vector<CNodeTurnLine>& lines,
                                      platform::IDrawContext& dc, const CPoint& origin, double scale,
                                      const CRect& clip) {
  // The clip is in world units and is tested against the node's rounded position, not against the
  // lines. A node's lines are drawn together or not at all, so a line reaching into the clip from
  // a node outside it is left out.
  const CDoublePoint at{static_cast<double>(RoundToInt(node.x)), static_cast<double>(RoundToInt(node.y))};
  if (lines.empty() || !IsPointInBox(at, ToDoubleRect(clip))) return;
  // This first selection only fetches the caller's pen; each line then selects its own colour, and
  // the loop need not keep the pens it replaces.
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, 0));
  for (const CNodeTurnLine& line : lines) {
    dc.SelectPen(platform::Pen::Solid(1, line.colour));
    dc.MoveTo(CPoint(WorldToDeviceX(line.x1, origin, scale), WorldToDeviceY(line.y1, origin, scale)));
    dc.LineTo(CPoint(WorldToDeviceX(line.x2, origin, scale), WorldToDeviceY(line.y2, origin, scale)));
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
    // The product is truncated: a flow of 0.25 gives 12, and one below 0.02 gives 0.
    from->DrawDesireLine(to, dc, origin, scale, network_draw::TruncToInt(50.0 * flow), kGreen);
  }
}

void CTrafficNetwork::DrawGisPolylines(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (gisPolylines.empty() || !IsUsableScale(scale)) return;
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kBlue));
  for (const std::vector<CDoublePoint>& line : gisPolylines) {
    // Comparing i + 1 with the size, not i with size - 1, keeps an empty polyline from wrapping
    // the unsigned count; a single point draws nothing.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      dc.MoveTo(WorldToDevicePoint(line[i], origin, scale));
      dc.LineTo(WorldToDevicePoint(line[i + 1], origin, scale));
    }
  }
  dc.SelectPen(oldPen);
}

// Width and height are the largest of each, perhaps from different names: extents of 80 by 12 and
// 60 by 15 give 80 by 15. The name font must be selected first, since the device context measures
// with its current font.
CSize CTrafficNetwork::GetNameExtent(platform::IDrawContext& dc) const {
  CSize widest;
  const platform::Font oldFont = dc.SelectFont(network_draw::NameFont());
  const auto measure = [&dc, &widest](const std::string& name) {
    if (name.empty()) return;
    const CSize e = dc.GetTextExtent(name);
    widest.cx = std::max(widest.cx, e.cx);
    widest.cy = std::max(widest.cy, e.cy);
  };
  for (const CNode& node : nodes) measure(node.name);
  for (const CLink& link : links) measure(link.name);
  dc.SelectFont(oldFont);
  return widest;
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
  // The head is built from device points, after the conversion, so its angle is the one seen on
  // the screen. The movement's pen stays selected until the head is drawn.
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
  // Both copies are needed at the same time, so each has its own slot; a and b stay untouched and
  // serve as the source for the lane edges.
  CSegment& from = Working(WorkSegment::ConnectionFrom, a);
  CSegment& to = Working(WorkSegment::ConnectionTo, b);
  if (!network_draw::SetEdgesToLane(from, a, lane.position) || !network_draw::SetEdgesToLane(to, b, downstream.position))
    return;  // a lane its segment does not have: nowhere to draw from
  TrimBothEdges(from, true, 40.0);
  // Within a link both sides are pulled back 40 metres, leaving 80 metres for the arrow where the
  // segments touch. Into another link the far side gives 80, so 120 metres of road make room
  // beside the gap across the node.
  TrimBothEdges(to, false, SameLink(a, b) ? 40.0 : 80.0);
  const CPoint p = WorldToDevicePoint(from.GetEndCentre(), origin, scale);
  const CPoint q = WorldToDevicePoint(to.GetStartCentre(), origin, scale);
  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kBlue));
  dc.MoveTo(p);
  dc.LineTo(q);
  DrawArrowHead(MakeDoublePoint(p), MakeDoublePoint(q), kConnectionArrowHalfAngle, dc, kBlue);
  dc.SelectPen(platform::Pen::Solid(1, kGreen));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(kGreen));
  // The dots are 8 pixels across at any scale, as the 4 is added after the conversion. They come
  // after the arrow so that they cover its ends.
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
    // The look-ahead has two stages: the vector itself is fetched 2d lanes ahead and its data d
    // lanes ahead, because finding the data means reading the vector first.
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

// Takes the given lanes as they are, so connections across a node are drawn here too. Null lanes
// and null connections are skipped.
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
  // A prohibition runs from the last segment before the node to the first one after it; a link
  // without segments has no such place.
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
  // The mark sits at the middle in device coordinates: p at (10, 20) and q at (15, 40) give (12,
  // 30), as 12.5 is truncated.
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
                                   const CSegmentPassNotes* notes, CNetworkDrawState* state) const {
  if (!IsUsableScale(scale)) return;
  // Only toll marks are drawn in this pass; the edges come from DrawSegmentOutlines. The cached
  // way needs both the state and the notes that pass takes down, so the outlines must come first.
  // With either missing, the segments are looked through one by one.
  if (notes != nullptr && state != nullptr) {
    state->Follow(*this);
    state->Cache().DrawTollMarks(*this, SpatialIndex(), *notes, dc, origin, scale);
    return;
  }
  const std::vector<CSegment*>& all = SpatialIndex().AllSegments(*this);
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k + network_draw::kPrefetchDistance < all.size()) network_draw::Prefetch(&all[k + network_draw::kPrefetchDistance]->hasToll);
    if (all[k]->hasToll) all[k]->DrawToll(dc, origin, scale);
  }
}

void CTrafficNetwork::DrawLinks(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip,
                                DrawPrimitives primitives, CNetworkDrawState* given) const {
  if (!IsUsableScale(scale)) return;
  if (given != nullptr) given->Follow(*this);
  if (primitives == DrawPrimitives::Visible && network_draw::LeavesOutHiddenLines(dc)) {
    const StateOrFresh state(given);
    state->Follow(*this);
    state->Cache().DrawJoints(*this, SpatialIndex(), *state, dc, origin, scale, clip);
    return;
  }
  std::vector<const CLink*>& near = Scratch().nearLinks;
  std::vector<std::uint8_t>& allMeet = Scratch().allMeet;
  // Fills both vectors in step: allMeet[k] belongs to near[k]. A set flag lets all joints of the
  // link be drawn without a clip; otherwise DrawSegmentJoints is given the clip to choose by.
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
        if (given != nullptr) network_draw::Prefetch(&s->trafficAttr.type);  // the colour shown
      }
    }
    if (allMeet[k])
      near[k]->DrawAllSegmentJoints(dc, origin, scale, true, given);
    else
      near[k]->DrawSegmentJoints(dc, origin, scale, true, clip, given);
  }
}

void CTrafficNetwork::DrawSegmentOutlines(const std::vector<CSegment*>& which, platform::IDrawContext& dc,
                                          const CPoint& origin, double scale, bool withRightEdge,
                                          DrawPrimitives primitives, CSegmentPassNotes* notes,
                                          CNetworkDrawState* given) const {
  // Cleared before any return, so that an unusable scale or the direct drawing below leaves no
  // notes of an earlier pass for DrawSegments to use.
  if (notes != nullptr) notes->Clear();
  if (!IsUsableScale(scale)) return;
  if (given != nullptr) given->Follow(*this);
  if (primitives == DrawPrimitives::Visible && network_draw::LeavesOutHiddenLines(dc)) {
    const StateOrFresh state(given);
    state->Follow(*this);
    state->Cache().DrawSegmentOutlines(*this, SpatialIndex(), *state, which, dc, origin, scale, withRightEdge, notes);
    return;
  }
  constexpr std::size_t d = network_draw::kPrefetchDistance;
  CSegmentStyle style;
  for (std::size_t k = 0; k < which.size(); ++k) {
    // Each stage needs what the one before it fetched: the segment at 2d, its link at d, and the
    // link's downstream node at d / 2.
    if (k + 2 * d < which.size()) {
      const CSegment* ahead = which[k + 2 * d];
      network_draw::Prefetch(&ahead->penWidth);
      network_draw::Prefetch(&ahead->leftStart);
      network_draw::Prefetch(&ahead->rightEnd);
      network_draw::Prefetch(&ahead->curved);
      network_draw::Prefetch(&ahead->devices);
      network_draw::Prefetch(&ahead->trafficAttr.type);  // the road class colour, when shown plain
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
    which[k]->DrawWithOutline(dc, origin, scale, withRightEdge, StyleIn(given, *which[k], style));
  }
}

void CTrafficNetwork::DrawLinkLines(const std::vector<CLink*>& which, platform::IDrawContext& dc, const CPoint& origin,
                                    double scale, CNetworkDrawState* state) const {
  if (!IsUsableScale(scale)) return;
  if (state != nullptr) state->Follow(*this);
  constexpr std::size_t d = network_draw::kPrefetchDistance;
  CLink::CDrawnLine line;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (k + 2 * d < which.size()) network_draw::Prefetch(&which[k + 2 * d]->upstreamNode);
    if (k + d < which.size()) {
      const CLink* ahead = which[k + d];
      if (ahead->upstreamNode) network_draw::Prefetch(&ahead->upstreamNode->x);
      if (ahead->downstreamNode) network_draw::Prefetch(&ahead->downstreamNode->x);
    }
    // The line is reused from link to link and is taken as filled only when Draw returns true. A
    // link that drew nothing therefore adds no record in this pass.
    if (which[k]->Draw(dc, origin, scale, &line) && state != nullptr) state->RecordDrawnLine(*which[k], line);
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

// Nothing is drawn here and the network stays unchanged: pen width 2 and the colour go into the
// state, and show when a later pass such as DrawSegmentOutlines is given that state. Ids without a
// link are skipped.
void CTrafficNetwork::HighlightLinks(const std::vector<int>& linkIds, COLORREF colour, CNetworkDrawState& state) const {
  state.Follow(*this);
  for (const int id : linkIds) {
    const CLink* link = FindLink(id);
    if (link == nullptr) continue;
    for (const CSegmentRef& s : link->segments)
      if (s) state.SetStyle(*s, {2, colour});
  }
}

// Styles change in the state alone; the segments keep their own colour and pen width. Follow runs
// even when there are no segments, so the state is tied to this network in either case.
void CTrafficNetwork::ResetSegmentDisplay(CNetworkDrawState& state) const {
  state.Follow(*this);
  // The road class colours are the state's (the user settings' unless the view gave its own), read
  // only when there is a segment to show.
  if (segments.empty()) return;
  state.ShowPlain(state.RoadColours());
}

// The reset must come first, as the outlines take their styles from the state. Without segments
// nothing is reset or drawn, but the notes are still cleared.
void CTrafficNetwork::ResetDisplayAndDrawSegmentOutlines(const std::vector<CSegment*>& which,
                                                         platform::IDrawContext& dc, const CPoint& origin,
                                                         double scale, CSegmentPassNotes* notes,
                                                         CNetworkDrawState& state) const {
  if (notes != nullptr) notes->Clear();
  if (segments.empty()) return;
  ResetSegmentDisplay(state);
  DrawSegmentOutlines(which, dc, origin, scale, true, DrawPrimitives::Visible, notes, &state);
}
