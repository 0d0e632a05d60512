/*
 * Drives the simulation through time: Run splits the duration into update periods and each period
 * into advance steps. BeginUpdate settles what holds for a whole period, namely incidents,
 * capacities, lane blocking, signals and discharge rates; Advance moves packets and then the time;
 * EndUpdate closes the measurement series when a measurement period ends. The order inside
 * BeginUpdate matters, as each stage overwrites or reads the capacities left by the one before.
 * Blocked lanes are handled by giving a lane group a partial twin that holds only its free lanes.
 */
#include <algorithm>
#include <cmath>

#include "core/RunFeedback.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "supply/MoeStore.h"
#include "supply/SupplyInterfaces.h"
#include "supply/SupplySimulator.h"

void CSupplySimulator::SetClock(int secondsOfDay) {
  Clock = CSimTime();
  Clock.value += secondsOfDay;
  // Kept apart because measurement times and the day's midnight are worked out from it later.
  clockSecondsOfDay_ = Clock.GetSecondsOfDay();
}

// Periods are counted from the clock's start and last at least 60 s. With a start of 25200 and
// updates of 30 s, the period is 60: 25260 qualifies, 25230 does not.
bool CSupplySimulator::IsMeasurementTime() const {
  const int period = std::max(UpdateInterval, 60);
  return (static_cast<int>(CurrentTime) - clockSecondsOfDay_) % period == 0;
}

void CSupplySimulator::Run(unsigned start, double duration, double updateInterval, double advanceInterval,
                           double /*epsilon*/) {
  // Clamped before the cast, since converting a double outside int's range is undefined. NaN and
  // infinity become 0, which the check below then refuses.
  const auto whole = [](double v) {
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)) : 0;
  };
  SetClock(static_cast<int>(start));
  CurrentTime = start;
  Duration = whole(duration);
  UpdateInterval = whole(updateInterval);
  AdvanceInterval = whole(advanceInterval);
  if (Duration <= 0 || UpdateInterval <= 0 || AdvanceInterval <= 0 || AdvanceInterval > UpdateInterval) {
    // Brought within one day for the message only: 90000 is shown as 01:00:00.
    const int s = static_cast<int>(start % 86400);
    ReportWarning(feedback_, platform::FormatC("the simulation from %02d:%02d:%02d is not run: it lasts %d s, with "
                                               "updates of %d s and advance steps of %d s (each must be positive, "
                                               "the step no longer than the update)",
                                               s / 3600, s / 60 % 60, s % 60, Duration, UpdateInterval,
                                               AdvanceInterval));
    return;
  }
  // Whole divisions: 3600 s with updates of 300 s and steps of 5 s give 12 updates of 60 steps.
  const int updates = Duration / UpdateInterval;
  const int steps = UpdateInterval / AdvanceInterval;
  // A cancel ends the run before the next advance (the update under way is closed); a city's
  // advance takes a fraction of a second, a window many seconds.
  for (int n = 0; n < updates && !ShouldStop(feedback_); ++n) {
    BeginUpdate();
    for (int k = 0; k < steps && !ShouldStop(feedback_); ++k) Advance();
    EndUpdate();
  }
  // Also reached after a cancel, so that packets still waiting have their moved departures
  // reported to the store.
  SettleWaitingDepartures();
}

