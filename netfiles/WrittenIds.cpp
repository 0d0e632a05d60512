/*
 * Resolves an id as a network file wrote it to the element it names. The five lookups share Look,
 * which tries the noted first elements, then refuses ids the reader gave out, and only then asks
 * the network.
 */
#include "netfiles/WrittenIds.h"

#include "network/TrafficNetwork.h"

CNode* CWrittenIds::Node(const CTrafficNetwork& network, int id) const {
  // If the reader gave some node the id 12 and no first node is noted under 12, the result is null
  // even though the network holds a node 12.
  return Look(nodes_, id, [&](int i) { return network.FindNode(i); });
}

CLink* CWrittenIds::Link(const CTrafficNetwork& network, int id) const {
  return Look(links_, id, [&](int i) { return network.FindLink(i); });
}

CSegment* CWrittenIds::Segment(const CTrafficNetwork& network, int id) const {
  return Look(segments_, id, [&](int i) { return network.FindSegment(i); });
}

CLane* CWrittenIds::Lane(const CTrafficNetwork& network, int id) const {
  return Look(lanes_, id, [&](int i) { return network.FindLane(i); });
}

CZone* CWrittenIds::Zone(const CTrafficNetwork& network, int id) const {
  return Look(zones_, id, [&](int i) { return network.FindZone(i); });
}

void CWrittenIds::NoteGiven(ENetworkElementKind kind, int id) {
  switch (kind) {
    case ENetworkElementKind::kNode: nodes_.given.insert(id); break;
    case ENetworkElementKind::kLink: links_.given.insert(id); break;
    case ENetworkElementKind::kSegment: segments_.given.insert(id); break;
    case ENetworkElementKind::kLane: lanes_.given.insert(id); break;
    case ENetworkElementKind::kZone: zones_.given.insert(id); break;
    default: break;
  }
}
