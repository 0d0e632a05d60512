#include <algorithm>
#include <cmath>
#include <optional>

#include "core/TimeInterval.h"
#include "paths/PathTable.h"
#include "supply/MoeStore.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

void CSupplySimulator::StartWindow(const CTimeInterval& window, bool clearTraffic) {
  SeedCGenerator();
  SeedCGenerator();
  const int s = window.GetStart().GetSecondsOfDay();
  const int e = window.GetEnd().GetSecondsOfDay();
  Clock = window.GetStart();
  clockSecondsOfDay_ = s;
  Duration = e - s;
  CurrentTime = s;
  ResetComponents(s);
  loadedCounts_.clear();
  windowTakenIn_ = 0;
  windowArrivedBefore_ = arrivedCount_;
  windowWithoutPath_ = 0;
  if (paths_ != nullptr) paths_->ResetPathStatistics();
  destinationViews_.assign(destinationViews_.size(), DestinationView{});
  farDestinationViews_.clear();
  if (clearTraffic) ClearTraffic();
  if (moe_ != nullptr) moe_->Reset();
  LoadIncidents();
  // A window that ends before it starts holds no departures (as unsigned bounds it would hold the
  // whole day).
  if (store_ == nullptr || e <= s) return;
  // The store must show the departures the loaders moved before it selects by them.
  SettleWaitingDepartures();
  const CPacketWindow selection{static_cast<unsigned>(s), static_cast<unsigned>(e)};
  CPacket* cursor = cursorSet_ ? packetCursor_.Get() : nullptr;
  std::unique_ptr<CIterator<CPacket>> packets =
      cursor != nullptr ? store_->SelectPacketsInWindowFrom(selection, store_->PositionOf(*cursor))
                        : store_->SelectPacketsInWindow(selection);
  cursorSet_ = true;
  if (!packets) return;
  packetCursor_ = &*CPacketStore::RangeStart(*packets);
  for (packets->First(); !packets->IsDone(); packets->Next()) {
    CPacket* p = packets->CurrentItem();
    CSimLoader* loader = loaders_.Find(p->OriginNode);
    if (loader == nullptr) continue;
    windowTakenIn_ += p->place.holder == nullptr ? 1 : 0;
    loader->AddWaitingPacket(p);
  }
}

CWindowTrips CSupplySimulator::GetWindowTrips() const {
  return {windowTakenIn_, arrivedCount_ - windowArrivedBefore_, windowWithoutPath_};
}

CTripsLeft CSupplySimulator::CountTripsLeft() const {
  CTripsLeft left;
  left.inNetwork = CountPacketsInNetwork();
  for (const CSimLoader* loader : loaders_) {
    for (const auto& group : loader->WaitingGroups())
      (group->GetFirstLink() < 0 ? left.withoutPath : left.waiting) += group->GetSize();
    left.waiting += loader->RandomPackets().size();
  }
  return left;
}

void CSupplySimulator::RemoveWaitingPackets() {
  std::vector<int> ids;
  for (CSimLoader* loader : loaders_) loader->ForEachWaitingPacket([&](CPacket& p) { ids.push_back(p.Id); });
  if (store_ != nullptr) store_->RemovePackets(ids);
  for (CSimLoader* loader : loaders_) {
    for (const auto& group : loader->WaitingGroups()) group->ReleaseAllPackets();
    loader->WaitingGroups().clear();
  }
}

void CSupplySimulator::GetSegmentSpeeds(std::vector<double>& out) const {
  out.clear();
  for (const CSimSegment* s : segments_) out.push_back(s->Speed);
}

void CSupplySimulator::SetSegmentSpeeds(const std::vector<double>& speeds) {
  std::size_t i = 0;
  for (CSimSegment* s : segments_) {
    if (i >= speeds.size()) break;
    s->Speed = speeds[i++];
  }
}

void CSupplySimulator::SaveTrafficState() {
  savedState_.clear();
  for (const CSimSegment* s : segments_)
    for (const CPacket& p : s->MovingPackets()) savedState_.push_back(p);
  for (const CSimLane* l : lanes_)
    for (const CPacket& p : l->Queue()) savedState_.push_back(p);
  // The packets still waiting to enter are carried too: a window that starts with clearing the
  // traffic would otherwise leave them in the store, never to depart.
  SettleWaitingDepartures();
  savedWaiting_.clear();
  for (CSimLoader* loader : loaders_) loader->ForEachWaitingPacket([&](CPacket& p) { savedWaiting_.push_back(p.Id); });
}

