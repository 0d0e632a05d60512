#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class CLaneGroup;
class CTrafficNetwork;

// The network's signal step for one controller and one update period gives the same lane-group
// values whenever the period starts at the same point of the plan's cycle: the cache runs the step
// once per point and afterwards writes what it gave into the lane groups again, so a long run does
// not work the plans out anew every period. The plans must stay as they are while it is in use
// (Clear it when a window starts).
class CSignalStepCache {
 public:
  void Clear() { entries_.clear(); }
  // The network's UpdateSignalControllerForWindow(controllerId, t, length), or its replay; gives the
  // ids of the lane groups it set, ascending (null when the controller has no plan in force).
  const std::vector<int>* Apply(CTrafficNetwork& network, int controllerId, int t, int length);

 private:
  struct LaneGroupState {
    CLaneGroup* group = nullptr;
    double windowCapacity = 0.0;
    double greenRatio = 0.0;
    int signalPhase = 0;
  };
  struct Entry {
    std::vector<int> ids;
    std::vector<LaneGroupState> states;
  };

  std::unordered_map<std::uint64_t, Entry> entries_;
  std::set<int> scratch_;
};
