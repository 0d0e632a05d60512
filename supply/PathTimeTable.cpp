/*
 * Answers path travel times on demand and keeps, for a destination, the sums of one time only. A
 * departure becomes an entry, the spans turn the entry into a time, and the destination's slot is
 * emptied when it holds another time. The chain of path pairs is then followed to its end or to a
 * known pair and summed backwards, so that paths with a common tail reuse it. Reset drops the
 * spans and therefore comes before AppendSpan. A new link time revision empties the slots before
 * single requests and batches alike.
 */
#include "supply/PathTimeTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>


#include "core/ParallelBlocks.h"
#include "core/PerThread.h"
#include "network/Loader.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "paths/DestinationPaths.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"

namespace {
constexpr double kAbsent = -1.0;
constexpr std::uint32_t kFree = 0xFFFFFFFFu;  // no flat pair index is this large
}  // namespace

CPathTimeTable::CPathTimeTable(const CPathTable* paths, const CTrafficNetwork* network, int from, int to,
                               bool perMinute) {
  SetSources(paths, network);
  Reset(from);
  AppendSpan(from, to, perMinute);
}

void CPathTimeTable::SetSources(const CPathTable* paths, const CTrafficNetwork* network) {
  paths_ = paths;
  loaderNodeOfLink_.clear();
  if (network != nullptr) {
    for (const CLoader& loader : network->Loaders()) {
      if (!loader.node) continue;
      for (const CLinkRef& link : loader.node->outLinks) {
        if (!link || link->id < 0) continue;
        const auto id = static_cast<std::size_t>(link->id);
        // The table is indexed by link id, so gaps between ids are filled with -1, which HasEntry
        // reads as no entry.
        if (id >= loaderNodeOfLink_.size()) loaderNodeOfLink_.resize(id + 1, -1);
        loaderNodeOfLink_[id] = loader.node->id;
      }
    }
  }
  // Flat pair indices belong to one path table, so the slots go altogether here. Forget then takes
  // over the revision of the new table's link times.
  slots_.clear();
  Forget();
}

void CPathTimeTable::Reset(int base) {
  base_ = base;
  Clear();
}

void CPathTimeTable::AppendSpan(int from, int to, bool perMinute) {
  Span span;
  span.from = from;
  span.to = to;
  span.first = minutes_;
  // A started minute counts in full: 60 seconds give 119 / 60 = 1 entry, 61 seconds give 120 / 60
  // = 2. An empty or reversed span gives none.
  span.count = to > from ? (to - from + 59) / 60 : 0;
  span.perMinute = perMinute;
  spans_.push_back(span);
  minutes_ += span.count;
}

void CPathTimeTable::Clear() {
  spans_.clear();
  minutes_ = 0;
  slots_.clear();
  Forget();
}

void CPathTimeTable::Forget() {
  // The slots keep their room: the next minute asks about as many pairs.
  for (auto& entry : slots_) entry.second.times.Reset();
  const CLinkTimeTable* times = paths_ != nullptr ? paths_->GetLinkTimeTable() : nullptr;
  linkTimeRevision_ = times != nullptr ? times->GetRevision() : 0;
}