void CSupplySimulator::RestoreTrafficState() {
  if (store_ == nullptr) return;
  for (const CPacket& saved : savedState_) {
    CPacket* p = store_->FindPacket(saved.Id);
    if (p == nullptr) continue;
    CSimLane* lane = saved.Queued ? lanes_.Find(saved.HolderId) : nullptr;
    CSimSegment* segment = saved.Queued ? nullptr : segments_.Find(saved.HolderId);
    if (lane == nullptr && segment == nullptr) continue;  // its place is gone: it stays where it is
    // A packet is in one place: wherever it stands now, it goes back where it was saved.
    if (p->place.holder != nullptr) p->place.holder->DropPacket(*p);
    *p = saved;
    if (lane != nullptr) {
      lane->Enqueue(p);
    } else {
      segment->AddMovingPacket(p);
    }
  }
  for (int id : savedWaiting_) {
    CPacket* p = store_->FindPacket(id);
    if (p == nullptr || p->place.holder != nullptr) continue;
    if (CSimLoader* loader = loaders_.Find(p->OriginNode)) loader->AddWaitingPacket(p);
  }
}

void CSupplySimulator::CollectSnapshot() {
  if (store_ == nullptr) return;
  store_->ClearSnapshot();
  for (const CSimSegment* s : segments_)
    for (const CPacket& p : s->MovingPackets()) store_->AddToSnapshot(p);
  for (const CSimLane* l : lanes_)
    for (const CPacket& p : l->Queue()) store_->AddToSnapshot(p);
}

int CSupplySimulator::CountVehicles() const {
  int n = 0;
  for (const CSimSegment* s : segments_) n += static_cast<int>(s->GetTotalUnits());
  return n;
}

void CSupplySimulator::ResetDelayStatistics() {
  totalDelay_ = 0.0;
  residualDelay_ = 0.0;
  traversalCount_ = 0;
}

double CSupplySimulator::GetAverageDelay() const {
  return traversalCount_ > 0 ? totalDelay_ / traversalCount_ : 0.0;
}

double CSupplySimulator::GetResidualDelay() {
  int count = 0;
  const auto add = [&](const CPacket& p, const CSimSegment& s) {
    residualDelay_ += std::max(0.0, p.SegmentTravelTime - s.GetFreeFlowTime() * p.Position);
    ++count;
  };
  for (const CSimSegment* s : segments_)
    for (const CPacket& p : s->MovingPackets()) add(p, *s);
  for (const CSimLane* l : lanes_)
    if (const CSimSegment* s = l->segment.Get())
      for (const CPacket& p : l->Queue()) add(p, *s);
  return count > 0 ? residualDelay_ / count : 0.0;
}

void CSupplySimulator::RebuildSensorOrder() {
  sensorOrder_.clear();
  for (const CSimSensor* s : sensors_) sensorOrder_.insert(s->Id);
}

void CSupplySimulator::RecordSensorData() {
  if (moe_ == nullptr) return;
  for (int id : sensorOrder_) {
    const CSimSensor* sensor = sensors_.Find(id);
    const CSimSegment* S = sensor != nullptr ? segments_.Find(sensor->SegmentId) : nullptr;
    if (S == nullptr) continue;
    const CSimLane* lane = lanes_.Find(sensor->LaneId);
    const CSimLaneGroup* group = lane != nullptr ? laneGroups_.Find(lane->LaneGroupId)
                                 : S->laneGroups.empty() ? nullptr
                                                         : S->laneGroups.front().Get();
    const double queue = lane != nullptr ? lane->QueueLength : S->GetLongestQueue();
    const double fraction = S->Length > 0.0 ? queue / S->Length : 0.0;
    double speed = S->Speed;
    if (sensor->Position <= fraction && group != nullptr) speed = group->DischargeSpeed;
    moe_->RecordLinkSpeed(id, 0, 1.0, speed);
  }
}

