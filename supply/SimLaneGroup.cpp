/*
 * Meters how many whole units a group of lanes may discharge per update, and picks the lane with
 * the shortest expected queue for a packet. The expected queue includes units already assigned in
 * this step, so successive choices can spread over the lanes before the packets have actually
 * queued.
 */
#include "supply/SimLaneGroup.h"

#include <algorithm>
#include <cmath>

#include "supply/Packet.h"

namespace {

// GetPendingUnits can start the lane's step, which drops pending units left from an earlier one;
// the raw field could be stale.
double ExpectedQueue(CSimLane& lane) { return lane.QueueLength + CSimLane::kQueueSpacing * lane.GetPendingUnits(); }

}  // namespace

void CSimLaneGroup::StartUpdate() {
  if (LaneCount <= 0) {
    StepCapacity = 0.0;
    return;
  }
  // With a capacity of 2.5 and no blocked lane, the first update gives 2 and carries 0.5, the next
  // gives 3 and carries 0.
  const double c = (LaneCount - BlockedLanes) * Capacity / LaneCount;
  const double w = std::trunc(c);
  const double r = c - w + CapacityCarry;
  const double w2 = std::trunc(r);
  StepCapacity = w + w2;
  CapacityCarry = r - w2;
}

void CSimLaneGroup::ScheduleDischarge(const double& t, double x) {
  // During an incident a time still ahead is kept, so repeated calls cannot push it back.
  if (!IncidentFlag || t >= NextDischargeTime) NextDischargeTime = t + x / DischargeRate;
}

void CSimLaneGroup::TakeCapacity(CPacket* packet) { StepCapacity -= packet->GetUnits(); }

void CSimLaneGroup::Reset(double t) {
  NextDischargeTime = t;
  CapacityCarry = 0.0;
  BlockedLanes = 0;
}

CSimLane* CSimLaneGroup::ChooseLane(const CPacket* packet) const {
  CSimLane* best = nullptr;
  double bestValue = 1e8;
  for (const CSimRef<CSimLane>& lane : lanes) {
    if (!lane || !lane->NetworkCanReachLink(packet->NextLink)) continue;
    const double v = ExpectedQueue(*lane);
    if (v < bestValue) {
      bestValue = v;
      best = lane.Get();
    }
  }
  if (best != nullptr) return best;
  // Here no lane reaches the link with a value under 1e8, so reach is ignored. The strict
  // comparison gives ties to the earlier lane.
  bestValue = 1e8;
  for (const CSimRef<CSimLane>& lane : lanes) {
    if (!lane) continue;
    const double v = ExpectedQueue(*lane);
    if (v < bestValue) {
      bestValue = v;
      best = lane.Get();
    }
  }
  if (best == nullptr && !lanes.empty()) best = lanes.front().Get();
  return best;
}

double CSimLaneGroup::GetLongestQueue() const {
  double longest = 0.0;
  for (const CSimRef<CSimLane>& lane : lanes)
    if (lane) longest = std::max(longest, lane->QueueLength);
  return longest;
}

double CSimLaneGroup::GetShortestExpectedQueue() const {
  double shortest = 1e8;
  for (const CSimRef<CSimLane>& lane : lanes)
    if (lane) shortest = std::min(shortest, ExpectedQueue(*lane));
  return shortest;
}

double CSimLaneGroup::GetShortestExpectedQueueTo(int linkId) const {
  double shortest = 1e8;
  for (const CSimRef<CSimLane>& lane : lanes)
    if (lane && lane->NetworkCanReachLink(linkId)) shortest = std::min(shortest, ExpectedQueue(*lane));
  return shortest;
}

bool CSimLaneGroup::CanReachLink(int linkId) const {
  for (const CSimRef<CSimLane>& lane : lanes)
    if (lane && lane->NetworkCanReachLink(linkId)) return true;
  return false;
}

void CSimLaneGroup::CollectLastPackets(std::vector<std::pair<std::uint8_t, CPacketRef>>& out) const {
  out.clear();
  for (const CSimRef<CSimLane>& lane : lanes)
    if (lane) out.push_back(lane->GetLastPacket());
}
