/*
 * Moves packets through the road network for one advance interval. One pass visits the nodes and
 * moves the packets on their incoming links; the other lets packets held at link entrances onto
 * the link's first segment. Both hand packets to MoveOne, which picks the queued or the moving
 * case; either may reach TransferPacket, which puts the packet on the next segment and calls
 * MoveOne again while time is left. StepTime is the packet's clock within the interval, Position
 * its share of the segment covered. A false result means the packet left the network and may no
 * longer exist.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "dtainput/DtaParams.h"
#include "network/Segment.h"
#include "paths/DestinationPaths.h"
#include "paths/PathTable.h"
#include "supply/MoeStore.h"
#include "supply/PacketStore.h"
#include "supply/SupplyInterfaces.h"
#include "supply/SupplySimulator.h"

// ---- the two passes ----

// The nodes in the node order; a node without packets on its incoming links has nothing to move.
// The node-entry marks follow from the order itself: a node's incoming segments are marked once
// the pass is beyond it.
void CSupplySimulator::MoveNodePackets() {
  const double A = AdvanceInterval;
  for (std::size_t r = 0; r < nodeOrderComponents_.size(); ++r) {
    if (nodeLoad_[r] <= 0) continue;
    passRank_ = static_cast<int>(r);
    CSimNode* node = nodeOrderComponents_[r];
    // The stream restarts from the step's seed at each node, so a node's draws do not depend on
    // which nodes before it had packets.
    crossingStream_.SetSeed(stepSeed_);
    node->OrderCrossings(crossing_, A, crossingStream_, linkMoving_.data(), linkQueued_.data());
    for (CPacket* p : crossing_) {
      p->StepTime = 0.0;
      MoveOne(p, UseAmsModel);
    }
  }
  // Puts the pass beyond every node in the order.
  passRank_ = INT_MAX;
}

// The links with packets to enter, in list order; a link earlier in the list that receives packets
// during the pass keeps them for the next step's pass.
void CSupplySimulator::MoveLinkPackets() {
  inLinkPass_ = true;
  while (!enteringLinks_.empty()) {
    // With std::greater the heap yields the smallest list position first, which keeps list order
    // even when links are added during the pass.
    std::pop_heap(enteringLinks_.begin(), enteringLinks_.end(), std::greater<>());
    const int position = enteringLinks_.back();
    enteringLinks_.pop_back();
    linkPassPosition_ = position;
    CSimLink* link = &links_[static_cast<std::size_t>(position)];
    if (link->EnteringPackets().empty()) continue;
    link->TakeEnteringPackets(entering_);
    CSimSegment* first = link->GetFirstSegment();
    for (CPacket* p : entering_) {
      if (first == nullptr) continue;
      // Read before EnterSegment, which makes this packet the last moving one.
      const double lastSpeed = LastPacketSpeed(*first);
      EnterSegment(p, first, CurrentTime + p->StepTime);
      if (UseAmsModel) p->Speed = lastSpeed;
      MoveOne(p, UseAmsModel);
    }
  }
  inLinkPass_ = false;
  linkPassPosition_ = -1;
  // enteringLinks_ is empty here, so the swap makes the deferred links the next step's heap and
  // leaves enteringLater_ empty for reuse.
  enteringLinks_.swap(enteringLater_);
}

void CSupplySimulator::NoteEntering(CSimLink& link, bool wasEmpty) {
  // A link that already held entering packets is in a heap already; pushing it again would list it
  // twice.
  if (!wasEmpty) return;
  // With the pass at position 5, a link at 3 or 5 waits for the next step, while one at 8 joins
  // the running heap and is still served.
  std::vector<int>& heap = inLinkPass_ && link.ListPosition <= linkPassPosition_ ? enteringLater_ : enteringLinks_;
  heap.push_back(link.ListPosition);
  std::push_heap(heap.begin(), heap.end(), std::greater<>());
}

void CSupplySimulator::MovePacket(CPacket* packet) { MoveOne(packet, false); }

void CSupplySimulator::MovePacketAms(CPacket* packet) { MoveOne(packet, true); }

double CSupplySimulator::LastPacketSpeed(const CSimSegment& segment) const {
  return segment.MovingPackets().empty() ? segment.FreeSpeed : segment.MovingPackets().back().Speed;
}

// Does not take the packet off its former holder: callers do that first, and they test
// NextExitTime and Room through CanAcceptPacket beforehand.
void CSupplySimulator::EnterSegment(CPacket* packet, CSimSegment* segment, double entryTime) {
  segment->AddMovingPacket(packet);
  segment->ScheduleNextExit(entryTime, packet->Size, UpdateInterval);
  segment->TakeRoom(packet);
}

// The speed is lifted to kFloor because callers divide by it. The truck cap comes last and so
// wins: 30 with a cap of 25 gives 25.
double CSupplySimulator::SpeedCap(const CPacket& packet, const CSimSegment& segment, double v) const {
  v = std::max(v, kFloor);
  if (packet.TruckFlag == 1) v = std::min(v, segment.TruckSpeedCap);
  return v;
}

// ---- one packet ----

bool CSupplySimulator::MoveOne(CPacket* packet, bool ams) {
  const double A = AdvanceInterval;
  MoveContext c;
  c.packet = packet;
  c.ams = ams;
  c.x = std::min(packet->Position, 1.0);
  c.u = packet->StepTime;
  // The packet has used up its interval already; nothing on it is changed.
  if (c.u >= A) return true;
  c.remaining = A - c.u;
  // MoveOne re-enters itself through TransferPacket, and CreditSensors reads where the current
  // stretch began from these two members, so each level saves and restores them.
  const double savedFrom = moveFrom_;
  const double savedFromTime = moveFromTime_;
  moveFrom_ = c.x;
  moveFromTime_ = c.u;
  const double segmentTime = packet->SegmentTravelTime;
  bool alive = true;
  CSimSegment* onSegment = nullptr;
  if (packet->Queued) {
    c.lane = static_cast<CSimLane*>(packet->place.holder);
    onSegment = c.lane != nullptr ? c.lane->segment.Get() : nullptr;
    alive = c.lane != nullptr ? MoveQueued(c) : true;
  } else {
    c.segment = static_cast<CSimSegment*>(packet->place.holder);
    onSegment = c.segment;
    alive = c.segment != nullptr ? MoveMoving(c) : true;
  }
  // alive has to be tested first: after a false result the packet may have been destroyed and must
  // not be read.
  if (alive && onSegment != nullptr) {
    // A moving packet is held by its segment, a queued one by a lane, so a packet that joined a
    // queue on the same segment still counts as being on it. One that went further had its time on
    // the new segment booked by the nested call.
    const bool stillOn = packet->place.holder == onSegment ||
                         (packet->Queued && packet->place.holder != nullptr &&
                          static_cast<CSimLane*>(packet->place.holder)->segment.Get() == onSegment);
    if (stillOn) {
      const double dt = packet->StepTime - c.u;
      packet->SegmentTravelTime = segmentTime + dt;
      if (onSegment->LinkId == packet->CurrentLink) packet->LinkTravelTime += dt;
      packet->Position = std::clamp(packet->Position, 0.0, 1.0);
      // The end point is left out here; the next stretch starts at this position and includes it,
      // so a sensor exactly there is counted once.
      CreditSensors(packet, onSegment, c.group, packet->Position, false);
    }
  }
  moveFrom_ = savedFrom;
  moveFromTime_ = savedFromTime;
  return alive;
}

// A queued packet leaves only if its lane group may discharge within this interval and the packet
// can cover the rest of the segment at queue speed in the time left. Otherwise it just closes up
// in the queue.
bool CSupplySimulator::MoveQueued(MoveContext& c) {
  const double t = CurrentTime;
  const double A = AdvanceInterval;
  CPacket* p = c.packet;
  c.group = NextLaneGroup(p, c.lane, nullptr);
  c.segment = c.group != nullptr ? SegmentOf(*c.group) : nullptr;
  if (c.group == nullptr || c.segment == nullptr) {
    p->StepTime = A;
    return true;
  }
  if (c.group->NextDischargeTime <= t + A) {
    const double f = std::max(kQueueSpacing * RateOf(*c.group), kFloor);
    // With Length 100, Position 0.95 and queue speed 5, the stop line is 1 second away.
    const double T = c.segment->Length * (1.0 - c.x) / f;
    if (T < c.remaining) {
      // Departure waits for the later of reaching the end and the group's next discharge.
      const double a = std::max(T + c.u, c.group->NextDischargeTime - t);
      return TransferPacket(a, p, c.lane, c.group, c.segment);
    }
  }
  AdvanceInQueue(p, c.lane, c.group, c.segment);
  return true;
}

bool CSupplySimulator::MoveMoving(MoveContext& c) {
  const double A = AdvanceInterval;
  CPacket* p = c.packet;
  CSimSegment* S = c.segment;
  // TransferPacket sets CurrentLink to NextLink on a link change, so equality means the packet is
  // new on this link and has no onward choice yet.
  if (p->NextLink == -1 || p->NextLink == p->CurrentLink) ChooseNext(p);
  c.group = NextLaneGroup(p, nullptr, S);
  c.lane = c.group != nullptr ? c.group->ChooseLane(p) : nullptr;
  if (c.lane == nullptr) {
    p->StepTime = A;
    return true;
  }
  CSimLane* L = c.lane;
  const double units = p->GetUnits();
  S->AssignLane(p, static_cast<signed char>(L->LaneIndex));
  L->AddPendingUnits(units);
  // The packet's own units were just added, so they are taken off again to leave those pending
  // before it.
  c.pendingBefore = L->GetPendingUnits() - units;
  // The distance from the segment start to the point where the packet would have to stop: Length
  // 200 with a queue of 50 and 24 kept for pending units leaves 126.
  const double tail = S->Length - L->QueueLength - c.pendingBefore * kQueueSpacing;
  if (S->Length - kQueueSpacing > L->QueueLength && tail > 0.0) {
    // Pending packets ahead, or a discharge rate too small to matter in the time left, mean that
    // the packet cannot count on reaching the segment end.
    if (c.pendingBefore > 0.0 || c.group->GetLaneCount() * RateOf(*c.group) * c.remaining < kFloor)
      return MoveBehindQueue(c, tail);
    // There was a queue when the step began, so it may still be clearing while the packet
    // approaches.
    if (L->GetQueueLengthAtStepStart() > 0.0) return MoveTowardsQueue(c);
    return MoveAtConstantSpeed(c);
  }
  // The queue reaches back to the packet: the packets ahead of it in its lane queue first.
  S->CollectAheadInLane(p, ahead_);
  // ahead_ is a separate list, so JoinQueue can take packets off the segment's moving list during
  // the loop. Queueing them first keeps the lane in travel order.
  for (CPacket* q : ahead_) JoinQueue(q, L, c.group, S);
  JoinQueue(p, L, c.group, S);
  return true;
}

bool CSupplySimulator::MoveAtConstantSpeed(MoveContext& c) {
  const double t = CurrentTime;
  const double A = AdvanceInterval;
  CPacket* p = c.packet;
  CSimSegment* S = c.segment;
  const double v = SpeedCap(*p, *S, c.ams ? p->Speed : S->Speed);
  const double T = (1.0 - c.x) * S->Length / v;
  if (T >= c.remaining) {
    // With Length 200, Position 0.25, speed 10 and 5 seconds left this gives (50 + 50) / 200 =
    // 0.5. The maximum keeps rounding from moving the packet back.
    p->Position = std::max(c.x, (v * c.remaining + c.x * S->Length) / S->Length);
    p->StepTime = A;
    return true;
  }
  double a = T + c.u;
  if (c.group->NextDischargeTime <= t + A) {
    a = std::max(a, c.group->NextDischargeTime - t);
    return TransferPacket(a, p, c.lane, c.group, S);
  }
  // JoinQueue uses what is left after StepTime to move the packet up, so the arrival time must be
  // set first.
  p->StepTime = a;
  JoinQueue(p, c.lane, c.group, S);
  return true;
}

// Compares three times: T to drive to the segment end, W for the queue present at the step's start
// to discharge, and R left in the interval. Their order decides whether the packet arrives, keeps
// driving or queues.
bool CSupplySimulator::MoveTowardsQueue(MoveContext& c) {
  const double t = CurrentTime;
  const double A = AdvanceInterval;
  CPacket* p = c.packet;
  CSimSegment* S = c.segment;
  const double K = SpeedCap(*p, *S, S->Speed);
  const double P = S->Length;
  const double r = std::max(RateOf(*c.group), kFloor);
  // Queue length over spacing gives units, and units over the rate gives seconds: 10 units at 0.5
  // per second take 20 seconds.
  const double W = c.lane->GetQueueLengthAtStepStart() / (kQueueSpacing * r);
  const double T = (1.0 - c.x) * P / K;
  const double R = c.remaining;
  // Reaching the end is not yet leaving: without a discharge due in this interval the packet
  // queues at the given offset.
  const auto arrive = [&](double offset) {
    if (c.group->NextDischargeTime <= t + A) {
      const double a = std::max(offset, c.group->NextDischargeTime - t);
      p->StepTime = a;
      return TransferPacket(a, p, c.lane, c.group, S);
    }
    p->StepTime = offset;
    JoinQueue(p, c.lane, c.group, S);
    return true;
  };
  // The queue is gone before the packet gets there, so driving time decides; in the next case the
  // packet is there first and clearing time decides.
  if (R > T && T > W) return arrive(c.u + T);
  if (R >= T && R > W && T < W) return arrive(c.u + W);
  if (R < T && (R > W || (T > W && R < W))) {
    p->Position = std::max(c.x, c.x + K * R / P);
    p->StepTime = A;
    return true;
  }
  // What remains includes a queue that outlasts the interval, such as T = 4, W = 9, R = 5. With
  // StepTime at A, JoinQueue places the packet without moving it up further.
  p->StepTime = A;
  JoinQueue(p, c.lane, c.group, S);
  return true;
}

bool CSupplySimulator::MoveBehindQueue(MoveContext& c, double tail) {
  const double A = AdvanceInterval;
  CPacket* p = c.packet;
  CSimSegment* S = c.segment;
  const double v = SpeedCap(*p, *S, c.ams ? p->Speed : S->Speed);
  // A packet already at or beyond the queue's tail reaches it at once.
  const double T = std::max((tail - c.x * S->Length) / v, 0.0);
  if (T > c.remaining) {
    p->Position = std::max(c.x, (c.x * S->Length + v * c.remaining) / S->Length);
    // The tail is out of reach in the time left, so the packet remains a moving one.
    p->StepTime = A;
  } else if (c.pendingBefore <= 0.0) {
    p->StepTime = T + c.u;
    JoinQueue(p, c.lane, c.group, S);
  } else {
    // Pending packets ahead have not queued yet, so this one stops behind them without joining the
    // queue and overtaking them. A tail of 126 on a length of 200 gives 0.63.
    p->Position = std::max(c.x, tail / S->Length);
    p->StepTime = A;
  }
  return true;
}

void CSupplySimulator::AdvanceInQueue(CPacket* p, CSimLane* L, CSimLaneGroup* G, CSimSegment* S) {
  const double A = AdvanceInterval;
  const double x = std::min(p->Position, 1.0);
  const double units = p->GetUnits();
  const double d = L->GetQueueUnitsUpTo(p);
  // The furthest position open to the packet, behind the units ahead of it: if they take up 30 of
  // a length of 100, that is 0.7. It is negative when they need more than the whole segment, and
  // then the position stays as it is.
  const double f = (S->Length - (d - units) * kQueueSpacing) / S->Length;
  if (f >= 0.0) {
    const double r = G != nullptr ? RateOf(*G) : 0.0;
    const double rest = A - p->StepTime;
    // With a negligible rate, or no lane group, the packet still creeps forward at 0.2 per second.
    const double h = r >= kFloor ? kQueueSpacing * r * rest : 0.2 * rest;
    double position = std::min(x + h / S->Length, f);
    if (position < x) position = x;
    p->Position = position;
  }
  p->StepTime = A;
}

void CSupplySimulator::JoinQueue(CPacket* p, CSimLane* L, CSimLaneGroup* G, CSimSegment* S) {
  const double A = AdvanceInterval;
  const double units = p->GetUnits();
  // Off the moving list before Enqueue, as a packet has a single holder at a time.
  S->RemoveMovingPacket(p);
  L->Enqueue(p);
  p->Queued = true;
  p->HolderId = L->Id;
  if (S->Length >= L->QueueLength) {
    // QueueLength already includes this packet, so its own share is taken off: Length 100, queue
    // 30, own part 6 gives 0.76.
    p->Position = std::max(p->Position, 1.0 - (L->QueueLength - units * kQueueSpacing) / S->Length);
    if (p->StepTime < A) AdvanceInQueue(p, L, G, S);
  } else {
    p->Position = std::max(0.0, p->Position);
    p->StepTime = A;
  }
}

// ---- leaving a segment ----

bool CSupplySimulator::CanAcceptPacket(const CSimSegment& next, const CPacket& packet, const CSimLane& lane,
                                       bool linkChange) const {
  // Only tests and changes nothing. Room and entry time apply to every move; the lane connection
  // matters only when the link changes.
  if (next.NextExitTime > CurrentTime + AdvanceInterval) return false;
  if (next.Room < packet.GetUnits()) return false;
  return !linkChange || lane.NetworkCanReachLink(packet.NextLink);
}

// Books the traversal and then takes the packet off its holder. Callers must leave Queued
// untouched until this returns, since it selects which container is updated.
void CSupplySimulator::LeaveSegment(double a, CPacket* p, CSimLane* L, CSimLaneGroup* G, CSimSegment* S) {
  const double units = p->GetUnits();
  const double T = p->SegmentTravelTime + a;
  // Delay is the time beyond free flow, not below zero: a length of 200 at 20 takes 10 seconds, so
  // 14 seconds add 4.
  totalDelay_ += std::max(0.0, T - S->Length / std::max(S->FreeSpeed, kFloor));
  ++traversalCount_;
  if (moe_ != nullptr) moe_->RecordSecondSpeed(S->Id, p->Id, units, T > 0.0 ? S->Length / T : S->FreeSpeed);
  p->SegmentTravelTime = 0.0;
  const double reached = p->StepTime;
  p->StepTime = a;
  CreditSensors(p, S, G, 1.0, true);
  p->StepTime = reached;
  if (p->Queued) {
    L->Dequeue(p);
  } else {
    S->RemoveMovingPacket(p);
    L->SubtractPendingUnits(units);
  }
  if (G != nullptr) {
    G->ScheduleDischarge(CurrentTime + a, units);
    if (moe_ != nullptr) moe_->RecordLaneGroupFlow(G->Id, p->Id, units, CurrentTime + a);
  }
}

// The pair ChooseNextLink reads once the packet is on its next link, asked for from memory ahead
// (the path sets of a large network are far from the cache).
void CSupplySimulator::PrefetchPathPair(const CPacket& p) const {
  const auto d = static_cast<std::size_t>(p.DestinationNode);
  if (p.DestinationNode < 0) return;
  const DestinationView* far = nullptr;
  if (d >= destinationViews_.size()) {
    const auto it = farDestinationViews_.find(p.DestinationNode);
    // Unlike PathsTowards, this never creates a view; a destination not met yet simply gets no
    // prefetch.
    if (it == farDestinationViews_.end()) return;
    far = &it->second;
  }
  const DestinationView& view = far != nullptr ? *far : destinationViews_[d];
  if (p.NextLink < 0 || p.NextLink >= view.linkCount) return;
  if (view.offsets == nullptr) {
    __builtin_prefetch(&view.pairs[p.NextLink]);
  } else {
    __builtin_prefetch(&view.offsets[p.NextLink]);
  }
}

// Tries to move the packet on at offset a within the interval. It either leaves the network,
// enters the next segment, waits at the next link's entrance, or is refused and stays in the queue
// here. Only leaving the network, here or in the nested move, returns false.
bool CSupplySimulator::TransferPacket(double a, CPacket* p, CSimLane* L, CSimLaneGroup* G, CSimSegment* S) {
  PrefetchPathPair(*p);
  const double t = CurrentTime;
  const double A = AdvanceInterval;
  CSimSegment* D = nullptr;
  CSimLink* nextLink = nullptr;
  if (IsLastSegment(*S) || L->CanReachLink(p->NextLink)) {
    // A negative NextLink at this point means the path ends here.
    if (p->NextLink < 0) {
      // Arrival: the traversal is counted and the packet leaves the network.
      const double T = p->SegmentTravelTime + a;
      totalDelay_ += std::max(0.0, T - S->Length / std::max(S->FreeSpeed, kFloor));
      ++traversalCount_;
      if (moe_ != nullptr)
        moe_->RecordSecondSpeed(S->Id, p->Id, p->GetUnits(), T > 0.0 ? S->Length / T : S->FreeSpeed);
      p->SegmentTravelTime = 0.0;
      p->StepTime = a;
      CreditSensors(p, S, G, 1.0, true);
      ExitNetwork(p, L, S);
      return false;
    }
    nextLink = links_.Find(p->NextLink);
    D = nextLink != nullptr ? nextLink->GetFirstSegment() : nullptr;
  } else {
    D = L->connectedSegment ? L->connectedSegment.Get() : NextSegmentComponent(*S);
  }
  const bool linkChange = nextLink != nullptr;
  // A link change enters the segment directly only if its entry is marked; otherwise the packet is
  // handed to the link pass.
  const bool marked = linkChange && D != nullptr && IsEntryMarked(*D);
  if (D != nullptr && (!linkChange || marked) && CanAcceptPacket(*D, *p, *L, linkChange)) {
    // CanAcceptPacket made sure that NextExitTime falls within the interval, so waiting for it
    // does not push a beyond the end.
    a = std::max(a, D->NextExitTime - t);
    p->StepTime = a;
    LeaveSegment(a, p, L, G, S);
    // Cleared only after LeaveSegment, which needs the old value to choose between lane queue and
    // moving list.
    p->Queued = false;
    p->Position = 0.0;
    p->HolderId = D->Id;
    const double lastSpeed = LastPacketSpeed(*D);
    EnterSegment(p, D, t + a);
    if (linkChange) {
      p->CurrentLink = p->NextLink;
      p->CurrentPath = p->NextPath;
    }
    // The time left is spent on the new segment in the same step.
    if (a < A) {
      if (UseAmsModel) p->Speed = lastSpeed;
      return MoveOne(p, UseAmsModel);
    }
    return true;
  }
  // Held packets count against EntryRoom. They are on no segment until MoveLinkPackets calls
  // EnterSegment for them.
  if (D != nullptr && linkChange && !marked && nextLink->GetEnteringUnits() < nextLink->EntryRoom &&
      CanAcceptPacket(*D, *p, *L, linkChange)) {
    a = std::max(a, D->NextExitTime - t);
    p->StepTime = a;
    LeaveSegment(a, p, L, G, S);
    p->Queued = false;
    p->Position = 0.0;
    p->HolderId = D->Id;
    p->CurrentLink = p->NextLink;
    p->CurrentPath = p->NextPath;
    // Must be read before the packet is added, or NoteEntering would never list the link.
    const bool wasEmpty = nextLink->EnteringPackets().empty();
    nextLink->AddEnteringPacket(p);
    NoteEntering(*nextLink, wasEmpty);
    return true;
  }
  if (p->Queued) {
    AdvanceInQueue(p, L, G, S);
  } else {
    // The packet arrived but was refused, so its clock moves to the arrival time, capped at the
    // interval's end.
    p->StepTime = std::max(p->StepTime, std::min(a, A));
    JoinQueue(p, L, G, S);
  }
  return true;
}

void CSupplySimulator::ExitNetwork(CPacket* p, CSimLane* L, CSimSegment* S) {
  if (p->Queued) {
    L->Dequeue(p);
  } else {
    S->RemoveMovingPacket(p);
    L->SubtractPendingUnits(p->GetUnits());
  }
  p->Queued = false;
  if (CSimLoader* loader = loaders_.Find(p->DestinationNode)) loader->AddArrivedPacket(p);
  ++arrivedCount_;
  exitTimeSum_ += CurrentTime + p->StepTime;
  lastExitTime_ = std::max(lastExitTime_, CurrentTime + p->StepTime);
  // Last, because the packet may be destroyed here and the lines above still read it.
  RemovePacket(p);
}

void CSupplySimulator::RemovePacket(CPacket* p) {
  // In the animations and output runs a packet that arrived is done with: the store destroys it,
  // and its loader lets go of it first.
  if (RunMode > 1 && store_ != nullptr) store_->RemovePacket(p->Id);
}

// ---- route and lane group ----

const CSupplySimulator::DestinationView& CSupplySimulator::PathsTowards(int destination) {
  const auto d = static_cast<std::size_t>(destination);
  // Node ids of moderate size use the vector: with 100 nodes those below 264. Larger ones go to
  // the map, so one huge id cannot blow up the vector. Growing it invalidates references returned
  // earlier.
  if (d >= destinationViews_.size() && d < 2 * nodes_.Size() + 64) destinationViews_.resize(d + 1);
  DestinationView& view = d < destinationViews_.size() ? destinationViews_[d] : farDestinationViews_[destination];
  if (!view.known) {
    // Set before the lookup, so a destination without paths is searched for only once. The view
    // keeps raw pointers into the path table and must not outlive it.
    view.known = true;
    if (const CDestinationPaths* paths = paths_->FindDestination(destination)) {
      view.offsets = paths->Offsets().empty() ? nullptr : paths->Offsets().data();
      view.pairs = paths->Pairs().data();
      view.linkCount = paths->GetLinkCount();
    }
  }
  return view;
}

// The path table's pair for (current link, destination, current path - 1), the destination's sets
// found once per window.
void CSupplySimulator::ChooseNextLink(CPacket* p) {
  // The table answered "the path ends here" for this link already: it would answer so again.
  if (p->NextLink == -1 && p->place.pathEndLink == p->CurrentLink && p->CurrentLink >= 0) {
    p->NextPath = 0;
    return;
  }
  // Reset first, so that every failure below leaves "no next link".
  p->NextLink = -1;
  p->NextPath = 0;
  if (p->CurrentLink < 0 || p->CurrentPath < 1 || loaders_.Find(p->DestinationNode) == nullptr) return;
  if (paths_ != nullptr && p->DestinationNode >= 0) {
    const DestinationView& view = PathsTowards(p->DestinationNode);
    if (p->CurrentLink < view.linkCount) {
      const CPathPair* pair = nullptr;
      const auto k = static_cast<std::uint32_t>(p->CurrentPath - 1);
      if (view.offsets == nullptr) {
        // One pair per link at most, at the link's own index (an empty slot has next path -1).
        if (k == 0 && view.pairs[p->CurrentLink].nextPath >= 0) pair = &view.pairs[p->CurrentLink];
      } else {
        const std::uint32_t first = view.offsets[p->CurrentLink];
        // Paths count from 1 and offsets delimit a link's pairs: with offsets 10 and 13, path 2
        // gives k = 1 and pairs[11], while path 4 is out of range.
        if (k < view.offsets[p->CurrentLink + 1] - first) pair = &view.pairs[first + k];
      }
      if (pair != nullptr) {
        p->NextLink = pair->nextLink;
        p->NextPath = pair->nextPath;
      }
    }
  }
  // Remembers the dead end so the next call on this link returns early.
  if (p->NextLink == -1) p->place.pathEndLink = p->CurrentLink;
}

void CSupplySimulator::ChooseNext(CPacket* p) {
  // The en-route choice also falls back to the path table when no chooser is set.
  if (params_ != nullptr && params_->AllowEnrouteChoice) {
    ChooseNextLinkEnRoute(p);
  } else {
    ChooseNextLink(p);
  }
}

void CSupplySimulator::ChooseNextLinkEnRoute(CPacket* p) {
  if (enRoute_ == nullptr) {
    ChooseNextLink(p);
    return;
  }
  enRoute_->ChooseEnRoute(*p, CurrentTime, CurrentTime + AdvanceInterval);
}

CSimLaneGroup* CSupplySimulator::PartialIfReaching(CSimLaneGroup* group, int linkId) const {
  // The partial group replaces a group with blocked lanes only if it reaches the wanted link. The
  // binary search requires reachableLinkIds to be sorted.
  if (group == nullptr || group->BlockedLanes <= 0) return group;
  CSimLaneGroup* partial = FindPartialLaneGroup(group->Id);
  if (partial != nullptr &&
      std::binary_search(partial->reachableLinkIds.begin(), partial->reachableLinkIds.end(), linkId))
    return partial;
  return group;
}

CSimLaneGroup* CSupplySimulator::NextLaneGroup(CPacket* p, CSimLane* lane, CSimSegment* S) {
  // A queued packet is bound to its lane's group, and S may be null in that case; without a lane S
  // must be given.
  if (lane != nullptr) return PartialIfReaching(laneGroups_.Find(lane->LaneGroupId), p->NextLink);
  if (S->laneGroups.empty()) return nullptr;
  // One lane group is the choice whatever the measures say.
  if (S->laneGroups.size() == 1) return PartialIfReaching(S->laneGroups.front().Get(), p->NextLink);
  // When the segment cannot lead to the next link, asking for queues towards that link is no use,
  // so the plain shortest queue decides.
  const bool general = !IsLastSegment(*S) && S->networkSegment != nullptr &&
                       !S->networkSegment->CanReachLink(p->NextLink);
  CSimLaneGroup* chosen = nullptr;
  double best = 1e8;
  for (const CSimRef<CSimLaneGroup>& g : S->laneGroups) {
    const double v = general ? g->GetShortestExpectedQueue() : g->GetShortestExpectedQueueTo(p->NextLink);
    // Strictly less, so ties go to the earlier group; if no group is below 1e8, the first one is
    // taken.
    if (v < best) {
      best = v;
      chosen = g.Get();
    }
  }
  if (chosen == nullptr) chosen = S->laneGroups.front().Get();
  return PartialIfReaching(chosen, p->NextLink);
}

// ---- sensors ----

void CSupplySimulator::CreditSensors(const CPacket* p, const CSimSegment* S, const CSimLaneGroup* G, double to,
                                     bool left) {
  if (moe_ == nullptr || S->sensors.empty()) return;
  const double from = moveFrom_;
  const double taken = p->StepTime - moveFromTime_;
  for (const CSimRef<CSimSensor>& sensor : S->sensors) {
    // Sensor positions count from the downstream end, packet positions from the upstream one: 0.25
    // becomes 0.75.
    const double at = 1.0 - sensor->Position;
    // The start is included, the end only when the packet leaves the segment. Moving from 0.6 to
    // 0.8 passes a sensor at 0.75; stopping at exactly 0.75 leaves it to the next stretch.
    const bool passed = from <= at && (at < to || (left && at <= to));
    if (!passed) continue;
    // A negative LaneIndex makes the sensor count packets in any lane.
    if (sensor->LaneIndex >= 0 && sensor->LaneIndex != p->LaneIndex) continue;
    double speed = S->Speed;
    if (p->Queued) {
      if (G != nullptr) speed = G->DischargeSpeed;
    } else if (taken > 0.0) {
      // Average speed over this stretch: 0.2 of a length of 200 in 4 seconds gives 10.
      speed = S->Length * (to - from) / taken;
    }
    moe_->RecordLinkFlow(sensor->Id, p->Id, p->GetUnits(), CurrentTime + p->StepTime);
    moe_->RecordLinkSpeed(sensor->Id, p->Id, p->GetUnits(), speed);
  }
}
