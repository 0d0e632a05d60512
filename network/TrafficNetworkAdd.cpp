// Adding elements, the lane and lane-group updates of a segment, and the drawn segments.

#include <algorithm>
#include <cassert>
#include <iterator>

#include "network/TrafficNetwork.h"
#include "network/TrafficNetworkStore.h"

namespace {

using Kind = ENetworkElementKind;

constexpr double kDrawnSegmentWidth = 12.0;  // metres

}  // namespace

CNode* CTrafficNetwork::AddNode(const CNode& node) { return StoreElement(NodeStore(), node, Kind::kNode); }

CLink* CTrafficNetwork::AddLink(const CLink& link) {
  CLink* stored = StoreElement(LinkStore(), link, Kind::kLink);
  if (CNode* up = stored->upstreamNode.Get()) {
    up->outLinks.push_back(stored);
    NoteChanged(Kind::kNode, up);
  }
  if (CNode* down = stored->downstreamNode.Get()) {
    down->inLinks.push_back(stored);
    NoteChanged(Kind::kNode, down);
  }
  return stored;
}

CSegment* CTrafficNetwork::AddSegment(const CSegment& segment) { return InsertSegment(segment, false); }

CSegment* CTrafficNetwork::InsertSegment(const CSegment& segment, bool storeOnly) {
  CSegment* stored = StoreElement(SegmentStore(), segment, Kind::kSegment);
  if (storeOnly) return stored;
  UpdateSegmentLaneGroups(stored);
  UpdateSegmentLanes(stored);
  return stored;
}

int CTrafficNetwork::AddLaneGroup(const CLaneGroup& group) {
  StoreElement(LaneGroupStore(), group, Kind::kLaneGroup);
  return GetLaneGroupCount();
}

CLane* CTrafficNetwork::AddLane(const CLane& lane) { return StoreElement(LaneStore(), lane, Kind::kLane); }

CSensor* CTrafficNetwork::AddSensor(const CSensor& sensor) {
  return StoreElement(SensorStore(), sensor, Kind::kSensor);
}

CControlDevice* CTrafficNetwork::AddControlDevice(const CControlDevice& device) {
  return StoreElement(DeviceStore(), device, Kind::kControlDevice);
}

CSignalController* CTrafficNetwork::AddSignalController(const CSignalController& controller) {
  return StoreElement(ControllerStore(), controller, Kind::kSignalController);
}

CLoader* CTrafficNetwork::AddLoader(const CLoader& loader) {
  // A loader is where its node's demand enters: it carries its node's id or is not stored.
  if (!loader.node || loader.id != loader.node->id) return nullptr;
  return StoreElement(LoaderStore(), loader, Kind::kLoader);
}

CZone* CTrafficNetwork::AddZone(const CZone& zone) { return StoreElement(ZoneStore(), zone, Kind::kZone); }

void CTrafficNetwork::AddTurnProhibitor(const CTurnProhibitors& prohibitor) {
  TouchDetails();
  turnProhibitors.push_back(prohibitor);
  const CTurnProhibitorPosition pos = std::prev(turnProhibitors.end());
  turnProhibitorIndex.emplace(RefId(prohibitor.fromLink), pos);
  turnProhibitorsByToLink_.emplace(RefId(prohibitor.toLink), pos);
}

void CTrafficNetwork::AddNodeTurnLine(const CNodeTurnLine& line) {
  nodeTurnLines.push_back(line);
  nodeTurnLineIndex.emplace(line.nodeId, std::prev(nodeTurnLines.end()));
  NoteChanged(Kind::kNode, FindNode(line.nodeId));  // the node's stored lines
}

void CTrafficNetwork::ReserveNodes(std::size_t nodeCount) { nodeIndex.reserve(nodeCount); }

void CTrafficNetwork::ReserveLinks(std::size_t linkCount, std::size_t segmentCount, std::size_t laneGroupCount,
                                   std::size_t laneCount) {
  linkIndex.reserve(linkCount);
  segmentIndex.reserve(segmentCount);
  laneGroupIndex.reserve(laneGroupCount);
  laneIndex.reserve(laneCount);
}

void CTrafficNetwork::UpdateSegmentLanes(CSegmentRef segmentRef) {
  CSegment* s = segmentRef.Get();
  assert(s != nullptr);
  if (s == nullptr) return;
  CRemovalBatch batch(*this);
  const std::size_t target = static_cast<std::size_t>(std::max<int>(s->laneCount, 0));
  const std::size_t n = s->lanes.size();
  if (n > target) {
    // Always the last lane. A lane that names another segment is not taken out of this one's
    // vector by its delete; it is dropped here so that the same lane is not deleted twice.
    while (s->lanes.size() > target) {
      CLane* last = s->lanes.back().Get();
      DeleteLane(last);
      if (!s->lanes.empty() && s->lanes.back().Get() == last) s->lanes.pop_back();
    }
  } else {
    // Room first: a lane stored is listed in its segment whatever the system refuses afterwards.
    s->lanes.reserve(target);
    for (std::size_t i = 0; i < target - n; ++i) {
      CLane lane;
      lane.id = FirstFreeLaneId();
      MarkLaneId(lane.id);
      lane.segment = s;
      lane.position = static_cast<std::int16_t>(n + i);
      s->lanes.push_back(AddLane(lane));
    }
  }
  s->RenumberLanes();
  NoteChanged(Kind::kSegment, s);  // its lanes
  RegenerateLaneConnections(s->link);
}

