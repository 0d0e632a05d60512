// Adding elements, the lane and lane-group updates of a segment, and the drawn segments.

#include <algorithm>
#include <cassert>
#include <iterator>

#include "network/TrafficNetwork.h"
#include "network/TrafficNetworkStore.h"

using network_detail::StoreAdd;

namespace {

constexpr double kDrawnSegmentWidth = 12.0;  // metres

}  // namespace

void CTrafficNetwork::AddNode(const CNode& node) { StoreAdd(NodeStore(), node, nextNodeId); }
void CTrafficNetwork::AddLink(const CLink& link) { StoreAdd(LinkStore(), link, nextLinkId); }
void CTrafficNetwork::AddSegment(const CSegment& segment) { InsertSegment(segment, false); }

void CTrafficNetwork::InsertSegment(const CSegment& segment, bool storeOnly) {
  StoreAdd(SegmentStore(), segment, nextSegmentId);
  if (storeOnly) return;
  CSegmentRef stored = &segments.back();
  UpdateSegmentLaneGroups(stored);
  UpdateSegmentLanes(stored);
}

int CTrafficNetwork::AddLaneGroup(const CLaneGroup& group) {
  StoreAdd(LaneGroupStore(), group, nextLaneGroupId);
  return laneGroupCount;
}

void CTrafficNetwork::AddLane(const CLane& lane) { StoreAdd(LaneStore(), lane, nextLaneId); }
void CTrafficNetwork::AddSensor(const CSensor& sensor) { StoreAdd(SensorStore(), sensor, nextSensorId); }
void CTrafficNetwork::AddControlDevice(const CControlDevice& device) {
  StoreAdd(DeviceStore(), device, nextControlDeviceId);
}
void CTrafficNetwork::AddSignalController(const CSignalController& controller) {
  StoreAdd(ControllerStore(), controller, nextSignalControllerId);
}

void CTrafficNetwork::AddLoader(const CLoader& loader) {
  // A loader is where its node's demand enters: it carries its node's id or is not stored.
  if (!loader.node || loader.id != loader.node->id) return;
  StoreAdd(LoaderStore(), loader, nextLoaderId);
}

void CTrafficNetwork::AddZone(const CZone& zone) { StoreAdd(ZoneStore(), zone, nextZoneId); }

void CTrafficNetwork::AddTurnProhibitor(const CTurnProhibitors& prohibitor) {
  turnProhibitors.push_back(prohibitor);
  const CTurnProhibitorPosition pos = std::prev(turnProhibitors.end());
  ++turnProhibitorCount;
  turnProhibitorIndex.emplace(RefId(prohibitor.fromLink), pos);
  turnProhibitorsByToLink_.emplace(RefId(prohibitor.toLink), pos);
}

void CTrafficNetwork::AddNodeTurnLine(const CNodeTurnLine& line) {
  nodeTurnLines.push_back(line);
  nodeTurnLineIndex.emplace(line.nodeId, std::prev(nodeTurnLines.end()));
}

void CTrafficNetwork::UpdateSegmentLanes(CSegmentRef segmentRef) {
  CSegment* s = segmentRef.Get();
  assert(s != nullptr);
  if (s == nullptr) return;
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
    for (std::size_t i = 0; i < target - n; ++i) {
      CLane lane;
      lane.id = FirstFreeLaneId();
      MarkLaneId(lane.id);
      lane.segment = s;
      lane.position = static_cast<std::int16_t>(n + i);
      AddLane(lane);
      s->lanes.push_back(&lanes.back());
    }
  }
  s->RenumberLanes();
  RegenerateLaneConnections(s->link);
}

void CTrafficNetwork::UpdateSegmentLaneGroups(CSegmentRef segmentRef) {
  CSegment* s = segmentRef.Get();
  assert(s != nullptr);
  if (s == nullptr) return;
  const std::size_t target = static_cast<std::size_t>(std::max<int>(s->laneGroupCount, 0));
  const std::size_t n = s->laneGroups.size();
  if (n > target) {
    while (s->laneGroups.size() > target) {
      CLaneGroup* last = s->laneGroups.back().Get();
      DeleteLaneGroup(last);
      if (!s->laneGroups.empty() && s->laneGroups.back().Get() == last) s->laneGroups.pop_back();
    }
  } else {
    for (std::size_t i = 0; i < target - n; ++i) {
      CLaneGroup group;
      group.id = FirstFreeLaneGroupId();
      MarkLaneGroupId(group.id);
      group.segment = s;
      AddLaneGroup(group);
      s->laneGroups.push_back(&laneGroups.back());
    }
  }
  RegenerateLaneConnections(s->link);
}

namespace {

void ClearFreshLinkSegments(CTrafficNetwork& net, CLink& link) {
  if (!link.freshLink) return;
  const std::vector<CSegmentRef> old = link.segments;
  for (const CSegmentRef& s : old) net.DeleteSegment(s);
  link.segments.clear();
  link.freshLink = false;
}

void PlaceInLink(CLink& link, CSegment* stored, bool append) {
  if (append)
    link.segments.push_back(stored);
  else
    link.segments.insert(link.segments.begin(), stored);
}

}  // namespace

void CTrafficNetwork::CreateStraightSegment(CLinkRef linkRef, int segmentId, double startX, double startY,
                                            double endX, double endY, bool append, int segmentType,
                                            COLORREF colour) {
  CLink* link = linkRef.Get();
  assert(link != nullptr);
  if (link == nullptr) return;
  ClearFreshLinkSegments(*this, *link);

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

  AddSegment(s);
  PlaceInLink(*link, &segments.back(), append);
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
  ClearFreshLinkSegments(*this, *link);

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

  AddSegment(s);
  PlaceInLink(*link, &segments.back(), append);
}
