#include "estimation/WebsterTiming.h"

#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "network/LaneGroup.h"
#include "network/Node.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"

namespace {
constexpr double kLostTimePerPhase = 4.0;  // s
constexpr double kMaxCycle = 140.0;        // s
constexpr double kMinGreen = 10.0;         // s
}  // namespace

CWebsterTiming::CWebsterTiming() : laneGroupFlows_(100) {}
CWebsterTiming::~CWebsterTiming() = default;

void CWebsterTiming::SetInputs(const CDtaParams* params, CTrafficNetwork* network, CSurveillanceData* observed) {
  params_ = params;
  network_ = network;
  observed_ = observed;
}

void CWebsterTiming::CollectLaneGroups(const CNode& node) { node.CollectApproachLaneGroups(laneGroups_); }

void CWebsterTiming::CollectPhases(const CNode& node) {
  phases_.clear();
  if (const CSignalController* controller = network_ ? network_->FindSignalController(node.signalControllerId) : nullptr)
    controller->GetPhaseNumbers(phases_);
}

double CWebsterTiming::GetFlowRatio(const CLaneGroup& group) {
  const double flow = laneGroupFlows_[group.id];
  const double intervalSeconds = params_ ? params_->OdInterval * 60.0 : 0.0;
  const double capacity = group.GetLaneCount() * intervalSeconds * group.saturationFlow;
  // A lane group without lanes or saturation flow passes nothing; its ratio must not blow up the sum.
  return capacity > 0.0 ? flow / capacity : 0.0;
}

const CLaneGroup* CWebsterTiming::FindCriticalLaneGroup(int phase) {
  const CLaneGroup* critical = nullptr;
  double largest = 0.0;
  for (const CLaneGroupRef& g : laneGroups_) {
    if (!g || g->signalPhase != phase) continue;
    const double ratio = GetFlowRatio(*g);
    if (critical == nullptr || ratio >= largest) {
      critical = g.Get();
      largest = ratio;
    }
  }
  return critical;
}

double CWebsterTiming::SumCriticalFlowRatios(std::vector<double>& ratios) {
  double sum = 0.0;
  for (std::int16_t phase : phases_) {
    const CLaneGroup* critical = FindCriticalLaneGroup(phase);
    const double ratio = critical ? GetFlowRatio(*critical) : 0.0;
    ratios.push_back(ratio);
    sum += ratio;
  }
  return sum;
}

double CWebsterTiming::GetLostTime() const {
  return kLostTimePerPhase * static_cast<std::int16_t>(phases_.size()) + extraLostTime_;
}

bool CWebsterTiming::ComputeTiming(const CNode* node, const CTimeInterval& interval) {
  if (node == nullptr || node->signalControllerId < 0) return false;
  CollectLaneGroups(*node);
  CollectPhases(*node);

  laneGroupFlows_.clear();
  if (observed_ != nullptr && !laneGroups_.empty()) {
    std::vector<int> ids;
    ids.reserve(laneGroups_.size());
    for (const CLaneGroupRef& g : laneGroups_) ids.push_back(g ? g->id : -1);
    std::vector<double> flows;
    observed_->GetLaneGroupFlows(interval, ids, flows);
    if (flows.size() == ids.size()) {
      for (std::size_t i = 0; i < ids.size(); ++i) laneGroupFlows_[ids[i]] = flows[i];
    } else {
      // Ids past the observed block give no value, so the flows no longer line up with the ids:
      // ask per id and leave the missing ones out (they count 0).
      for (int id : ids) {
        observed_->GetLaneGroupFlows(interval, {id}, flows);
        if (!flows.empty()) laneGroupFlows_[id] = flows.front();
      }
    }
  }

  const double lost = GetLostTime();
  std::vector<double> ratios;
  const double sum = SumCriticalFlowRatios(ratios);
  const double spare = sum < 1.0 ? 1.0 - sum : 0.0;
  const double cycle = (spare > 0.0 && (1.5 * lost + 5.0) / spare < kMaxCycle) ? (1.5 * lost + 5.0) / spare : kMaxCycle;
  cycle_ = cycle;
  lostTime_ = lost;
  flowRatioSum_ = sum;
  // With no flow on any critical lane group the splits have nothing to go by: keep the plans.
  if (!(sum > 0.0)) return false;

  const double effectiveGreen = cycle - lost;
  std::vector<double> greens;
  greens.reserve(ratios.size());
  for (double y : ratios) {
    const double g = effectiveGreen * y / sum + 4.0 - 3.0;
    greens.push_back(g < kMinGreen ? kMinGreen : g);
  }
  return WriteGreens(node->signalControllerId, greens);
}

// Every plan gets the greens by its own phase order, so the plan in force at any time of day
// carries the new timing (a counter running over all plans would time only the first).
bool CWebsterTiming::WriteGreens(int controllerId, const std::vector<double>& greens) const {
  CSignalController* controller = network_ ? network_->FindSignalController(controllerId) : nullptr;
  if (controller == nullptr || greens.empty()) return false;
  std::vector<int> starts;
  controller->GetPlanStartTimes(starts);
  CPhaseMap phases;
  for (int start : starts) {
    controller->GetPlan(start, phases);
    std::size_t i = 0;
    for (auto& [number, phase] : phases) {
      if (i >= greens.size()) break;
      phase.greenTime = static_cast<int>(greens[i]);
      if (i > 0) phase.offset = 0;
      ++i;
    }
    network_->SetSignalPlan(controller, start, phases);
  }
  return true;
}
