/*
 * Stores travel times by table kind, period, link and key, and answers lookups with a chain of
 * fallbacks. Tables are sized first, because writes to a missing table, period or link are
 * dropped. Simulated values also enter the updated table where it has none. A lookup by time
 * becomes two lookups by period index, and a gap is filled from nearby periods, the current
 * values, the history and at last the free-flow time. Two origins count the periods:
 * historyStartOfDay_ for the history and windowStart_ for the other tables.
 */
#include "paths/LinkTimeTable.h"

#include <algorithm>

#include "network/TrafficNetwork.h"

namespace {
constexpr double kMinimumSpeed = 1e-6;  // floor of speeds
constexpr double kNoValue = 1e-6;       // below this a stored time counts as missing

int SecondsOfDay(std::time_t t) { return CSimTime(t).GetSecondsOfDay(); }
}  // namespace

// =============================================================================================
// CNamedItemList

const CLinkTimeMap* CNamedItemList::FindMap(int period, int link) const {
  // Null stands for any period or link outside the table; callers skip such places or fall back.
  if (period < 0 || link < 0 || static_cast<std::size_t>(period) >= Periods.size()) return nullptr;
  const CPeriodTimes& p = Periods[static_cast<std::size_t>(period)];
  return static_cast<std::size_t>(link) < p.size() ? &p[static_cast<std::size_t>(link)] : nullptr;
}

CLinkTimeMap* CNamedItemList::FindMap(int period, int link) {
  return const_cast<CLinkTimeMap*>(static_cast<const CNamedItemList*>(this)->FindMap(period, link));
}

// =============================================================================================
// Kinds and sizing

CLinkTimeTable::CLinkTimeTable() : historyStartOfDay_(historyStart_.GetSecondsOfDay()) {}
CLinkTimeTable::~CLinkTimeTable() = default;

CNamedItemList* CLinkTimeTable::FindTable(int kind) {
  for (const auto& t : tables_)
    if (t->Code == kind) return t.get();
  return nullptr;
}

const CNamedItemList* CLinkTimeTable::FindTable(int kind) const {
  for (const auto& t : tables_)
    if (t->Code == kind) return t.get();
  return nullptr;
}

// Does not look for an existing table of the same code; FindTable would go on returning the
// earlier one. The returned pointer outlives later additions, since each table is allocated on its
// own.
CNamedItemList* CLinkTimeTable::AddTable(int code) {
  auto table = std::make_unique<CNamedItemList>();
  table->Code = code;
  tables_.push_back(std::move(table));
  Touch();
  return tables_.back().get();
}

// Compares neighbours only: period counts between tables, link counts between the periods of one
// table, and entry counts between the maps of one period. Two tables of 10 periods pass even if
// one has 5 links and the other 6. No tables at all gives false.
bool CLinkTimeTable::HasUniformShape() const {
  if (tables_.empty()) return false;
  const CNamedItemList* previous = nullptr;
  for (const auto& t : tables_) {
    if (previous != nullptr && previous->Periods.size() != t->Periods.size()) return false;
    const CPeriodTimes* previousPeriod = nullptr;
    for (const CPeriodTimes& p : t->Periods) {
      if (previousPeriod != nullptr && previousPeriod->size() != p.size()) return false;
      const CLinkTimeMap* previousMap = nullptr;
      for (const CLinkTimeMap& m : p) {
        if (previousMap != nullptr && previousMap->size() != m.size()) return false;
        previousMap = &m;
      }
      previousPeriod = &p;
    }
    previous = t.get();
  }
  return true;
}

// Creates the table if needed and only ever grows it. Growing discards its times: a table of 10
// periods asked for 12 gets 12 empty ones, while asked for 8 it stays as it is, whatever the link
// count.
void CLinkTimeTable::SizeTable(int kind, int role, int linkCount, int periodCount) {
  CNamedItemList* table = FindTable(kind);
  if (table == nullptr) {
    table = AddTable(kind);
    table->Role = role;
    // A newly made historical table also becomes the active one.
    if (kind == historicalKind_ && role == kRoleHistorical) SetActiveTable(kind);
  }
  if (periodCount > 0 && table->Periods.size() < static_cast<std::size_t>(periodCount)) {
    table->Periods.assign(static_cast<std::size_t>(periodCount), CPeriodTimes(static_cast<std::size_t>(std::max(linkCount, 0))));
    Touch();
  }
  // The current values are emptied at every call for the simulated kind, even if the table kept
  // its periods.
  if (kind == simulatedKind_) {
    currentValues_.assign(static_cast<std::size_t>(std::max(linkCount, 0)), CLinkTimeMap());
    Touch();
  }
}

