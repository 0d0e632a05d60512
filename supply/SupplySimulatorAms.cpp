/*
 * Sets the speeds of moving packets from the density in a window of SirLength metres ahead of
 * them. Positions are fractions of a segment, 1 at its downstream end. AmsStep passes over links
 * without moving packets; on the others, UpdateLinkSpeeds takes each segment's moving packets from
 * the downstream end, so window bounds only fall and units come from running sums instead of a
 * scan per packet. Where a window reaches past the segment's end, the next segment's units come
 * from lists shared across the step.
 */
#include <algorithm>

#include "network/Segment.h"
#include "supply/SupplySimulator.h"

namespace {

// A lane group with capacity at or below this counts as closed: packets heading for it see nothing
// beyond their own segment.
constexpr double kOpenCapacity = 5e-6;

// Running sums of units over a list: sums[i] = units of packets[0 .. i).
void SumUnits(const std::vector<CPacket*>& packets, std::vector<double>& sums) {
  sums.assign(packets.size() + 1, 0.0);
  for (std::size_t i = 0; i < packets.size(); ++i) sums[i + 1] = sums[i] + packets[i]->GetUnits();
}

}  // namespace

void CSupplySimulator::AmsStep() {
  // A new stamp makes every NearWindow stale at once, which must go with clearing the lists, since
  // the windows hold offsets into them.
  ++amsStamp_;
  nearPackets_.clear();
  nearSuffix_.clear();
  for (std::size_t i = 0; i < linkMoving_.size(); ++i)
    if (linkMoving_[i] > 0) UpdateLinkSpeeds(links_[i]);
}

CSimSegment* CSupplySimulator::NextSegmentOnWay(CPacket* p) {
  // The holder is used as a segment only when the packet is not queued; a queued packet goes
  // straight to its next link.
  const auto* S = static_cast<const CSimSegment*>(p->place.holder);
  if (S != nullptr && !p->Queued)
    if (CSimSegment* next = NextSegmentComponent(*S)) return next;
  if (p->NextLink == -1 || p->NextLink == p->CurrentLink) ChooseNext(p);
  if (p->NextLink < 0) return nullptr;
  const CSimLink* link = links_.Find(p->NextLink);
  return link != nullptr ? link->GetFirstSegment() : nullptr;
}

// Lanes without a queue get no window: their sums are 0 whatever the bounds.
void CSupplySimulator::PrepareQueueWindows(const CSimSegment& segment) {
  std::size_t used = 0;
  const auto prepare = [&](const CSimLane& lane) {
    if (lane.Queue().empty()) return;
    if (used == queueWindows_.size()) queueWindows_.emplace_back();
    QueueWindow& w = queueWindows_[used++];
    w.lane = const_cast<CSimLane*>(&lane);
    lane.CollectQueue(w.packets);
    for (CPacket* p : w.packets) p->SortKey = segment.Length * (1.0 - p->Position);
    SortPacketsByKey(w.packets);
    SumUnits(w.packets, w.sums);
    w.cursor = 0;
    w.stop = 0;
  };
  if (segment.GetQueuedPackets() > 0) segment.ForEachLane(prepare);
  // Windows are reused between segments; the null lane ends the search in QueueWindowOf and keeps
  // leftovers of an earlier segment from matching.
  for (std::size_t i = used; i < queueWindows_.size(); ++i) queueWindows_[i].lane = nullptr;
}

CSupplySimulator::QueueWindow* CSupplySimulator::QueueWindowOf(const CSimLane* lane) {
  for (QueueWindow& w : queueWindows_) {
    if (w.lane == nullptr) break;
    if (w.lane == lane) return &w;
  }
  return nullptr;
}

// The units of the queued packets from the first at or below `upper` while they are at or above
// `lower`. Calls come with falling bounds, so both walks only move forward.
double CSupplySimulator::SumQueueBetween(QueueWindow& w, double upper, double lower) {
  const std::size_t n = w.packets.size();
  while (w.cursor < n && w.packets[w.cursor]->Position > upper) ++w.cursor;
  // Keeps the difference of sums from going negative when the upper bound has passed the old stop.
  if (w.stop < w.cursor) w.stop = w.cursor;
  while (w.stop < n && w.packets[w.stop]->Position >= lower) ++w.stop;
  return w.sums[w.stop] - w.sums[w.cursor];
}

