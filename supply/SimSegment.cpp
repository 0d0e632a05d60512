/*
 * Keeps the packets moving on a segment and derives from them, and from the queues on its lanes,
 * the density, speed and room that govern the segment. AddMovingPacket and RemoveMovingPacket keep
 * the list, its unit total and the link's moving count in step, so changes to the list have to go
 * through them. UpdateState then turns those totals into one update's state and clears the served
 * flags, which MarkLinkServed sets and CollectUnservedLinks reads. PrepareLaneSets must run after
 * the lane groups change, because the other methods use its cached lane count. The collecting
 * methods hand out packets ordered through the shared SortKey field.
 */
#include "supply/SimSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "supply/SimLink.h"

void SortPacketsByKey(std::vector<CPacket*>& packets) {
  const auto byKey = [](const CPacket* a, const CPacket* b) { return a->SortKey < b->SortKey; };
  if (packets.size() > 32) {
    // Keys with their places, sorted in a buffer the thread keeps: stable, and no allocation once
    // the buffer has grown.
    thread_local std::vector<std::pair<double, std::size_t>> keys;
    thread_local std::vector<CPacket*> sorted;
    keys.clear();
    for (std::size_t i = 0; i < packets.size(); ++i) keys.emplace_back(packets[i]->SortKey, i);
    // Pairs compare by key and then by original place, which makes the unstable std::sort keep
    // equal keys in their given order.
    std::sort(keys.begin(), keys.end());
    sorted.clear();
    for (const auto& k : keys) sorted.push_back(packets[k.second]);
    // The caller's old storage becomes the thread's buffer for the next call, so capacity is
    // exchanged rather than freed.
    packets.swap(sorted);
    return;
  }
  for (std::size_t i = 1; i < packets.size(); ++i) {
    CPacket* p = packets[i];
    std::size_t hole = i;
    // Only a strictly smaller key moves ahead, so equal keys keep their order here as well.
    for (; hole > 0 && byKey(p, packets[hole - 1]); --hole) packets[hole] = packets[hole - 1];
    packets[hole] = p;
  }
}

CSimSegment::CSimSegment(const CSimSegment& other) : CSimComponent(other) { *this = other; }

// The moving list, its units, the queued count and the sequence counter stay the target's own. The
// cached exits are raw pointers found for the old lane groups, so they are dropped instead of
// copied.
CSimSegment& CSimSegment::operator=(const CSimSegment& other) {
  if (this == &other) return *this;
  CSimComponent::operator=(other);
  LinkId = other.LinkId;
  DistanceFromLinkStart = other.DistanceFromLinkStart;
  Length = other.Length;
  SirLength = other.SirLength;
  FreeSpeed = other.FreeSpeed;
  Speed = other.Speed;
  MinSpeed = other.MinSpeed;
  CriticalDensity = other.CriticalDensity;
  JamDensity = other.JamDensity;
  StorageCapacity = other.StorageCapacity;
  Density = other.Density;
  RoomAtUpdateStart = other.RoomAtUpdateStart;
  Room = other.Room;
  NextExitTime = other.NextExitTime;
  Alpha = other.Alpha;
  Beta = other.Beta;
  Visited = other.Visited;
  IsSplitPiece = other.IsSplitPiece;
  laneGroups = other.laneGroups;
  sensors = other.sensors;
  QueueSpacing = other.QueueSpacing;
  networkSegment = other.networkSegment;
  NetworkLaneCount = other.NetworkLaneCount;
  link = other.link;
  TruckSpeedCap = other.TruckSpeedCap;
  Slot = other.Slot;
  laneCount_ = other.laneCount_;
  flags_ = other.flags_;
  keyExits_.clear();
  return *this;
}

CSimSegment::~CSimSegment() { ReleasePackets(); }

void CSimSegment::ReleasePackets() {
  // The link's count is lowered first, while the list still knows its size.
  if (!moving_.empty() && link) link->CountMoving(-static_cast<int>(moving_.size()));
  ReleaseAll(moving_);
  movingUnits_ = 0.0;
}

void CSimSegment::PrepareLaneSets() {
  laneCount_ = 0;
  for (const CSimRef<CSimLaneGroup>& g : laneGroups)
    if (g) laneCount_ += g->GetLaneCount();
}

