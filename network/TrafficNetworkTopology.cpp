// Topology rebuild: recomputes what editing leaves stale, in one pass over each list.

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "network/TrafficNetwork.h"

namespace {

// Index in the segment's lane-group vector of the group an unassigned lane joins. Only the last
// segment of a link splits its lanes between groups: the right lanes share the first group, the
// middle and left lanes the second and third.
int LaneGroupIndexFor(int groups, int laneCount, int position, bool lastSegment) {
  if (!lastSegment || laneCount <= 2) return 0;
  const int second = groups > 2 ? 1 : groups - 1;
  const int third = groups > 3 ? 2 : groups - 1;
  switch (laneCount) {
    case 3: return position <= 1 ? 0 : second;
    case 4: return position <= 2 ? 0 : second;
    case 5: return position <= 1 ? 0 : position <= 3 ? second : third;
    default: return position <= 1 ? 0 : position <= 4 ? second : third;
  }
}

bool IsLastSegmentOfLink(const CSegment& s) {
  if (!s.link || s.link->segments.empty()) return false;
  const CSegmentRef& last = s.link->segments.back();
  return last && last->id == s.id;
}

void AssignUngroupedLanes(CSegment& s) {
  const int groups = static_cast<int>(s.laneGroups.size());
  if (groups == 0) return;
  const int laneTotal = static_cast<int>(s.lanes.size());
  const bool last = IsLastSegmentOfLink(s);
  for (const CLaneRef& lane : s.lanes) {
    if (!lane || lane->laneGroup) continue;
    const int index = LaneGroupIndexFor(groups, laneTotal, lane->position, last);
    CLaneGroup* group = s.laneGroups[static_cast<std::size_t>(std::clamp(index, 0, groups - 1))].Get();
    if (group == nullptr) continue;
    lane->laneGroup = group;
    group->lanes.push_back(lane);
  }
}

}  // namespace

void CTrafficNetwork::RebuildTopology(bool removeIsolatedNodes, NodePositions positions) {
  CRemovalBatch batch(*this);
  Touch();
  // Member ids of each zone, built when the zone is first met, so that a node finds out in
  // constant time whether its zone lists it.
  std::unordered_map<const CZone*, std::unordered_set<int>> zoneMembers;
  auto membersOf = [&zoneMembers](CZone* zone) -> std::unordered_set<int>& {
    auto [it, inserted] = zoneMembers.try_emplace(zone);
    if (inserted)
      for (const CNodeRef& n : zone->nodes)
        if (n) it->second.insert(n->id);
    return it->second;
  };

  for (auto it = nodes.begin(); it != nodes.end();) {
    CNode& node = *it++;
    if (positions == NodePositions::FromLinkEnds) node.UpdatePositionFromLinkEnds();
    if (CZone* zone = node.zone.Get()) {
      if (membersOf(zone).insert(node.id).second) zone->nodes.push_back(&node);
    }
    if (removeIsolatedNodes && node.inLinks.empty() && node.outLinks.empty()) {
      if (CZone* zone = node.zone.Get()) {
        // The node leaves its zone's list with the delete; a same-id node may take its place.
        std::unordered_set<int>& members = membersOf(zone);
        members.erase(node.id);
        for (const CNodeRef& n : zone->nodes)
          if (n && n.Get() != &node && n->id == node.id) members.insert(node.id);
      }
      DeleteNode(&node);
    }
  }

  for (CLink& link : links) {
    link.UpdateLengthAndSegmentOrder();
    link.UpdateReverseLink();
  }

  for (CSegment& s : segments) AssignUngroupedLanes(s);

  for (CLane& lane : lanes)
    if (!lane.reachableLinks.empty()) SortUniqueById(lane.reachableLinks);

  for (CSegment& s : segments) {
    s.laneGroupCount = static_cast<std::int16_t>(s.laneGroups.size());
    s.laneCount = static_cast<std::int16_t>(s.lanes.size());
    s.width = 4.0 * s.laneCount;
    s.UpdateGeometry();
    s.RenumberLanes();
  }

  for (auto it = zones.begin(); it != zones.end();) {
    CZone& zone = *it++;
    if (zone.nodes.empty()) DeleteZone(&zone);
  }
}

namespace {

// A loaded zone's label point: the rounded middle of its boundary's box. A zone without boundary
// vertices has no box; its label point stays unset.
void UpdateZoneLabel(CZone& zone) {
  if (zone.boundary.empty()) return;
  int minX = zone.boundary.front().x;
  int maxX = minX;
  int minY = zone.boundary.front().y;
  int maxY = minY;
  for (const CPoint& p : zone.boundary) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double lowX = minX;
  const double lowY = minY;
  zone.labelPoint = CNetworkElement::RoundPoint(
      {lowX + (static_cast<double>(maxX) - lowX) * 0.5, lowY + (static_cast<double>(maxY) - lowY) * 0.5});
}

}  // namespace

void CTrafficNetwork::CompleteLoadedNetwork() {
  CRemovalBatch batch(*this);
  Touch();
  for (CLink& link : links) {
    link.UpdateLengthAndSegmentOrder();
    link.UpdateReverseLink();
    link.UpdateDirection();
  }

  for (CSegment& segment : segments) {
    segment.laneGroupCount = static_cast<std::int16_t>(segment.laneGroups.size());
    segment.laneCount = static_cast<std::int16_t>(segment.lanes.size());
    segment.RenumberLanes();
  }

  for (CLane& lane : lanes) {
    if (!lane.reachableLinks.empty()) SortUniqueById(lane.reachableLinks);
  }

  for (auto it = zones.begin(); it != zones.end();) {
    CZone& zone = *it++;  // the next zone is taken before this one may go
    if (zone.nodes.empty()) {
      DeleteZone(&zone);
    } else {
      UpdateZoneLabel(zone);
    }
  }

  RebuildLoadersFromZones();
}
