#include <algorithm>

#include "dtainput/SurveillanceData.h"
#include "network/LaneGroup.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "supply/SupplySimulator.h"

// The network lane group's saturation flow and lanes as they stood at the window's start.
void CSupplySimulator::SetLaneGroupCapacity(CSimLaneGroup& group, int period, double factor) const {
  const double x = group.SaturationFlow * period * factor;
  group.Capacity = x > kFloor ? x * group.NetworkLaneCount : kFloor;
  if (group.Capacity < kFloor) group.Capacity = kFloor;
}

const CIncident* CSupplySimulator::FindIncident(const CSimSegment& segment) const {
  const auto it = incidentIndex_.find(segment.Id);
  if (it == incidentIndex_.end() || !it->second->inForce) return nullptr;
  return &it->second->incident;
}

std::vector<const CIncident*> CSupplySimulator::IncidentsInForce() const {
  std::vector<const CIncident*> out;
  for (const IncidentEntry& entry : incidents_)
    if (entry.inForce) out.push_back(&entry.incident);
  return out;
}

void CSupplySimulator::LoadIncidents() {
  std::vector<int> ids;
  for (const IncidentEntry& entry : incidents_) ids.push_back(entry.incident.SegmentId);
  for (int id : ids) RemoveIncident(id);
  incidents_.clear();
  incidentIndex_.clear();
  if (surveillance_ == nullptr) return;
  for (const CIncidentRecord& record : surveillance_->GetIncidents()) {
    CIncident incident;
    incident.SetFromRecord(record);
    InsertIncident(incident);
  }
}

void CSupplySimulator::ApplyIncident(IncidentEntry& entry) {
  CSimSegment* S = segments_.Find(entry.incident.SegmentId);
  if (S == nullptr) return;
  // Below the segment's end the segment is split there, so that the incident acts at that point.
  if (entry.incident.Position < 1.0) SplitForIncident(entry, *S);
  entry.inForce = true;
  for (const CSimRef<CSimLaneGroup>& g : S->laneGroups) {
    g->IncidentFlag = true;
    SetLaneGroupCapacity(*g, UpdateInterval, entry.incident.CapacityFactor);
  }
}

void CSupplySimulator::SplitForIncident(IncidentEntry& entry, CSimSegment& segment) {
  // The piece's place in the list is taken before the network changes: once the network holds the
  // piece, the list must hold it too, or nothing would rejoin it.
  incidentPieces_.reserve(incidentPieces_.size() + 1);
  CSegment* const users = segment.networkSegment;
  const CSegmentRef next = users != nullptr ? users->GetNextSegment() : CSegmentRef();
  try {
    if (CSimSegment* piece = SplitOff(&segment, entry.incident.Position)) {
      incidentPieces_.push_back(piece);
      entry.pieceId = piece->Id;
    }
  } catch (...) {
    // A split the system refused memory in the middle of: the network's half rejoins now (the
    // network undoes a split of its own that failed), and the simulation, which cannot go on, is
    // let go with the exception. Its component of the piece never steps again.
    if (users != nullptr && network_ != nullptr) {
      const CSegmentRef made = users->GetNextSegment();
      if (made && made != next) {
        if (CSimSegment* component = segments_.Find(made->id)) component->networkSegment = nullptr;
        network_->MergeDownstreamSegment(users, made);
      }
    }
    throw;
  }
}

void CSupplySimulator::StartDueIncidents() {
  for (IncidentEntry& entry : incidents_)
    if (!entry.inForce && entry.incident.StartTime <= CurrentTime) ApplyIncident(entry);
}

void CSupplySimulator::InsertIncident(const CIncident& incident) {
  const int id = incident.SegmentId;
  const auto older = incidentIndex_.find(id);
  if (older != incidentIndex_.end()) {
    // The incident already on the segment moves to the segment that follows in its link; on the
    // link's last segment there is none, and the new incident replaces it.
    const CSimSegment* S = segments_.Find(id);
    const CSimSegment* next = S != nullptr ? NextSegmentComponent(*S) : nullptr;
    if (next == nullptr || incidentIndex_.count(next->Id) != 0) {
      RemoveIncident(id);
    } else {
      const auto entry = older->second;
      incidentIndex_.erase(older);
      entry->incident.SegmentId = next->Id;
      incidentIndex_[next->Id] = entry;
    }
  }
  incidents_.push_back({incident, false});
  incidentIndex_[id] = std::prev(incidents_.end());
  // A file incident that begins later takes effect at the first update at or after its start.
  if (incident.StartTime <= CurrentTime) ApplyIncident(incidents_.back());
}

void CSupplySimulator::CancelIncident(int segmentId) {
  if (incidentIndex_.count(segmentId) == 0) return;
  RemoveIncident(segmentId);
  // Cancelled, its split goes at once, traffic and all: the segments are the user's again.
  RejoinPieces(true);
}

void CSupplySimulator::RemoveIncident(int segmentId) {
  const auto found = incidentIndex_.find(segmentId);
  if (found == incidentIndex_.end()) return;
  const auto entry = found->second;
  if (entry->inForce) {
    if (CSimSegment* S = segments_.Find(segmentId)) {
      for (const CSimRef<CSimLaneGroup>& g : S->laneGroups) {
        SetLaneGroupCapacity(*g, UpdateInterval, 1.0);
        g->NextDischargeTime = CurrentTime;
        g->IncidentFlag = false;
      }
    }
  }
  incidentIndex_.erase(found);
  incidents_.erase(entry);
}