void CLinkTimeTable::InitSimulatedTable(int linkCount, int periodCount) {
  SizeTable(simulatedKind_, kRoleSimulated, linkCount, periodCount);
}
void CLinkTimeTable::InitUpdatedTable(int linkCount, int periodCount) {
  SizeTable(updatedKind_, kRoleUpdated, linkCount, periodCount);
}
void CLinkTimeTable::InitTable3(int linkCount, int periodCount) { SizeTable(kind3_, kRoleKind3, linkCount, periodCount); }
void CLinkTimeTable::InitHistoricalTable(int linkCount, int periodCount) {
  SizeTable(historicalKind_, kRoleHistorical, linkCount, periodCount);
}
void CLinkTimeTable::InitTable6(int linkCount, int periodCount) { SizeTable(kind6_, kRoleKind6, linkCount, periodCount); }
void CLinkTimeTable::InitTable(int kind, int linkCount, int periodCount) {
  SizeTable(kind, kRoleOther, linkCount, periodCount);
}

// Sets the destination to w1 * A + w2 * B for each key of B. Nothing is done if one of the tables
// is missing, and places that A or the destination does not have are skipped.
void CLinkTimeTable::CombineTables(int destinationKind, double w1, int kindA, double w2, int kindB) {
  CNamedItemList* destination = FindTable(destinationKind);
  CNamedItemList* a = FindTable(kindA);
  const CNamedItemList* b = FindTable(kindB);
  if (destination == nullptr || a == nullptr || b == nullptr) return;
  for (std::size_t p = 0; p < b->Periods.size(); ++p) {
    for (std::size_t l = 0; l < b->Periods[p].size(); ++l) {
      // B's entries are read from a copy: A or the destination may be B itself.
      const CLinkTimeMap bMap = b->Periods[p][l];
      CLinkTimeMap* aMap = a->FindMap(static_cast<int>(p), static_cast<int>(l));
      CLinkTimeMap* dMap = destination->FindMap(static_cast<int>(p), static_cast<int>(l));
      if (aMap == nullptr || dMap == nullptr) continue;
      for (const CLinkTimeMap::Entry& e : bMap) {
        double* av = aMap->Find(e.key);
        // A key that A lacks is entered into A itself, with the value of A's first entry, or B's
        // value if A's map is empty. With A {7: 40}, B {9: 60} and weights 0.25 and 0.75, A gains
        // 9: 40 and the destination gets 9: 55.
        if (av == nullptr) {
          const double first = aMap->empty() ? e.value : aMap->begin()->value;
          (*aMap)[e.key] = first;
          av = aMap->Find(e.key);
        }
        const double value = w1 * *av + w2 * e.value;
        (*dMap)[e.key] = value;
      }
    }
  }
  Touch();
}

// =============================================================================================
// Set-up and window operations

void CLinkTimeTable::SetTimeBase(const CSimTime& start, int periodLength) {
  SetHistoryStart(start);
  periodLength_ = periodLength;
}

void CLinkTimeTable::SetFreeFlowSpeed(double metresPerSecond) {
  freeFlowSpeed_ = metresPerSecond;
  Touch();
}

void CLinkTimeTable::SetWindowStart(int secondsOfDay) {
  windowStart_ = secondsOfDay;
  Touch();
}

// Empties and resizes every table except those with the historical role, which keep their times
// across windows.
void CLinkTimeTable::ResetWindowTables(int linkCount, int periodCount) {
  const CPeriodTimes empty(static_cast<std::size_t>(std::max(linkCount, 0)));
  for (const auto& t : tables_)
    if (t->Role != kRoleHistorical) t->Periods.assign(static_cast<std::size_t>(std::max(periodCount, 0)), empty);
  Touch();
}

