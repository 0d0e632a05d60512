#include "supply/TurnsWithoutLanes.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "network/Lane.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "paths/DestinationPaths.h"
#include "paths/PathTable.h"

namespace {

std::uint64_t TurnKey(int from, int to) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) | static_cast<std::uint32_t>(to);
}

bool AnyLaneReaches(const CSegment& segment, int linkId) {
  return std::any_of(segment.lanes.begin(), segment.lanes.end(),
                     [linkId](const CLaneRef& lane) { return lane && lane->CanReachLink(linkId); });
}

}  // namespace

std::vector<CTurnWithoutLanes> FindTurnsWithoutLanes(const CTrafficNetwork& network, const CPathTable& paths,
                                                      bool enRoute) {
  std::vector<CTurnWithoutLanes> found;
  const int linkCount = network.GetLinkCount();
  // Links by id, as the path sets name them.
  std::vector<const CLink*> byId(static_cast<std::size_t>(linkCount), nullptr);
  for (const CLink& link : network.Links())
    if (link.id >= 0 && link.id < linkCount) byId[static_cast<std::size_t>(link.id)] = &link;

  // The turns no lane serves, from the lanes alone, and the links they leave.
  std::unordered_set<std::uint64_t> withoutLanes;
  std::vector<int> leaving;
  const auto named = [linkCount](int id) { return id >= 0 && id < linkCount; };
  for (const CLink& link : network.Links()) {
    const CSegment* last = link.GetLastSegment();
    if (last == nullptr || !link.downstreamNode || !named(link.id)) continue;
    const std::size_t before = withoutLanes.size();
    for (const CLinkRef& out : link.downstreamNode->outLinks)
      if (out && named(out->id) && !AnyLaneReaches(*last, out->id)) withoutLanes.insert(TurnKey(link.id, out->id));
    if (withoutLanes.size() != before) leaving.push_back(link.id);
  }
  if (withoutLanes.empty()) return found;

  // Those the packets may take: along the paths towards each destination from every origin. A
  // packet leaving its origin may take any path of the links out of it; further on, it follows the
  // path it is on (NextPath), or with en-route choice any path of the link it has reached.
  std::unordered_set<std::uint64_t> taken;
  std::vector<char> reached;
  std::vector<std::pair<int, int>> pending;  // (link, path index from 0)
  for (const int d : paths.GetDestinations()) {
    const CDestinationPaths* sets = paths.FindDestination(d);
    if (sets == nullptr) continue;
    // Most such turns are U-turns no path takes: the walk is for the destinations whose paths take
    // one not found taken yet.
    bool inPaths = false;
    for (const int l : leaving) {
      for (int k = 0, n = sets->GetSetSize(l); k < n && !inPaths; ++k) {
        const std::uint64_t key = TurnKey(l, sets->FindPair(l, k)->nextLink);
        inPaths = withoutLanes.count(key) != 0 && taken.count(key) == 0;
      }
      if (inPaths) break;
    }
    if (!inPaths) continue;
    reached.assign(sets->GetFlatSize(), 0);
    pending.clear();
    const auto reach = [&](int l, int k) {
      if (!named(l) || k < 0 || k >= sets->GetSetSize(l)) return;
      char& seen = reached[sets->FlatIndex(l, k)];
      if (seen != 0) return;
      seen = 1;
      pending.emplace_back(l, k);
    };
    const auto reachAll = [&](int l) {
      for (int k = 0, n = named(l) ? sets->GetSetSize(l) : 0; k < n; ++k) reach(l, k);
    };
    for (const CLoader& loader : network.Loaders()) {
      if (!loader.node || loader.node->id == d) continue;
      for (const CLinkRef& out : loader.node->outLinks)
        if (out) reachAll(out->id);
    }
    while (!pending.empty()) {
      const auto [l, k] = pending.back();
      pending.pop_back();
      const CLink* link = byId[static_cast<std::size_t>(l)];
      // The packets arrive at the end of a link that ends at the destination.
      if (link == nullptr || (link->downstreamNode && link->downstreamNode->id == d)) continue;
      const CPathPair& pair = *sets->FindPair(l, k);
      if (pair.nextLink < 0) continue;
      if (withoutLanes.count(TurnKey(l, pair.nextLink)) != 0) taken.insert(TurnKey(l, pair.nextLink));
      if (enRoute) {
        reachAll(pair.nextLink);
      } else {
        reach(pair.nextLink, pair.nextPath - 1);
      }
    }
    if (taken.size() == withoutLanes.size()) break;
  }

  for (const std::uint64_t key : taken) {
    const int from = static_cast<int>(key >> 32);
    const int to = static_cast<int>(key & 0xFFFFFFFFu);
    const CLink* fromLink = byId[static_cast<std::size_t>(from)];
    const CLink* toLink = byId[static_cast<std::size_t>(to)];
    const CSegment* first = toLink != nullptr ? toLink->GetFirstSegment() : nullptr;
    found.push_back({fromLink->downstreamNode->id, from, to, fromLink->GetLastSegment()->id, first != nullptr ? first->id : -1});
  }
  std::sort(found.begin(), found.end(), [](const CTurnWithoutLanes& a, const CTurnWithoutLanes& b) {
    if (a.fromSegment != b.fromSegment) return a.fromSegment < b.fromSegment;
    return a.toSegment != b.toSegment ? a.toSegment < b.toSegment : a.toLink < b.toLink;
  });
  return found;
}
