/*
 * Holds a loader's packets: those waiting to enter, grouped by first link, the random ones, and
 * those that have arrived. In a waiting group new packets sit in a tail, while packets that failed
 * to enter share buckets with one departure each. A walk takes due packets from NextDue and passes
 * them to Release or Fail, or moves many at once with FailBucket or FailAllDue. Failed ones are
 * staged, unseen by NextDue, until EndWalk files them back. SettleDepartures then copies the
 * bucket departures to the packets.
 */
#include "supply/SimLoader.h"

#include <algorithm>
#include <cmath>

namespace {

void Forget(CPacket& p) {
  p.place.holder = nullptr;
  p.place.container = nullptr;
}

void SetDeparture(CPacket& p, double departure) {
  if (p.DepartureTime == departure) return;
  p.DepartureTime = departure;
  p.place.departureMoved = true;
}

// Whole units of a capacity for one step, the fraction carried to the next.
void SplitWhole(double capacity, double& step, double& carry) {
  // A capacity of 0.4 gives 0, 0 and then 1 whole unit, with about 0.2 carried on.
  const double w = std::trunc(capacity);
  const double r = capacity - w + carry;
  const double w2 = std::trunc(r);
  step = w + w2;
  carry = r - w2;
}

}  // namespace

// ---- CWaitingGroup ----

CWaitingGroup::~CWaitingGroup() { ReleaseAllPackets(); }

bool CWaitingGroup::IsEmpty() const { return GetSize() == 0; }

bool CWaitingGroup::HasDue(double horizon) const {
  // The buckets' departures ascend: the first one that holds packets departs first among them.
  for (const Bucket* b : buckets_) {
    // A bucket emptied by Take stays in the list for a while, so it has to be passed over here.
    if (b->members.empty()) continue;
    if (b->departure <= horizon) return true;
    break;
  }
  return !tail_.empty() && tail_.begin()->DepartureTime <= horizon;
}

std::size_t CWaitingGroup::GetSize() const {
  std::size_t n = tail_.size();
  for (const Bucket* b : buckets_) n += b->members.size();
  for (const Bucket* b : staged_) n += b->members.size();
  return n;
}

CWaitingGroup::Bucket* CWaitingGroup::NewBucket(double departure) {
  Bucket* b = nullptr;
  if (free_.empty()) {
    // The free list keeps room for every bucket of the pool: a bucket freed (in the middle of a
    // merge, or as the group lets its packets go) never waits on an allocation.
    free_.reserve(pool_.size() + 1);
    pool_.push_back(std::make_unique<Bucket>());
    b = pool_.back().get();
  } else {
    b = free_.back();
    free_.pop_back();
  }
  // A reused bucket must already be empty, which is why each FreeBucket call comes after the
  // members have gone.
  b->departure = departure;
  b->group = this;
  return b;
}

void CWaitingGroup::FreeBucket(Bucket* bucket) { free_.push_back(bucket); }

void CWaitingGroup::Take(CPacket& packet) {
  // The container pointer is either the address of tailMark_, used as a tag for the tail, or the
  // bucket itself, so the packet must be waiting in this group.
  void* container = packet.place.container;
  if (container == &tailMark_) {
    tail_.erase(tail_.iterator_to(packet));
  } else {
    auto* bucket = static_cast<Bucket*>(container);
    bucket->members.erase(bucket->members.iterator_to(packet));
  }
  packet.place.container = nullptr;
}

CWaitingGroup::Bucket* CWaitingGroup::MergeBuckets(Bucket* a, Bucket* b) {
  // Moving the smaller set bounds the work: 3 packets joining 200 cost 3 moves. Either bucket may
  // survive, so callers must use the returned pointer and set the departure again.
  if (a->members.size() < b->members.size()) std::swap(a, b);
  while (!b->members.empty()) {
    CPacket& p = *b->members.begin();
    b->members.erase(b->members.begin());
    a->members.insert(p);
    p.place.container = a;
  }
  FreeBucket(b);
  return a;
}

void CWaitingGroup::Stage(Bucket* bucket) {
  if (!staged_.empty() && staged_.back()->departure == bucket->departure) {
    const double departure = bucket->departure;
    staged_.back() = MergeBuckets(staged_.back(), bucket);
    staged_.back()->departure = departure;
    return;
  }
  staged_.push_back(bucket);
}

