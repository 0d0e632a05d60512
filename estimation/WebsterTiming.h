#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "network/ElementRef.h"

class CDtaParams;
class CLaneGroup;
class CNode;
class CSurveillanceData;
class CTimeInterval;
class CTrafficNetwork;

// Fixed-time timing of one signalised node by Webster's method: the critical flow ratio of each
// phase from the lane-group flows observed in an OD interval gives the cycle and the green
// splits, which go into every timing plan of the node's controller.
//
// The fields keep the working lists and the cycle, lost time and ratio sum of the last node
// timed.
class CWebsterTiming {
 public:
  CWebsterTiming();
  CWebsterTiming(const CWebsterTiming&) = delete;
  CWebsterTiming& operator=(const CWebsterTiming&) = delete;
  virtual ~CWebsterTiming();

  void SetInputs(const CDtaParams* params, CTrafficNetwork* network, CSurveillanceData* observed);

  // Times the node from the flows of `interval`. A null node, a node without a controller or a
  // controller the network does not know changes nothing; so does a critical ratio sum that is
  // not positive (nothing flows, so there is nothing to split by). True when the node's plans got
  // new greens.
  bool ComputeTiming(const CNode* node, const CTimeInterval& interval);

  // ---- the steps ----
  // The lane groups of the last segment of every incoming link, in link and segment order.
  void CollectLaneGroups(const CNode& node);
  // The distinct phase numbers of all plans of the node's controller, ascending.
  void CollectPhases(const CNode& node);
  // Observed flow / (lanes x OD interval x saturation flow); 0 when that capacity is not
  // positive. A lane group missing from the flow map enters it with flow 0.
  double GetFlowRatio(const CLaneGroup& group);
  // The collected lane group of the phase with the largest flow ratio (the later one on a tie),
  // null when no lane group serves the phase.
  const CLaneGroup* FindCriticalLaneGroup(int phase);
  // Appends the critical ratio of every phase in phase order (0 for a phase no lane group
  // serves) and gives their sum.
  double SumCriticalFlowRatios(std::vector<double>& ratios);
  // 4 s per phase plus the extra lost time.
  double GetLostTime() const;

  // ---- results of the last node timed ----
  double GetCycle() const { return cycle_; }
  double GetLastLostTime() const { return lostTime_; }
  double GetFlowRatioSum() const { return flowRatioSum_; }
  const std::vector<CLaneGroupRef>& GetLaneGroups() const { return laneGroups_; }
  const std::vector<std::int16_t>& GetPhases() const { return phases_; }

 private:
  bool WriteGreens(int controllerId, const std::vector<double>& greens) const;

  const CDtaParams* params_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CSurveillanceData* observed_ = nullptr;
  std::vector<CLaneGroupRef> laneGroups_;
  std::vector<std::int16_t> phases_;
  std::unordered_map<int, double> laneGroupFlows_;
  double cycle_ = 0.0;
  double lostTime_ = 0.0;
  double extraLostTime_ = 0.0;
  double flowRatioSum_ = 0.0;
};
