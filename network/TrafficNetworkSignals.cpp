// Signal timing seen from the network: which lane groups a phase serves, the phase numbers after
// loading and saving, the per-window green ratios and capacities the supply simulation reads, and
// the flat parameter vectors through which the SPSA procedures tune timings and saturation flows.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "network/TrafficNetwork.h"

namespace {

// Theta entry kinds of the parameter vectors.
constexpr int kKindCycle = 0;
constexpr int kKindGreen = 3;
constexpr int kKindOffset = 8;

// Cycle lengths travel through the green-ratio vector in units of this many seconds.
constexpr double kCycleUnitSeconds = 300.0;
// Bounds of the timing vector's offsets (seconds) and of the green-ratio vector's scaled offsets.
constexpr double kTimingOffsetUpper = 80.0;
constexpr double kRatioOffsetUpper = 1.0;

bool IsDeviceController(const CSignalController& c) { return c.id >= CControlDevice::kSignalControllerIdOffset; }

void AppendUnique(std::vector<CLaneGroup*>& out, const std::vector<CLaneGroupRef>& groups) {
  for (const CLaneGroupRef& g : groups)
    if (g && std::find(out.begin(), out.end(), g.Get()) == out.end()) out.push_back(g.Get());
}

// Movements grouped by their upstream element, in order of first appearance; a movement listed
// twice only repeats a downstream element, which the serving tests do not count.
template <class Element, class Ref>
std::vector<std::pair<Element*, std::vector<Ref>>> GroupByUpstream(const std::vector<std::pair<Ref, Ref>>& movements) {
  std::vector<std::pair<Element*, std::vector<Ref>>> groups;
  for (const auto& [up, down] : movements) {
    if (!up) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [u = up.Get()](const auto& g) { return g.first == u; });
    if (it == groups.end()) {
      groups.emplace_back(up.Get(), std::vector<Ref>{});
      it = std::prev(groups.end());
    }
    it->second.push_back(down);
  }
  return groups;
}

// The lane groups that get right of way while the phase is green, each once.
std::vector<CLaneGroup*> LaneGroupsServingPhase(const CTrafficNetwork& net, const CSignalController& controller,
                                                const CSignalPhase& phase) {
  std::vector<CLaneGroup*> served;
  std::vector<CLaneGroupRef> candidates;
  if (controller.typeCode != CSignalController::kSegmentController) {
    // A lane group of the approach's last segment serves when its reachable links and the
    // phase's downstream links of that approach contain one another.
    for (const auto& [upstream, downstream] : GroupByUpstream<CLink>(phase.linkMovements)) {
      net.GetLastSegmentLaneGroupsForLinks(candidates, upstream, downstream);
      AppendUnique(served, candidates);
    }
  } else {
    // A lane group serves when one of its lanes connects into the downstream segment.
    for (const auto& [upstream, downstream] : GroupByUpstream<CSegment>(phase.segmentMovements)) {
      for (const CSegmentRef& v : downstream) {
        net.GetLaneGroupsLeadingToSegment(candidates, upstream, v);
        AppendUnique(served, candidates);
      }
    }
  }
  return served;
}

double CycleLength(const CPhaseMap& plan) {
  double cycle = 0.0;
  for (const auto& [number, phase] : plan) cycle += phase.greenTime + phase.amberTime;
  return cycle;
}

}  // namespace

// =============================================================================================
// Signal plans over time periods

void CTrafficNetwork::ProcessSignalPlans() {
  TouchDetails();
  for (CLaneGroup& g : laneGroups) g.signalPhase = 0;
  for (const CSignalController& controller : signalControllers) {
    if (controller.plans.empty()) continue;
    // The earliest plan names the phases; a later phase, or a later controller, overwrites.
    for (const auto& [number, phase] : controller.plans.begin()->second)
      for (CLaneGroup* g : LaneGroupsServingPhase(*this, controller, phase)) g->signalPhase = phase.phaseID;
  }
}