void CSupplySimulator::BeginUpdate() {
  const double t = CurrentTime;
  const int U = UpdateInterval;
  // Incidents whose end has come.
  std::vector<int> ended;
  for (const IncidentEntry& entry : incidents_)
    if (entry.incident.EndTime <= static_cast<int>(t)) ended.push_back(entry.incident.SegmentId);
  // The ids were collected first because RemoveIncident erases from the list walked above. Removal
  // comes before the start of due incidents, so one whose end has already passed is never applied.
  for (int segmentId : ended) RemoveIncident(segmentId);
  StartDueIncidents();
  RejoinSplitSegments();

  // Restores every group's capacity, including those the last update's blocking put down to
  // kFloor. It must therefore come before the blocking is renewed.
  for (CSimLaneGroup* g : laneGroups_) {
    // An incident's share of the capacity is worked out for the period's own length.
    const CIncident* incident = incidents_.empty() ? nullptr : FindIncidentOfLaneGroup(*g);
    SetLaneGroupCapacity(*g, U, incident != nullptr ? incident->CapacityFactor : 1.0);
  }
  // Lanes without a queue are never blocked: the blocking is renewed for the lane groups of links
  // with queued packets and for those blocked until now.
  ++updateStamp_;
  // The swap leaves blockedGroups_ empty for renew to fill, while the groups blocked until now
  // stay at hand.
  wereBlocked_.clear();
  wereBlocked_.swap(blockedGroups_);
  // The stamp lets a group through once per update. A second pass would compute the partial
  // group's share from a capacity already lowered to kFloor.
  const auto renew = [this](CSimLaneGroup& g) {
    if (g.blockingSeen == updateStamp_) return;
    g.blockingSeen = updateStamp_;
    UpdateLaneGroupBlocking(g);
    if (g.BlockedLanes > 0) blockedGroups_.push_back(&g);
  };
  // A group whose queue has gone would not be found by the walk over queued links, yet its blocked
  // count and partial group must be cleared.
  for (CSimLaneGroup* g : wereBlocked_) renew(*g);
  for (std::size_t i = 0; i < linkQueued_.size(); ++i) {
    if (linkQueued_[i] <= 0) continue;
    for (const CSimRef<CSimSegment>& s : links_[i].segments)
      if (s->GetQueuedPackets() > 0)
        for (const CSimRef<CSimLaneGroup>& g : s->laneGroups) renew(*g);
  }
  // Signals come after the blocking, so that ApplySignalController can tell blocked groups by
  // their floor capacity and leave them there.
  if (network_ != nullptr) {
    network_->GetSignalControllerIds(controllerIds_);
    for (int id : controllerIds_) ApplySignalController(id);
  }
  for (CSimLaneGroup* g : laneGroups_) PrepareLaneGroup(*g);
  // Partial groups are owned by a map of their own and are not met by the loop over laneGroups_.
  for (CSimLaneGroup* g : blockedGroups_)
    if (CSimLaneGroup* partial = g->partial) PrepareLaneGroup(*partial);

  for (CSimSegment* s : segments_) {
    s->UpdateState(kQueueSpacing, SumSegmentCapacity(*s));
    // A segment that had room for a unit but whose next exit lies beyond this period is scheduled
    // afresh. At 600 with updates of 300, an exit at 950 is renewed and one at 880 stays.
    if (s->RoomAtUpdateStart >= 1.0 && t + U < s->NextExitTime) s->ScheduleNextExit(t, kUnitSize, U);
  }
  for (CSimLink* l : links_) l->StartUpdate();

  // Taken after UpdateState, at the update that opens a measurement period.
  if (moe_ != nullptr && IsMeasurementTime()) {
    for (const CSimSegment* s : segments_) moe_->RecordDensity(s->Id, s->Density);
    for (const CSimLane* l : lanes_) moe_->RecordQueueLength(l->Id, l->LaneGroupId, l->QueueLength);
  }
}

// Packets already on the network move before loaders release new ones. CurrentTime changes last
// because every stage reads it as the start of the step.
void CSupplySimulator::Advance() {
  const double t = CurrentTime;
  const double A = AdvanceInterval;
  stepSeed_ = StreamSeed();
  for (CSimLoader* loader : loaders_) {
    loader->StartStep();
    // With some entry capacity, no entry time stays beyond this step: at 100 with a step of 5, a
    // time of 140 becomes 105. Loaders with almost none keep their later times.
    if (loader->EntryCapacity > 0.01)
      for (auto& entry : loader->NextEntryTimes())
        if (entry.second > t + A) entry.second = t + A;
  }
  RenewBlockedMovements();
  if (UseAmsModel) AmsStep();
  // A new step: lanes start it when first used, and no node has been visited yet.
  ++stepStamp_;
  passRank_ = -1;
  MoveNodePackets();
  MoveLinkPackets();
  if (RunMode == kRunRandomAnimation) {
    ReleaseRandomDemand();
  } else {
    ReleaseLoaderPackets();
  }
  CurrentTime = t + A;
}

// Only links with queued packets can have a full queue; the records of the last step go first.
void CSupplySimulator::RenewBlockedMovements() {
  for (CSimLink* link : blockedLinks_) link->ClearBlockedMovements();
  blockedLinks_.clear();
  for (std::size_t i = 0; i < linkQueued_.size(); ++i) {
    if (linkQueued_[i] <= 0) continue;
    CSimLink& link = links_[i];
    link.FindBlockedMovements(link.downstreamLinkIds);
    // Remembered so that the next step clears only the links that have records.
    if (!link.GetBlockedMovements().empty()) blockedLinks_.push_back(&link);
  }
}

