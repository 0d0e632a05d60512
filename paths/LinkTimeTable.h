#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Iterator.h"
#include "core/SimTime.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "paths/LinkTimeMap.h"

class CDtaParams;
class CTrafficNetwork;

// The travel times of one period: one map per link index.
using CPeriodTimes = std::vector<CLinkTimeMap>;

// One table of link travel times: periods of equal length, per period one map per link index
// from a key (a downstream link id, or the link's own index) to seconds.
class CNamedItemList {
 public:
  virtual ~CNamedItemList() = default;

  // Links per period (the first period's), 0 without periods.
  std::size_t GetLinkCount() const { return Periods.empty() ? 0 : Periods.front().size(); }
  // The map of (period, link), null when either lies outside the table.
  const CLinkTimeMap* FindMap(int period, int link) const;
  CLinkTimeMap* FindMap(int period, int link);

  int Code = 0;
  std::string Name;  // never used
  std::vector<CPeriodTimes> Periods;
  // Tables whose role is not 5 are emptied and re-sized at the start of every simulated window.
  int Role = 5;
};

// The time-dependent travel times of the network's links for the DTA engine, in tables of seven
// kind codes side by side: the historical times of the link travel-time file, the times measured
// in the latest simulation of a window, and the updated times that the prediction computes. Path
// choice asks it for the time of a link at a time of day; the estimation and prediction steps fill
// and copy its tables window by window.
//
// Links are addressed by link index, which is the link's id (the network numbers ids densely).
// Times are seconds since midnight unless a parameter says otherwise; window bounds are time
// values (seconds since 1970).
//
// Indices outside a table are refused: a write or copy into a period or link the table does not
// have does nothing, and a lookup of such a link gives the link's free-flow time.
class CLinkTimeTable {
 public:
  static constexpr double kProhibitedTurnTime = 1000000.0;
  // Roles of the tables made by the sizing operations.
  enum : int { kRoleKind3 = 0, kRoleUpdated = 1, kRoleKind6 = 2, kRoleOther = 4, kRoleHistorical = 5, kRoleSimulated = 7 };

  CLinkTimeTable();
  virtual ~CLinkTimeTable();
  CLinkTimeTable(const CLinkTimeTable&) = delete;
  CLinkTimeTable& operator=(const CLinkTimeTable&) = delete;

  // ---- kinds ----
  virtual int GetSimulatedKind() const { return simulatedKind_; }
  virtual int GetUpdatedKind() const { return updatedKind_; }
  virtual int GetKind3() const { return kind3_; }
  virtual int GetHistoricalKind() const { return historicalKind_; }
  virtual int GetKind6() const { return kind6_; }
  virtual int GetKind4() const { return kind4_; }
  virtual int GetKind5() const { return kind5_; }
  virtual int GetTableCount() const { return static_cast<int>(tables_.size()); }
  // False without tables; else every table has as many periods as the one before it, every period
  // as many link maps and every map as many entries.
  virtual bool HasUniformShape() const;

  // ---- sizing: the kind's table is made when missing and given `periodCount` periods of
  // `linkCount` empty maps when it has fewer periods; one with as many or more stays unchanged ----
  virtual void InitSimulatedTable(int linkCount, int periodCount);
  virtual void InitUpdatedTable(int linkCount, int periodCount);
  virtual void InitTable3(int linkCount, int periodCount);
  virtual void InitHistoricalTable(int linkCount, int periodCount);
  virtual void InitTable6(int linkCount, int periodCount);
  virtual void InitTable(int kind, int linkCount, int periodCount);
  // Appends an empty table of role 5 with that code (codes may repeat; lookups find the first).
  virtual CNamedItemList* AddTable(int code);
  // destination[p][l][key] = w1 * a + w2 * b over every entry (key, b) of kind B, a being kind A's
  // value of the key (entered first when missing: A's first entry, or b when A's map is empty).
  // Nothing unless all three tables exist.
  virtual void CombineTables(int destinationKind, double w1, int kindA, double w2, int kindB);