CLinkTimeTable::CWindowState CLinkTimeTable::SaveWindowState() const {
  CWindowState state;
  // A historical table leaves an empty place in the list, so that index i of the state still means
  // table i on restoring.
  for (const auto& t : tables_) state.periods.push_back(t->Role != kRoleHistorical ? t->Periods : std::vector<CPeriodTimes>{});
  state.currentValues = currentValues_;
  state.activeKind = activeKind_;
  return state;
}

void CLinkTimeTable::RestoreWindowState(const CWindowState& state) {
  // Tables are matched by position, so their order must be the same as when the state was saved.
  // Tables added since then keep their periods.
  for (std::size_t i = 0; i < tables_.size() && i < state.periods.size(); ++i)
    if (tables_[i]->Role != kRoleHistorical) tables_[i]->Periods = state.periods[i];
  currentValues_ = state.currentValues;
  activeKind_ = state.activeKind;
  Touch();
}

void CLinkTimeTable::SetActiveTable(int kind) {
  activeKind_ = kind;
  Touch();
}

// A simulated value is also entered into the updated table, but only where that has no entry for
// the key; an existing one stays, even if it is 0.
void CLinkTimeTable::SetPeriodValue(int kind, int link, int key, int period, double value) {
  CNamedItemList* table = FindTable(kind);
  if (table == nullptr) return;
  CLinkTimeMap* map = table->FindMap(period, link);
  if (map == nullptr) return;
  (*map)[key] = value;
  if (kind == simulatedKind_) {
    CNamedItemList* updated = FindTable(updatedKind_);
    CLinkTimeMap* u = updated == nullptr ? nullptr : updated->FindMap(period, link);
    if (u != nullptr && u->Find(key) == nullptr) (*u)[key] = value;
  }
  Touch();
}

void CLinkTimeTable::AddRecord(int kind, int link, int key, int period, double value) {
  CNamedItemList* table = FindTable(kind);
  if (table == nullptr) return;
  CLinkTimeMap* map = table->FindMap(period, link);
  if (map == nullptr) return;
  (*map)[key] = value;
  if (kind == simulatedKind_) {
    CNamedItemList* updated = FindTable(updatedKind_);
    CLinkTimeMap* u = updated == nullptr ? nullptr : updated->FindMap(period, link);
    if (u != nullptr) {
      double* existing = u->Find(key);
      // Unlike in SetPeriodValue, an updated time below kNoValue counts as missing: a stored 0 is
      // replaced, a stored 12.5 stays.
      if (existing == nullptr || *existing < kNoValue) (*u)[key] = value;
    }
  }
  Touch();
}

void CLinkTimeTable::LoadPeriod(int period) {
  const CNamedItemList* simulated = FindTable(simulatedKind_);
  if (simulated == nullptr || simulated->Periods.empty()) return;
  const int last = static_cast<int>(simulated->Periods.size()) - 1;
  // A period outside the simulated table takes its first or last one. LookupByIndex falls back on
  // these values when the periods it searches lack the key.
  currentValues_ = simulated->Periods[static_cast<std::size_t>(std::clamp(period, 0, last))];
  Touch();
}

// Works on seconds of the day, not on dates. The division drops the fraction towards zero: with
// periods of 60 s, 90 s after the start is period 1, 30 s before it is still 0 and 90 s before it
// is -1. Without a period length the result is -1.
int CLinkTimeTable::PeriodOf(std::time_t time, int startSecondsOfDay) const {
  if (periodLength_ <= 0) return -1;
  return (SecondsOfDay(time) - startSecondsOfDay) / periodLength_;
}