void CSimSegment::AddMovingPacket(CPacket* packet) {
  moving_.push_back(*packet);
  packet->place.holder = this;
  packet->place.container = nullptr;
  // Sequences rise strictly along the list, which lets CollectAheadInLane stop early. A packet
  // still moving on another segment must be removed there first: once the holder is overwritten,
  // that segment's RemoveMovingPacket returns without doing anything.
  packet->place.sequence = ++nextSequence_;
  movingUnits_ += packet->GetUnits();
  if (link) link->CountMoving(1);
}

void CSimSegment::RemoveMovingPacket(CPacket* packet) {
  if (packet->place.holder != this) return;
  moving_.erase(moving_.iterator_to(*packet));
  packet->place.holder = nullptr;
  movingUnits_ -= packet->GetUnits();
  if (link) link->CountMoving(-1);
  // Adding and subtracting fractions can leave a remainder (0.1 + 0.2 - 0.1 - 0.2 is not exactly
  // 0), so an empty list resets the sum.
  if (moving_.empty()) movingUnits_ = 0.0;
}

void CSimSegment::AssignLane(CPacket* packet, signed char laneIndex) { packet->LaneIndex = laneIndex; }

// The moving list is in order of entry, so the packets ahead in a lane are those of the list before
// the packet that hold its lane position. A queue reaches back to a moving packet seldom, and the
// packets this finds leave the list: a walk costs less than keeping a set per lane at every move.
void CSimSegment::CollectAheadInLane(const CPacket* packet, std::vector<CPacket*>& out) const {
  out.clear();
  const int lane = packet->LaneIndex;
  if (lane < 0 || lane >= laneCount_) return;
  for (const CPacket& p : moving_) {
    // The walk ends at the packet itself, or at the first one that entered after it.
    if (p.place.sequence >= packet->place.sequence) break;
    if (p.LaneIndex == lane) out.push_back(const_cast<CPacket*>(&p));
  }
}

double CSimSegment::GetTotalUnits() const {
  if (queued_ == 0) return movingUnits_;
  double units = movingUnits_;
  ForEachLane([&](const CSimLane& lane) { units += lane.GetQueuedUnits(); });
  return units;
}

void CSimSegment::CollectLanes(std::vector<CSimLane*>& out) const {
  out.clear();
  ForEachLane([&](const CSimLane& lane) { out.push_back(const_cast<CSimLane*>(&lane)); });
}

void CSimSegment::CollectDownstreamLinks(std::vector<CSimLink*>& out) const {
  out.clear();
  bool complete = true;
  for (const CSimRef<CSimLaneGroup>& g : laneGroups) {
    if (!g) continue;
    for (const CSimRef<CSimLane>& lane : g->lanes) {
      if (!lane) continue;
      if (lane->reachableLinks.empty()) {
        complete = false;
        break;
      }
      for (const CSimRef<CSimLink>& l : lane->reachableLinks)
        if (l) out.push_back(l.Get());
    }
    if (!complete) break;
  }
  if (!complete) return;
  // Being stable, the sort leaves the first link found in front among equal ids, and that is the
  // one unique keeps.
  std::stable_sort(out.begin(), out.end(), [](const CSimLink* a, const CSimLink* b) { return a->Id < b->Id; });
  out.erase(std::unique(out.begin(), out.end(), [](const CSimLink* a, const CSimLink* b) { return a->Id == b->Id; }),
            out.end());
}

namespace {

// The speed-density relation's two powers cost more than the rest of a packet's speed: the densities
// a step meets repeat (so many units over a window of the same lane-metres), so the last results
// are kept, by the segment's parameters and the density, exactly as they were computed.
struct SpeedMemo {
  // Densities are not negative, so an unused slot cannot match a lookup.
  double k = -1.0;
  double free = 0.0;
  double jam = 0.0;
  double alpha = 0.0;
  double beta = 0.0;
  double v = 0.0;
};

double PowerLawSpeed(double k, double free, double jam, double alpha, double beta) {
  constexpr std::size_t kSlots = 1024;
  thread_local SpeedMemo memo[kSlots];
  std::uint64_t bits = 0;
  std::memcpy(&bits, &k, sizeof bits);
  // The shift leaves the top 10 bits, a slot from 0 to 1023. Only the density picks the slot, so
  // segments with other parameters may share it; the full comparison below turns such a clash into
  // a recomputation, not a wrong speed.
  SpeedMemo& m = memo[((bits * 0x9E3779B97F4A7C15ULL) >> 54) & (kSlots - 1)];
  if (m.k == k && m.free == free && m.jam == jam && m.alpha == alpha && m.beta == beta) return m.v;
  // With the default parameters and k at half the jam density, 1 - 0.5^1.942 is about 0.740, its
  // power 0.504 about 0.859, and the speed about 23.5 m/s. At jam density the product is 0 and the
  // floor of 0.9 applies.
  const double v = std::max(free * std::pow(1.0 - std::pow(k / jam, beta), alpha), 0.9);
  m = {k, free, jam, alpha, beta, v};
  return v;
}

}  // namespace

