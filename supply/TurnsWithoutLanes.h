#pragma once

#include <vector>

class COdDemand;
class CPathTable;
class CTrafficNetwork;

// A turn the paths take that no lane serves. A packet leaves the last segment of its link for the
// next link only from a lane that reaches that link (through its lane connections, CLane::CanReachLink):
// where none does, every packet whose path takes the turn stands at the segment's end until the run
// is over. A network drawn without lane connections has such turns at every node.
struct CTurnWithoutLanes {
  int node = -1;         // where the turn is
  int fromLink = -1;
  int toLink = -1;
  int fromSegment = -1;  // the last segment of fromLink, where the packets stand
  int toSegment = -1;    // the first segment of toLink; -1 when it has none
  bool operator==(const CTurnWithoutLanes&) const = default;
};

// The turns without lanes that packets may take: those of the paths of `paths` towards each of its
// destinations, followed from the links leaving every loader's node (the origins, where a packet may
// take any path of those links) along each path (NextPath), or with `enRoute` (a packet choosing
// again on every link) along every path of each link reached, in the order of the segments they
// leave and then enter. Turns no packet's path takes (a U-turn back towards an origin, a path of a
// link that only other paths lead onto) are no matter. The network's links must have the ids the
// path table names (0 .. link count - 1). Looks at the paths only where some turn of the network has
// no lanes at all: on a network whose every turn has a lane, it costs a look at the lanes of each
// link's last segment.
std::vector<CTurnWithoutLanes> FindTurnsWithoutLanes(const CTrafficNetwork& network, const CPathTable& paths,
                                                      bool enRoute);

// The routing graph closes every turn no lane serves (CRoutingGraph), so no path takes one and
// FindTurnsWithoutLanes finds none on generated path sets. What the closure costs a run instead is
// told at its start:
//
//   turns  the turns no lane serves that a path would take were they served: towards some
//          destination d, q -> v where vehicles on q head for d (q leaves an origin's node, or has a
//          path to d) and v has a path to d shorter than q's own by more than q's cost (the least
//          cost of the paths of the sets). U-turns (v leads back to where q starts) are left out:
//          lane connections never serve them by default, and a road is seldom meant to be left
//          that way; one that a trip needs is named with the trip;
//   trips  the pairs of nodes of the demand left without a path: per OD pair with demand in a
//          historical table, every pair of nodes the draws over its zones' whole lists give
//          (DrawnNodePairs) whose origin has no path to the destination, where opening the turns
//          without lanes would give it one. The draws pass such a pair over (CZoneNodeDraws): its
//          trips go between other nodes of the zones, or, where no node serves the OD pair, are
//          named with the pair (FindUnservedPairs). Pairs with no way even then (an origin
//          without links out) are no matter of lanes and are not listed here. The turns the
//          fewest of which such a trip needs are among `turns`.
//
// The costs are the routing graph's link costs. On a network whose every turn has a lane, or whose
// turns without lanes are U-turns that no trip needs, it costs a look at the demand's node pairs.
struct CTripWithoutPath {
  int originZone = -1;
  int destinationZone = -1;
  int originNode = -1;
  int destinationNode = -1;
  bool operator==(const CTripWithoutPath&) const = default;
};

struct CTurnsClosedForLanes {
  std::vector<CTurnWithoutLanes> turns;  // in the order of FindTurnsWithoutLanes
  std::vector<CTripWithoutPath> trips;   // in OD-pair order, then the order of the draws
  bool Empty() const { return turns.empty() && trips.empty(); }
};

CTurnsClosedForLanes FindTurnsClosedForLanes(const CTrafficNetwork& network, const CPathTable& paths,
                                             const COdDemand* demand);
