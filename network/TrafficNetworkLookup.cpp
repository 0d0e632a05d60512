// Finders by id, the multimap queries and the small shared queries over lane groups and names.

#include <string>
#include <unordered_map>

#include "network/TrafficNetwork.h"

namespace {

// Looks the id up in an index whose values are positions in the element lists, so the pointer
// handed back is to the element in the network's own list, not to a copy. An id the index lacks
// gives null.
template <class Index>
auto* FindIn(const Index& index, int id) {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &*it->second;
}

}  // namespace

// A negative id means no node and is answered without a search.
CNode* CTrafficNetwork::FindNode(int id) const { return id < 0 ? nullptr : FindIn(nodeIndex, id); }
CLink* CTrafficNetwork::FindLink(int id) const { return FindIn(linkIndex, id); }
CSegment* CTrafficNetwork::FindSegment(int id) const { return FindIn(segmentIndex, id); }
CLaneGroup* CTrafficNetwork::FindLaneGroup(int id) const { return FindIn(laneGroupIndex, id); }
CLane* CTrafficNetwork::FindLane(int id) const { return FindIn(laneIndex, id); }
CSensor* CTrafficNetwork::FindSensor(int id) const { return FindIn(sensorIndex, id); }
CControlDevice* CTrafficNetwork::FindControlDevice(int id) const { return FindIn(controlDeviceIndex, id); }
CSignalController* CTrafficNetwork::FindSignalController(int id) const { return FindIn(signalControllerIndex, id); }
CLoader* CTrafficNetwork::FindLoader(int id) const { return FindIn(loaderIndex, id); }
CZone* CTrafficNetwork::FindZone(int id) const { return FindIn(zoneIndex, id); }

void CTrafficNetwork::GetTurnProhibitorsOfLink(int linkId, std::vector<CTurnProhibitorPosition>& out) const {
  out.clear();
  // A link without prohibitions yields an empty range, which leaves the list empty.
  auto [first, last] = turnProhibitorIndex.equal_range(linkId);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
}

void CTrafficNetwork::GetNodeTurnLines(int nodeId, std::vector<CNodeTurnLinePosition>& out) const {
  auto [first, last] = nodeTurnLineIndex.equal_range(nodeId);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
}

// Compares ids, not references; a null link or node, or a link without a downstream node, gives
// false.
bool CTrafficNetwork::LinkEndsAtNode(CLinkRef link, CNodeRef node) {
  return link && link->downstreamNode && node && link->downstreamNode->id == node->id;
}

void CTrafficNetwork::GetLaneGroupsLeadingToSegment(std::vector<CLaneGroupRef>& out, CSegmentRef u,
                                                    CSegmentRef v) const {
  out.clear();
  if (!u || !v) return;
  std::vector<CSegmentRef> downstream;
  for (const CLaneGroupRef& g : u->laneGroups) {
    if (!g) continue;
    // Emptied for each group, so that no group is judged by the segments of the one before it.
    downstream.clear();
    g->CollectDownstreamSegments(downstream);
    for (const CSegmentRef& s : downstream) {
      if (s && s->id == v->id) {
        out.push_back(g);
        // One match is enough: a group enters the result once, however many of its downstream
        // segments match.
        break;
      }
    }
  }
}

void CTrafficNetwork::GetLastSegmentLaneGroupsForLinks(std::vector<CLaneGroupRef>& out, CLinkRef upstream,
                                                       const std::vector<CLinkRef>& downstream) const {
  // Cleared before the early return, because LaneGroupsServingPhase passes the same vector for one
  // upstream link after another.
  out.clear();
  const CSegment* last = upstream ? upstream->GetLastSegment() : nullptr;
  if (last == nullptr) return;
  for (const CLaneGroupRef& g : last->laneGroups)
    if (g && g->MatchesReachableLinks(downstream)) out.push_back(g);
}

void CTrafficNetwork::FillNodeIdsByName(const std::vector<std::string>& names, std::vector<int>& out) const {
  out.clear();
  if (names.empty()) return;
  out.assign(names.size(), 0);
  // Maps each name to all its places in the request, so one pass over the nodes serves repeated
  // names. For A, B, A the entry of A holds 0 and 2, and a node A with id 7 gives 7, 0, 7 if no
  // node is called B.
  std::unordered_map<std::string, std::vector<std::size_t>> positions;
  for (std::size_t i = 0; i < names.size(); ++i) positions[names[i]].push_back(i);
  for (const CNode& node : nodes) {
    auto it = positions.find(node.name);
    if (it == positions.end()) continue;
    // When several nodes share a name, the last in list order wins.
    for (std::size_t i : it->second) out[i] = node.id;
  }
}
