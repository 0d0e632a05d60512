/*
 * Brings waiting packets onto the network, each into the first segment of its first link. Demand
 * with given paths waits in groups that ReleaseGroup walks; random demand is generated once by
 * StartRandomDemand and released by ReleaseRandomDemand, which draws the first link as it goes.
 * Both ask AdmissionTime when the loader may next let a packet in, test the segment, and finish
 * through Admit. A packet that is refused gets a moved departure time, and the store is told of
 * the move only when the packet is admitted or SettleWaitingDepartures runs.
 */
#include <algorithm>
#include <ctime>

#include "paths/PathTable.h"
#include "platform/CRand.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

// The segment must have passed its next exit time, have room for the packet's units and be clear
// at its entry. Both release walks accept less when UseAmsModel is off: HasRoom alone is then
// enough.
bool CSupplySimulator::CanEnterSegment(const CSimSegment& segment, double entryTime, double units) const {
  return segment.NextExitTime <= entryTime && segment.Room >= units && segment.IsEntryClear(units);
}

// Never earlier than the current time. A stale time is raised and stored back: at time 100, a
// stored 95 becomes 100, while 103 is returned unchanged.
double CSupplySimulator::AdmissionTime(CSimLoader& loader, const CSimSegment& segment) {
  const double e = loader.GetNextEntryTime(segment.Id);
  if (e >= CurrentTime) return e;
  loader.SetNextEntryTime(segment.Id, CurrentTime);
  return CurrentTime;
}

// Expects F within the current step, and a packet already taken out of its waiting list with its
// link and path set. Both callers see to this before the call.
void CSupplySimulator::Admit(CSimLoader& loader, CPacket* p, CSimSegment* S, double F) {
  const double t = CurrentTime;
  p->HolderId = S->Id;
  p->place.pathEndLink = -1;
  // Twice the size for a truck, matching the 2 units against 1 that the callers test the room
  // with. It is set before RecordEntry, which is given the size.
  p->Size = p->TruckFlag == 1 ? 10.0 : 5.0;
  p->Position = 0.0;
  p->Queued = false;
  p->SegmentTravelTime = 0.0;
  p->LinkTravelTime = 0.0;
  p->SortKey = 0.0;
  p->SpareValue = 0.0;
  loader.RecordEntry(S->Id, S->Speed, F, p->Size, AdvanceInterval);
  EnterSegment(p, S, F);
  // The part of the step that had passed before entry: a step from 100 with entry at 102.5 gives
  // 2.5.
  p->StepTime = F - t;
  entryTimeSum_ += F;
  loadedCounts_[LoadedKey(p->OriginNode, p->DestinationNode)] += 1.0;
  // The flag is cleared once the store knows, so that SettleWaitingDepartures does not report the
  // packet again.
  if (p->place.departureMoved) {
    if (store_ != nullptr) store_->NoteDepartureChanged();
    p->place.departureMoved = false;
  }
}