int CPathTimeTable::MinuteOf(double departure) const {
  // Truncation goes towards zero, so a departure less than a minute before the base still falls in
  // entry 0: with base 3600, 3550 gives -0.83 and then 0.
  const double m = std::trunc((departure - base_) / 60.0);
  // Written as a negated range test so that NaN fails it too; converting such a value to int would
  // be undefined.
  if (!(m > std::numeric_limits<int>::min() && m < std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(m);
}

// For a first span from 0 to 120, entries 0 and 1 both stand for 0 when the span is fixed, and for
// 0 and 60 when it is per minute.
int CPathTimeTable::TimeOfMinute(int minute) const {
  for (const Span& span : spans_) {
    if (minute < span.first || minute >= span.first + span.count) continue;
    return span.perMinute ? span.from + 60 * (minute - span.first) : span.from;
  }
  return base_ + 60 * minute;
}

bool CPathTimeTable::HasEntry(int d, int l) const {
  if (l < 0 || static_cast<std::size_t>(l) >= loaderNodeOfLink_.size()) return false;
  const int from = loaderNodeOfLink_[static_cast<std::size_t>(l)];
  return from >= 0 && from != d;
}

bool CPathTimeTable::HasTableEntry(int d, int l, int k) const {
  return paths_ != nullptr && HasEntry(d, l) && paths_->HasDestination(d) && k >= 0 && k < paths_->GetPathCount(l, d);
}

double CPathTimeTable::Get(int minute, int d, int l, int k) {
  // The 0.0 is for combinations outside the table; a path inside it whose chain runs in a circle
  // still gives -1.0.
  return HasTableEntry(d, l, k) ? PathTravelTime(d, l, k, TimeOfMinute(minute)) : 0.0;
}

double CPathTimeTable::PathTravelTime(int d, int l, int k, int t) {
  if (paths_ == nullptr || paths_->GetLinkTimeTable() == nullptr || l < 0 || d < 0 || k < 0) return kAbsent;
  // Link travel times that changed since the entries were worked out make them stale.
  if (paths_->GetLinkTimeTable()->GetRevision() != linkTimeRevision_) Forget();
  return ChainTime(slots_[d], d, l, k, t, walk_);
}

double CPathTimeTable::ChainTime(Slot& slot, int d, int l, int k, int t, Walk& walk) const {
  const CDestinationPaths* destination = paths_->FindDestination(d);
  if (destination == nullptr || destination->FindPair(l, k) == nullptr) return kAbsent;
  // A new slot has time 0 and no pairs, so a first request at t = 0 needs no reset. Alternating
  // between two times for one destination discards the sums at each switch.
  if (slot.time != t) {
    slot.times.Reset();
    slot.time = t;
  }
  return Evaluate(slot, *destination, destination->FlatIndex(l, k), l, t, walk);
}

// Appends without clearing, which lets the batch gather the records of many departures in one
// vector; the single-departure callers clear it first.
void CPathTimeTable::CollectCandidateRecords(const CNode& node, int d, std::vector<CPathCandidate>& out) {
  if (paths_ == nullptr) return;
  for (const CLinkRef& link : node.outLinks) {
    if (!link) continue;
    const int l = link->id;
    const int count = paths_->GetPathCount(l, d);
    for (int k = 0; k < count; ++k) out.emplace_back(k, l, paths_->GetPathRecord(l, k, d));
  }
}

void CPathTimeTable::CollectCandidatesOfMinute(const CNode& node, int d, int minute, std::vector<CPathCandidate>& out) {
  out.clear();
  CollectCandidateRecords(node, d, out);
  for (CPathCandidate& c : out) {
    c.travelTime = Get(minute, d, c.firstLink, c.pathIndex);
    c.travelSeconds = WholeTravelSeconds(c.travelTime);
  }
}

void CPathTimeTable::CollectCandidatesAt(const CNode& node, int d, int t, std::vector<CPathCandidate>& out) {
  out.clear();
  if (paths_ == nullptr || !paths_->HasDestination(d)) return;
  CollectCandidateRecords(node, d, out);
  for (CPathCandidate& c : out) {
    c.travelTime = PathTravelTime(d, c.firstLink, c.pathIndex, t);
    c.travelSeconds = WholeTravelSeconds(c.travelTime);
  }
}

void CPathTimeTable::CollectCandidatesOfDepartures(const std::vector<CDeparture>& departures,
                                                   CDepartureCandidates& out) {
  out.candidates.clear();
  out.first.clear();
  std::vector<std::uint32_t> owner;  // departure of each candidate
  for (std::size_t i = 0; i < departures.size(); ++i) {
    // Pushed even for a null origin, whose range is then empty. With 3, 0 and 2 candidates, first
    // becomes 0, 3, 3, 5 and owner 0, 0, 0, 2, 2.
    out.first.push_back(out.candidates.size());
    if (departures[i].origin != nullptr)
      CollectCandidateRecords(*departures[i].origin, departures[i].destination, out.candidates);
    owner.resize(out.candidates.size(), static_cast<std::uint32_t>(i));
  }
  out.first.push_back(out.candidates.size());
  // Each value is the one asked alone would get. They are worked out destination by destination
  // (one destination's chains are followed while they are in the cache), time by time within a
  // destination, and destinations side by side on the path table's threads: they share nothing
  // but what is read.
  struct Request {
    int d;
    int t;
    std::uint32_t candidate;
  };
  std::vector<Request> requests;
  requests.reserve(out.candidates.size());
  for (std::uint32_t c = 0; c < out.candidates.size(); ++c) {
    const CDeparture& d = departures[owner[c]];
    requests.push_back({d.destination, TimeOfMinute(d.minute), c});
  }
  std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) {
    return std::tie(a.d, a.t, a.candidate) < std::tie(b.d, b.t, b.candidate);
  });
  // ChainTime does not look at the revision, and Forget touches all slots, so the check is made
  // once here, before any thread starts.
  if (paths_ != nullptr && paths_->GetLinkTimeTable() != nullptr &&
      paths_->GetLinkTimeTable()->GetRevision() != linkTimeRevision_)
    Forget();
  struct Range {
    std::size_t begin;
    std::size_t end;
    Slot* slot;
  };
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < requests.size();) {
    std::size_t j = i;
    while (j < requests.size() && requests[j].d == requests[i].d) ++j;
    // The slots are created before the threads run, because inserting into the map concurrently
    // would be a data race. Their addresses survive later insertions, since an unordered_map does
    // not move its elements when it rehashes.
    ranges.push_back({i, j, &slots_[requests[i].d]});
    i = j;
  }
  // Ranges have different destinations and a candidate belongs to one request, so concurrent calls
  // write to separate slots and separate candidates. Only the walk buffer has to be supplied per
  // thread.
  const auto fill = [&](const Range& range, Walk& walk) {
    for (std::size_t i = range.begin; i < range.end; ++i) {
      const Request& r = requests[i];
      CPathCandidate& c = out.candidates[r.candidate];
      c.travelTime = HasTableEntry(r.d, c.firstLink, c.pathIndex)
                         ? ChainTime(*range.slot, r.d, c.firstLink, c.pathIndex, r.t, walk)
                         : 0.0;
      c.travelSeconds = WholeTravelSeconds(c.travelTime);
    }
  };
  const int threads = paths_ != nullptr ? paths_->GetThreadCount() : 1;
  if (threads == 1 || ranges.size() < 2) {
    for (const Range& range : ranges) fill(range, walk_);
    return;
  }
  parallel_blocks::PerThread<Walk> walks;
  parallel_blocks::OnThreads(threads, [&] {
    parallel_blocks::ForEachRange(ranges.size(), 1, [&](std::size_t begin, std::size_t end) {
      Walk& walk = walks.Local();
      for (std::size_t i = begin; i != end; ++i) fill(ranges[i], walk);
    });
  });
}

