/*
 * Works out, for a pair of zones, which nodes can start and end a trip, and turns one number u
 * into a concrete origin and destination. Find caches a result per zone pair, Fill computes it
 * from the path table, and the static Draw reads it without touching the cache. Reset must supply
 * the network before the first Find, since a pair looked up without one is cached as serving
 * nothing. FindUnservedPairs goes through the same cache to list demand that no node can carry.
 */
#include "supply/ZoneNodeDraws.h"

#include <algorithm>
#include <cmath>

#include "core/TimeInterval.h"
#include "dtainput/OdDemand.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "network/Zone.h"
#include "paths/PathTable.h"

namespace {

// The casts through 32 bits keep a negative destination from sign-extending over the origin's
// half. Zones 1 and 2 give 1 * 2^32 + 2 = 4294967298.
std::uint64_t ZonePairKey(int origin, int destination) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(origin)) << 32) |
         static_cast<std::uint32_t>(destination);
}

// The index of draw u among `count` entries: the nearest integer to (count - 1) u, halves up.
std::size_t DrawIndex(std::size_t count, double u) {
  // Needs count of at least 1, as count - 1 wraps at zero. With 4 entries, u = 0.5 gives 3 * 0.5 +
  // 0.5 = 2, and u = 0.1 gives 0.8, cut to 0.
  const auto i = static_cast<std::size_t>((static_cast<double>(count) - 1.0) * u + 0.5);
  return std::min(i, count - 1);
}

}  // namespace

void CZoneNodeDraws::Reset(const CTrafficNetwork* network, const CPathTable* paths) {
  network_ = network;
  paths_ = paths;
  pairs_.clear();
}

// The reference stays valid while other pairs are added, because an unordered_map does not move
// its elements on rehash; Reset ends its life.
const CZoneNodeDraws::Pair& CZoneNodeDraws::Find(int originZone, int destinationZone) {
  const auto [it, added] = pairs_.try_emplace(ZonePairKey(originZone, destinationZone));
  Pair& pair = it->second;
  if (!added) return pair;
  if (network_ != nullptr) {
    pair.origin_ = network_->FindZone(originZone);
    pair.destination_ = network_->FindZone(destinationZone);
  }
  if (pair.origin_ != nullptr && pair.destination_ != nullptr && !pair.origin_->nodes.empty() &&
      !pair.destination_->nodes.empty())
    Fill(pair);
  return pair;
}

// Dereferences paths_, so Fill asks it only when there is a path table.
bool CZoneNodeDraws::HasPath(const CNode& origin, int destination) const {
  for (const CLinkRef& link : origin.outLinks)
    if (link && paths_->GetPathCount(link->id, destination) > 0) return true;
  return false;
}

// If of three origins the first reaches positions 0 and 2, the second none and the third 1, the
// lists become origins {0, 2}, first {0, 2, 3}, destinations {0, 2, 1}.
void CZoneNodeDraws::Fill(Pair& pair) {
  const std::vector<CNodeRef>& from = pair.origin_->nodes;
  const std::vector<CNodeRef>& to = pair.destination_->nodes;
  Pair::Lists& lists = scratch_;
  lists.origins.clear();
  lists.first.clear();
  lists.destinations.clear();
  bool everyOrigin = true;
  bool everyDestination = true;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const std::size_t before = lists.destinations.size();
    for (std::size_t j = 0; j < to.size() && from[i]; ++j)
      if (to[j] && (paths_ == nullptr || HasPath(*from[i], to[j]->id)))
        lists.destinations.push_back(static_cast<std::uint32_t>(j));
    const std::size_t reached = lists.destinations.size() - before;
    if (reached == 0) {
      everyOrigin = false;
      continue;
    }
    everyDestination = everyDestination && reached == to.size();
    lists.origins.push_back(static_cast<std::uint32_t>(i));
    lists.first.push_back(static_cast<std::uint32_t>(before));
  }
  pair.served_ = !lists.origins.empty();
  // The zones' own lists draw alike, without a list of their own.
  if (!pair.served_ || (everyOrigin && everyDestination)) return;
  // The closing bound lets the last origin's range be read as first[i + 1] - first[i], like the
  // others.
  lists.first.push_back(static_cast<std::uint32_t>(lists.destinations.size()));
  if (everyOrigin) lists.origins.clear();
  if (everyDestination) {
    lists.first.clear();
    lists.destinations.clear();
  }
  // Copies instead of moving, so scratch_ keeps its buffers for the next pair.
  pair.lists_ = std::make_unique<const Pair::Lists>(Pair::Lists{std::vector<std::uint32_t>(lists.origins),
                                                                 std::vector<std::uint32_t>(lists.first),
                                                                 std::vector<std::uint32_t>(lists.destinations)});
}

bool CZoneNodeDraws::Draw(const Pair& pair, double u, const CNode*& from, const CNode*& to) {
  from = nullptr;
  to = nullptr;
  if (!pair.served_) return false;
  const std::vector<CNodeRef>& origins = pair.origin_->nodes;
  const std::vector<CNodeRef>& destinations = pair.destination_->nodes;
  if (origins.empty() || destinations.empty()) return false;
  const Pair::Lists* lists = pair.lists_.get();
  const bool everyOrigin = lists == nullptr || lists->origins.empty();
  // i counts serving origins and also indexes first; o is the position in the zone's own list.
  const std::size_t i = DrawIndex(everyOrigin ? origins.size() : lists->origins.size(), u);
  const std::size_t o = everyOrigin ? i : lists->origins[i];
  std::size_t d = 0;
  if (lists == nullptr || lists->first.empty()) {
    d = DrawIndex(destinations.size(), u);
  } else {
    if (i + 1 >= lists->first.size()) return false;
    const std::uint32_t first = lists->first[i];
    // The range is never empty, because Fill leaves out origins that reach nothing.
    d = lists->destinations[first + DrawIndex(lists->first[i + 1] - first, u)];
  }
  // A zone changed since the pair was looked at serves nothing it no longer holds.
  if (o >= origins.size() || d >= destinations.size() || !origins[o] || !destinations[d]) return false;
  from = origins[o].Get();
  to = destinations[d].Get();
  return true;
}

std::vector<CUnservedPair> FindUnservedPairs(CZoneNodeDraws& draws, const COdDemand& demand,
                                             const std::function<bool(const CTimeInterval&)>& taken) {
  std::vector<CUnservedPair> unserved;
  const COdDemand::TableSet* tables = demand.GetTableSet(COdDemand::kHistorical);
  if (tables == nullptr) return unserved;
  for (const auto& [index, pair] : demand.GetIndexToPair()) {
    double trips = 0.0;
    // Each table is truncated on its own, so 2.7 and 1.6 count as 3 trips, not 4.
    for (const auto& [interval, table] : *tables)
      if (index < table.size() && table[index] >= 1.0 && taken(interval)) trips += std::trunc(table[index]);
    if (trips <= 0.0) continue;
    const CZoneNodeDraws::Pair& zones = draws.Find(pair.first, pair.second);
    if (zones.ZonesExist() && !zones.Serves()) unserved.push_back({pair.first, pair.second, trips});
  }
  return unserved;
}
