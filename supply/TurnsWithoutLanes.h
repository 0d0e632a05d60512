#pragma once

#include <vector>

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