void CTrafficNetwork::UpdateSignalControllerForWindow(int controllerId, int t, int windowLength,
                                                      std::set<int>& laneGroupIds) {
  TouchDetails();
  if (CSignalController* controller = FindSignalController(controllerId))
    ApplySignalTimingForWindow(*controller, t, windowLength, laneGroupIds);
}

void CTrafficNetwork::ApplySignalTimingForWindow(CSignalController& controller, int t, int windowLength,
                                                 std::set<int>& laneGroupIds) {
  TouchDetails();
  int planStart = 0;
  const CPhaseMap* plan = controller.GetPlanInForce(t, &planStart);
  if (plan == nullptr) return;

  laneGroupIds.clear();
  controller.ResetLaneGroupSignalState();
  const double cycle = CycleLength(*plan);
  if (cycle <= 0.0) return;  // a zero cycle would never advance through the window

  std::vector<std::vector<CLaneGroup*>> served;
  served.reserve(plan->size());
  for (const auto& [number, phase] : *plan) {
    served.push_back(LaneGroupsServingPhase(*this, controller, phase));
    for (CLaneGroup* g : served.back()) g->greenRatio += phase.greenTime / cycle;
  }

  // An empty window discharges nothing (and must not be divided by).
  if (windowLength <= 0) return;
  const double firstCycleStart = static_cast<double>(planStart) + plan->begin()->second.offset;
  if (t < firstCycleStart) return;  // the window lies before the plan's first cycle

  const double windowStart = t;
  const double windowEnd = windowStart + windowLength;
  double cycleStart = cycle * std::floor((windowStart - firstCycleStart) / cycle) + firstCycleStart;
  while (cycleStart < windowEnd) {
    std::size_t i = 0;
    for (const auto& [number, phase] : *plan) {
      const double green = IntervalOverlap(windowStart, windowEnd, cycleStart, cycleStart + phase.greenTime);
      for (CLaneGroup* g : served[i]) {
        laneGroupIds.insert(g->id);
        g->signalPhase = phase.phaseID;
        g->windowCapacity += g->GetLaneCount() * g->saturationFlow * green / windowLength;
      }
      cycleStart += phase.greenTime + phase.amberTime;
      ++i;
    }
  }
}

void CTrafficNetwork::SetSignalPlan(CSignalController* controller, int start, const CPhaseMap& phases) {
  if (controller == nullptr) return;
  const auto it = controller->plans.find(start);
  if (it != controller->plans.end() && it->second == phases) return;
  controller->SetPlan(start, phases);
  TouchDetails();
}

void CTrafficNetwork::RemoveSignalPlan(CSignalController* controller, int start) {
  if (controller == nullptr || controller->plans.erase(start) == 0) return;
  TouchDetails();
}

void CTrafficNetwork::SwapSignalPlans(CSignalController* controller, std::map<int, CPhaseMap>& plans) noexcept {
  if (controller == nullptr || controller->plans == plans) return;
  controller->plans.swap(plans);
  TouchDetails();
}

void CTrafficNetwork::GetSignalControllerIds(std::vector<int>& out) const {
  out.clear();
  for (const CSignalController& c : signalControllers) out.push_back(c.id);
}

void CTrafficNetwork::GetGreenMovements(int t, int length, std::vector<CSegmentMovement>& out) const {
  out.clear();
  CLinkMovementSet linkMovements;
  CSegmentMovementSet segmentMovements;
  for (const CSignalController& c : signalControllers) {
    if (c.typeCode != CSignalController::kSegmentController) {
      c.GetGreenLinkMovements(t, length, linkMovements);
      for (const auto& [up, down] : linkMovements) {
        CSegment* from = up ? up->GetLastSegment() : nullptr;
        CSegment* to = down ? down->GetFirstSegment() : nullptr;
        // A link without segments has nothing to show the movement on.
        if (from != nullptr && to != nullptr) out.emplace_back(from, to);
      }
    } else {
      c.GetGreenSegmentMovements(t, length, segmentMovements);
      out.insert(out.end(), segmentMovements.begin(), segmentMovements.end());
    }
  }
}

