#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "network/SegmentTrafficAttr.h"
#include "network/SignalController.h"

class CTrafficNetwork;

namespace session {

// How many elements of each kind hold other tuning than a snapshot took.
struct CTuningChanges {
  int segments = 0;     // speed-density and the other traffic values of a segment
  int laneGroups = 0;   // saturation flows
  int controllers = 0;  // signal controllers with a plan retimed, added or removed
  int plans = 0;        // those plans
  bool Any() const { return segments > 0 || laneGroups > 0 || plans > 0; }
};

// What the SPSA runs may change of the network as their result: the segments' traffic values
// (speed-density parameters among them), the lane groups' saturation flows and the signal
// controllers' timing plans, taken when a run starts. A cancelled or failed run puts them back;
// a finished one is compared with them, so that it can say what it changed.
//
// Elements are found again by id: a segment, lane group or controller the run added (an
// incident's split piece) is not looked at, one it removed is passed over.
class CNetworkTuning {
 public:
  explicit CNetworkTuning(const CTrafficNetwork& network);

  CTuningChanges Compare(const CTrafficNetwork& network) const;
  // Every value that differs goes back through the network's operations (each element changed is
  // told, and plans stored as they were change nothing); a network holding the values already
  // keeps its revision. It asks for no memory: it runs as an exception (the system refusing memory,
  // for a while perhaps) leaves a run, from a destructor. The plans go back by swapping the
  // snapshot's own into place, so that the snapshot is used up: nothing is compared with it after.
  void Restore(CTrafficNetwork& network) noexcept;

 private:
  std::vector<std::pair<int, CSegmentTrafficAttr>> segments_;
  std::vector<std::pair<int, double>> saturationFlows_;
  std::vector<std::pair<int, std::map<int, CPhaseMap>>> plans_;
};

// The result line's words for a finished run's changes (GBK), e.g. "路网中 20 个节段的速度-密度参数、
// 48 个车道组的饱和流率已改为标定结果"; `what` names the values the network took (UTF-8, "标定结果");
// "路网未改变" when nothing changed.
std::string TuningChangesText(const CTuningChanges& changes, const char* what);

}  // namespace session