CWaitingGroup::Next CWaitingGroup::NextDue(double horizon) {
  while (!buckets_.empty() && buckets_.front()->members.empty()) {
    FreeBucket(buckets_.front());
    buckets_.erase(buckets_.begin());
  }
  Next next;
  if (!buckets_.empty()) {
    next.bucket = buckets_.front();
    next.packet = &*next.bucket->members.begin();
  }
  if (!tail_.empty()) {
    CPacket& t = *tail_.begin();
    // On equal departures CPacketById decides, so sitting in the tail or in a bucket makes no
    // difference to the order.
    const bool tailFirst =
        next.packet == nullptr || t.DepartureTime < next.bucket->departure ||
        (t.DepartureTime == next.bucket->departure && CPacketById()(t, *next.packet));
    if (tailFirst) next = {&t, nullptr};
  }
  if (next.packet == nullptr) return {};
  // After FailBucket moves a bucket from 60 to 65 its members can still say 60, so the bucket's
  // time decides.
  const double departure = next.bucket != nullptr ? next.bucket->departure : next.packet->DepartureTime;
  return departure <= horizon ? next : Next{};
}

void CWaitingGroup::Release(const Next& next) {
  CPacket& p = *next.packet;
  Take(p);
  if (next.bucket != nullptr) SetDeparture(p, next.bucket->departure);
  Forget(p);
}

void CWaitingGroup::Fail(const Next& next, double departure) {
  // Where the packet goes is made before it leaves its place: a refusal of memory leaves it there.
  Bucket* target = nullptr;
  if (!staged_.empty() && staged_.back()->departure == departure) {
    target = staged_.back();
  } else {
    staged_.reserve(staged_.size() + 1);
    target = NewBucket(departure);
    staged_.push_back(target);
  }
  CPacket& p = *next.packet;
  Take(p);
  // Changing the time while the packet was still in the tail could upset the tail's departure
  // order.
  SetDeparture(p, departure);
  target->members.insert(p);
  p.place.container = target;
}

void CWaitingGroup::FailBucket(Bucket* bucket, double departure) {
  staged_.reserve(staged_.size() + 1);
  // The bucket must be in buckets_, as erasing the end iterator is undefined. Unless Stage merges
  // it, its members are not touched: one new departure moves them all.
  buckets_.erase(std::find(buckets_.begin(), buckets_.end(), bucket));
  bucket->departure = departure;
  Stage(bucket);
}

void CWaitingGroup::FailAllDue(double horizon, double departure) {
  // What the merge takes is made before the first packet moves.
  std::vector<Bucket*> keep;
  keep.reserve(buckets_.size());
  staged_.reserve(staged_.size() + 1);
  Bucket* base = nullptr;
  // With no due bucket a new one is made for due tail packets, and it is given back below if there
  // were none.
  if (std::none_of(buckets_.begin(), buckets_.end(), [horizon](const Bucket* b) { return b->departure <= horizon; }))
    base = NewBucket(departure);
  // With horizon 10 and departure 15, buckets at 8, 9 and 12 and tail packets at 9.5 and 11 end as
  // one staged bucket at 15 holding the first two buckets and the 9.5 packet; 12 and 11 stay where
  // they are.
  for (Bucket* b : buckets_) {
    if (b->departure > horizon) {
      keep.push_back(b);
      continue;
    }
    base = base == nullptr ? b : MergeBuckets(base, b);
  }
  buckets_.swap(keep);
  while (!tail_.empty() && tail_.begin()->DepartureTime <= horizon) {
    CPacket& p = *tail_.begin();
    tail_.erase(tail_.begin());
    base->members.insert(p);
    p.place.container = base;
  }
  base->departure = departure;
  if (base->members.empty()) {
    FreeBucket(base);
    return;
  }
  Stage(base);
}

void CWaitingGroup::EndWalk() {
  buckets_.reserve(buckets_.size() + staged_.size());
  for (Bucket* s : staged_) {
    // Buckets at 12 and 20 with staged ones at 15 and 20 become 12, 15 and a merged 20, which
    // keeps the ascending order that HasDue and NextDue rely on.
    auto at = std::lower_bound(buckets_.begin(), buckets_.end(), s->departure,
                               [](const Bucket* b, double d) { return b->departure < d; });
    if (at != buckets_.end() && (*at)->departure == s->departure) {
      const double departure = s->departure;
      *at = MergeBuckets(*at, s);
      (*at)->departure = departure;
    } else {
      buckets_.insert(at, s);
    }
  }
  staged_.clear();
}

void CWaitingGroup::SettleDepartures(const std::function<void(CPacket&)>& moved) {
  for (Bucket* b : buckets_) {
    for (CPacket& p : b->members) {
      SetDeparture(p, b->departure);
      if (p.place.departureMoved) moved(p);
    }
  }
}

void CWaitingGroup::AddTail(CPacket& packet, void* owner) {
  tail_.insert(packet);
  // The cast from void* adjusts no address, so the caller must pass an IPacketHolder pointer, as
  // AddWaitingPacket does; a plain CSimLoader pointer could point at another base.
  packet.place.holder = static_cast<IPacketHolder*>(owner);
  packet.place.container = &tailMark_;
}

void CWaitingGroup::Drop(CPacket& packet) {
  Take(packet);
  Forget(packet);
}