// =============================================================================================
// Optimisation parameter vectors

namespace {

// The lists an applied vector holds for one controller, and the controllers in the order the
// vector names them.
struct ControllerLists {
  std::vector<double> values;   // greens or green ratios
  std::vector<double> offsets;
};

struct SplitVector {
  std::vector<double> cycles;
  std::vector<int> order;
  std::unordered_map<int, ControllerLists> lists;
};

SplitVector Split(const std::vector<double>& theta, const CSignalParameterIndex& index) {
  SplitVector split;
  for (std::size_t n = 0; n < theta.size(); ++n) {
    // An index without an entry reads as (0, 0).
    std::pair<int, int> entry{0, 0};
    if (const auto it = index.find(static_cast<int>(n)); it != index.end()) entry = it->second;
    const auto [id, kind] = entry;
    if (kind == kKindCycle) {
      split.cycles.push_back(theta[n]);
      continue;
    }
    if (kind != kKindGreen && kind != kKindOffset) continue;
    auto [it, inserted] = split.lists.try_emplace(id);
    if (inserted) split.order.push_back(id);
    (kind == kKindGreen ? it->second.values : it->second.offsets).push_back(theta[n]);
  }
  return split;
}

void Record(CSignalParameterIndex& index, std::vector<double>& theta, double value, int id, int kind) {
  index[static_cast<int>(theta.size())] = {id, kind};
  theta.push_back(value);
}

}  // namespace

void CTrafficNetwork::CollectSignalTimingVector(std::vector<double>& theta, std::vector<double>& upper,
                                                std::vector<double>& lower) {
  TouchDetails();
  theta.clear();
  upper.clear();
  lower.clear();
  signalParameterIndex.clear();
  std::vector<double> greens, offsets, maxGreens, minGreens;
  for (const CSignalController& c : signalControllers) {
    if (IsDeviceController(c)) continue;  // they follow their node's controller
    c.CollectTimingParameters(greens, offsets, maxGreens, minGreens);
    for (double g : greens) Record(signalParameterIndex, theta, g, c.id, kKindGreen);
    for (double o : offsets) Record(signalParameterIndex, theta, o, c.id, kKindOffset);
    upper.insert(upper.end(), maxGreens.begin(), maxGreens.end());
    upper.insert(upper.end(), offsets.size(), kTimingOffsetUpper);
    lower.insert(lower.end(), minGreens.begin(), minGreens.end());
    lower.insert(lower.end(), offsets.size(), 0.0);
  }
}

void CTrafficNetwork::ApplySignalTimingVector(const std::vector<double>& theta) {
  TouchDetails();
  const SplitVector split = Split(theta, signalParameterIndex);
  std::vector<CSignalController*> devices;
  for (int id : split.order) {
    CSignalController* controller = FindSignalController(id);
    if (controller == nullptr) continue;
    const ControllerLists& l = split.lists.at(id);
    controller->ApplyTimingParameters(l.values, l.offsets);
    GetDeviceSignalControllers(controller->node.Get(), devices);
    for (CSignalController* d : devices) d->ApplyTimingParameters(l.values, l.offsets);
  }
}

void CTrafficNetwork::PrepareSignalCycleParameters(int lowerCycle, int upperCycle) {
  TouchDetails();
  periodCycleUnits.clear();
  std::set<int> periodStarts;
  for (const CSignalController& c : signalControllers) {
    if (IsDeviceController(c)) continue;
    for (const auto& [start, phases] : c.plans) periodStarts.insert(start);
  }
  cycleUnitLowerBound = lowerCycle / kCycleUnitSeconds;
  cycleUnitUpperBound = upperCycle / kCycleUnitSeconds;
  const double middle = (static_cast<double>(lowerCycle) + upperCycle) * 0.5 / kCycleUnitSeconds;
  for (int start : periodStarts) periodCycleUnits[start] = middle;
  for (CSignalController& c : signalControllers) {
    c.SetCycleUnits(periodCycleUnits);
    c.ComputeAmberTotals();
  }
}