double CSimSegment::SpeedAtDensity(const double& k) const {
  if (k <= CriticalDensity) return FreeSpeed;
  // Capping k at the jam density keeps the base of the outer power from going negative, which
  // would give NaN with a fractional exponent.
  return PowerLawSpeed(std::min(k, JamDensity), FreeSpeed, JamDensity, Alpha, Beta);
}

void CSimSegment::ScheduleNextExit(const double& t, const double& size, const double& updateLength) {
  // With room 60 and an update of 60 s the rate is 1, so a packet of size 1 gives t1 = 0.2 s; two
  // lanes at 10 m/s give t2 = 0.075 s, and the later one counts. With room of 1 or less, the tiny
  // rate pushes t1 to 200000 s.
  const double rate = RoomAtUpdateStart > 1.0 ? RoomAtUpdateStart / updateLength : 1e-6;
  const double t1 = size / (5.0 * rate);
  const int lanes = std::max(GetLaneCount(), 1);
  const double t2 = 1.5 * size / (lanes * Speed);
  NextExitTime = t + std::max(t1, t2);
}

void CSimSegment::UpdateState(double spacing, double allowance) {
  if (!flags_.empty()) {
    for (auto& flag : flags_) flag.second = false;
  } else {
    // Exits are matched to flags by index, so they cannot outlive the old layout.
    keyExits_.clear();
    std::vector<CSimLink*> links;
    CollectDownstreamLinks(links);
    if (links.empty()) {
      // The placeholder keeps the flags non-empty, so a segment without downstream links does not
      // collect them again at each update.
      flags_.emplace_back(-1, false);
    } else {
      for (const CSimLink* l : links) flags_.emplace_back(l->Id, false);
      // The collection is unsorted and may hold repeats when a lane without links cut it short.
      std::sort(flags_.begin(), flags_.end());
      flags_.erase(std::unique(flags_.begin(), flags_.end()), flags_.end());
    }
  }
  const int lanes = GetLaneCount();
  StorageCapacity = lanes * Length / spacing;
  const double freeLength = GetFreeLaneLength();
  if (!moving_.empty()) {
    Density = movingUnits_ / freeLength;
  } else {
    // With nothing moving, the segment counts as jammed once the free length is down to one
    // spacing per lane: 14 m or less for two lanes at 7 m.
    Density = freeLength <= lanes * spacing ? JamDensity : 0.0;
  }
  Density = std::min(Density, JamDensity);
  // Speed has to be taken here, while Density still describes the moving part only. On two 100 m
  // lanes with a 50 m queue of 10 units and 3 units moving, it uses 3 / 150 = 0.02, whereas the
  // density left at the end is 13 / 200 = 0.065.
  Speed = SpeedAtDensity(Density);
  const double total = GetTotalUnits();
  RoomAtUpdateStart = Room = StorageCapacity - total + allowance;
  Density = lanes > 0 && Length > 0.0 ? total / (Length * lanes) : 0.0;
}

// Sets the room of an empty segment but releases no packets; ClearMovingPackets does that
// separately.
void CSimSegment::Reset(double spacing) {
  QueueSpacing = spacing;
  StorageCapacity = RoomAtUpdateStart = Room = GetLaneCount() * Length / spacing;
  Density = 0.0;
  NextExitTime = 0.0;
  Visited = false;
  IsSplitPiece = false;
  ForgetDownstreamLinks();
}

void CSimSegment::ClearMovingPackets() { ReleasePackets(); }

double CSimSegment::GetLongestQueue() const {
  if (queued_ == 0) return 0.0;
  double longest = 0.0;
  ForEachLane([&](const CSimLane& lane) { longest = std::max(longest, lane.QueueLength); });
  return longest;
}

