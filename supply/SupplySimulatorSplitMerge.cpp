#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "network/TrafficNetwork.h"
#include "supply/MoeStore.h"
#include "supply/SupplySimulator.h"

CSimLane& CSupplySimulator::AddLaneComponent(const CLane& lane) {
  CSimLane& c = lanes_.Add(lane.id);
  c.Id = lane.id;
  c.networkLane = const_cast<CLane*>(&lane);
  return c;
}

void CSupplySimulator::RefreshLinkDistances(CSimLink& link) {
  double distance = 0.0;
  for (const CSimRef<CSimSegment>& s : link.segments) {
    s->DistanceFromLinkStart = distance;
    distance += s->Length;
  }
}

void CSupplySimulator::OnSegmentSplit(int segmentId, int newSegmentId, double fraction) {
  if (CSimSegment* c = segments_.Find(segmentId)) SplitSegmentComponent(c, newSegmentId, fraction);
}

CSimSegment* CSupplySimulator::SplitSegmentComponent(CSimSegment* c, int /*newSegmentId*/, double r) {
  SplitOff(c, r);
  return c;
}

CSimSegment* CSupplySimulator::SplitOff(CSimSegment* c, double r) {
  if (r < 1e-6 || std::fabs(1.0 - r) < 1e-6 || network_ == nullptr || c->networkSegment == nullptr) return nullptr;
  CSegment* upstream = c->networkSegment;
  const CSegmentRef before = upstream->GetNextSegment();
  network_->SplitSegment(upstream, r);
  const CSegmentRef created = upstream->GetNextSegment();
  if (!created || created == before) return nullptr;
  CSegment& downstream = *created;

  // The cut as a share of the component's length (a link's end segments carry the node area, so
  // the network's share of the drawn length differs a little).
  const double oldLength = c->Length;
  c->Length = upstream->GetLength(true);
  if (oldLength > 0.0) r = std::clamp(c->Length / oldLength, 1e-6, 1.0 - 1e-6);
  CSimSegment& n = segments_.Add(downstream.id);
  n = *c;
  n.Id = downstream.id;
  n.Slot = nextSegmentSlot_++;
  n.networkSegment = &downstream;
  n.NetworkLaneCount = downstream.laneCount;
  n.Length = downstream.GetLength(true);
  n.IsSplitPiece = true;
  n.laneGroups.clear();
  // The new piece follows the old one in its link, so the link pass and the anisotropic step see it.
  if (CSimLink* link = c->link.Get()) {
    auto at = std::find(link->segments.begin(), link->segments.end(), CSimRef<CSimSegment>(c));
    link->segments.insert(at == link->segments.end() ? at : std::next(at), &n);
    RefreshLinkDistances(*link);
  }

  for (const CLaneRef& lane : downstream.lanes)
    if (lane) AddLaneComponent(*lane);
  for (std::size_t i = 0; i < downstream.laneGroups.size(); ++i) {
    const CLaneGroupRef& g = downstream.laneGroups[i];
    if (!g) continue;
    CSimLaneGroup& group = laneGroups_.Add(g->id);
    group.Id = g->id;
    group.SegmentId = downstream.id;
    group.networkLaneGroup = g.Get();
    group.SaturationFlow = g->saturationFlow;
    group.NetworkLaneCount = g->GetLaneCount();
    group.LaneGroupFactor = g->greenRatio;
    group.LaneCount = static_cast<std::int16_t>(g->GetLaneCount());
    if (i < c->laneGroups.size()) {
      CSimLaneGroup& old = *c->laneGroups[i];
      group.Capacity = old.Capacity;
      group.StepCapacity = old.StepCapacity;
      group.DischargeRate = old.DischargeRate;
      group.reachableLinkIds = old.reachableLinkIds;
      old.reachableLinkIds.clear();
    }
    for (const CLaneRef& l : g->lanes)
      if (CSimLane* lane = l ? lanes_.Find(l->id) : nullptr) group.lanes.push_back(lane);
    n.laneGroups.push_back(&group);
  }
  // Both pieces' lanes take their links from the network: the old lanes lead into the new piece,
  // the new ones where the old ones led.
  for (const CLaneRef& l : upstream->lanes)
    if (CSimLane* lane = l ? lanes_.Find(l->id) : nullptr) RefreshLaneLinks(*lane);
  for (const CLaneRef& l : downstream.lanes)
    if (CSimLane* lane = l ? lanes_.Find(l->id) : nullptr) RefreshLaneLinks(*lane);
  n.PrepareLaneSets();
  c->ForgetDownstreamLinks();
  n.ForgetDownstreamLinks();
  RefreshSegmentSensors(*c);
  RefreshSegmentSensors(n);

  // Packets beyond the split point go to the new piece, positions measured on the piece they are on.
  std::vector<CPacket*> moving;
  for (CPacket& p : const_cast<CPacketList&>(c->MovingPackets())) moving.push_back(&p);
  for (CPacket* p : moving) {
    if (p->Position > r) {
      c->RemoveMovingPacket(p);
      p->Position = (p->Position - r) / (1.0 - r);
      p->HolderId = n.Id;
      n.AddMovingPacket(p);
    } else {
      p->Position /= r;
    }
  }
  for (std::size_t i = 0; i < c->laneGroups.size() && i < n.laneGroups.size(); ++i) {
    const auto& oldLanes = c->laneGroups[i]->lanes;
    const auto& newLanes = n.laneGroups[i]->lanes;
    for (std::size_t j = 0; j < oldLanes.size() && j < newLanes.size(); ++j) {
      CSimLane& from = *oldLanes[j];
      CSimLane& to = *newLanes[j];
      std::vector<CPacket*> queued;
      from.CollectQueue(queued);
      for (CPacket* p : queued) {
        if (p->Position > r) {
          from.Dequeue(p);
          p->Position = (p->Position - r) / (1.0 - r);
          p->HolderId = to.Id;
          to.Enqueue(p);
        } else {
          p->Position /= r;
        }
      }
    }
  }
  return &n;
}