void CTrafficNetwork::CollectSignalGreenRatioVector(std::vector<double>& theta, std::vector<double>& upper,
                                                    std::vector<double>& lower) {
  TouchDetails();
  theta.clear();
  upper.clear();
  lower.clear();
  signalParameterIndex.clear();
  for (const auto& [start, units] : periodCycleUnits) {
    Record(signalParameterIndex, theta, units, -1, kKindCycle);
    upper.push_back(cycleUnitUpperBound);
    lower.push_back(cycleUnitLowerBound);
  }
  for (CSignalController& c : signalControllers) {
    if (IsDeviceController(c)) continue;
    // Fresh lists per controller: one without cycle units leaves them as they are, and must not
    // pass on the previous controller's values.
    std::vector<double> ratios, offsets, ratioUpper, ratioLower;
    c.CollectGreenRatioParameters(ratios, offsets, ratioUpper, ratioLower);
    for (double r : ratios) Record(signalParameterIndex, theta, r, c.id, kKindGreen);
    for (double o : offsets) Record(signalParameterIndex, theta, o, c.id, kKindOffset);
    upper.insert(upper.end(), ratioUpper.begin(), ratioUpper.end());
    upper.insert(upper.end(), offsets.size(), kRatioOffsetUpper);
    lower.insert(lower.end(), ratioLower.begin(), ratioLower.end());
    lower.insert(lower.end(), offsets.size(), 0.0);
  }
}

void CTrafficNetwork::ApplySignalGreenRatioVector(const std::vector<double>& theta) {
  TouchDetails();
  const SplitVector split = Split(theta, signalParameterIndex);
  std::size_t next = 0;
  for (auto& [start, units] : periodCycleUnits) {
    if (next == split.cycles.size()) break;
    units = split.cycles[next++];
  }
  for (CSignalController& c : signalControllers) c.SetCycleUnits(periodCycleUnits);

  std::vector<CSignalController*> devices;
  for (int id : split.order) {
    CSignalController* controller = FindSignalController(id);
    if (controller == nullptr) continue;
    const ControllerLists& l = split.lists.at(id);
    controller->ApplyGreenRatioParameters(l.values, l.offsets);
    GetDeviceSignalControllers(controller->node.Get(), devices);
    for (CSignalController* d : devices) d->ApplyGreenRatioParameters(l.values, l.offsets);
  }
}

void CTrafficNetwork::GetDeviceSignalControllers(const CNode* node, std::vector<CSignalController*>& out) const {
  out.clear();
  if (node == nullptr) return;
  std::vector<int> ids;
  node->CollectApproachDeviceIds(ids);
  for (int id : ids)
    if (CSignalController* c = FindSignalController(id)) out.push_back(c);
}

void CTrafficNetwork::GetSaturationFlows(std::vector<double>& out) const {
  out.clear();
  out.reserve(laneGroups.size());
  for (const CLaneGroup& g : laneGroups) out.push_back(g.saturationFlow);
}

void CTrafficNetwork::SetSaturationFlows(const std::vector<double>& values) {
  TouchDetails();
  assert(values.size() >= laneGroups.size());
  auto value = values.begin();
  for (CLaneGroup& g : laneGroups) {
    if (value == values.end()) break;
    g.saturationFlow = *value++;
  }
}

void CTrafficNetwork::ApplySegmentTypeDefaults() {
  TouchDetails();
  for (CSegment& s : segments) s.ApplyTypeDefaults();
}

void CTrafficNetwork::ApplySpeedDensityByRoadClass(const std::vector<CSpeedDensityParams>& byRoadClass) {
  TouchDetails();
  for (CSegment& s : segments) {
    const int type = s.trafficAttr.type;
    if (type >= 0 && static_cast<std::size_t>(type) < byRoadClass.size())
      s.SetSpeedDensityParams(byRoadClass[static_cast<std::size_t>(type)]);
  }
}