CSupplySimulator::NearWindow& CSupplySimulator::NearWindowOf(CSimSegment& segment) {
  if (static_cast<std::size_t>(segment.Slot) >= nearWindows_.size()) nearWindows_.resize(segment.Slot + 1);
  NearWindow& w = nearWindows_[static_cast<std::size_t>(segment.Slot)];
  // Built on first use in a step, then shared by all packets that look into this segment.
  if (w.stamp != amsStamp_) {
    w.stamp = amsStamp_;
    segment.CollectPacketsNear(nearScratch_, 1.0);
    w.begin = static_cast<std::uint32_t>(nearPackets_.size());
    w.count = static_cast<std::uint32_t>(nearScratch_.size());
    w.suffixBegin = static_cast<std::uint32_t>(nearSuffix_.size());
    nearPackets_.insert(nearPackets_.end(), nearScratch_.begin(), nearScratch_.end());
    // One entry more than packets: the last stays 0, the sum of an empty tail.
    nearSuffix_.resize(nearSuffix_.size() + w.count + 1, 0.0);
    double* suffix = nearSuffix_.data() + w.suffixBegin;
    for (std::size_t i = w.count; i-- > 0;) suffix[i] = suffix[i + 1] + nearScratch_[i]->GetUnits();
  }
  return w;
}

// The units of the segment's packets at or below the position `bound` (the list runs from the
// downstream end, so they are a tail of it).
double CSupplySimulator::SumNear(NearWindow& w, double bound) {
  const auto begin = nearPackets_.begin() + w.begin;
  const auto first = std::partition_point(begin, begin + w.count,
                                          [bound](const CPacket* p) { return p->Position > bound; });
  return nearSuffix_[w.suffixBegin + static_cast<std::size_t>(first - begin)];
}

void CSupplySimulator::UpdateLinkSpeeds(CSimLink& link) {
  const double A = AdvanceInterval;
  const double U = UpdateInterval;
  for (const CSimRef<CSimSegment>& segmentRef : link.segments) {
    CSimSegment& S = *segmentRef;
    if (S.MovingPackets().empty()) continue;
    S.CollectMovingPacketsByDistance(sorted_);
    SumUnits(sorted_, sortedSums_);
    PrepareQueueWindows(S);
    const double L = S.Length;
    const double R = S.SirLength;
    std::size_t cursor = 0;
    // The moving packets ahead of packet i whose position is at most `bound`.
    const auto movingAhead = [&](std::size_t i, double bound) {
      while (cursor < i && sorted_[cursor]->Position > bound) ++cursor;
      return sortedSums_[i] - sortedSums_[std::min(cursor, i)];
    };
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
      CPacket* p = sorted_[i];
      const double x = p->Position;
      const double d = (1.0 - x) * L;
      CSimLaneGroup* G = NextLaneGroup(p, nullptr, &S);
      if (G == nullptr) {
        p->Speed = S.FreeSpeed;
        continue;
      }
      const int n = G->LaneCount;
      double speed = S.FreeSpeed;
      if (d >= R) {
        // The window ends inside this segment. With L = 200, R = 50 and x = 0.5 it covers
        // positions 0.5 to 0.75.
        const double u = x + R / L;
        double units = movingAhead(i, u);
        for (const CSimRef<CSimLane>& lane : G->lanes)
          if (QueueWindow* w = QueueWindowOf(lane.Get())) units += SumQueueBetween(*w, u, x);
        const double W = std::max(n * R + S.SumFreeLaneLength(u, x, 0, G), kQueueSpacing);
        speed = S.SpeedAtDensity(units / W);
      } else if (CSimSegment* N = NextSegmentOnWay(p)) {
        const double Ln = N->Length;
        const int m = N->GetEntryLaneCount();
        // Metres of the window inside the next segment, capped at its length. With d = 20, R = 50
        // and Ln = 100, F is 30 and g is 0.3; with Ln = 20, F is 20 and g is 1.
        const double F = std::min(Ln + d, R) - d;
        const double g = Ln > 0.0 ? F / Ln : 0.0;
        const bool open = G->Capacity > kOpenCapacity;
        double units = movingAhead(i, 1.0);
        for (const CSimRef<CSimLane>& lane : G->lanes)
          if (QueueWindow* w = QueueWindowOf(lane.Get())) units += SumQueueBetween(*w, 1.0, x);
        if (open) units += SumNear(NearWindowOf(*N), g);
        double W = n * d + S.SumFreeLaneLength(1.0, x, 0, G) + (open ? m * F : 0.0);
        // At the segment's end with a closed group the length can be 0; the minimum keeps the
        // division finite.
        W = std::max(W, kQueueSpacing);
        speed = S.SpeedAtDensity(units / W);
      }
      // A group that passes at least one unit per advance step gets a minimum speed. Capacity 60
      // with U = 60 and A = 1 gives 5.5 m/s; capacity 30 gives none.
      if (G->Capacity * A / U >= 1.0) speed = std::max(speed, kQueueSpacing * G->Capacity / U);
      p->Speed = speed;
    }
  }
}
