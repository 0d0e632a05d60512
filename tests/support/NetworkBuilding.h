#pragma once

// Networks for tests and benchmarks, built through the container's own add and create operations
// with ids taken from its pools, the way the editor's tools build them.
//
// Segments read the user settings: hold them (test_settings::ScopedUserSettings) while building.

#include <cstdint>
#include <string>
#include <vector>

#include "network/TrafficNetwork.h"

namespace test_net {

// What the network's read-only view gives (an element, or a whole list of them), writable, for
// tests that set a situation up by writing elements' own fields as the editor's dialogs do.
template <class T>
T& Writable(const T& viewed) {
  return const_cast<T&>(viewed);
}

inline CNode* NewNode(CTrafficNetwork& net, double x, double y, const std::string& name = {}) {
  CNode node;
  node.id = net.FirstFreeNodeId();
  net.MarkNodeId(node.id);
  node.x = x;
  node.y = y;
  node.name = name;
  return net.AddNode(node);
}

// Stores the link between the two nodes (the add lists it among their out- and in-links).
inline CLink* AddLinkBetween(CTrafficNetwork& net, CLink link, CNode* up, CNode* down) {
  link.upstreamNode = up;
  link.downstreamNode = down;
  return net.AddLink(link);
}

// A link with a fresh id; road class 0 is a new link's own.
inline CLink* NewLink(CTrafficNetwork& net, CNode* up, CNode* down, int linkType = 0) {
  CLink link;
  link.id = net.FirstFreeLinkId();
  net.MarkLinkId(link.id);
  link.linkType = linkType;
  return AddLinkBetween(net, link, up, down);
}

// A straight segment with a fresh id appended to the link, its left edge from `start` to `end`,
// with the lanes and lane groups the segment type gives it.
inline CSegment* NewStraightSegment(CTrafficNetwork& net, CLink* link, CDoublePoint start, CDoublePoint end,
                                    int type = 5) {
  const int id = net.FirstFreeSegmentId();
  net.MarkSegmentId(id);
  net.CreateStraightSegment(link, id, start.x, start.y, end.x, end.y, true, type, 0x808080);
  return net.FindSegment(id);
}

// The same, then given `lanes` lanes and `groups` lane groups.
inline CSegment* NewSegment(CTrafficNetwork& net, CLink* link, CDoublePoint start, CDoublePoint end, int lanes = 3,
                            int groups = 2, int type = 5) {
  CSegment* s = NewStraightSegment(net, link, start, end, type);
  s->laneCount = static_cast<std::int16_t>(lanes);
  s->laneGroupCount = static_cast<std::int16_t>(groups);
  net.UpdateSegmentLaneGroups(s);
  net.UpdateSegmentLanes(s);
  return s;
}

// What the editor works out once a link's segments are in place: its reverse link, direction,
// length and segment order.
inline void UpdateLinks(CTrafficNetwork& net) {
  for (const CLink& each : net.Links()) {
    CLink* l = net.FindLink(each.id);
    l->UpdateReverseLink();
    l->UpdateDirection();
    l->UpdateLengthAndSegmentOrder();
  }
}

// Every lane connection from the last segment of `from` into `to` removed, as the lane connector
// tool removes them: no lane serves the turn any more.
inline void RemoveTurnLanes(CTrafficNetwork& net, const CLink* from, const CLink* to) {
  const CSegment* last = from->GetLastSegment();
  if (last == nullptr) return;
  for (const CLaneRef& lane : last->lanes) {
    if (!lane) continue;
    const std::vector<CLaneRef> down = lane->downstreamLanes;
    for (const CLaneRef& d : down)
      if (d && d->GetLink().Get() == to) net.RemoveLaneConnection(net.FindLane(lane->id), d.Get());
  }
}

}  // namespace test_net
