#include "supply/TurnsWithoutLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "dtainput/OdDemand.h"
#include "network/Lane.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/Zone.h"
#include "paths/DestinationPaths.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "supply/PacketGenerator.h"

namespace {

std::uint64_t TurnKey(int from, int to) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) | static_cast<std::uint32_t>(to);
}

void SortTurns(std::vector<CTurnWithoutLanes>& turns) {
  std::sort(turns.begin(), turns.end(), [](const CTurnWithoutLanes& a, const CTurnWithoutLanes& b) {
    if (a.fromSegment != b.fromSegment) return a.fromSegment < b.fromSegment;
    return a.toSegment != b.toSegment ? a.toSegment < b.toSegment : a.toLink < b.toLink;
  });
}

// The network's links by id, as the path sets name them (0 .. link count - 1).
std::vector<const CLink*> LinksById(const CTrafficNetwork& network) {
  const int linkCount = network.GetLinkCount();
  std::vector<const CLink*> byId(static_cast<std::size_t>(linkCount), nullptr);
  for (const CLink& link : network.Links())
    if (link.id >= 0 && link.id < linkCount) byId[static_cast<std::size_t>(link.id)] = &link;
  return byId;
}

constexpr double kNoPath = std::numeric_limits<double>::infinity();

// The least cost of the paths of each link towards one destination (its own cost included), at the
// routing graph's link costs, worked out for the links asked about.
class CLeastPathCosts {
 public:
  CLeastPathCosts(const CRoutingGraph& graph, const CDestinationPaths* sets, int destinationNode)
      : links_(graph.Links()), sets_(sets), destination_(graph.FindNodeIndex(destinationNode)) {
    least_.assign(links_.size(), std::numeric_limits<double>::quiet_NaN());
    if (sets_ != nullptr) path_.assign(sets_->GetFlatSize(), std::numeric_limits<double>::quiet_NaN());
  }

  double Of(int link) {
    double& least = least_[static_cast<std::size_t>(link)];
    if (!std::isnan(least)) return least;
    least = kNoPath;
    if (EndsAtDestination(link)) {
      least = Cost(link);
    } else if (sets_ != nullptr) {
      for (int k = 0, n = sets_->GetSetSize(link); k < n; ++k) least = std::min(least, PathCost(link, k));
    }
    return least;
  }

  double Cost(int link) const { return links_[static_cast<std::size_t>(link)].cost; }

 private:
  bool EndsAtDestination(int link) const {
    return destination_ >= 0 && links_[static_cast<std::size_t>(link)].downstreamNode == destination_;
  }

  // Path k of the link: the chain of pairs followed to its end, its costs added from the end back.
  double PathCost(int link, int k) {
    chain_.clear();
    double tail = kNoPath;
    for (std::size_t steps = 0; steps <= path_.size(); ++steps) {
      const std::size_t i = sets_->FlatIndex(link, k);
      if (!std::isnan(path_[i])) {
        tail = path_[i];
        break;
      }
      chain_.emplace_back(i, link);
      const CPathPair& pair = sets_->Pairs()[i];
      if (pair.nextLink < 0 || pair.nextLink >= static_cast<int>(links_.size())) break;
      if (pair.nextPath < 1) {
        tail = Cost(pair.nextLink);
        break;
      }
      link = pair.nextLink;
      k = pair.nextPath - 1;
      if (k >= sets_->GetSetSize(link)) break;
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      tail = tail == kNoPath ? kNoPath : tail + Cost(it->second);
      path_[it->first] = tail;
    }
    return tail;
  }

  const std::vector<CRoutingLink>& links_;
  const CDestinationPaths* sets_;
  int destination_;
  std::vector<double> least_;
  std::vector<double> path_;
  std::vector<std::pair<std::size_t, int>> chain_;
};

}  // namespace