void CLinkTimeTable::SeedWindowFromHistory(std::time_t start, std::time_t end) {
  if (periodLength_ <= 0) return;
  CNamedItemList* history = FindTable(historicalKind_);
  CNamedItemList* simulated = FindTable(simulatedKind_);
  if (history == nullptr || simulated == nullptr) return;
  // Whole periods only; a remainder shorter than a period is left out.
  const int n = static_cast<int>((end - start) / periodLength_);
  // The same clock time has a different index in each table. With a history from 0 s, a window
  // from 25,200 s and periods of 300 s, a start at 27,000 s is period 90 of the history and period
  // 6 of the window.
  const int h = PeriodOf(start, historyStartOfDay_);
  const int g = PeriodOf(start, windowStart_);
  for (int i = 0; i < n; ++i) {
    const int from = h + i;
    const int to = g + i;
    // A pair with either side outside its table is skipped, so those simulated periods keep their
    // times.
    if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= history->Periods.size() ||
        static_cast<std::size_t>(to) >= simulated->Periods.size())
      continue;
    // The whole period is replaced, so the simulated table takes over the history's keys and link
    // count here too.
    simulated->Periods[static_cast<std::size_t>(to)] = history->Periods[static_cast<std::size_t>(from)];
  }
  Touch();
}

void CLinkTimeTable::CopyPeriods(std::time_t start, std::time_t end) {
  if (periodLength_ <= 0) return;
  const CNamedItemList* simulated = FindTable(simulatedKind_);
  CNamedItemList* updated = FindTable(updatedKind_);
  if (simulated == nullptr || updated == nullptr || simulated->Periods.empty()) return;
  const int n = static_cast<int>((end - start) / periodLength_);
  // A start before the window is moved to period 0, but the number of periods copied stays n.
  const int k0 = std::max(PeriodOf(start, windowStart_), 0);
  if (n <= 0) return;
  // An updated table without periods takes its link count from the simulated one.
  const std::size_t links = updated->Periods.empty() ? simulated->GetLinkCount() : updated->Periods.back().size();
  const std::size_t wanted = static_cast<std::size_t>(k0) + static_cast<std::size_t>(n);
  if (updated->Periods.size() < wanted) updated->Periods.resize(wanted, CPeriodTimes(links));
  // Past the simulated table's end its last period is repeated: with 4 periods, k0 = 2 and n = 5,
  // periods 2 and 3 are copied and 4 to 6 take period 3.
  for (std::size_t i = static_cast<std::size_t>(k0); i < wanted; ++i)
    updated->Periods[i] = i < simulated->Periods.size() ? simulated->Periods[i] : simulated->Periods.back();
  Touch();
}

// Lists the window's values by period, then link, then ascending key, the order in which
// StoreWindow writes them back. The end's period is not included. extractBuffer_ is a member that
// each call clears and fills again.
std::unique_ptr<CValueIterator> CLinkTimeTable::ExtractWindow(int kind, std::time_t start, std::time_t end) {
  extractBuffer_.clear();
  const CNamedItemList* table = FindTable(kind);
  if (table != nullptr && periodLength_ > 0) {
    const int count = static_cast<int>(table->Periods.size());
    const int from = std::clamp(PeriodOf(start, windowStart_), 0, count);
    const int to = std::clamp(PeriodOf(end, windowStart_), 0, count);
    for (int p = from; p < to; ++p)
      for (const CLinkTimeMap& map : table->Periods[static_cast<std::size_t>(p)])
        for (const CLinkTimeMap::Entry& e : map) extractBuffer_.push_back(e.value);
  }
  return std::make_unique<CValueIterator>(extractBuffer_);
}

// Overwrites existing entries and adds none, so values fit their places only if the window has the
// same shape as when they were extracted. If there are too few values, the remaining entries keep
// theirs. The result is false only for a missing table; without a period length it is true and
// nothing is stored.
bool CLinkTimeTable::StoreWindow(int kind, std::time_t start, std::time_t end, const std::vector<double>& values) {
  CNamedItemList* table = FindTable(kind);
  if (table == nullptr) return false;
  if (periodLength_ <= 0) return true;
  const int count = static_cast<int>(table->Periods.size());
  const int from = std::clamp(PeriodOf(start, windowStart_), 0, count);
  const int to = std::clamp(PeriodOf(end, windowStart_), 0, count);
  std::size_t next = 0;
  for (int p = from; p < to && next < values.size(); ++p)
    for (CLinkTimeMap& map : table->Periods[static_cast<std::size_t>(p)])
      for (CLinkTimeMap::Entry& e : map) {
        // Leaves only the current map; the maps after it in this period stop at the same test.
        if (next == values.size()) break;
        e.value = values[next++];
      }
  Touch();
  return true;
}

