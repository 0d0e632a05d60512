#include "supply/PathTimeTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "network/Loader.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "paths/DestinationPaths.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"

namespace {
constexpr double kAbsent = -1.0;
constexpr double kOnWalk = std::numeric_limits<double>::quiet_NaN();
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
        if (id >= loaderNodeOfLink_.size()) loaderNodeOfLink_.resize(id + 1, -1);
        loaderNodeOfLink_[id] = loader.node->id;
      }
    }
  }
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
  span.count = to > from ? (to - from + 59) / 60 : 0;
  span.perMinute = perMinute;
  spans_.push_back(span);
  minutes_ += span.count;
}

void CPathTimeTable::Clear() {
  spans_.clear();
  minutes_ = 0;
  Forget();
}

void CPathTimeTable::Forget() {
  slots_.clear();
  const CLinkTimeTable* times = paths_ != nullptr ? paths_->GetLinkTimeTable() : nullptr;
  linkTimeRevision_ = times != nullptr ? times->GetRevision() : 0;
}

int CPathTimeTable::MinuteOf(double departure) const {
  const double m = std::trunc((departure - base_) / 60.0);
  if (!(m > std::numeric_limits<int>::min() && m < std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(m);
}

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

double CPathTimeTable::Get(int minute, int d, int l, int k) {
  if (paths_ == nullptr || !HasEntry(d, l) || !paths_->HasDestination(d)) return 0.0;
  if (k < 0 || k >= paths_->GetPathCount(l, d)) return 0.0;
  return PathTravelTime(d, l, k, TimeOfMinute(minute));
}

double CPathTimeTable::PathTravelTime(int d, int l, int k, int t) {
  if (paths_ == nullptr || paths_->GetLinkTimeTable() == nullptr || l < 0 || d < 0 || k < 0) return kAbsent;
  const CDestinationPaths* destination = paths_->FindDestination(d);
  if (destination == nullptr || destination->FindPair(l, k) == nullptr) return kAbsent;
  // Link travel times that changed since the entries were worked out make them stale.
  if (paths_->GetLinkTimeTable()->GetRevision() != linkTimeRevision_ || t != slotsTime_) {
    Forget();
    slotsTime_ = t;
  }
  return Evaluate(slots_[d], *destination, destination->FlatIndex(l, k), l, t);
}

template <class TimeOf>
void CPathTimeTable::CollectCandidates(const CNode& node, int d, std::vector<CPathCandidate>& out, TimeOf timeOf) {
  out.clear();
  if (paths_ == nullptr) return;
  for (const CLinkRef& link : node.outLinks) {
    if (!link) continue;
    const int l = link->id;
    const int count = paths_->GetPathCount(l, d);
    for (int k = 0; k < count; ++k) {
      CPathCandidate& c = out.emplace_back(k, l, paths_->GetPathRecord(l, k, d));
      c.travelTime = timeOf(l, k);
      c.travelSeconds = WholeTravelSeconds(c.travelTime);
    }
  }
}

void CPathTimeTable::CollectCandidatesOfMinute(const CNode& node, int d, int minute, std::vector<CPathCandidate>& out) {
  CollectCandidates(node, d, out, [&](int l, int k) { return Get(minute, d, l, k); });
}

void CPathTimeTable::CollectCandidatesAt(const CNode& node, int d, int t, std::vector<CPathCandidate>& out) {
  out.clear();
  if (paths_ == nullptr || !paths_->HasDestination(d)) return;
  CollectCandidates(node, d, out, [&](int l, int k) { return PathTravelTime(d, l, k, t); });
}

double* CPathTimeTable::Slot::Find(std::uint32_t key) {
  if (keys_.empty()) return nullptr;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    if (keys_[i] == key) return &values_[i];
    if (keys_[i] == kFree) return nullptr;
  }
}

double& CPathTimeTable::Slot::At(std::uint32_t key) {
  if (2 * (size_ + 1) > keys_.size()) Grow();
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = Home(key);
  for (; keys_[i] != key; i = (i + 1) & mask) {
    if (keys_[i] == kFree) {
      keys_[i] = key;
      values_[i] = 0.0;
      ++size_;
      break;
    }
  }
  return values_[i];
}

std::size_t CPathTimeTable::Slot::Home(std::uint32_t key) const {
  return static_cast<std::size_t>((key * 2654435761u) >> 7) & (keys_.size() - 1);
}

void CPathTimeTable::Slot::Grow() {
  std::vector<std::uint32_t> keys(std::max<std::size_t>(256, keys_.size() * 2), kFree);
  std::vector<double> values(keys.size(), 0.0);
  keys.swap(keys_);
  values.swap(values_);
  size_ = 0;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != kFree) At(keys[i]) = values[i];
}

double CPathTimeTable::Evaluate(Slot& slot, const CDestinationPaths& paths, std::size_t i, int l, int t) {
  const auto known = [&slot](std::size_t index, double& value) {
    const double* v = slot.Find(static_cast<std::uint32_t>(index));
    if (v == nullptr || std::isnan(*v)) return false;
    value = *v;
    return true;
  };
  double value = 0.0;
  if (known(i, value)) return value;

  // Walk along the chain until a pair already worked out (or one on this walk: a circle, whose
  // closing pair has no continuation), then add the times up from the far end back.
  const CLinkTimeTable& times = *paths_->GetLinkTimeTable();
  const std::vector<CPathPair>& pairs = paths.Pairs();
  walk_.clear();
  std::size_t index = i;
  int link = l;
  for (;;) {
    slot.At(static_cast<std::uint32_t>(index)) = kOnWalk;
    walk_.emplace_back(index, link);
    const CPathPair& p = pairs[index];
    if (p.nextPath < 1 || paths.FindPair(p.nextLink, p.nextPath - 1) == nullptr) break;
    const std::size_t next = paths.FlatIndex(p.nextLink, p.nextPath - 1);
    if (slot.Find(static_cast<std::uint32_t>(next)) != nullptr) break;
    link = p.nextLink;
    index = next;
  }
  for (std::size_t w = walk_.size(); w-- > 0;) {
    const auto [at, onLink] = walk_[w];
    const CPathPair& p = pairs[at];
    const double own = times.GetActiveTravelTime(onLink, p.nextLink, t, false);
    double sum = own;
    if (p.nextPath >= 1) {
      double rest = kAbsent;
      if (paths.FindPair(p.nextLink, p.nextPath - 1) != nullptr)
        known(paths.FlatIndex(p.nextLink, p.nextPath - 1), rest);
      sum = own + rest;
    } else if (p.nextLink >= 0) {
      sum = own + times.GetActiveTravelTime(p.nextLink, -1, t, false);
    }
    slot.At(static_cast<std::uint32_t>(at)) = sum;
  }
  known(i, value);
  return value;
}

std::int16_t WholeTravelSeconds(double travelTime) {
  const double t = std::clamp(std::trunc(travelTime), -32768.0, 65535.0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(t)));
}