std::vector<CTurnWithoutLanes> FindTurnsWithoutLanes(const CTrafficNetwork& network, const CPathTable& paths,
                                                      bool enRoute) {
  std::vector<CTurnWithoutLanes> found;
  const int linkCount = network.GetLinkCount();
  const std::vector<const CLink*> byId = LinksById(network);

  // The turns no lane serves, from the lanes alone, and the links they leave.
  std::unordered_set<std::uint64_t> withoutLanes;
  std::vector<int> leaving;
  const auto named = [linkCount](int id) { return id >= 0 && id < linkCount; };
  for (const CLink& link : network.Links()) {
    const CSegment* last = link.GetLastSegment();
    if (last == nullptr || !link.downstreamNode || !named(link.id)) continue;
    const std::size_t before = withoutLanes.size();
    for (const CLinkRef& out : link.downstreamNode->outLinks)
      if (out && named(out->id) && !link.HasLaneInto(out->id)) withoutLanes.insert(TurnKey(link.id, out->id));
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
  SortTurns(found);
  return found;
}

namespace {

// The turns without lanes (not U-turns) that would shorten the paths of some destination's
// vehicles: towards d, q -> v where vehicles on q head for d and v's least cost to d beats q's.
std::unordered_set<std::uint64_t> TurnsShorteningPaths(const CTrafficNetwork& network, const CPathTable& paths,
                                                       const CRoutingGraph& graph) {
  std::unordered_set<std::uint64_t> named;
  const std::vector<CRoutingLink>& links = graph.Links();
  const auto link = [&links](int l) -> const CRoutingLink& { return links[static_cast<std::size_t>(l)]; };
  std::vector<std::pair<int, int>> candidates;
  for (const auto& [q, v] : graph.TurnsWithoutLanes())
    if (link(v).downstreamNode != link(q).upstreamNode) candidates.emplace_back(q, v);
  std::vector<char> leavesOrigin(links.size(), 0);
  for (const CLoader& loader : network.Loaders()) {
    const CRoutingNode* node = loader.node ? graph.FindNode(loader.node->id) : nullptr;
    if (node != nullptr)
      for (int l : node->outgoing) leavesOrigin[static_cast<std::size_t>(l)] = 1;
  }
  for (const int d : paths.GetDestinations()) {
    if (named.size() == candidates.size()) break;
    const int dPosition = graph.FindNodeIndex(d);
    CLeastPathCosts least(graph, paths.FindDestination(d), d);
    for (const auto& [q, v] : candidates) {
      if (named.count(TurnKey(q, v)) != 0) continue;
      const double lq = least.Of(q);
      const bool headsForD =
          lq != kNoPath || (leavesOrigin[static_cast<std::size_t>(q)] != 0 && link(q).upstreamNode != dPosition);
      if (!headsForD) continue;
      const double lv = least.Of(v);
      if (lv == kNoPath) continue;
      // Sums of the same costs in another order may differ in the last bits.
      if (lq == kNoPath || least.Cost(q) + lv < lq - 1e-9 * std::max(1.0, lq)) named.insert(TurnKey(q, v));
    }
  }
  return named;
}

// Per OD-pair index, whether some historical or truck table asks for trips of it.
std::vector<char> PairsWithDemand(const COdDemand& demand) {
  std::vector<char> wanted;
  for (const int kind : {COdDemand::kHistorical, COdDemand::kTruck}) {
    const COdDemand::TableSet* tables = demand.GetTableSet(kind);
    if (tables == nullptr) continue;
    for (const auto& [interval, table] : *tables) {
      if (wanted.size() < table.size()) wanted.resize(table.size(), 0);
      for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] > 0.0) wanted[i] = 1;
    }
  }
  return wanted;
}

// The node pairs the draws of each OD pair with demand give over the zones' whole lists
// (DrawnNodePairs) whose origin has no path to the destination, once each.
std::vector<CTripWithoutPath> DrawnPairsWithoutPath(const CTrafficNetwork& network, const CPathTable& paths,
                                                    const CRoutingGraph& graph, const COdDemand& demand) {
  const std::vector<char> wanted = PairsWithDemand(demand);
  const auto hasPath = [&](int origin, int destination) {
    const CRoutingNode* node = graph.FindNode(origin);
    if (node == nullptr) return false;
    return std::any_of(node->outgoing.begin(), node->outgoing.end(),
                       [&](int l) { return paths.GetPathCount(l, destination) > 0; });
  };
  std::vector<CTripWithoutPath> without;
  std::unordered_set<std::uint64_t> seen;
  for (const auto& [index, pair] : demand.GetIndexToPair()) {
    if (index >= wanted.size() || wanted[index] == 0) continue;
    const CZone* from = network.FindZone(pair.first);
    const CZone* to = network.FindZone(pair.second);
    if (from == nullptr || to == nullptr) continue;
    for (const auto& [o, dn] : DrawnNodePairs(*from, *to)) {
      if (o == dn || !seen.insert(TurnKey(o->id, dn->id)).second || hasPath(o->id, dn->id)) continue;
      without.push_back({pair.first, pair.second, o->id, dn->id});
    }
  }
  return without;
}

// Towards one destination node, each link's way there through the fewest turns without lanes, the
// cheapest of those (prohibited turns stay closed): a search backwards from the links ending there.
class CFewestClosedTurns {
 public:
  using Way = std::pair<int, double>;  // (turns without lanes, cost)
  static constexpr Way kFar{std::numeric_limits<int>::max(), kNoPath};

  explicit CFewestClosedTurns(const CRoutingGraph& graph)
      : graph_(graph), way_(graph.Links().size()), next_(graph.Links().size()) {}

  // False when the graph has no such node.
  bool Search(int destination) {
    const CRoutingNode* node = graph_.FindNode(destination);
    if (node == nullptr) return false;
    const std::vector<CRoutingLink>& links = graph_.Links();
    std::fill(way_.begin(), way_.end(), kFar);
    std::fill(next_.begin(), next_.end(), -1);
    for (int l : node->incoming) Offer(l, -1, {0, links[static_cast<std::size_t>(l)].cost});
    while (!work_.empty()) {
      const auto [w, v] = work_.top();
      work_.pop();
      if (w != way_[static_cast<std::size_t>(v)]) continue;
      const int up = links[static_cast<std::size_t>(v)].upstreamNode;
      if (up < 0) continue;
      for (int q : graph_.Nodes()[static_cast<std::size_t>(up)].incoming) {
        int step = 0;
        if (graph_.IsTurnProhibited(q, v)) {
          if (!graph_.IsTurnWithoutLanes(q, v)) continue;
          step = 1;
        }
        Offer(q, v, {w.first + step, w.second + links[static_cast<std::size_t>(q)].cost});
      }
    }
    return true;
  }

