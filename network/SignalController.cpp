/*
 * Keeps fixed-time plans for a node or a segment, finds the movements with green in a time window,
 * and exchanges greens and offsets with a caller as flat vectors. Plans and phases sit in ordered
 * maps, so collecting and applying methods walk the phases in one order and match values by a
 * running index; the set of plans and phases must not change in between. The green ratio methods
 * also read cycleUnits and amberTotals, so SetCycleUnits and ComputeAmberTotals come first.
 */
#include "network/SignalController.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"

namespace {
template <class Movement>
bool MovementLess(const Movement& a, const Movement& b) {
  // Ids alone decide, so movements with equal id pairs count as one and a set keeps only the first
  // inserted.
  const int a1 = RefId(a.first), b1 = RefId(b.first);
  if (a1 != b1) return a1 < b1;
  return RefId(a.second) < RefId(b.second);
}

// Whole seconds stored from a computed double: truncation toward zero.
int Truncate(double v) { return static_cast<int>(v); }
}  // namespace

bool CLinkMovementLess::operator()(const CLinkMovement& a, const CLinkMovement& b) const { return MovementLess(a, b); }
bool CSegmentMovementLess::operator()(const CSegmentMovement& a, const CSegmentMovement& b) const {
  return MovementLess(a, b);
}

CSignalController::CSignalController() = default;
CSignalController::~CSignalController() = default;

void CSignalController::Reset() {
  node.Clear();
  segment.Clear();
  id = 0;
  cycleUnits.clear();
  amberTotals.clear();
  typeCode = 1;
  ClearPlans();
}

void CSignalController::ClearPlans() {
  plans.clear();
  cycleUnits.clear();
  amberTotals.clear();
}

// ---------------------------------------------------------------------------------------------
// Plans

void CSignalController::SetPlan(int startTime, const CPhaseMap& phases) { plans[startTime] = phases; }

void CSignalController::GetPlan(int startTime, CPhaseMap& out) const {
  out.clear();
  const auto it = plans.find(startTime);
  if (it != plans.end()) out = it->second;
}

void CSignalController::RemovePlan(int startTime) { plans.erase(startTime); }

void CSignalController::GetPlanStartTimes(std::vector<int>& out) const {
  out.clear();
  for (const auto& [start, phases] : plans) out.push_back(start);
}

void CSignalController::GetPhaseNumbers(std::vector<std::int16_t>& out) const {
  std::set<int> numbers;
  for (const auto& [start, phases] : plans)
    for (const auto& [number, phase] : phases) numbers.insert(number);
  out.assign(numbers.begin(), numbers.end());
}

// The index i runs on across plans and counts every phase, for offsets too: with plans of 3 and 2
// phases, the second plan takes its offset from offsets[3]. Phases beyond the end of greens keep
// their values.
void CSignalController::ApplyGreenTimes(const std::vector<double>& greens, const std::vector<double>& offsets) {
  if (greens.empty()) return;
  std::size_t i = 0;
  for (auto& [start, phases] : plans) {
    bool first = true;
    for (auto& [number, phase] : phases) {
      if (i < greens.size()) {
        phase.greenTime = Truncate(greens[i]);
        if (!first)
          phase.offset = 0;
        else if (i < offsets.size())  // a shorter offsets vector leaves the offset as it is
          phase.offset = Truncate(offsets[i]);
      }
      first = false;
      ++i;
    }
  }
}