void CSupplySimulator::RecordSegmentTravelTimes() {
  if (moe_ == nullptr) return;
  const double t = CurrentTime;
  for (CSimSegment* S : segments_) {
    const double L = S->Length;
    const double v = std::max(S->Speed, kFloor);
    const double queue = S->GetLongestQueue();
    const CIncident* incident = incidents_.empty() ? nullptr : FindIncident(*S);
    const std::vector<std::pair<int, bool>>& flags = S->DownstreamLinkFlags();
    std::vector<CSimSegment::KeyExit>& exits = S->KeyExits();
    if (exits.size() != flags.size()) {
      // Traffic leaves towards the key by the first lane group that reaches it, into the next
      // segment of the link or else the key's first segment.
      exits.assign(flags.size(), {});
      for (std::size_t i = 0; i < flags.size(); ++i) {
        const int key = flags[i].first;
        for (const CSimRef<CSimLaneGroup>& g : S->laneGroups) {
          if (std::binary_search(g->reachableLinkIds.begin(), g->reachableLinkIds.end(), key)) {
            exits[i].group = g.Get();
            break;
          }
        }
        if (exits[i].group == nullptr) continue;
        exits[i].next = NextSegmentComponent(*S);
        if (exits[i].next == nullptr) {
          const CSimLink* link = links_.Find(key);
          exits[i].next = link != nullptr ? link->GetFirstSegment() : nullptr;
        }
      }
    }
    for (std::size_t i = 0; i < flags.size(); ++i) {
      const int key = flags[i].first;
      const CSimLaneGroup* exit = exits[i].group;
      if (exit == nullptr) {
        moe_->RecordSegmentTravelTime(S->Id, S->LinkId, key, t, 0.0, 0);
        continue;
      }
      // Traffic leaves towards the key at the speed of the segment it enters there; a queue leaves
      // at the lane group's discharge speed.
      const CSimSegment* next = exits[i].next;
      const double o = std::max(next != nullptr ? next->Speed : exit->DischargeSpeed, kFloor);
      const double discharge = std::max(exit->DischargeSpeed, kFloor);
      double T = 0.0;
      if (queue <= 0.0) {
        T = std::fabs(v - o) / v > 0.01 ? L * std::log(o / v) / (o - v) : L / v;
      } else {
        const double free = (L - queue) / v;
        if (exit->DischargeSpeed > kFloor) {
          T = free + queue / discharge;
          if (incident != nullptr && incident->EndTime - t + free > T) T = incident->EndTime - t + free;
        } else if (incident != nullptr) {
          T = incident->EndTime - t + free;  // nothing leaves before the incident ends
        } else {
          // A lane group that discharges nothing in this update (red all through it) says nothing
          // of how long its queue takes: the period's other updates do. A queue over a discharge
          // of nothing would take millions of seconds, and the link's time for the period with it.
          continue;
        }
      }
      if (!std::isfinite(T) || T < 0.0) continue;
      moe_->RecordSegmentTravelTime(S->Id, S->LinkId, key, t, T, 0);
    }
  }
}

namespace {

// One value per leg of a route (between consecutive nodes, its path table path at time t), given
// to every link of the leg; `value(path, times, observed)` gives none to leave the leg out. Empty
// unless there is one node more than there are observations.
template <class LegValue>
std::unordered_map<int, double> ValuesAlongRoute(const CPathTable* paths, int t, const std::vector<int>& nodeIds,
                                                 const std::vector<double>& observed, LegValue value) {
  std::unordered_map<int, double> values(100);
  if (paths == nullptr || observed.empty() || nodeIds.size() != observed.size() + 1) return values;
  std::vector<std::vector<int>> legs;
  std::vector<double> times;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    paths->CollectPathsForDisplay(nodeIds[i], nodeIds[i + 1], t, legs, times);
    if (legs.empty()) continue;
    const std::optional<double> v = value(legs.front(), times, observed[i]);
    if (!v) continue;
    for (int link : legs.front()) values[link] = *v;
  }
  return values;
}

}  // namespace

std::unordered_map<int, double> CSupplySimulator::ColourRouteByTravelTimeRatio(const std::vector<int>& nodeIds,
                                                                             const std::vector<double>& observed) const {
  return ValuesAlongRoute(paths_, static_cast<int>(CurrentTime), nodeIds, observed,
                          [](const std::vector<int>&, const std::vector<double>& times, double o) -> std::optional<double> {
                            if (times.empty()) return std::nullopt;
                            return o < 1e-6 ? 0.0 : times.front() / o;
                          });
}

std::unordered_map<int, double> CSupplySimulator::RouteSpeeds(const std::vector<int>& nodeIds,
                                                              const std::vector<double>& observed) const {
  return ValuesAlongRoute(paths_, static_cast<int>(CurrentTime), nodeIds, observed,
                          [this](const std::vector<int>& path, const std::vector<double>&, double o) -> std::optional<double> {
                            return o < 1e-6 ? 0.0 : paths_->SumLinkLengths(path) / o;
                          });
}
