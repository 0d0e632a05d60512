/*
 * Keeps a lane's queue of packets together with running totals, so that asking how many units
 * stand ahead of a packet usually needs no walk of the queue. Enqueue and Dequeue keep those
 * totals, the marks on the packets and the packet counts of the segment and link in step. A new
 * step starts lazily: methods that depend on step values first compare the shared step counter
 * with the one last seen. RefreshNetworkReach fills the table that NetworkCanReachLink answers
 * from.
 */
#include "supply/SimLane.h"

#include <algorithm>

#include "network/Lane.h"
#include "network/Link.h"
#include "network/Node.h"
#include "supply/SimLink.h"
#include "supply/SimSegment.h"

CSimLane::CSimLane(const CSimLane& other)
    : CSimComponent(other),
      LaneGroupId(other.LaneGroupId),
      QueueLength(other.QueueLength),
      QueueLengthAtStepStart(other.QueueLengthAtStepStart),
      PendingUnits(other.PendingUnits),
      LaneIndex(other.LaneIndex),
      reachCount_(other.reachCount_),
      stepClock_(other.stepClock_),
      networkReach_(other.networkReach_),
      reachableLinks(other.reachableLinks),
      networkLane(other.networkLane),
      segment(other.segment),
      connectedSegment(other.connectedSegment),
      moreReach_(other.moreReach_) {}

CSimLane& CSimLane::operator=(const CSimLane& other) {
  if (this == &other) return *this;
  CSimComponent::operator=(other);
  LaneGroupId = other.LaneGroupId;
  QueueLength = other.QueueLength;
  QueueLengthAtStepStart = other.QueueLengthAtStepStart;
  PendingUnits = other.PendingUnits;
  LaneIndex = other.LaneIndex;
  reachableLinks = other.reachableLinks;
  networkLane = other.networkLane;
  segment = other.segment;
  connectedSegment = other.connectedSegment;
  networkReach_ = other.networkReach_;
  reachCount_ = other.reachCount_;
  moreReach_ = other.moreReach_;
  stepClock_ = other.stepClock_;
  // Zero makes the next Touch start a step under the newly taken clock, unless that clock itself
  // reads 0.
  stepSeen_ = 0;
  return *this;
}

CSimLane::~CSimLane() { ReleaseAll(queue_); }

void CSimLane::CountQueued(int delta) const {
  if (!segment) return;
  segment->CountQueued(delta);
  if (segment->link) segment->link->CountQueued(delta);
}

void CSimLane::ResetCounters() {
  QueueLength = 0.0;
  QueueLengthAtStepStart = 0.0;
  PendingUnits = 0.0;
  // Stamping the current step keeps a later Touch in it from running StartStep again.
  stepSeen_ = stepClock_ != nullptr ? *stepClock_ : 0;
}

void CSimLane::Enqueue(CPacket* packet) {
  // The step must start before QueueLength grows, or QueueLengthAtStepStart would include this
  // packet.
  Touch();
  const double units = packet->GetUnits();
  queue_.push_back(*packet);
  packet->place.holder = this;
  packet->place.container = nullptr;
  marksIn_ += units;
  packet->place.queueMark = marksIn_;
  queuedUnits_ += units;
  QueueLength += kQueueSpacing * units;
  CountQueued(1);
}

void CSimLane::Dequeue(CPacket* packet) {
  Touch();
  const double units = packet->GetUnits();
  QueueLength = std::max(QueueLength - kQueueSpacing * units, 0.0);
  if (packet->place.holder != this) return;
  if (&queue_.front() == packet) {
    // The other marks are not rewritten when the head leaves. Units 1, 2 and 1 get marks 1, 3 and
    // 4; once the first is gone marksOut_ is 1, and the last has 4 - 1 = 3 units up to it.
    marksOut_ = packet->place.queueMark;
  } else if (&queue_.back() == packet && !marksDirty_) {
    marksIn_ = packet->place.queueMark - units;
  } else {
    // Packets behind a gap keep marks that still include the departed units, so they must be
    // renumbered before use.
    marksDirty_ = true;
  }
  queue_.erase(queue_.iterator_to(*packet));
  packet->place.holder = nullptr;
  queuedUnits_ -= units;
  CountQueued(-1);
  if (queue_.empty()) {
    // An empty queue is the chance to shed rounding error from the sums.
    queuedUnits_ = 0.0;
    marksIn_ = marksOut_ = 0.0;
    marksDirty_ = false;
  }
}

void CSimLane::RenumberMarks() {
  double sum = 0.0;
  for (CPacket& p : queue_) {
    sum += p.GetUnits();
    p.place.queueMark = sum;
  }
  marksIn_ = sum;
  marksOut_ = 0.0;
  marksDirty_ = false;
}

double CSimLane::GetQueueUnitsUpTo(const CPacket* packet) {
  if (queue_.empty()) return 0.0;
  if (packet == nullptr || packet->place.holder != this) return queuedUnits_;
  if (marksDirty_) RenumberMarks();
  return packet->place.queueMark - marksOut_;
}

bool CSimLane::CanReachLink(int linkId) const {
  for (const CSimRef<CSimLink>& l : reachableLinks)
    if (l && l->Id == linkId) return true;
  return false;
}

void CSimLane::RefreshNetworkReach() {
  // An early return leaves the table empty, and NetworkCanReachLink then asks the network lane
  // itself.
  reachCount_ = 0;
  moreReach_.clear();
  if (networkLane == nullptr) return;
  const CLinkRef link = networkLane->GetLink();
  if (!link || !link->downstreamNode) return;
  for (const CLinkRef& out : link->downstreamNode->outLinks) {
    if (!out) continue;
    const std::pair<int, bool> entry{out->id, networkLane->CanReachLink(out->id)};
    if (reachCount_ < kReachKept) {
      networkReach_[reachCount_++] = entry;
    } else {
      moreReach_.push_back(entry);
    }
  }
}

bool CSimLane::NetworkCanReachLink(int linkId) const {
  if (linkId < 0) return false;
  for (std::size_t i = 0; i < reachCount_; ++i)
    if (networkReach_[i].first == linkId) return networkReach_[i].second;
  for (const auto& [id, reached] : moreReach_)
    if (id == linkId) return reached;
  return networkLane != nullptr && networkLane->CanReachLink(linkId);
}

void CSimLane::Clear() {
  // The size has to be read while the packets are still in the queue.
  CountQueued(-static_cast<int>(queue_.size()));
  ReleaseAll(queue_);
  queuedUnits_ = 0.0;
  marksIn_ = marksOut_ = 0.0;
  marksDirty_ = false;
  ResetCounters();
}

void CSimLane::CollectQueue(std::vector<CPacket*>& out) const {
  out.clear();
  for (const CPacket& p : queue_) out.push_back(const_cast<CPacket*>(&p));
}

std::pair<std::uint8_t, CPacketRef> CSimLane::GetLastPacket() const {
  if (queue_.empty()) return {LaneIndex, CPacketRef()};
  return {LaneIndex, CPacketRef(const_cast<CPacket*>(&queue_.back()))};
}
