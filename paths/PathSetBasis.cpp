#include "paths/PathSetBasis.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "network/Link.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "network/TurnProhibitors.h"

namespace {

struct LinkEnds {
  int id;
  int upstream;
  int downstream;
  double freeFlowTime;
};

template <class T>
std::uint64_t DigestOf(const std::vector<T>& values) {
  return XXH3_64bits(values.data(), values.size() * sizeof(T));
}

}  // namespace

CPathSetBasis PathSetBasisOf(const CTrafficNetwork& network, PathSetIds ids) {
  // A save numbers every kind in list order: an element's place in its list is its id then.
  std::unordered_map<const CNode*, int> savedNode;
  std::unordered_map<const CLink*, int> savedLink;
  if (ids == PathSetIds::kAsSaved) {
    savedNode.reserve(network.Nodes().size());
    savedLink.reserve(network.Links().size());
    int k = 0;
    for (const CNode& node : network.Nodes()) savedNode.emplace(&node, k++);
    k = 0;
    for (const CLink& link : network.Links()) savedLink.emplace(&link, k++);
  }
  const auto nodeId = [&](const CNodeRef& n) {
    if (!n) return -1;
    if (ids == PathSetIds::kAsTheyAre) return n->id;
    const auto it = savedNode.find(n.Get());
    return it == savedNode.end() ? -1 : it->second;
  };
  const auto linkId = [&](const CLink* l) {
    if (l == nullptr) return -1;
    if (ids == PathSetIds::kAsTheyAre) return l->id;
    const auto it = savedLink.find(l);
    return it == savedLink.end() ? -1 : it->second;
  };

  std::vector<LinkEnds> links;
  links.reserve(network.Links().size());
  for (const CLink& link : network.Links())
    links.push_back({linkId(&link), nodeId(link.upstreamNode), nodeId(link.downstreamNode), link.GetFreeFlowTime()});
  std::sort(links.begin(), links.end(), [](const LinkEnds& a, const LinkEnds& b) {
    return a.id != b.id ? a.id < b.id : a.upstream != b.upstream ? a.upstream < b.upstream : a.downstream < b.downstream;
  });
  // Counts before each list, so that the lists cannot run into each other.
  std::vector<int> topology;
  std::vector<std::uint64_t> times;
  topology.reserve(3 * links.size() + 2);
  times.reserve(2 * links.size());
  topology.push_back(static_cast<int>(links.size()));
  for (const LinkEnds& l : links) {
    topology.insert(topology.end(), {l.id, l.upstream, l.downstream});
    // In milliseconds: a segment split in two (an edit the paths do not depend on) adds its halves'
    // times up to the whole's within a rounding of the last bit.
    const double scaled = l.freeFlowTime * 1000.0;
    const std::int64_t ms = std::isfinite(scaled) && std::fabs(scaled) < 9.0e18 ? std::llround(scaled) : -1;
    times.insert(times.end(), {static_cast<std::uint64_t>(static_cast<std::uint32_t>(l.id)), static_cast<std::uint64_t>(ms)});
  }
  std::vector<std::pair<int, int>> turns;
  turns.reserve(network.TurnProhibitors().size());
  for (const CTurnProhibitors& t : network.TurnProhibitors())
    if (t.fromLink && t.toLink) turns.emplace_back(linkId(t.fromLink.Get()), linkId(t.toLink.Get()));
  // The turns no lane serves are closed as the prohibited ones are (CRoutingGraph).
  for (const CLink& link : network.Links()) {
    if (!link.downstreamNode) continue;
    for (const CLinkRef& out : link.downstreamNode->outLinks)
      if (out && !link.HasLaneInto(out->id)) turns.emplace_back(linkId(&link), linkId(out.Get()));
  }
  std::sort(turns.begin(), turns.end());
  turns.erase(std::unique(turns.begin(), turns.end()), turns.end());
  topology.push_back(static_cast<int>(turns.size()));
  for (const auto& [from, to] : turns) topology.insert(topology.end(), {from, to});

  CPathSetBasis basis;
  basis.links = DigestOf(topology);
  basis.costs = DigestOf(times);
  return basis;
}