  // ---- set-up ----
  void SetTimeBase(const CSimTime& start, int periodLength);
  void SetFreeFlowSpeed(double metresPerSecond);
  double GetFreeFlowSpeed() const { return freeFlowSpeed_; }
  void SetParams(CDtaParams* params) { params_ = params; }
  void SetNetwork(CTrafficNetwork* network) { network_ = network; }
  CDtaParams* GetParams() const { return params_; }
  CTrafficNetwork* GetNetwork() const { return network_; }

  // Link lengths in metres by link index (the reader and the default file's writer set them).
  void SetLinkLengths(std::vector<double> lengths) {
    linkLengths_ = std::move(lengths);
    Touch();
  }
  // HistoryPeriodCount: the leading historical periods in which link 0 has a value (the reader
  // counts them after reading).
  void CountHistoryPeriods();

  // ---- window operations ----
  void SetWindowStart(int secondsOfDay);
  // The start of a simulated window: every table whose role is not 5 (not the history) loses its
  // periods and gets `periodCount` periods of `linkCount` empty maps.
  void ResetWindowTables(int linkCount, int periodCount);
  // Stores one value; for the simulated kind the updated table receives it too where it has no
  // entry for the key. AddRecord also overwrites an updated entry below 1e-6.
  void SetPeriodValue(int kind, int link, int key, int period, double value);
  void AddRecord(int kind, int link, int key, int period, double value);
  // The current values become a copy of the simulated table's period (the last one beyond it).
  void LoadPeriod(int period);
  // The simulated table's periods of the window become copies of the historical periods of the
  // same times of day.
  void SeedWindowFromHistory(std::time_t start, std::time_t end);
  // The updated table's periods of the window become copies of the simulated ones (the last
  // simulated period beyond its end); the updated table is extended to the window's end.
  void CopyPeriods(std::time_t start, std::time_t end);
  // Every value of the kind's periods of the window, period by period, link by link, key by key,
  // into the extract buffer (overwritten by the next call); an iterator over the buffer.
  std::unique_ptr<CValueIterator> ExtractWindow(int kind, std::time_t start, std::time_t end);
  // Overwrites the existing entries of the same walk with the values, as far as they go; false
  // when the kind has no table.
  bool StoreWindow(int kind, std::time_t start, std::time_t end, const std::vector<double>& values);
  void SetActiveTable(int kind);
  int GetActiveKind() const { return activeKind_; }

  // What the simulated windows change: the periods of every table but the historical ones, the
  // current values and the active kind. Runs that must not depend on what ran before them (the
  // SPSA evaluations) put back the state of their start.
  struct CWindowState {
    std::vector<std::vector<CPeriodTimes>> periods;  // per table in order; empty for historical ones
    CPeriodTimes currentValues;
    int activeKind = 0;
  };
  CWindowState SaveWindowState() const;
  // A state saved from another table (another set loaded alike) is put back as far as the tables
  // match.
  void RestoreWindowState(const CWindowState& state);

  // ---- lookups ----
  // Seconds through the link towards the key's downstream link (a negative key: any downstream
  // link). With `byIndex` false `t` is a time of day, interpolated between the two periods around
  // it; with `byIndex` true `t` is a period index. Gaps are filled from neighbouring periods, the
  // current values and the history; the last resort is the free-flow time length / FreeFlowSpeed.
  double GetTravelTime(int kind, int link, int key, int t, bool byIndex) const;
  double GetActiveTravelTime(int link, int key, int t, bool byIndex) const {
    return GetTravelTime(activeKind_, link, key, t, byIndex);
  }
  // True when every lookup of the active kind by time (GetActiveTravelTime with `byIndex` false) at
  // a time of day from `from` on gives its link and key the same value whatever the time: the active
  // table's periods all hold the same times, and so do the history's, which fills the active
  // table's gaps (and answers before the history's start, which `from` must not precede). Worked
  // out once per revision.
  bool HasTimeInvariantLookups(int from) const;
  // The first table with the kind code, null when none.
  CNamedItemList* FindTable(int kind);
  const CNamedItemList* FindTable(int kind) const;
  // length / FreeFlowSpeed of the link index (the network's length when the table has none).
  double GetFreeFlowTime(int link) const;