// =============================================================================================
// Lookups

double CLinkTimeTable::GetFreeFlowTime(int link) const {
  double length = 0.0;
  if (link >= 0 && static_cast<std::size_t>(link) < linkLengths_.size()) {
    length = linkLengths_[static_cast<std::size_t>(link)];
  } else if (network_ != nullptr) {
    if (const CLink* l = network_->FindLink(link)) length = l->length;
  }
  return length / std::max(freeFlowSpeed_, kMinimumSpeed);
}

// With byIndex, t is a period index; otherwise it is in seconds of the day and the result is
// interpolated between two periods.
double CLinkTimeTable::GetTravelTime(int kind, int link, int key, int t, bool byIndex) const {
  const CNamedItemList* table = FindTable(kind);
  if (table == nullptr || table->Periods.empty() || link < 0) return GetFreeFlowTime(link);
  // The history counts only its leading filled periods, so that its empty tail is not interpolated
  // into.
  const int n = kind == historicalKind_ ? historyPeriodCount_ : static_cast<int>(table->Periods.size());
  const int h0 = historyStartOfDay_;
  int start = h0;
  if (kind != historicalKind_) {
    if (!byIndex && t < h0) {
      // Before the history's start the history answers (with this table's period count).
      kind = historicalKind_;
      table = FindTable(kind);
      if (table == nullptr || table->Periods.empty()) return GetFreeFlowTime(link);
    } else {
      start = windowStart_;
    }
  }
  if (byIndex) return LookupByIndex(*table, kind, link, key, t, n);

  // Between the two periods around t. A time before the start is taken as the start (period 0):
  // counted without a sign it would land on the last period.
  if (n <= 0 || periodLength_ <= 0) return GetFreeFlowTime(link);
  const int d = std::max(t - start, 0);
  const int k = d / periodLength_;
  // f is the share of the period already passed. With a start at 25,200 s and periods of 300 s, t
  // = 25,650 gives k = 1 and f = 0.5: times of 40 in period 1 and 60 in period 2 make 50.
  const double f = static_cast<double>(d % periodLength_) / periodLength_;
  // From the last period on both indices are n - 1, so the time stays constant.
  const int k0 = std::min(k, n - 1);
  const int k1 = std::min(k + 1, n - 1);
  // The calls by index return through LookupByIndex and do not come back to this step. They pass
  // kind on as it is now, which may have become the history above.
  const double x0 = GetTravelTime(kind, link, key, k0, true);
  const double x1 = GetTravelTime(kind, link, key, k1, true);
  return x0 + (x1 - x0) * f;
}