bool CSimSegment::HasQueuedPackets() const { return queued_ > 0; }

int CSimSegment::GetLaneCount() const { return laneCount_; }

double CSimSegment::GetFreeLaneLength() const {
  if (queued_ == 0) return laneCount_ * Length;  // every lane free over its whole length
  double free = 0.0;
  ForEachLane([&](const CSimLane& lane) {
    // A queue may be recorded as longer than the segment; it then leaves no free length rather
    // than a negative one.
    free += lane.Queue().empty() ? Length : std::max(Length - lane.QueueLength, 0.0);
  });
  return free;
}

double CSimSegment::SumFreeLaneLength(const double& upper, const double& lower, int, CSimRef<CSimLaneGroup> skip) const {
  double free = 0.0;
  const double span = Length * std::fabs(upper - lower);
  for (const CSimRef<CSimLaneGroup>& g : laneGroups) {
    if (!g || (skip && g->Id == skip->Id)) continue;
    for (const CSimRef<CSimLane>& lane : g->lanes) {
      if (!lane) continue;
      if (lane->Queue().empty()) {
        free += span;
        continue;
      }
      // The last queued packet marks how far the queue reaches back. For Length 100 between 0.2
      // and 0.8, a tail at 0.5 adds 30 m, one at 0.9 the full 60 m, and one at 0.1 nothing.
      const double p = lane->Queue().back().Position;
      if (p <= lower) continue;
      free += p >= upper ? span : Length * std::fabs(p - lower);
    }
  }
  return free;
}

bool CSimSegment::IsEntryClear(const double& n) const {
  // The distance as a fraction of the segment: spacing 7, n = 2 and Length 140 give 0.1. A packet
  // exactly at the threshold still blocks the entry.
  const double threshold = QueueSpacing * n / Length;
  bool collected = false;
  double smallest = 0.0;
  const auto note = [&](double value) {
    if (!collected || value < smallest) smallest = value;
    collected = true;
  };
  for (const CPacket& p : moving_) {
    if (p.Position > threshold) break;
    note(p.Position);
  }
  if (queued_ == 0) {
    if (laneCount_ > 0) note(1.0);  // every lane is empty
  } else {
    ForEachLane([&](const CSimLane& lane) { note(lane.Queue().empty() ? 1.0 : lane.Queue().back().Position); });
  }
  return !collected || smallest > threshold;
}

bool CSimSegment::CollectUnservedLinks(std::vector<int>& out) const {
  out.clear();
  for (const auto& [id, served] : flags_)
    if (!served) out.push_back(id);
  // True means every link has been served, which also holds while no flags are laid out.
  return out.empty();
}

void CSimSegment::MarkLinkServed(int linkId) {
  for (auto& flag : flags_) {
    if (flag.first == linkId) {
      flag.second = true;
      return;
    }
  }
  // An id without a flag is added as already served, at its ascending place. This shifts the
  // indexes after it, so the cached exits must go.
  flags_.insert(std::lower_bound(flags_.begin(), flags_.end(), std::make_pair(linkId, false)), {linkId, true});
  keyExits_.clear();
}

void CSimSegment::CollectMovingPacketsByDistance(std::vector<CPacket*>& out) const {
  out.clear();
  for (const CPacket& p : moving_) {
    CPacket* packet = const_cast<CPacket*>(&p);
    // This overwrites any key from OrderCrossings or another collector, so an ordering must not
    // rely on SortKey after the next one is built.
    packet->SortKey = Length * (1.0 - packet->Position);
    out.push_back(packet);
  }
  SortPacketsByKey(out);
}

void CSimSegment::CollectPacketsNear(std::vector<CPacket*>& out, double limit) const {
  out.clear();
  // Queued packets go in first, so the stable sort leaves them ahead of moving packets at the same
  // distance.
  ForEachLane([&](const CSimLane& lane) {
    for (const CPacket& p : lane.Queue()) {
      CPacket* packet = const_cast<CPacket*>(&p);
      packet->SortKey = Length * (1.0 - packet->Position);
      out.push_back(packet);
    }
  });
  const double bound = std::min(limit, 1.0);
  for (const CPacket& p : moving_) {
    if (p.Position > bound) continue;
    CPacket* packet = const_cast<CPacket*>(&p);
    packet->SortKey = Length * (1.0 - packet->Position);
    out.push_back(packet);
  }
  SortPacketsByKey(out);
}
