#pragma once

#include <optional>

// Where the toll tool learns how long the road between two network nodes is, to judge whether a
// travel time is plausible. The path table answers in the application; tests may answer with
// fixed lengths.
class ITollRouteLength {
 public:
  virtual ~ITollRouteLength() = default;
  // The length in metres of the best path from the origin node to the destination node;
  // nothing when the two are not joined.
  virtual std::optional<double> BestPathLength(int originNode, int destinationNode) = 0;
};