// Ascending start times let the walk stop at the first later plan. Before the earliest start the
// result is null and *startTime stays untouched. The pointer leads into plans, so it is valid only
// as long as that plan's entry.
const CPhaseMap* CSignalController::GetPlanInForce(double t, int* startTime) const {
  const CPhaseMap* found = nullptr;
  for (const auto& [start, phases] : plans) {
    if (start > t) break;
    found = &phases;
    if (startTime != nullptr) *startTime = start;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Lane groups

void CSignalController::GetControlledLaneGroups(std::vector<CLaneGroupRef>& out) const {
  out.clear();
  if (node) {
    for (const CLinkRef& l : node->inLinks) {
      if (const CSegment* s = l ? l->GetLastSegment() : nullptr)
        out.insert(out.end(), s->laneGroups.begin(), s->laneGroups.end());
    }
  } else if (segment) {
    out = segment->laneGroups;
  }
}

void CSignalController::ResetLaneGroupSignalState() const {
  std::vector<CLaneGroupRef> groups;
  GetControlledLaneGroups(groups);
  for (const CLaneGroupRef& g : groups) {
    if (!g) continue;
    g->windowCapacity = 0.0;
    g->greenRatio = 0.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Green movements

namespace {
// Calls add(phase) for every phase of the plan in force at t that shows green at some moment of
// [t, t + length).
template <class AddPhase>
void ForEachGreenPhase(const CSignalController& c, double t, double length, AddPhase add) {
  int start = 0;
  const CPhaseMap* plan = c.GetPlanInForce(t, &start);
  if (plan == nullptr || plan->empty()) return;
  double cycle = 0.0;
  for (const auto& [number, phase] : *plan) cycle += phase.greenTime + phase.amberTime;
  if (cycle <= 0.0) return;  // a zero cycle would never advance
  const double firstCycleStart = start + plan->begin()->second.offset;
  if (t < firstCycleStart) return;
  // Jumps straight to the cycle running at t. With start 0, offset 10 and phases of 30 + 3 and 24
  // + 3 s, the cycle is 60 s; t = 100 gives k = 1 and f = 70.
  const double k = std::trunc((t - firstCycleStart) / cycle);
  double f = cycle * k + firstCycleStart;
  while (f < t + length) {
    for (const auto& [number, phase] : *plan) {
      // In that example a 5 s window from 100 misses the first green, 70 to 100, and catches the
      // second, 103 to 127. A window spanning several cycles can add a phase repeatedly, which the
      // callers' sets absorb.
      if (IntervalOverlap(t, t + length, f, f + phase.greenTime) > 0.0) add(phase);
      f += phase.greenTime + phase.amberTime;
    }
  }
}
}  // namespace

void CSignalController::GetGreenLinkMovements(double t, double length, CLinkMovementSet& out) const {
  out.clear();
  ForEachGreenPhase(*this, t, length, [&out](const CSignalPhase& p) {
    out.insert(p.linkMovements.begin(), p.linkMovements.end());
  });
}

void CSignalController::GetGreenSegmentMovements(double t, double length, CSegmentMovementSet& out) const {
  out.clear();
  ForEachGreenPhase(*this, t, length, [&out](const CSignalPhase& p) {
    out.insert(p.segmentMovements.begin(), p.segmentMovements.end());
  });
}

// ---------------------------------------------------------------------------------------------
// Optimisation parameters

void CSignalController::CollectTimingParameters(std::vector<double>& greens, std::vector<double>& offsets,
                                                std::vector<double>& maxGreens,
                                                std::vector<double>& minGreens) const {
  greens.clear();
  offsets.clear();
  maxGreens.clear();
  minGreens.clear();
  for (const auto& [start, phases] : plans) {
    bool first = true;
    for (const auto& [number, phase] : phases) {
      greens.push_back(phase.greenTime);
      // A first offset below 5 is reported as 5, so collecting and applying unchanged values turns
      // 0 into 5.
      offsets.push_back(first ? std::max(phase.offset, 5) : 0);
      maxGreens.push_back(phase.maxGreenTime);
      minGreens.push_back(phase.minGreenTime);
      first = false;
    }
  }
}

void CSignalController::ApplyTimingParameters(const std::vector<double>& greens, const std::vector<double>& offsets) {
  if (greens.empty() || offsets.empty()) return;
  ApplyGreenTimes(greens, offsets);
}

// Must run again after plans or amber times change, since the green ratio methods subtract these
// stored totals.
void CSignalController::ComputeAmberTotals() {
  for (const auto& [start, phases] : plans) {
    int sum = 0;
    for (const auto& [number, phase] : phases) sum += phase.amberTime;
    amberTotals[start] = sum;
  }
}

void CSignalController::CollectGreenRatioParameters(std::vector<double>& ratios, std::vector<double>& offsets,
                                                    std::vector<double>& upper, std::vector<double>& lower) {
  // Without cycle units the output vectors keep whatever they held.
  if (cycleUnits.empty()) return;
  ratios.clear();
  offsets.clear();
  upper.clear();
  lower.clear();
  for (const auto& [start, phases] : plans) {
    // Seconds of the cycle left for green: 0.4 units and 6 s of amber give 0.4 x 300 - 6 = 114, so
    // a green of 57 becomes ratio 0.5.
    const double available = cycleUnits[start] * 300.0 - amberTotals[start];
    bool first = true;
    for (const auto& [number, phase] : phases) {
      // No green time left in the cycle: the ratio is 0 rather than a division by zero.
      ratios.push_back(available != 0.0 ? phase.greenTime / available : 0.0);
      // 0.0125 is 1/80, undone by the factor 80 when applied: an offset of 40 travels as 0.5.
      offsets.push_back(first ? std::max(phase.offset, 5) * 0.0125 : 0.0);
      upper.push_back(0.8);
      lower.push_back(0.1);
      first = false;
    }
  }
}

void CSignalController::ApplyGreenRatioParameters(const std::vector<double>& ratios,
                                                  const std::vector<double>& offsets) {
  if (cycleUnits.empty() || ratios.empty() || offsets.empty()) return;
  std::size_t i = 0;
  for (auto& [start, phases] : plans) {
    const double available = cycleUnits[start] * 300.0 - amberTotals[start];
    double ratioSum = 0.0;
    // Dividing by the plan's own sum makes only proportions count: with 114 s available, ratios
    // 0.6 and 0.2 give 85.5 and 28.5, stored as 85 and 28 if the limits allow.
    for (std::size_t j = i; j < i + phases.size() && j < ratios.size(); ++j) ratioSum += ratios[j];
    bool first = true;
    for (auto& [number, phase] : phases) {
      if (i < ratios.size()) {
        // A zero sum offers no proportions and would divide by zero, so the minimum green applies.
        if (ratioSum == 0.0) {
          phase.greenTime = phase.minGreenTime;
        } else {
          double green = available * ratios[i] / ratioSum;
          green = std::min(green, static_cast<double>(phase.maxGreenTime));
          // Comes after the maximum, so the minimum wins if the two conflict. Time cut or added by
          // the limits is not spread over the other phases, so the greens may not add up to the
          // available time.
          green = std::max(green, static_cast<double>(phase.minGreenTime));
          // A share like 84 x 0.6 / 0.8 lands a hair below 63 in binary; whole seconds are meant.
          phase.greenTime = Truncate(green + 1e-9);
        }
        if (!first)
          phase.offset = 0;
        else if (i < offsets.size())
          phase.offset = Truncate(offsets[i] * 80.0);
      }
      first = false;
      ++i;
    }
  }
}
