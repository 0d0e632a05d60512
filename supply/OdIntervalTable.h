#pragma once

#include <cstdint>
#include <deque>

#include "netfiles/WriteResult.h"
#include "supply/IntervalRecord.h"

class COdDemand;
class CTimeInterval;

// The time-sliced OD vectors the DTA engine works with: per demand kind a list of interval
// records, one per OD interval, each holding one value per OD pair.
//
//   kind 0  historical OD        read on first use from the demand store's base tables
//   kind 1  historical truck OD  read on first use from the demand store's truck tables
//   kind 2  loaded OD            counted from the generated packets (the loaded-OD counter)
//   kind 3  estimated OD         from the OD estimator and the SPSA calibration; read back from the
//                                demand store's estimated tables when asked to load
//   kind 4, kind 5               spare, never filled
//
// Every lookup takes a window and an index and resolves them to one OD interval: with L the OD
// interval length and n = (window end - window start) / L, the index (0 when negative, at most
// n - 1 when n > 0) picks [start + index L, start + (index + 1) L]; the result is the first record
// of the kind with exactly that key. Within a kind records keep the order they were added in.
//
// The table owns its records. Record pointers handed out stay valid while other records are
// added (the lists never move their records); the spare kinds always answer null.
class COdIntervalTable {
 public:
  enum : int { kHistorical = 0, kHistoricalTruck = 1, kLoaded = 2, kEstimated = 3, kSpare4 = 4, kSpare5 = 5 };
  static constexpr int kKindCount = 6;
  using RecordList = std::deque<CIntervalRecord>;

  COdIntervalTable() = default;
  virtual ~COdIntervalTable() = default;
  COdIntervalTable(const COdIntervalTable&) = delete;
  COdIntervalTable& operator=(const COdIntervalTable&) = delete;

  // The demand store supplies the historical and stored estimated tables and, through its run
  // parameters, the OD interval length (15 minutes without parameters).
  void SetDemandStore(COdDemand* demand) { demand_ = demand; }
  COdDemand* GetDemandStore() const { return demand_; }
  // L in seconds (worked out in 64 bits: the minutes come from the run parameters); 0 or less
  // makes every lookup answer null.
  std::int64_t GetIntervalSeconds() const;

  // ---- kind 0 ----
  CIntervalRecord* FindHistoricalOd(const CTimeInterval& window, std::int16_t index) {
    return Lookup(kHistorical, window, index);
  }
  CIntervalRecord* GetHistoricalOd(const CTimeInterval& window, std::int16_t index) {
    return LookupWithLoading(kHistorical, window, index);
  }
  void StoreHistoricalOd(const CIntervalRecord& record) { Store(kHistorical, record); }
  void LoadHistoricalInterval(const CTimeInterval& interval) { LoadInterval(kHistorical, interval); }
  bool HasHistoricalRecord(const CTimeInterval& interval) const { return HasRecord(kHistorical, interval); }
  // ---- kind 1 ----
  CIntervalRecord* FindHistoricalTruckOd(const CTimeInterval& window, std::int16_t index) {
    return Lookup(kHistoricalTruck, window, index);
  }
  CIntervalRecord* GetHistoricalTruckOd(const CTimeInterval& window, std::int16_t index) {
    return LookupWithLoading(kHistoricalTruck, window, index);
  }
  void StoreHistoricalTruckOd(const CIntervalRecord& record) { Store(kHistoricalTruck, record); }
  void LoadHistoricalTruckInterval(const CTimeInterval& interval) { LoadInterval(kHistoricalTruck, interval); }
  bool HasHistoricalTruckRecord(const CTimeInterval& interval) const { return HasRecord(kHistoricalTruck, interval); }
  // ---- kind 2 ----
  CIntervalRecord* GetUpdatedOd(const CTimeInterval& window, std::int16_t index) {
    return Lookup(kLoaded, window, index);
  }
  void SetUpdatedOd(const CIntervalRecord& record) { Store(kLoaded, record); }
  // The loaded-OD list itself, which the assignment-matrix builder and the MOE manager search and
  // extend directly.
  RecordList& GetUpdatedOdRecords() { return records_[kLoaded]; }
  // ---- kind 3 ----
  CIntervalRecord* GetEstimatedOd(const CTimeInterval& window, std::int16_t index) {
    return Lookup(kEstimated, window, index);
  }
  CIntervalRecord* GetEstimatedOdWithLoad(const CTimeInterval& window, std::int16_t index) {
    return LookupWithLoading(kEstimated, window, index);
  }
  void SetEstimatedOd(const CIntervalRecord& record) { Store(kEstimated, record); }
  void LoadEstimatedInterval(const CTimeInterval& interval) { LoadInterval(kEstimated, interval); }
  bool HasEstimatedRecord(const CTimeInterval& interval) const { return HasRecord(kEstimated, interval); }
  // Lets the demand store read its files again on the next request and drops every kind 3 record.
  void ClearEstimatedOd();
  // Hands every kind 3 record, in order, to the demand store's estimated tables and has it write
  // Est_demand.dat (Est_demand_SPSA.dat with `spsa`) into the output folder, even without records.
  CWriteResult WriteEstimatedDemand(bool spsa);
  // ---- kinds 4 and 5 ----
  CIntervalRecord* GetOdRecordsKind4(const CTimeInterval& window, std::int16_t index) {
    return Lookup(kSpare4, window, index);
  }
  CIntervalRecord* GetOdRecordsKind5(const CTimeInterval& window, std::int16_t index) {
    return Lookup(kSpare5, window, index);
  }

  const RecordList& Records(int kind) const { return records_[kind]; }

 private:
  // The OD interval that (window, index) stands for; false when L is not positive.
  bool ResolveTarget(const CTimeInterval& window, std::int16_t index, CTimeInterval& target) const;
  CIntervalRecord* Lookup(int kind, const CTimeInterval& window, std::int16_t index);
  // Loads every OD interval of the window into the kind unless a record has the window's key.
  CIntervalRecord* LookupWithLoading(int kind, const CTimeInterval& window, std::int16_t index);
  bool HasRecord(int kind, const CTimeInterval& interval) const;
  void Store(int kind, const CIntervalRecord& record);
  void LoadInterval(int kind, const CTimeInterval& interval);

  COdDemand* demand_ = nullptr;
  RecordList records_[kKindCount];
};