  // ---- files (LinkTimeFiles.cpp) ----
  // Fills the historical table from the link travel-time file at `path`; values stay as read up to
  // an error. LinkLengths are the network's until the file gives its own. HistoryPeriodCount is
  // counted afterwards. (The default file, which a run writes into the input folder when none is
  // there, is the owner of the files beside the network's to write: FormatDefaultLinkTimeFile.)
  CReadResult ReadLinkTimeFile(const std::string& path);
  // The default file's text for the network and run period of the moment: every period of a link
  // carries the link's free-flow time. LinkLengths are rebuilt from the network.
  std::string FormatDefaultLinkTimeFile();
  // Appends the kind's periods [firstPeriod, endPeriod) to the file as impedance blocks, all of
  // them or, when the file cannot take them, none (the result says why). An unknown kind writes
  // nothing.
  CWriteResult WriteImpedances(int kind, int firstPeriod, int endPeriod, const std::string& path) const;

  // ---- state ----
  const CSimTime& GetHistoryStart() const { return historyStart_; }
  int GetWindowStart() const { return windowStart_; }
  int GetPeriodLength() const { return periodLength_; }
  int GetHistoryPeriodCount() const { return historyPeriodCount_; }
  const std::vector<double>& GetLinkLengths() const { return linkLengths_; }
  const CPeriodTimes& GetCurrentValues() const { return currentValues_; }
  const std::vector<double>& GetExtractBuffer() const { return extractBuffer_; }
  // Changes whenever something that a lookup reads may have changed; users that keep results of
  // lookups compare it to know when to work them out again.
  std::uint64_t GetRevision() const { return revision_; }

 protected:
  // The reader's actions (the link travel-time file).
  void SetHistoryStart(const CSimTime& start) {
    historyStart_ = start;
    historyStartOfDay_ = start.GetSecondsOfDay();
    Touch();
  }
  void SetPeriodLength(int seconds) { periodLength_ = seconds; Touch(); }
  std::vector<double>& LinkLengths() { Touch(); return linkLengths_; }
  void Touch() { ++revision_; }

 private:
  // period of a time value relative to a start in seconds of day; -1 without a period length.
  int PeriodOf(std::time_t time, int startSecondsOfDay) const;
  void SizeTable(int kind, int role, int linkCount, int periodCount);
  double LookupByIndex(const CNamedItemList& table, int kind, int link, int key, int k, int n) const;

  int simulatedKind_ = 1;
  int updatedKind_ = 2;
  int kind3_ = 3;
  int historicalKind_ = 0;
  int kind4_ = 4;
  int kind5_ = 5;
  int kind6_ = 6;
  CSimTime historyStart_;
  int historyStartOfDay_ = 0;  // seconds of day of historyStart_ (a calendar conversion: kept)
  int windowStart_ = 0;
  int periodLength_ = 0;
  double freeFlowSpeed_ = 0.0;
  std::vector<std::unique_ptr<CNamedItemList>> tables_;
  CPeriodTimes currentValues_;
  int activeKind_ = 0;
  std::vector<double> extractBuffer_;
  std::vector<double> linkLengths_;
  int historyPeriodCount_ = 0;
  CDtaParams* params_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  std::uint64_t revision_ = 0;
  // HasTimeInvariantLookups' answer for the active kind and the history, and its revision.
  mutable std::mutex invariantMutex_;
  mutable std::uint64_t invariantRevision_ = ~std::uint64_t{0};
  mutable bool activeAlike_ = false;
  mutable bool historyAlike_ = false;

  friend class CLinkTimeFileReading;
};
