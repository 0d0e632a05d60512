#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dtainput/SimComponent.h"
#include "supply/SimLane.h"

class CLaneGroup;
class CPacket;

// The simulation state of one lane group: it chooses the lane a packet queues in and meters the
// discharge of its lanes. Capacities are in vehicle units per update period.
class CSimLaneGroup : public CSimComponent {
 public:
  CSimLaneGroup() : CSimComponent(SIM_LANE_GROUP) {}
  CSimLaneGroup(const CSimLaneGroup&) = default;
  CSimLaneGroup& operator=(const CSimLaneGroup&) = default;
  ~CSimLaneGroup() override = default;

  void SetCapacity(const double& c) { Capacity = c; }
  void SetStepCapacity(const double& c) { StepCapacity = c; }
  // The whole units that may leave in this update from the unblocked lanes; fractions carry over.
  void StartUpdate();
  void SetDischargeSpeed(double v) { DischargeSpeed = v < 1e-6 ? 1e-6 : v; }
  // Without an incident, or once t has reached the next discharge time: the next discharge time
  // becomes t + x / DischargeRate.
  void ScheduleDischarge(const double& t, double x);
  bool CanDischarge(const double& t) const { return t >= NextDischargeTime; }
  void TakeCapacity(CPacket* packet);
  void Reset(double t);
  int GetLaneCount() const { return static_cast<int>(lanes.size()); }
  // The member lane for a packet heading to its NextLink: the shortest expected queue among the
  // lanes that reach it, else among all lanes (the first when all are 1e8 or more).
  CSimLane* ChooseLane(const CPacket* packet) const;
  double GetLongestQueue() const;
  // Smallest QueueLength + 5.5 * PendingUnits over the lanes (that reach the link); 1e8 for none.
  double GetShortestExpectedQueue() const;
  double GetShortestExpectedQueueTo(int linkId) const;
  bool CanReachLink(int linkId) const;
  void CollectLastPackets(std::vector<std::pair<std::uint8_t, CPacketRef>>& out) const;

  int SegmentId = SIM_ID_UNSET;
  std::int16_t LaneCount = 3;
  std::int16_t BlockedLanes = 0;
  double Capacity = 30.0;
  double StepCapacity = 30.0;
  double CapacityCarry = 0.0;
  double DischargeSpeed = 15.0;
  std::vector<CSimRef<CSimLane>> lanes;
  std::vector<int> reachableLinkIds;
  double NextDischargeTime = 0.0;
  double DischargeRate = 0.2;
  bool IncidentFlag = false;
  // The network lane group's factor, carried from the build (the signal step's discharge reference).
  double LaneGroupFactor = 1.0;
  // Set by the build: the network lane group (its saturation flow and lanes set the capacity), and
  // the two values as they stood when the components were last reset.
  CLaneGroup* networkLaneGroup = nullptr;
  double SaturationFlow = 0.0;
  int NetworkLaneCount = 0;
  // The second component of a group some of whose lanes are blocked (the simulator owns it).
  CSimLaneGroup* partial = nullptr;
  std::uint64_t blockingSeen = 0;  // the simulator's update in which the blocking was last renewed
};
