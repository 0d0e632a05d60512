/*
 * Keeps OD vectors per demand kind and finds them by OD interval. A lookup turns window and index
 * into one exact interval and searches the kind's list for that key; the loading variant first
 * fetches the window's intervals from the demand store. Everything that adds a record through this
 * class goes through Store, which replaces the values of a record already there, so pointers to it
 * stay valid.
 */
#include "supply/OdIntervalTable.h"

#include <algorithm>
#include <limits>

#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"

namespace {

constexpr int kDefaultIntervalMinutes = 15;

// Window lengths are divided as unsigned numbers; a window that ends before it starts holds no
// OD interval.
std::uint32_t IntervalCount(const CTimeInterval& window, std::int64_t length) {
  const auto [start, end] = window.GetBounds();
  if (end < start || length <= 0) return 0;
  // The division drops an incomplete last interval: a window of 50 minutes with 15-minute
  // intervals counts 3.
  const std::int64_t n = (static_cast<std::int64_t>(end) - start) / length;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::int64_t COdIntervalTable::GetIntervalSeconds() const {
  const CDtaParams* params = demand_ != nullptr ? demand_->GetParams() : nullptr;
  return static_cast<std::int64_t>(params != nullptr ? params->OdInterval : kDefaultIntervalMinutes) * 60;
}

bool COdIntervalTable::ResolveTarget(const CTimeInterval& window, std::int16_t index, CTimeInterval& target) const {
  const std::int64_t length = GetIntervalSeconds();
  if (length <= 0) return false;
  const std::uint32_t n = IntervalCount(window, length);
  std::uint32_t m = index < 0 ? 0u : static_cast<std::uint32_t>(index);
  // With n = 0 the bound wraps to the largest number, so a window shorter than one interval leaves
  // the index as it is.
  if (m > n - 1u) m = n - 1u;
  // For a window 07:00 to 08:00 and 15-minute intervals n is 4, so index 9 is cut to 3 and the
  // target is 07:45 to 08:00.
  const std::time_t start = window.GetStartSeconds() + static_cast<std::time_t>(m) * length;
  target.SetSeconds(start, start + length);
  return true;
}

CIntervalRecord* COdIntervalTable::Lookup(int kind, const CTimeInterval& window, std::int16_t index) {
  RecordList& records = records_[kind];
  if (records.empty()) return nullptr;
  CTimeInterval target(window);
  if (!ResolveTarget(window, index, target)) return nullptr;
  for (CIntervalRecord& r : records)
    if (r.MatchesInterval(target)) return &r;
  return nullptr;
}

CIntervalRecord* COdIntervalTable::LookupWithLoading(int kind, const CTimeInterval& window, std::int16_t index) {
  const std::int64_t length = GetIntervalSeconds();
  // The test asks for a record keyed by the whole window, which fits a window of one interval. A
  // longer window normally has no such record, so its intervals go through LoadInterval on each
  // call.
  if (length > 0 && !HasRecord(kind, window)) {
    const std::uint32_t count = IntervalCount(window, length);
    CTimeInterval interval(window);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::time_t start = window.GetStartSeconds() + static_cast<std::time_t>(i) * length;
      interval.SetSeconds(start, start + length);
      LoadInterval(kind, interval);
    }
  }
  return Lookup(kind, window, index);
}

bool COdIntervalTable::HasRecord(int kind, const CTimeInterval& interval) const {
  for (const CIntervalRecord& r : records_[kind])
    if (r.MatchesInterval(interval)) return true;
  return false;
}

void COdIntervalTable::Store(int kind, const CIntervalRecord& record) {
  CIntervalRecord* existing = Lookup(kind, record.Key, 0);
  // A caller may pass back the very record it got from a lookup; there is nothing to copy then.
  if (existing == &record) return;
  if (existing != nullptr) {
    // Only the values are replaced; the record keeps its key, its code and its place in the list.
    existing->Values = record.Values;
    return;
  }
  records_[kind].push_back(record);
}

void COdIntervalTable::LoadInterval(int kind, const CTimeInterval& interval) {
  if (demand_ == nullptr) return;
  const COdDemand::Table* table = nullptr;
  int code = kind;
  switch (kind) {
    case kHistorical: table = demand_->GetBaseTable(interval); break;
    case kHistoricalTruck: table = demand_->GetTruckTable(interval); break;
    case kEstimated:
      table = demand_->GetEstimatedTable(interval);
      code = 4;  // read back from the demand store rather than estimated in this run
      break;
    // The loaded and spare kinds have no table in the demand store to read from.
    default: return;
  }
  if (table == nullptr) return;
  Store(kind, CIntervalRecord(code, interval, *table));
}

void COdIntervalTable::ClearEstimatedOd() {
  if (demand_ != nullptr) demand_->ClearLoadedFlags();
  // Pointers to kind 3 records handed out earlier are invalid from here on.
  records_[kEstimated].clear();
}

CWriteResult COdIntervalTable::WriteEstimatedDemand(bool spsa) {
  if (demand_ == nullptr) return {};
  for (const CIntervalRecord& r : records_[kEstimated]) demand_->SetKind4Table(r.Values, r.Key);
  return demand_->WriteDemandFile(COdDemand::kEstimated, spsa);
}
