/*
 * Runs a controller's signal step once per point of the plan's cycle and replays the stored lane
 * group values when that point comes round again. StartWindow opens a window by dropping the
 * answers or marking them for a fresh check. Apply then derives a key, checks the answer found,
 * and either replays it or runs the step and records the outcome. Stored lane group pointers are
 * used only while the network's revision equals the one noted after the last step.
 */
#include "supply/SignalStepCache.h"

#include <cmath>

#include "network/TrafficNetwork.h"

void CSignalStepCache::StartWindow(const CTrafficNetwork& network) {
  if (foreignChange_ || network.GetRevision() != revision_) entries_.clear();
  // Kept answers now carry an older window number, which makes Apply compare each with the current
  // plan on its first use.
  ++window_;
  revision_ = network.GetRevision();
  foreignChange_ = false;
}

bool CSignalStepCache::SamePlan(const CPhaseMap& a, const CPhaseMap& b) {
  // Movements are compared through their ordering: two are equal when neither is less than the
  // other.
  const auto same = [](const auto& x, const auto& y, const auto& less) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (less(x[i], y[i]) || less(y[i], x[i])) return false;
    return true;
  };
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    const CSignalPhase& p = i->second;
    const CSignalPhase& q = j->second;
    if (i->first != j->first || p.phaseID != q.phaseID || p.offset != q.offset || p.greenTime != q.greenTime ||
        p.amberTime != q.amberTime || !same(p.linkMovements, q.linkMovements, CLinkMovementLess()) ||
        !same(p.segmentMovements, q.segmentMovements, CSegmentMovementLess()))
      return false;
  }
  return true;
}

bool CSignalStepCache::StillValid(const Entry& entry, const CPhaseMap& plan) const {
  if (!SamePlan(entry.plan, plan)) return false;
  // The group pointers may be followed because Apply has already dropped answers taken at another
  // revision.
  for (const LaneGroupState& s : entry.states)
    if (s.group->GetLaneCount() != s.laneCount || s.group->saturationFlow != s.saturationFlow) return false;
  return true;
}

const CSignalStepCache::Result* CSignalStepCache::Apply(CTrafficNetwork& network, int controllerId, int t, int length) {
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
    // Measured in sixteenths of a second, so tiny rounding differences give the same point. With a
    // cycle of 90 starting at 100, t = 250 and t = 340 both lie 60 seconds in and give 960.
    point = t < first ? -1 : std::llround((t - (cycle * std::floor((t - first) / cycle) + first)) * 16.0);
  }
  // Adding 4 keeps the special points -2 and -1 positive; a negative value would set the high bits
  // and disturb the other fields.
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(controllerId)) << 40) ^
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(planStart)) << 20) ^
                            static_cast<std::uint64_t>(point + 4) ^ (static_cast<std::uint64_t>(length) << 56);
  // The answers' lane groups are those of the revision the last step left; a piece split off or
  // rejoined since may have taken some of them with it. The step below starts afresh.
  if (network.GetRevision() != revision_) entries_.clear();
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.window != window_) {
    if (StillValid(found->second, *plan)) {
      found->second.window = window_;
    } else {
      entries_.erase(found);
      found = entries_.end();
    }
  }
  if (found != entries_.end()) {
    for (const LaneGroupState& s : found->second.states) {
      s.group->windowCapacity = s.windowCapacity;
      s.group->greenRatio = s.greenRatio;
      s.group->signalPhase = s.signalPhase;
    }
    return &found->second.result;
  }
  network.UpdateSignalControllerForWindow(controllerId, t, length, scratch_);
  // Read after the step, so that a revision raised by the step itself does not drop the answers.
  revision_ = network.GetRevision();
  Entry entry;
  entry.plan = *plan;
  entry.window = window_;
  entry.result.ids.assign(scratch_.begin(), scratch_.end());
  // Every lane group the step may have written: those the controller controls and those it served.
  std::vector<CLaneGroupRef> touched;
  controller->GetControlledLaneGroups(touched);
  for (int id : entry.result.ids) {
    touched.push_back(network.FindLaneGroup(id));
    // A null group is kept here so that groups and ids stay in step; the states below leave it
    // out.
    entry.result.groups.push_back(touched.back().Get());
  }
  for (const CLaneGroupRef& g : touched) {
    if (!g) continue;
    bool seen = false;
    for (const LaneGroupState& s : entry.states) seen = seen || s.group == g.Get();
    if (!seen)
      entry.states.push_back(
          {g.Get(), g->windowCapacity, g->greenRatio, g->signalPhase, g->GetLaneCount(), g->saturationFlow});
  }
  // The caller's pointer stays good while other answers are added, but not once this one is erased
  // or the cache cleared.
  return &entries_.emplace(key, std::move(entry)).first->second.result;
}
