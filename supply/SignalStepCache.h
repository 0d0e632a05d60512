#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "network/SignalController.h"

class CLaneGroup;
class CTrafficNetwork;

// The network's signal step for one controller and one update period gives the same lane-group
// values whenever the period starts at the same point of the plan's cycle: the cache runs the step
// once per point and afterwards writes what it gave into the lane groups again, so a long run does
// not work the plans out anew every period. The plans must stay as they are while a window runs.
// An answer holds the network's lane groups it wrote, taken at the network's revision after the
// steps: it is written again only while that revision stands. Anything else that changes the
// network (a split or a rejoin in the middle of a window, which frees the lane groups of a piece)
// drops every answer before the next step. Answers are kept into the next window only while the
// network is as the steps left it and, on an answer's first use in a window, the plan and the
// lanes and saturation flows of its lane groups are as they were (plans are set without a
// revision).
class CSignalStepCache {
 public:
  void Clear() {
    entries_.clear();
    foreignChange_ = true;
  }
  // Drops every answer unless nothing but the steps changed the network since the last window.
  void StartWindow(const CTrafficNetwork& network);
  // The lane groups a step set: ids ascending, with the network's lane group of each id (null for
  // an id the network does not hold), so that a replay needs no lookup by id.
  struct Result {
    std::vector<int> ids;
    std::vector<const CLaneGroup*> groups;
  };

  // The network's UpdateSignalControllerForWindow(controllerId, t, length), or its replay; gives the
  // lane groups it set (null when the controller has no plan in force).
  const Result* Apply(CTrafficNetwork& network, int controllerId, int t, int length);

 private:
  struct LaneGroupState {
    CLaneGroup* group = nullptr;
    double windowCapacity = 0.0;
    double greenRatio = 0.0;
    int signalPhase = 0;
    int laneCount = 0;
    double saturationFlow = 0.0;
  };
  struct Entry {
    Result result;
    std::vector<LaneGroupState> states;
    CPhaseMap plan;
    std::uint64_t window = 0;
  };
  static bool SamePlan(const CPhaseMap& a, const CPhaseMap& b);
  bool StillValid(const Entry& entry, const CPhaseMap& plan) const;

  std::unordered_map<std::uint64_t, Entry> entries_;
  std::set<int> scratch_;
  std::uint64_t window_ = 0;
  std::uint64_t revision_ = 0;  // the network's after the last step worked out
  bool foreignChange_ = true;   // Clear() was called: the next window starts without answers
};