void CWaitingGroup::ReleaseAllPackets() {
  ReleaseAll(tail_);
  for (Bucket* b : buckets_) {
    ReleaseAll(b->members);
    FreeBucket(b);
  }
  for (Bucket* b : staged_) {
    ReleaseAll(b->members);
    FreeBucket(b);
  }
  buckets_.clear();
  staged_.clear();
}

// ---- CSimLoader ----

CSimLoader::CSimLoader(const CSimLoader& other) : CSimComponent(other) { *this = other; }

// Packets, waiting groups and nextSequence_ are left out: the target keeps its own.
CSimLoader& CSimLoader::operator=(const CSimLoader& other) {
  if (this == &other) return *this;
  CSimComponent::operator=(other);
  node = other.node;
  EntryCapacity = other.EntryCapacity;
  StepEntryCapacity = other.StepEntryCapacity;
  EntryCarry = other.EntryCarry;
  ExitCapacity = other.ExitCapacity;
  StepExitCapacity = other.StepExitCapacity;
  ExitCarry = other.ExitCarry;
  nextEntry_ = other.nextEntry_;
  return *this;
}

CSimLoader::~CSimLoader() { Clear(); }

void CSimLoader::AddWaitingPacket(CPacket* packet) {
  if (packet->place.holder != nullptr) return;
  CWaitingGroup* group = nullptr;
  for (const auto& g : groups_)
    if (g->GetFirstLink() == packet->FirstLink) group = g.get();
  if (group == nullptr) {
    groups_.push_back(std::make_unique<CWaitingGroup>(packet->FirstLink));
    group = groups_.back().get();
  }
  group->AddTail(*packet, static_cast<IPacketHolder*>(this));
  packet->place.laneSet = kWaiting;
}

void CSimLoader::AddArrivedPacket(CPacket* packet) {
  arrived_.push_back(*packet);
  packet->place.holder = this;
  packet->place.container = nullptr;
  packet->place.laneSet = kArrived;
  StepExitCapacity -= packet->GetUnits();
}

void CSimLoader::AddRandomPacket(CPacket* packet) {
  if (packet->place.holder != nullptr) return;
  packet->place.sequence = ++nextSequence_;
  random_.insert(*packet);
  packet->place.holder = this;
  packet->place.container = nullptr;
  packet->place.laneSet = kRandom;
}

void CSimLoader::RemoveRandomPacket(CPacket* packet) {
  random_.erase(random_.iterator_to(*packet));
  Forget(*packet);
}

void CSimLoader::StartStep() {
  // Whole units unused in the last step are lost; only the fraction carries over.
  SplitWhole(ExitCapacity, StepExitCapacity, ExitCarry);
  SplitWhole(EntryCapacity, StepEntryCapacity, EntryCarry);
}

void CSimLoader::RecordEntry(const int& segmentId, const double& speed, const double& t, const double& size,
                             const double& stepLength) {
  // Capacity 10 over a step of 5 gives rate 2; a packet of size 1 at speed 10 then needs max(0.1,
  // 0.15) = 0.15 before the next entry. The floor of 1e-4 keeps a zero capacity from dividing by
  // zero, but speed and stepLength must not be zero.
  const double rate = std::max(EntryCapacity, 1e-4) / stepLength;
  const double t1 = size / (5.0 * rate);
  const double t2 = 1.5 * size / speed;
  SetNextEntryTime(segmentId, t + std::max(t1, t2));
}

double CSimLoader::GetNextEntryTime(int segmentId) const {
  for (const auto& [id, t] : nextEntry_)
    if (id == segmentId) return t;
  return 0.0;
}

void CSimLoader::SetNextEntryTime(int segmentId, double t) {
  for (auto& entry : nextEntry_) {
    if (entry.first == segmentId) {
      entry.second = t;
      return;
    }
  }
  nextEntry_.emplace_back(segmentId, t);
}

void CSimLoader::Reset() {
  EntryCapacity = StepEntryCapacity = ExitCapacity = StepExitCapacity = kDefaultCapacity;
  EntryCarry = ExitCarry = 0.0;
  nextEntry_.clear();
}

void CSimLoader::Clear() {
  for (const auto& g : groups_) g->ReleaseAllPackets();
  groups_.clear();
  ReleaseAll(random_);
  ReleaseAll(arrived_);
}

std::size_t CSimLoader::GetWaitingCount() const {
  std::size_t n = 0;
  for (const auto& g : groups_) n += g->GetSize();
  return n;
}

void CSimLoader::DropPacket(CPacket& packet) {
  // The laneSet value written when the packet was added tells which container holds it. The first
  // two cases return because the calls there already forget the packet.
  switch (packet.place.laneSet) {
    case kWaiting:
      CWaitingGroup::Of(packet)->Drop(packet);
      return;
    case kRandom:
      RemoveRandomPacket(&packet);
      return;
    case kArrived:
      arrived_.erase(arrived_.iterator_to(packet));
      break;
    default:
      break;
  }
  Forget(packet);
}