// Probing ends because At keeps at least half of the places free. The pointer holds until the next
// At, which may move the values.
double* CPathTimeTable::TimeTable::Find(std::uint32_t key) {
  if (keys_.empty()) return nullptr;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    if (keys_[i] == key) return &values_[i];
    if (keys_[i] == kFree) return nullptr;
  }
}

double& CPathTimeTable::TimeTable::At(std::uint32_t key) {
  // The room is a power of two, as the mask requires, and at most half full: 256 places take 128
  // entries, and adding the 129th doubles them.
  if (2 * (size_ + 1) > keys_.size()) Grow();
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = Home(key);
  for (; keys_[i] != key; i = (i + 1) & mask) {
    if (keys_[i] == kFree) {
      keys_[i] = key;
      // Reset clears the keys but leaves old values behind, so a reused place has to be zeroed.
      values_[i] = 0.0;
      ++size_;
      break;
    }
  }
  return values_[i];
}

void CPathTimeTable::TimeTable::Reset() {
  std::fill(keys_.begin(), keys_.end(), kFree);
  size_ = 0;
}

std::size_t CPathTimeTable::TimeTable::Home(std::uint32_t key) const {
  // The product wraps at 32 bits; with 256 places, key 1 lands at 20737779 & 255 = 243.
  return static_cast<std::size_t>((key * 2654435761u) >> 7) & (keys_.size() - 1);
}

