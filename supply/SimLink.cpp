/*
 * Holds packets on their way into a link and records which downstream movements are stopped by
 * full queues. Packets come in through AddEnteringPacket, which uses up EntryRoom, and are handed
 * over together by TakeEnteringPackets in order of step time. StartUpdate renews the room and
 * forgets old blocks, after which FindBlockedMovements can record them afresh from the lane
 * queues.
 */
#include "supply/SimLink.h"

#include <algorithm>

#include "supply/SimSegment.h"

// Moving, Queued and the three cell pointers stay at their defaults, so the copy does not add to
// the counters the original reports into.
CSimLink::CSimLink(const CSimLink& other)
    : CSimComponent(other),
      Length(other.Length),
      segments(other.segments),
      EntryRoom(other.EntryRoom),
      downstreamLinkIds(other.downstreamLinkIds),
      downstreamNode(other.downstreamNode),
      ListPosition(other.ListPosition),
      blocked_(other.blocked_) {}

CSimLink& CSimLink::operator=(const CSimLink& other) {
  if (this == &other) return *this;
  CSimComponent::operator=(other);
  Length = other.Length;
  segments = other.segments;
  EntryRoom = other.EntryRoom;
  downstreamLinkIds = other.downstreamLinkIds;
  downstreamNode = other.downstreamNode;
  ListPosition = other.ListPosition;
  blocked_ = other.blocked_;
  return *this;
}

CSimLink::~CSimLink() { ReleaseAll(entering_); }

void CSimLink::AddEnteringPacket(CPacket* packet) {
  entering_.push_back(*packet);
  packet->place.holder = this;
  packet->place.container = nullptr;
  enteringUnits_ += packet->GetUnits();
  EntryRoom -= packet->GetUnits();
}

void CSimLink::TakeEnteringPackets(std::vector<CPacket*>& out) {
  out.clear();
  for (CPacket& p : entering_) {
    p.SortKey = p.StepTime;
    out.push_back(&p);
  }
  // The pointers are gathered first because the list lets go of its packets here.
  ClearEnteringPackets();
  // Entering order breaks ties: a stable sort without a buffer of its own.
  for (std::size_t i = 1; i < out.size(); ++i) {
    CPacket* p = out[i];
    std::size_t hole = i;
    // Step times 3, 1, 3 come out as 1, 3, 3 with the two equal ones in entering order; a
    // non-strict comparison would swap them.
    for (; hole > 0 && p->SortKey < out[hole - 1]->SortKey; --hole) out[hole] = out[hole - 1];
    out[hole] = p;
  }
}

void CSimLink::ClearEnteringPackets() {
  ReleaseAll(entering_);
  enteringUnits_ = 0.0;
}

void CSimLink::DropPacket(CPacket& packet) {
  entering_.erase(entering_.iterator_to(packet));
  packet.place.holder = nullptr;
  enteringUnits_ -= packet.GetUnits();
  // Resetting on empty removes rounding left by the subtractions.
  if (entering_.empty()) enteringUnits_ = 0.0;
}

void CSimLink::Reset() {
  const CSimSegment* first = GetFirstSegment();
  EntryRoom = first != nullptr ? first->GetStorageCapacity() : 0.0;
  blocked_.clear();
}

void CSimLink::StartUpdate() {
  const CSimSegment* first = GetFirstSegment();
  EntryRoom = first != nullptr ? first->RoomAtUpdateStart : 0.0;
  blocked_.clear();
}

bool CSimLink::IsBlocked(const int& linkId) const {
  for (const auto& entry : blocked_)
    if (entry.first == linkId) return true;
  return false;
}

bool CSimLink::IsBlockedAt(const int& linkId, int segmentId) const {
  for (const auto& entry : blocked_)
    if (entry.first == linkId) return entry.second.first == segmentId;
  return false;
}

void CSimLink::SetBlocked(const int& linkId, std::pair<int, int> where) {
  // The list stays sorted by link id with one entry per link, which this search depends on.
  auto it = std::lower_bound(blocked_.begin(), blocked_.end(), linkId,
                             [](const auto& entry, int id) { return entry.first < id; });
  if (it != blocked_.end() && it->first == linkId) {
    it->second = where;
  } else {
    blocked_.insert(it, {linkId, where});
  }
}

void CSimLink::FindBlockedMovements(const std::vector<int>& downstreamLinks) {
  if (downstreamLinks.empty()) return;
  for (const CSimRef<CSimSegment>& segment : segments) {
    if (!segment) continue;
    const double length = segment->Length;
    // Only a segment with a lane whose queue fills it can block a movement.
    if (segment->GetLongestQueue() < length - 1e-6) continue;
    for (int d : downstreamLinks) {
      const CSimLane* shortest = nullptr;
      segment->ForEachLane([&](const CSimLane& lane) {
        if (!lane.NetworkCanReachLink(d)) return;
        if (shortest == nullptr || lane.QueueLength < shortest->QueueLength) shortest = &lane;
      });
      // An earlier segment's entry stands, so the first one in segment order wins.
      if (shortest == nullptr || IsBlocked(d)) continue;
      // In a 100 m segment with queues of 104.5 m and 55 m, a link served by both lanes stays
      // open, while one served only by the first is blocked.
      if (shortest->QueueLength >= length - 1e-6) SetBlocked(d, {segment->Id, shortest->Id});
    }
  }
}