void CSupplySimulator::OnSegmentsMerged(int segmentId, int downstreamSegmentId) {
  CSimSegment* u = segments_.Find(segmentId);
  CSimSegment* d = segments_.Find(downstreamSegmentId);
  if (u != nullptr && d != nullptr) MergeSegmentComponents(u, d);
}

void CSupplySimulator::MergeSegmentComponents(CSimSegment* u, CSimSegment* d) {
  if (u == d || u->GetLaneCount() != d->GetLaneCount() || u->laneGroups.size() != d->laneGroups.size()) return;
  if (network_ == nullptr || u->networkSegment == nullptr || d->networkSegment == nullptr) return;
  const double Lu = u->Length;
  const int downstreamId = d->Id;
  if (!network_->MergeDownstreamSegment(u->networkSegment, d->networkSegment)) return;
  d->networkSegment = nullptr;  // the network deleted it
  d->NetworkLaneCount = -1;
  u->Length = u->networkSegment->GetLength(true);
  const double L = u->Length;
  // The downstream part is what the merged length adds to the upstream one (the two pieces' own
  // lengths need not add up where a link's end carries the node area).
  const double Ld = L > Lu ? L - Lu : d->Length;
  const auto downstreamPosition = [&](double p) { return 1.0 - (1.0 - p) * Ld / L; };
  const auto upstreamPosition = [&](double p) { return p * (L - Ld) / L; };

  std::vector<CPacket*> own;
  std::vector<CPacket*> taken;
  for (CPacket& p : const_cast<CPacketList&>(u->MovingPackets())) own.push_back(&p);
  for (CPacket& p : const_cast<CPacketList&>(d->MovingPackets())) taken.push_back(&p);
  for (CPacket* p : own) u->RemoveMovingPacket(p);
  for (CPacket* p : taken) {
    d->RemoveMovingPacket(p);
    p->Position = downstreamPosition(p->Position);
    p->HolderId = u->Id;
    u->AddMovingPacket(p);
  }
  for (CPacket* p : own) {
    p->Position = upstreamPosition(p->Position);
    u->AddMovingPacket(p);
  }

  std::vector<CSimLane*> removedLanes;
  std::vector<CSimLaneGroup*> removedGroups;
  for (std::size_t i = 0; i < u->laneGroups.size(); ++i) {
    CSimLaneGroup& ug = *u->laneGroups[i];
    CSimLaneGroup& dg = *d->laneGroups[i];
    for (std::size_t j = 0; j < ug.lanes.size() && j < dg.lanes.size(); ++j) {
      CSimLane& ul = *ug.lanes[j];
      CSimLane& dl = *dg.lanes[j];
      std::vector<CPacket*> ownQueue;
      std::vector<CPacket*> takenQueue;
      ul.CollectQueue(ownQueue);
      dl.CollectQueue(takenQueue);
      for (CPacket* p : ownQueue) ul.Dequeue(p);
      for (CPacket* p : takenQueue) {
        dl.Dequeue(p);
        p->Position = downstreamPosition(p->Position);
        p->HolderId = ul.Id;
        ul.Enqueue(p);
      }
      for (CPacket* p : ownQueue) {
        p->Position = upstreamPosition(p->Position);
        ul.Enqueue(p);
      }
      removedLanes.push_back(&dl);
    }
    ug.reachableLinkIds = dg.reachableLinkIds;
    removedGroups.push_back(&dg);
  }
  for (const CSimRef<CSimLaneGroup>& g : u->laneGroups)
    for (const CSimRef<CSimLane>& lane : g->lanes) RefreshLaneLinks(*lane);
  u->ForgetDownstreamLinks();
  RefreshSegmentSensors(*u);

  if (moe_ != nullptr) {
    moe_->ForgetDensityElement(downstreamId);
    for (const CSimLane* lane : removedLanes) moe_->ForgetQueueElement(lane->Id);
  }
  for (CSimLane* lane : removedLanes) lanes_.Remove(lane, lane->Id);
  for (CSimLaneGroup* group : removedGroups) {
    if (group->partial != nullptr) partialLaneGroups_.erase(group->Id);
    blockedGroups_.erase(std::remove(blockedGroups_.begin(), blockedGroups_.end(), group), blockedGroups_.end());
    laneGroups_.Remove(group, group->Id);
  }
  if (CSimLink* link = d->link.Get()) {
    link->segments.erase(std::remove(link->segments.begin(), link->segments.end(), CSimRef<CSimSegment>(d)),
                         link->segments.end());
    RefreshLinkDistances(*link);
  }
  if (d->Slot >= 0 && static_cast<std::size_t>(d->Slot) < nearWindows_.size()) nearWindows_[d->Slot].stamp = 0;
  std::erase(incidentPieces_, d);
  for (IncidentEntry& entry : incidents_)
    if (entry.pieceId == downstreamId) entry.pieceId = -1;
  segments_.Remove(d, downstreamId);
}