void CSupplySimulator::EndUpdate() {
  // With updates shorter than 60 s, several pass before a period closes: at 30 s, every second one
  // does.
  if (moe_ == nullptr || !IsMeasurementTime()) return;
  moe_->ClosePeriodFlows();
  RecordSensorData();
  moe_->ClosePeriodSpeeds();
  RebuildSensorOrder();
  moe_->ClosePeriodDensities();
  RecordSegmentTravelTimes();
  moe_->ClosePeriodRecords();
  moe_->ClosePeriodQueues();
  moe_->ClosePeriodAux();
  if (RunMode == kRunHistoricalAnimation && moeManager_ != nullptr) {
    const int period = std::max(UpdateInterval, 60);
    // The clock's value less its second of the day is midnight, and CurrentTime counts from there:
    // a time of 25500 with a period of 300 gives the interval from 25200 to 25500 of that day.
    const int end = static_cast<int>(Clock.value - clockSecondsOfDay_) + static_cast<int>(CurrentTime);
    moeManager_->CollectInterval(end - period, end);
  }
}

// Judged by the packet at the head of the queue alone: the lane is blocked when the segment that
// packet enters next cannot take it. Whatever cannot be resolved, such as a head without a next
// link, counts as not blocked.
bool CSupplySimulator::IsLaneBlocked(const CSimLane& lane) const {
  if (lane.QueueLength < kQueueSpacing || lane.Queue().empty()) return false;
  const CPacket& head = lane.Queue().front();
  if (head.NextLink < 0) return false;
  const CSimSegment* segment = lane.segment.Get();
  if (segment == nullptr) return false;
  const CSimSegment* next = nullptr;
  // From the link's last segment the head goes to the first segment of its next link, otherwise to
  // the following segment of the same link.
  if (IsLastSegment(*segment)) {
    const CSimLink* link = links_.Find(head.NextLink);
    next = link != nullptr ? link->GetFirstSegment() : nullptr;
  } else {
    next = NextSegmentComponent(*segment);
  }
  if (next == nullptr) return false;
  // The kFloor margin counts a segment as full when rounding leaves its total just under the
  // storage capacity.
  if (next->GetTotalUnits() >= next->StorageCapacity - kFloor) return true;
  // The link's record of full queues blocks the lane when they stand in the segment the packet
  // enters: the lane's own queue never blocks the lane itself, or a full link could not drain.
  return segment->link && segment->link->IsBlockedAt(head.NextLink, next->Id);
}

// Splits a group's capacity when some lanes are blocked. With 3 lanes, 1 of them blocked, and a
// capacity of 90, the partial group gets 60 and the group itself falls to kFloor. When all lanes
// are blocked there is no partial group.
void CSupplySimulator::UpdateLaneGroupBlocking(CSimLaneGroup& group) {
  int blocked = 0;
  for (const CSimRef<CSimLane>& lane : group.lanes)
    if (lane && IsLaneBlocked(*lane)) ++blocked;
  group.BlockedLanes = static_cast<std::int16_t>(blocked);
  const int lanes = group.GetLaneCount();
  if (blocked > 0 && blocked < lanes) {
    std::unique_ptr<CSimLaneGroup>& partial = partialLaneGroups_[group.Id];
    if (!partial) partial = std::make_unique<CSimLaneGroup>();
    *partial = group;
    // The copy brought along the group's own partial pointer, which could lead back to this very
    // object.
    partial->partial = nullptr;
    group.partial = partial.get();
    partial->lanes.clear();
    partial->reachableLinkIds.clear();
    for (const CSimRef<CSimLane>& lane : group.lanes) {
      if (!lane || IsLaneBlocked(*lane)) continue;
      partial->lanes.push_back(lane);
      for (const CSimRef<CSimLink>& l : lane->reachableLinks) partial->reachableLinkIds.push_back(l->Id);
    }
    // Lanes may reach the same links, and unique drops only neighbouring duplicates, hence the
    // sort.
    std::sort(partial->reachableLinkIds.begin(), partial->reachableLinkIds.end());
    partial->reachableLinkIds.erase(std::unique(partial->reachableLinkIds.begin(), partial->reachableLinkIds.end()),
                                    partial->reachableLinkIds.end());
    // The unblocked lanes' share of the group's capacity.
    partial->LaneCount = static_cast<std::int16_t>(partial->lanes.size());
    partial->BlockedLanes = 0;
    // Must be worked out before the group's own capacity is lowered below.
    partial->Capacity = group.Capacity * partial->lanes.size() / lanes;
  } else if (group.partial != nullptr) {
    // The pointer goes first, as erasing the map entry destroys the object it points to.
    group.partial = nullptr;
    partialLaneGroups_.erase(group.Id);
  }
  if (blocked > 0) {
    group.Capacity = kFloor;
    group.StepCapacity = 0.0;
  }
}