void CTrafficNetwork::UpdateSegmentLaneGroups(CSegmentRef segmentRef) {
  CSegment* s = segmentRef.Get();
  assert(s != nullptr);
  if (s == nullptr) return;
  CRemovalBatch batch(*this);
  ResizeSegmentLaneGroups(*s);
  RegenerateLaneConnections(s->link);
}

void CTrafficNetwork::ResizeSegmentLaneGroups(CSegment& segment) {
  CSegment* s = &segment;
  const std::size_t target = static_cast<std::size_t>(std::max<int>(s->laneGroupCount, 0));
  const std::size_t n = s->laneGroups.size();
  if (n > target) {
    while (s->laneGroups.size() > target) {
      CLaneGroup* last = s->laneGroups.back().Get();
      DeleteLaneGroup(last);
      if (!s->laneGroups.empty() && s->laneGroups.back().Get() == last) s->laneGroups.pop_back();
    }
  } else {
    s->laneGroups.reserve(target);
    for (std::size_t i = 0; i < target - n; ++i) {
      CLaneGroup group;
      group.id = FirstFreeLaneGroupId();
      MarkLaneGroupId(group.id);
      group.segment = s;
      AddLaneGroup(group);
      s->laneGroups.push_back(&laneGroups.back());
    }
  }
  NoteChanged(Kind::kSegment, s);  // its lane groups
}

void CTrafficNetwork::ClearFreshLinkSegments(CLink& link) {
  if (!link.freshLink) return;
  const std::vector<CSegmentRef> old = link.segments;
  for (const CSegmentRef& s : old) DeleteSegment(s);
  link.segments.clear();
  link.freshLink = false;
  NoteChanged(Kind::kLink, &link);
}

void CTrafficNetwork::PlaceInLink(CLink& link, CSegment* stored, bool append) {
  if (append)
    link.segments.push_back(stored);
  else
    link.segments.insert(link.segments.begin(), stored);
  NoteChanged(Kind::kLink, &link);
}

void CTrafficNetwork::PlaceDrawnSegment(CLink& link, const CSegment& segment, bool append) {
  // The segment takes its place in the link before it gets its lanes: the link's lane connections
  // are then made for the link as it now is. Made before, the segment that was last would keep
  // its connections into the links leaving the downstream node, where no lane delete looks for
  // them, and the new segment would not be joined to its neighbour.
  CSegment* stored = InsertSegment(segment, true);
  PlaceInLink(link, stored, append);
  UpdateSegmentLaneGroups(stored);
  UpdateSegmentLanes(stored);
}

void CTrafficNetwork::CreateStraightSegment(CLinkRef linkRef, int segmentId, double startX, double startY,
                                            double endX, double endY, bool append, int segmentType,
                                            COLORREF colour) {
  CLink* link = linkRef.Get();
  assert(link != nullptr);
  if (link == nullptr) return;
  CRemovalBatch batch(*this);
  ClearFreshLinkSegments(*link);

  CSegment s;
  s.id = segmentId;
  s.link = link;
  s.trafficAttr.type = segmentType;
  s.ApplyTypeDefaults();
  s.leftStart = {startX, startY};
  s.leftEnd = {endX, endY};
  s.width = kDrawnSegmentWidth;
  s.curved = false;
  s.colour = colour;
  s.RecomputeMiddlePoints(true);
  s.UpdateStraightGeometry();

  PlaceDrawnSegment(*link, s, append);
}

void CTrafficNetwork::CreateArcSegment(CLinkRef linkRef, int segmentId, double x1, double y1, double x2, double y2,
                                       double x3, double y3, bool append, int segmentType, COLORREF colour) {
  CLink* link = linkRef.Get();
  assert(link != nullptr);
  if (link == nullptr) return;
  const CDoublePoint a{x1, y1};
  const CDoublePoint b{x2, y2};
  const CDoublePoint c{x3, y3};
  CDoubleRect circle;
  if (!CircleBoundsThroughPoints(a, b, c, circle)) {
    CreateStraightSegment(linkRef, segmentId, x1, y1, x3, y3, append, segmentType, colour);
    return;
  }
  CRemovalBatch batch(*this);
  ClearFreshLinkSegments(*link);

  CSegment s;
  s.id = segmentId;
  s.link = link;
  s.trafficAttr.type = segmentType;
  s.ApplyTypeDefaults();
  s.leftStart = a;
  s.leftMiddle = b;
  s.leftEnd = c;
  s.arcCentre = circle.Centre();
  s.leftRadius = circle.Width() / 2.0;
  s.curved = true;
  s.width = kDrawnSegmentWidth;
  s.rightRadius = s.IsCounterclockwise() ? s.leftRadius + kDrawnSegmentWidth : s.leftRadius - kDrawnSegmentWidth;
  s.colour = colour;
  s.RecomputeMiddlePoints(true);
  s.UpdateArcGeometry();

  PlaceDrawnSegment(*link, s, append);
}