// The packets of one loader that share a first link, walked in packet order as far as they
// depart by the end of the step. A packet that cannot enter stays with its departure moved to the
// loader's admission time (or the step's end); when the first segment cannot take anything in this
// step, all the remaining ones stay at once, whatever their number.
void CSupplySimulator::ReleaseGroup(CSimLoader& loader, CWaitingGroup& group) {
  const double t = CurrentTime;
  const double H = t + AdvanceInterval;
  CSimLink* link = links_.Find(group.GetFirstLink());
  CSimSegment* S = link != nullptr ? link->GetFirstSegment() : nullptr;
  if (S == nullptr) return;
  // Each pass releases a packet, fails a packet or a bucket, or ends the walk; a pass that did
  // none of these would meet the same packet again.
  for (;;) {
    const CWaitingGroup::Next next = group.NextDue(H);
    if (next.packet == nullptr) break;
    const double e = AdmissionTime(loader, *S);
    // A refused packet is never put off beyond this step: with an admission time of 107 and a step
    // ending at 105 it stays with 105.
    const double stay = std::min(e, H);
    // No packet needs less than one unit, so less room than that refuses them all. Under the AMS
    // model an exit time beyond H does too, as no entry by H could come after it.
    const bool closed = e > H || S->Room < 1.0 ||
                        (UseAmsModel && (S->NextExitTime > H || !S->IsEntryClear(1.0)));
    if (closed) {
      group.FailAllDue(H, stay);
      break;
    }
    // Inside a bucket the shared departure counts, not the packet's own field.
    const double departure = next.bucket != nullptr ? next.bucket->departure : next.packet->DepartureTime;
    const double F = std::max(departure, e);
    if (UseAmsModel && next.bucket != nullptr && F < S->NextExitTime) {
      group.FailBucket(next.bucket, stay);  // all of them would enter before the segment allows
      continue;
    }
    CPacket* p = next.packet;
    const double units = p->TruckFlag == 1 ? 2.0 : 1.0;
    if (F <= H && (CanEnterSegment(*S, F, units) || (!UseAmsModel && HasRoom(*S)))) {
      group.Release(next);
      p->CurrentLink = p->FirstLink;
      p->CurrentPath = p->FirstPath;
      p->NextLink = -1;
      p->NextPath = -1;
      Admit(loader, p, S, F);
    } else {
      group.Fail(next, stay);
    }
  }
  // Reached from both breaks, so that every walk that was begun is also ended.
  group.EndWalk();
}

void CSupplySimulator::ReleaseLoaderPackets() {
  // A group with nothing due has nothing to walk: most groups wait for later departures.
  const double H = CurrentTime + AdvanceInterval;
  for (CSimLoader* loader : loaders_)
    for (const auto& group : loader->WaitingGroups())
      if (group->GetFirstLink() >= 0 && group->HasDue(H)) ReleaseGroup(*loader, *group);
}

void CSupplySimulator::GenerateRandomPackets(int duration) {
  std::vector<CSimLoader*> loaders(loaders_.begin(), loaders_.end());
  const int n = static_cast<int>(loaders.size());
  SeedCGenerator();
  windowTakenIn_ = 0;
  windowArrivedBefore_ = arrivedCount_;
  windowWithoutPath_ = 0;
  int drawn = 0;
  for (CSimLoader* origin : loaders) {
    for (int i = 0; i < 3500; ++i) {
      const double u = platform::Rand();
      // Rounds to the nearest index: with 5 loaders a draw of half the range gives 0.5 * 4 + 0.5 =
      // 2.5, hence loader 2.
      int k = static_cast<int>(u / platform::kRandMax * (n - 1) + 0.5);
      k = std::clamp(k, 0, std::max(n - 1, 0));
      // The number is used up even when the draw hits the origin itself and is skipped, so packet
      // ids can have gaps.
      const int id = drawn++;
      if (n == 0 || loaders[k]->Id == origin->Id) continue;
      CPacket p;
      p.Id = id;
      p.CreationId = id;
      p.OriginNode = origin->Id;
      p.DestinationNode = loaders[k]->Id;
      p.Size = kUnitSize;
      p.DepartureTime = static_cast<double>(platform::Rand()) / platform::kRandMax * duration;
      p.ScheduleTime = p.DepartureTime;
      // Counted before the path test, so windowTakenIn_ includes the packets that
      // windowWithoutPath_ counts here.
      ++windowTakenIn_;
      if (!HasPathFrom(origin->node.Get(), p.DestinationNode)) {
        ++windowWithoutPath_;
        continue;
      }
      if (store_ != nullptr) store_->AppendPacket(p);
    }
  }
  if (store_ == nullptr) return;
  store_->SortByDeparture();
  // The loaders keep pointers to the store's own packets, so these are taken only after the last
  // append and the sort.
  for (CPacket& p : const_cast<CPacketStore::MainList&>(store_->Packets()))
    if (CSimLoader* loader = loaders_.Find(p.OriginNode)) loader->AddRandomPacket(&p);
}

