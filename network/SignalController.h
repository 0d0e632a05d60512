#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "platform/Types.h"

// A movement that receives right of way: (upstream, downstream) links of a node controller or
// segments of a segment controller.
using CLinkMovement = std::pair<CLinkRef, CLinkRef>;
using CSegmentMovement = std::pair<CSegmentRef, CSegmentRef>;

// Movement sets are ordered by the elements' ids (an empty reference counts as -1), so that
// whatever walks them sees a repeatable order.
struct CLinkMovementLess {
  bool operator()(const CLinkMovement& a, const CLinkMovement& b) const;
};
struct CSegmentMovementLess {
  bool operator()(const CSegmentMovement& a, const CSegmentMovement& b) const;
};
using CLinkMovementSet = std::set<CLinkMovement, CLinkMovementLess>;
using CSegmentMovementSet = std::set<CSegmentMovement, CSegmentMovementLess>;

// One phase of a timing plan, times in whole seconds.
struct CSignalPhase {
  int phaseID = 0;         // equals its key in the plan
  int offset = 0;          // cycle offset; only a plan's first phase carries one
  int reservedA = 0;
  int reservedB = 0;
  int greenTime = 0;
  int amberTime = 0;
  int minGreenTime = 0;
  int maxGreenTime = 0;
  int extensionTime = 0;
  std::vector<CLinkMovement> linkMovements;        // node controller
  std::vector<CSegmentMovement> segmentMovements;  // segment controller

  friend bool operator==(const CSignalPhase&, const CSignalPhase&) = default;
};

// Phases of one plan by phase number (ascending = order within the cycle).
using CPhaseMap = std::map<int, CSignalPhase>;

// Fixed-time signal timing of a node (type 4) or of a segment (type 6): plans keyed by their
// start time of day in seconds. The plan in force at t is the one with the latest start at or
// before t. No run-time class record of its own.
class CSignalController : public CNetworkElement {
 public:
  enum : int { kNodeController = 4, kSegmentController = 6 };

  CSignalController();
  CSignalController(const CSignalController&) = default;
  CSignalController& operator=(const CSignalController&) = default;
  ~CSignalController() override;

  void SetNode(CNode* n) { node = n; }
  void SetSegment(CSegment* s) { segment = s; }

  // Clears the references and the id, sets type 1 and empties every map.
  void Reset();
  void ClearPlans();

  // ---- plans ----
  void SetPlan(int startTime, const CPhaseMap& phases);
  void GetPlan(int startTime, CPhaseMap& out) const;
  void RemovePlan(int startTime);
  void GetPlanStartTimes(std::vector<int>& out) const;
  void GetPhaseNumbers(std::vector<std::int16_t>& out) const;
  // Greens (truncated) by running phase index over all plans; offsets only for first phases.
  void ApplyGreenTimes(const std::vector<double>& greens, const std::vector<double>& offsets);
  // The plan in force at time of day t, null when none; its start time goes to *startTime.
  const CPhaseMap* GetPlanInForce(double t, int* startTime = nullptr) const;

  // ---- lane groups ----
  void GetControlledLaneGroups(std::vector<CLaneGroupRef>& out) const;
  void ResetLaneGroupSignalState() const;

  // ---- movements green at some moment of [t, t + length) ----
  void GetGreenLinkMovements(double t, double length, CLinkMovementSet& out) const;
  void GetGreenSegmentMovements(double t, double length, CSegmentMovementSet& out) const;

  // ---- optimisation parameter support ----
  void CollectTimingParameters(std::vector<double>& greens, std::vector<double>& offsets,
                               std::vector<double>& maxGreens, std::vector<double>& minGreens) const;
  void ApplyTimingParameters(const std::vector<double>& greens, const std::vector<double>& offsets);
  void SetCycleUnits(const std::map<int, double>& units) { cycleUnits = units; }
  void ComputeAmberTotals();
  // Creates missing cycleUnits/amberTotals entries as 0, hence not const.
  void CollectGreenRatioParameters(std::vector<double>& ratios, std::vector<double>& offsets,
                                   std::vector<double>& upper, std::vector<double>& lower);
  void ApplyGreenRatioParameters(const std::vector<double>& ratios, const std::vector<double>& offsets);

  // The signal bitmap at the controlled node, or at the downstream end of the controlled segment;
  // nothing for a controller of neither.
  void Draw(platform::IDrawContext& dc, const CPoint& origin, double scale) const;

  COLORREF colour = 0xCA3E3E;
  int id = 0;
  int typeCode = kNodeController;
  CNodeRef node;
  CSegmentRef segment;
  std::map<int, CPhaseMap> plans;     // by start time, ascending
  std::map<int, double> cycleUnits;   // per plan start: cycle length / 300 s
  std::map<int, int> amberTotals;     // per plan start: sum of the phases' amber times
};
