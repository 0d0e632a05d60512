#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CNode;
class COdDemand;
class CPathTable;
class CTimeInterval;
class CTrafficNetwork;
class CZone;

// The nodes a trip between two zones can start and end at. An origin is one of the origin zone's
// nodes with a path to some node of the destination zone; its destination is one of the
// destination zone's nodes it has a path to (a path: some link out of the origin with a path set
// towards the destination, as the packets' first paths are chosen). A trip draws both ends with one
// u in (0, 1]: the origin at index trunc((count - 1) u + 0.5) of the serving origins, then its
// destination at the same index of the nodes it reaches, each list in the zone's order. Where every
// node of both zones serves, the lists are the zones' own, and the draws those of the whole lists.
//
// A zone pair is looked at on its first draw and kept until Reset: the path sets are the load's.
// A pair whose nodes all serve both ends keeps no list. Without a path table every node serves.
class CZoneNodeDraws {
 public:
  // What serves one zone pair.
  class Pair {
   public:
    bool Serves() const { return served_; }
    // Both zones are the network's (a pair naming a zone it lacks is the demand's load's to name).
    bool ZonesExist() const { return origin_ != nullptr && destination_ != nullptr; }

   private:
    friend class CZoneNodeDraws;
    const CZone* origin_ = nullptr;
    const CZone* destination_ = nullptr;
    // Where some node serves no end: the nodes that do.
    struct Lists {
      // Positions in the origin zone's list of the nodes that serve as origins; empty: every one.
      std::vector<std::uint32_t> origins;
      // The destinations of the i-th serving origin: positions in the destination zone's list,
      // destinations[first[i]] .. destinations[first[i + 1] - 1]; first empty: every origin
      // reaches every node of the destination zone.
      std::vector<std::uint32_t> first;
      std::vector<std::uint32_t> destinations;
    };
    bool served_ = false;
    std::unique_ptr<const Lists> lists_;  // none: every node serves both ends
  };

  // Forgets every pair: from now on the pairs are worked out on this network and these paths.
  void Reset(const CTrafficNetwork* network, const CPathTable* paths);
  // The pair of the two zones, worked out on its first call. A zone that is missing or has no
  // nodes serves nothing.
  const Pair& Find(int originZone, int destinationZone);
  // The ends of draw u of the pair; false, and both null, when no node serves.
  static bool Draw(const Pair& pair, double u, const CNode*& from, const CNode*& to);

 private:
  // Some link out of the node has a path towards node `destination`.
  bool HasPath(const CNode& origin, int destination) const;
  void Fill(Pair& pair);

  const CTrafficNetwork* network_ = nullptr;
  const CPathTable* paths_ = nullptr;
  std::unordered_map<std::uint64_t, Pair> pairs_;
  Pair::Lists scratch_;  // the lists of the pair being looked at
};

// An OD pair with demand that no node of its zones serves: its trips never depart.
struct CUnservedPair {
  int originZone = -1;
  int destinationZone = -1;
  double trips = 0.0;  // the whole trips of its historical tables the run takes
  bool operator==(const CUnservedPair&) const = default;
};

// The OD pairs of the demand, in OD-pair order, with trips in the historical tables `taken`
// accepts, whose zones the network has but no node of which serves. The pairs naming a zone the
// network lacks are left out: the demand's load names them (COdDemand::GetMissingZonesNote).
std::vector<CUnservedPair> FindUnservedPairs(CZoneNodeDraws& draws, const COdDemand& demand,
                                             const std::function<bool(const CTimeInterval&)>& taken);