// One outgoing link with a path to the destination is enough. A missing node or path table counts
// as no path.
bool CSupplySimulator::HasPathFrom(const CSimNode* node, int destination) const {
  if (node == nullptr || paths_ == nullptr) return false;
  for (const CSimRef<CSimLink>& l : node->outLinks)
    if (paths_->GetPathCount(l->Id, destination) > 0) return true;
  return false;
}

void CSupplySimulator::StartRandomDemand(int duration) {
  Duration = duration;
  GenerateRandomPackets(duration);
  ResetComponents(CurrentTime);
}

void CSupplySimulator::ReleaseRandomDemand() {
  const double t = CurrentTime;
  const double H = t + AdvanceInterval;
  for (CSimLoader* loader : loaders_) {
    CPacketScheduleSet& waiting = loader->RandomPackets();
    const CSimNode* node = loader->node.Get();
    blocked_.clear();
    // Relies on the set being ordered by departure: the first packet beyond H ends the walk.
    // Packets that stay are held in blocked_ meanwhile, since a departure moved to H or earlier
    // would otherwise be met again without end.
    while (!waiting.empty() && waiting.begin()->DepartureTime <= H) {
      CPacket* p = &*waiting.begin();
      candidates_.clear();
      if (node != nullptr)
        for (const CSimRef<CSimLink>& l : node->outLinks)
          if (paths_ != nullptr && paths_->GetPathCount(l->Id, p->DestinationNode) > 0) candidates_.push_back(l.Get());
      if (candidates_.empty()) {
        // Nowhere to go: the packet is dropped (the store lets the loader go of it first).
        ++windowWithoutPath_;
        loader->RemoveRandomPacket(p);
        if (store_ != nullptr) store_->RemovePacket(p->Id);
        continue;
      }
      const double u = static_cast<double>(platform::Rand()) / platform::kRandMax;
      const std::size_t count = candidates_.size();
      // A draw at the very top would index one past the end, so it takes the last candidate. With
      // 3 candidates, 0.5 gives index 1.
      const std::size_t k = u < 0.999999 ? std::min(static_cast<std::size_t>(u * count), count - 1) : count - 1;
      CSimLink* link = candidates_[k];
      CSimSegment* S = link->GetFirstSegment();
      // Taken out before its departure can change, because that time is the set's sorting key.
      loader->RemoveRandomPacket(p);
      p->CurrentLink = link->Id;
      p->CurrentPath = 1;
      p->NextLink = -1;
      p->NextPath = -1;
      if (S == nullptr) {
        blocked_.push_back(p);
        continue;
      }
      const double e = AdmissionTime(*loader, *S);
      const double F = std::max(p->DepartureTime, e);
      const double units = p->TruckFlag == 1 ? 2.0 : 1.0;
      if (F <= H && (CanEnterSegment(*S, F, units) || (!UseAmsModel && HasRoom(*S)))) {
        Admit(*loader, p, S, F);
      } else {
        const double departure = std::min(e, H);
        // An unchanged departure is not flagged, which spares the store a needless notice.
        if (departure != p->DepartureTime) {
          p->DepartureTime = departure;
          p->place.departureMoved = true;
        }
        blocked_.push_back(p);
      }
    }
    // Packets that stay join the list again after the walk, each walked once per step.
    for (CPacket* p : blocked_) loader->AddRandomPacket(p);
  }
}

// Run calls this after its last step for the packets still waiting, whose moved departures no call
// to Admit has reported.
void CSupplySimulator::SettleWaitingDepartures() {
  const auto reposition = [this](CPacket& p) {
    if (store_ != nullptr) store_->NoteDepartureChanged();
    p.place.departureMoved = false;
  };
  for (CSimLoader* loader : loaders_) {
    for (const auto& group : loader->WaitingGroups()) group->SettleDepartures(reposition);
    for (CPacket& p : loader->RandomPackets())
      if (p.place.departureMoved) reposition(p);
  }
}