CSimSegment* CSupplySimulator::PreviousSegmentComponent(const CSimSegment& segment) const {
  if (segment.networkSegment == nullptr) return nullptr;
  const CSegmentRef previous = segment.networkSegment->GetPreviousSegment();
  return previous ? segments_.Find(previous->id) : nullptr;
}

std::pair<CSimSegment*, CSimSegment*> CSupplySimulator::RejoiningPair(bool evenWithTraffic) const {
  for (CSimSegment* s : incidentPieces_) {
    // Its own incident may stand further up (the user split the segment before the piece).
    const bool split = std::any_of(incidents_.begin(), incidents_.end(), [s](const IncidentEntry& entry) {
      return entry.inForce && entry.pieceId == s->Id;
    });
    if (split || FindIncident(*s) != nullptr) continue;
    CSimSegment* p = PreviousSegmentComponent(*s);
    if (p == nullptr || FindIncident(*p) != nullptr || (!evenWithTraffic && p->GetTotalUnits() >= kFloor)) continue;
    return {p, s};
  }
  return {nullptr, nullptr};
}

void CSupplySimulator::RejoinPieces(bool evenWithTraffic) {
  for (auto pair = RejoiningPair(evenWithTraffic); pair.first != nullptr; pair = RejoiningPair(evenWithTraffic)) {
    const std::size_t pieces = incidentPieces_.size();
    MergeSegmentComponents(pair.first, pair.second);
    // A merge the network refused (the user gave the pieces different lanes): the piece stays, as
    // the user's now.
    if (incidentPieces_.size() == pieces) std::erase(incidentPieces_, pair.second);
  }
}