// Called after the blocking and before PrepareLaneGroup, which derives rates from the capacities
// set here. A null result leaves them as they are.
void CSupplySimulator::ApplySignalController(int controllerId) {
  const CSignalStepCache::Result* set =
      signalSteps_.Apply(*network_, controllerId, static_cast<int>(CurrentTime), UpdateInterval);
  if (set == nullptr) return;
  for (std::size_t i = 0; i < set->ids.size(); ++i) {
    const int id = set->ids[i];
    const CLaneGroup* network = set->groups[i];
    if (network == nullptr) continue;
    const double reference = network->saturationFlow * network->greenRatio * kQueueSpacing;
    CSimLaneGroup* group = laneGroups_.Find(id);
    // A group at kFloor is blocked or has no capacity; a green signal must not give it any.
    if (group != nullptr && group->Capacity > kFloor) {
      group->Capacity = network->windowCapacity * UpdateInterval;
      group->DischargeSpeed = reference;
    }
    if (CSimLaneGroup* partial = FindPartialLaneGroup(id)) {
      const int lanes = std::max(network->GetLaneCount(), 1);
      // The free lanes' share: 2 of 3 lanes with a window capacity of 1.5 and 300 s give 2 * 300 *
      // 1.5 / 3 = 300, against 450 for the full group.
      partial->Capacity = partial->GetLaneCount() * UpdateInterval * network->windowCapacity / lanes;
      partial->DischargeSpeed = reference;
    }
  }
}

void CSupplySimulator::PrepareLaneGroup(CSimLaneGroup& group) {
  const double t = CurrentTime;
  const double U = UpdateInterval;
  const double c = group.Capacity;
  // The floor keeps the rate above zero for the division below. A capacity of 150 over 300 s gives
  // 0.5 per second, so the next discharge comes 2 s after t.
  const double r = std::max(c, kFloor) / U;
  group.DischargeRate = r;
  group.StartUpdate();
  // Under an incident a discharge still to come is kept. At a capacity of 0.5 per 300 s the gap is
  // 600 s, and restarting it every update would mean it never came.
  if (!group.IncidentFlag || group.NextDischargeTime <= t) group.NextDischargeTime = t + 1.0 / r;
  const int lanes = std::max(group.GetLaneCount(), 1);
  // Queue spacing times the flow per lane: 300 over 2 lanes and 300 s is 0.5 per second, so the
  // queue moves half a spacing each second.
  double q = kQueueSpacing * c / (lanes * U);
  if (group.reachableLinkIds.empty()) {
    // A group that reaches no links feeds the next segment of its link and cannot discharge faster
    // than that segment moves.
    if (const CSimSegment* segment = SegmentOf(group))
      if (const CSimSegment* next = NextSegmentComponent(*segment)) q = std::min(q, next->Speed);
  }
  group.SetDischargeSpeed(q);
}

// Partial groups are added because a partly blocked group itself holds only kFloor; its usable
// capacity lies in the partial one.
double CSupplySimulator::SumSegmentCapacity(const CSimSegment& segment) const {
  double c = 0.0;
  for (const CSimRef<CSimLaneGroup>& g : segment.laneGroups) c += g->Capacity;
  for (const CSimRef<CSimLaneGroup>& g : segment.laneGroups)
    if (const CSimLaneGroup* partial = g->partial) c += partial->Capacity;
  return c;
}

// Capacity per lane and second, with at least one lane assumed to avoid dividing by zero: 300 over
// 2 lanes and 300 s gives 0.5.
double CSupplySimulator::RateOf(const CSimLaneGroup& group) const {
  return group.Capacity / (std::max(group.GetLaneCount(), 1) * static_cast<double>(UpdateInterval));
}