void CPathTimeTable::TimeTable::Grow() {
  std::vector<std::uint32_t> keys(std::max<std::size_t>(256, keys_.size() * 2), kFree);
  std::vector<double> values(keys.size(), 0.0);
  keys.swap(keys_);
  values.swap(values_);
  // At counts the entries again as they are put back. It cannot grow meanwhile, as they fill at
  // most a quarter of the new room.
  size_ = 0;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != kFree) At(keys[i]) = values[i];
}

double CPathTimeTable::Evaluate(Slot& slot, const CDestinationPaths& paths, std::size_t i, int l, int t,
                                Walk& walk) const {
  if (const double* known = slot.times.Find(static_cast<std::uint32_t>(i))) return *known;

  // Walk along the chain until a pair already worked out or the end of the path, then add the
  // times up from there back: each pair's time is its link's time plus the time of the pair it
  // continues on. A chain longer than the destination's pairs runs in a circle and has no time.
  const CLinkTimeTable& times = *paths_->GetLinkTimeTable();
  const std::vector<CPathPair>& pairs = paths.Pairs();
  walk.clear();
  std::size_t index = i;
  int link = l;
  double rest = kAbsent;  // the time of the pair the walk ends on, when the chain goes on
  for (;;) {
    walk.emplace_back(index, link);
    const CPathPair& p = pairs[index];
    // nextPath counts from one, so 3 means path index 2 of the next link, and a value below 1 ends
    // the path.
    if (p.nextPath < 1 || paths.FindPair(p.nextLink, p.nextPath - 1) == nullptr) break;
    const std::size_t next = paths.FlatIndex(p.nextLink, p.nextPath - 1);
    if (const double* known = slot.times.Find(static_cast<std::uint32_t>(next))) {
      rest = *known;
      break;
    }
    // More steps than pairs means that some pair came twice. Returning here stores nothing, so no
    // pair of the circle gets a time.
    if (walk.size() > pairs.size()) return kAbsent;
    link = p.nextLink;
    index = next;
  }
  double value = kAbsent;
  // With link times 30, 20 and 10 along a chain, the stored sums are 10, then 30, then 60. All
  // links are timed at the same t, not at the arrival there, which is what makes a tail's sum
  // valid for each path that joins it.
  for (std::size_t w = walk.size(); w-- > 0;) {
    const auto [at, onLink] = walk[w];
    const CPathPair& p = pairs[at];
    const double own = times.GetActiveTravelTime(onLink, p.nextLink, t, false);
    // A pair that ends the path may still name a next link; that link's own time is then added,
    // asked with -1 as its successor.
    if (p.nextPath >= 1)
      value = own + rest;
    else if (p.nextLink >= 0)
      value = own + times.GetActiveTravelTime(p.nextLink, -1, t, false);
    else
      value = own;
    slot.times.At(static_cast<std::uint32_t>(at)) = value;
    rest = value;
  }
  return value;
}

std::int16_t WholeTravelSeconds(double travelTime) {
  // Clamping keeps the conversions defined. 40000.7 becomes 40000, is stored as -25536 and reads
  // back as 40000 without a sign; an absent time of -1.0 reads back as 65535.
  const double t = std::clamp(std::trunc(travelTime), -32768.0, 65535.0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(t)));
}