  // The best first link out of the node: -1 when none has a way.
  int FirstLinkFrom(int origin) const {
    const CRoutingNode* node = graph_.FindNode(origin);
    int first = -1;
    if (node == nullptr) return first;
    for (int l : node->outgoing)
      if (way_[static_cast<std::size_t>(l)] != kFar &&
          (first < 0 || way_[static_cast<std::size_t>(l)] < way_[static_cast<std::size_t>(first)]))
        first = l;
    return first;
  }
  int TurnsWithoutLanesFrom(int link) const { return way_[static_cast<std::size_t>(link)].first; }
  // The turns without lanes on the way from `link`, into `turns`.
  void NameTurnsOnTheWay(int link, std::unordered_set<std::uint64_t>& turns) const {
    std::size_t steps = 0;
    for (int q = link; next_[static_cast<std::size_t>(q)] >= 0 && steps++ < next_.size();
         q = next_[static_cast<std::size_t>(q)])
      if (graph_.IsTurnWithoutLanes(q, next_[static_cast<std::size_t>(q)]))
        turns.insert(TurnKey(q, next_[static_cast<std::size_t>(q)]));
  }

 private:
  void Offer(int link, int next, const Way& offer) {
    if (!(offer < way_[static_cast<std::size_t>(link)])) return;
    way_[static_cast<std::size_t>(link)] = offer;
    next_[static_cast<std::size_t>(link)] = next;
    work_.push({offer, link});
  }

  const CRoutingGraph& graph_;
  std::vector<Way> way_;
  std::vector<int> next_;
  std::priority_queue<std::pair<Way, int>, std::vector<std::pair<Way, int>>, std::greater<>> work_;
};

// Of the trips without a path, those opening the turns without lanes would give one, in their
// order; the turns the fewest of which such a trip needs join `named`.
std::vector<CTripWithoutPath> TripsStrandedByLanes(const CRoutingGraph& graph,
                                                   const std::vector<CTripWithoutPath>& without,
                                                   std::unordered_set<std::uint64_t>& named) {
  std::map<int, std::vector<std::size_t>> byDestination;
  for (std::size_t i = 0; i < without.size(); ++i) byDestination[without[i].destinationNode].push_back(i);
  std::vector<char> stranded(without.size(), 0);
  CFewestClosedTurns ways(graph);
  for (const auto& [d, trips] : byDestination) {
    if (!ways.Search(d)) continue;
    for (std::size_t i : trips) {
      const int first = ways.FirstLinkFrom(without[i].originNode);
      if (first < 0 || ways.TurnsWithoutLanesFrom(first) == 0) continue;
      stranded[i] = 1;
      ways.NameTurnsOnTheWay(first, named);
    }
  }
  std::vector<CTripWithoutPath> trips;
  for (std::size_t i = 0; i < without.size(); ++i)
    if (stranded[i] != 0) trips.push_back(without[i]);
  return trips;
}

// The named turns as the report gives them, in segment order.
std::vector<CTurnWithoutLanes> TurnsOf(const std::vector<const CLink*>& byId,
                                       const std::unordered_set<std::uint64_t>& named) {
  std::vector<CTurnWithoutLanes> turns;
  for (const std::uint64_t key : named) {
    const CLink* fromLink = byId[static_cast<std::size_t>(key >> 32)];
    const CLink* toLink = byId[static_cast<std::size_t>(key & 0xFFFFFFFFu)];
    if (fromLink == nullptr || toLink == nullptr || !fromLink->downstreamNode) continue;
    const CSegment* last = fromLink->GetLastSegment();
    const CSegment* first = toLink->GetFirstSegment();
    turns.push_back({fromLink->downstreamNode->id, fromLink->id, toLink->id, last != nullptr ? last->id : -1,
                     first != nullptr ? first->id : -1});
  }
  SortTurns(turns);
  return turns;
}

}  // namespace

CTurnsClosedForLanes FindTurnsClosedForLanes(const CTrafficNetwork& network, const CPathTable& paths,
                                             const COdDemand* demand) {
  CTurnsClosedForLanes report;
  const CRoutingGraph* graph = paths.GetRoutingGraph();
  if (graph == nullptr || graph->TurnsWithoutLanes().empty()) return report;
  const std::vector<const CLink*> byId = LinksById(network);
  if (byId.size() != graph->Links().size()) return report;
  std::unordered_set<std::uint64_t> named = TurnsShorteningPaths(network, paths, *graph);
  if (demand != nullptr)
    report.trips = TripsStrandedByLanes(*graph, DrawnPairsWithoutPath(network, paths, *graph, *demand), named);
  report.turns = TurnsOf(byId, named);
  return report;
}