void CSupplySimulator::RejoinSplitSegments() {
  if (!incidentPieces_.empty()) RejoinPieces(false);
}

std::vector<CSupplySimulator::PieceJoint> CSupplySimulator::IncidentPieceJoints() const {
  std::vector<PieceJoint> joints;
  joints.reserve(incidentPieces_.size());
  for (const CSimSegment* piece : incidentPieces_) {
    PieceJoint joint{piece->Id, -1};
    if (const CSimLink* link = piece->link.Get()) {
      const auto at = std::find_if(link->segments.begin(), link->segments.end(),
                                   [piece](const CSimRef<CSimSegment>& s) { return s.Get() == piece; });
      if (at != link->segments.end() && at != link->segments.begin()) joint.beforeId = (*std::prev(at))->Id;
    }
    joints.push_back(joint);
  }
  return joints;
}

void CSupplySimulator::RejoinPiecesInNetwork(CTrafficNetwork& network, const std::vector<PieceJoint>& pieces) {
  // A piece is known by the segment it follows in the simulation, not by where its ends lie: a
  // node moved at either end of the link rebuilds the moved segment's right edge from its left one,
  // in whole metres, so the piece and the segment before it may no longer meet to the metre.
  // The latest first: a piece split off the upstream part of an earlier one's segment lies between
  // them, and the earlier one then rejoins the segment the later one was merged into.
  std::unordered_map<int, int> mergedInto;
  const auto survivor = [&mergedInto](int id) {
    for (auto at = mergedInto.find(id); at != mergedInto.end(); at = mergedInto.find(id)) id = at->second;
    return id;
  };
  for (auto joint = pieces.rbegin(); joint != pieces.rend(); ++joint) {
    CSegment* piece = network.FindSegment(joint->pieceId);
    const CSegmentRef before = piece != nullptr ? piece->GetPreviousSegment() : CSegmentRef();
    if (!before || joint->beforeId < 0 || before->id != survivor(joint->beforeId)) continue;
    const bool meets = before->leftEnd == piece->leftStart && before->rightEnd == piece->rightStart;
    // The split took the toll station off the segment before (it stands at the downstream end):
    // one there now is the user's, as is the piece's.
    const bool toll = before->hasToll != 0 || piece->hasToll != 0;
    const int pieceId = piece->id;
    if (!network.MergeDownstreamSegment(before, piece)) continue;
    before->hasToll = toll ? 1 : 0;
    mergedInto[pieceId] = before->id;
    if (!meets) network.MoveOutlinePoint(before, CSegment::kLeftEnd, before->leftEnd);
  }
}

int CSupplySimulator::UsersSegmentOfPiece(int segmentId) const {
  const auto isPiece = [this](const CSimSegment* s) {
    return std::find(incidentPieces_.begin(), incidentPieces_.end(), s) != incidentPieces_.end();
  };
  const CSimSegment* s = segments_.Find(segmentId);
  if (s == nullptr || !isPiece(s)) return -1;
  while (s != nullptr && isPiece(s)) s = PreviousSegmentComponent(*s);
  return s != nullptr ? s->Id : -1;
}

int CSupplySimulator::IncidentSegmentOfPiece(int segmentId) const {
  for (const IncidentEntry& entry : incidents_)
    if (entry.inForce && entry.pieceId == segmentId) return entry.incident.SegmentId;
  return -1;
}

bool CSupplySimulator::NetworkChangeDue() const {
  const double t = CurrentTime;
  for (const IncidentEntry& entry : incidents_) {
    if (entry.incident.EndTime <= static_cast<int>(t)) return true;
    if (!entry.inForce && entry.incident.StartTime <= t && entry.incident.Position < 1.0) return true;
  }
  return !incidentPieces_.empty() && RejoiningPair(false).first != nullptr;
}