double CLinkTimeTable::LookupByIndex(const CNamedItemList& table, int kind, int link, int key, int k, int n) const {
  const int count = static_cast<int>(table.Periods.size());
  // An index past the table's end takes the last of the n periods the caller counts, which for the
  // history may come before the table's end.
  if (k >= count) k = n - 1;
  if (k < 0 || k >= count) return GetFreeFlowTime(link);
  const auto map = [&](int period) { return table.FindMap(period, link); };
  if (map(k) == nullptr) return GetFreeFlowTime(link);

  // Any downstream link: the first entry of the nearest non-empty period, earlier ones first.
  if (key < 0) {
    for (int p = k; p >= 0; --p)
      if (const CLinkTimeMap* m = map(p); m != nullptr && !m->empty()) return m->begin()->value;
    for (int p = std::min(k + 1, count - 1); p < count; ++p)
      if (const CLinkTimeMap* m = map(p); m != nullptr && !m->empty()) return m->begin()->value;
  }

  if (const double* v = map(k)->Find(key)) return *v;
  if (kind == historicalKind_) {
    // The history holds one time per link, keyed by the link itself: a turn towards a downstream
    // link takes it (asked for by the turn, it would never be found and the file never read).
    if (key >= 0 && key != link)
      if (const double* v = map(k)->Find(link)) return *v;
    return GetFreeFlowTime(link);
  }

  // The same key in the periods around k: up to three before and two after, nearest first.
  int i = -1;
  int j = -1;
  double a = 0.0;
  double b = 0.0;
  // Looks back from k - 1 to k - 3 and stops at the first period that has the key.
  for (int p = k - 1; p >= std::max(k - 3, 0); --p)
    if (const CLinkTimeMap* m = map(p); m != nullptr)
      if (const double* v = m->Find(key)) {
        i = p;
        a = *v;
        break;
      }
  // Looks ahead to k + 1 and k + 2. For the last period the start is k itself, where the key is
  // already known to be missing.
  for (int p = std::min(k + 1, count - 1); p < std::min(k + 3, count); ++p)
    if (const CLinkTimeMap* m = map(p); m != nullptr)
      if (const double* v = m->Find(key)) {
        j = p;
        b = *v;
        break;
      }
  if (i >= 0 && j >= 0 && j != i) {
    // Weighted by distance: for k = 5 with 30 found at period 3 and 60 at period 6, w is 2/3 and
    // the result 50.
    const double w = static_cast<double>(k - i) / static_cast<double>(j - i);
    return (1.0 - w) * a + w * b;
  }
  if (i >= 0) return a;
  if (j >= 0) return b;

  // With no neighbour found, the table's last period is tried, then the current values.
  if (const CLinkTimeMap* last = map(count - 1); last != nullptr)
    if (const double* v = last->Find(key)) return *v;
  double current = 0.0;
  if (static_cast<std::size_t>(link) < currentValues_.size())
    if (const double* v = currentValues_[static_cast<std::size_t>(link)].Find(key)) current = *v;
  if (current >= kNoValue) return current;
  // Asks the history under the link's own key. This cannot loop, since lookups in the history have
  // returned further up.
  return GetTravelTime(historicalKind_, link, link, k, true);
}

// Tells whether lookups in the active table from the given second of the day onwards give the same
// time whenever they are made. It may answer false for a table that differs only in places a given
// lookup would not reach.
bool CLinkTimeTable::HasTimeInvariantLookups(int from) const {
  // The first `count` periods the same as the first, map by map.
  const auto alike = [](const CNamedItemList* table, std::size_t count) {
    if (table == nullptr) return true;
    for (std::size_t p = 1; p < std::min(count, table->Periods.size()); ++p)
      if (!(table->Periods[p] == table->Periods.front())) return false;
    return true;
  };
  {
    // Comparing whole tables is costly, so both results are kept until revision_ changes; the
    // mutex lets const callers on several threads share them.
    std::lock_guard<std::mutex> lock(invariantMutex_);
    if (invariantRevision_ != revision_) {
      // Lookups of the history by time read only its counted periods (and, for any downstream
      // link, the first non-empty period after them, the same from each of them when they are
      // alike); as the other tables' gap filler it is read at any of its periods.
      const CNamedItemList* history = FindTable(historicalKind_);
      historyAlike_ = alike(history, history == nullptr ? 0 : history->Periods.size());
      activeAlike_ = activeKind_ == historicalKind_
                         ? alike(history, static_cast<std::size_t>(std::max(historyPeriodCount_, 0)))
                         : alike(FindTable(activeKind_), ~std::size_t{0});
      invariantRevision_ = revision_;
    }
  }
  if (periodLength_ <= 0) return true;  // every lookup falls back to the free-flow time
  if (activeKind_ == historicalKind_) return activeAlike_;
  const CNamedItemList* active = FindTable(activeKind_);
  if (active == nullptr || active->Periods.empty()) return true;
  // Times before the history's start are answered by the history instead of the active table, so a
  // range that begins there could mix the two.
  return activeAlike_ && historyAlike_ && from >= historyStartOfDay_;
}

// Counts the filled periods from the front up to the first gap, with the first link standing for
// the whole period. If periods 0 to 3 and 5 are filled but 4 is not, the count is 4.
void CLinkTimeTable::CountHistoryPeriods() {
  historyPeriodCount_ = 0;
  const CNamedItemList* history = FindTable(historicalKind_);
  if (history != nullptr)
    for (const CPeriodTimes& p : history->Periods) {
      if (p.empty() || p.front().empty()) break;
      ++historyPeriodCount_;
    }
  Touch();
}
