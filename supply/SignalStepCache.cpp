#include "supply/SignalStepCache.h"

#include <cmath>

#include "network/TrafficNetwork.h"

const std::vector<int>* CSignalStepCache::Apply(CTrafficNetwork& network, int controllerId, int t, int length) {
  const CSignalController* controller = network.FindSignalController(controllerId);
  if (controller == nullptr) return nullptr;
  int planStart = 0;
  const CPhaseMap* plan = controller->GetPlanInForce(t, &planStart);
  if (plan == nullptr) return nullptr;
  // Where the period starts in the cycle; the step gives one answer before the first cycle and,
  // for a plan without a cycle, one answer at all.
  double cycle = 0.0;
  for (const auto& [number, phase] : *plan) cycle += phase.greenTime + phase.amberTime;
  std::int64_t point = -2;
  if (cycle > 0.0 && !plan->empty()) {
    const double first = static_cast<double>(planStart) + plan->begin()->second.offset;
    point = t < first ? -1 : std::llround((t - (cycle * std::floor((t - first) / cycle) + first)) * 16.0);
  }
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(controllerId)) << 40) ^
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(planStart)) << 20) ^
                            static_cast<std::uint64_t>(point + 4) ^ (static_cast<std::uint64_t>(length) << 56);
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    for (const LaneGroupState& s : found->second.states) {
      s.group->windowCapacity = s.windowCapacity;
      s.group->greenRatio = s.greenRatio;
      s.group->signalPhase = s.signalPhase;
    }
    return &found->second.ids;
  }
  network.UpdateSignalControllerForWindow(controllerId, t, length, scratch_);
  Entry entry;
  entry.ids.assign(scratch_.begin(), scratch_.end());
  // Every lane group the step may have written: those the controller controls and those it served.
  std::vector<CLaneGroupRef> touched;
  controller->GetControlledLaneGroups(touched);
  for (int id : entry.ids) touched.push_back(network.FindLaneGroup(id));
  for (const CLaneGroupRef& g : touched) {
    if (!g) continue;
    bool seen = false;
    for (const LaneGroupState& s : entry.states) seen = seen || s.group == g.Get();
    if (!seen) entry.states.push_back({g.Get(), g->windowCapacity, g->greenRatio, g->signalPhase});
  }
  return &entries_.emplace(key, std::move(entry)).first->second.ids;
}
