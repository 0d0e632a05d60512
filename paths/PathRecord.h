#pragma once

#include <cstdint>

// The pair that stands for one path of a link towards a destination: the next link and which of
// that link's paths continues from there. NextPath counts from 1 in the next link's path set; 0
// means the next link ends at the destination; (-1, 0) means the path ends with this link.
struct CPathPair {
  int nextLink = -1;
  int nextPath = 0;

  bool operator==(const CPathPair&) const = default;
};

// The attributes of one path that route choice weighs.
struct CPathRecord {
  double travelTime = 0.0;       // set by whoever builds a candidate from the record
  double commonality = 0.0;      // ln of the commonality factor, -1.0 when the factor is <= 1e-6
  double length = 0.0;           // metres
  double class2Length = 0.0;     // metres on links of road class 2 (off-ramps)
  std::int16_t travelSeconds = 0;      // the travel time in whole seconds
  std::int16_t controlledNodes = 0;    // links of the path whose downstream node is controlled
  std::int16_t largestAngleTurns = 0;  // steps onto a link's largest-angle downstream link

  // The record of a path that cannot be built (invalid arguments, no path set).
  static CPathRecord Unbuildable() {
    CPathRecord r;
    r.length = -1.0;
    r.class2Length = -1.0;
    r.controlledNodes = -1;
    r.largestAngleTurns = -1;
    return r;
  }
  bool operator==(const CPathRecord&) const = default;
};

// A path offered to route choice: its index in the path set of its first link (from 0), the first
// link, and the record's fields. In logit choice sets the road-class-2 length holds the time spent
// on road-class-2 links instead.
struct CPathCandidate {
  int pathIndex = 0;
  int firstLink = -1;
  double travelTime = 0.0;
  double commonality = 0.0;
  double length = 0.0;
  double class2Length = 0.0;
  std::int16_t travelSeconds = 0;
  std::int16_t controlledNodes = 0;
  std::int16_t largestAngleTurns = 0;

  CPathCandidate() = default;
  CPathCandidate(int index, int link, const CPathRecord& r)
      : pathIndex(index),
        firstLink(link),
        travelTime(r.travelTime),
        commonality(r.commonality),
        length(r.length),
        class2Length(r.class2Length),
        travelSeconds(r.travelSeconds),
        controlledNodes(r.controlledNodes),
        largestAngleTurns(r.largestAngleTurns) {}
  bool operator==(const CPathCandidate&) const = default;
};

// A route choice: the first link and the path number counted from 1; (-1, 0) when nothing is
// chosen.
struct CRouteChoice {
  int firstLink = -1;
  int pathNumber = 0;

  bool operator==(const CRouteChoice&) const = default;
};
