#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/DemandBlock.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "network/OdDemandAccess.h"

class CDtaParams;
class CTrafficNetwork;

// The origin-destination demand of one DTA run: per table kind a set of OD tables, one per OD
// interval, each a vector of demands indexed by OD-pair index; and the OD-pair index itself, which
// maps an index to its (origin zone id, destination zone id) pair and back.
//
// Table kinds (the kind is also written into the block headers of a written demand file):
//   0 historical (base) demand      demand.dat          -> Hist_demand.dat
//   1 historical truck demand       truck_demand.dat    -> Hist_truck_demand.dat
//   2 updated demand                                    -> Upd_demand.dat
//   3 estimated demand                                  -> Est_demand.dat / Est_demand_SPSA.dat
//   4 estimated demand as read back Est_demand.dat (else demand.dat); shares kind 3's tables
//   5 predicted demand                                  -> Pre_demand.dat
//   6 planning demand                                   -> Planning_demand.dat
// Tables are keyed by their interval, found by its end time alone (see CTimeInterval).
//
// Table pointers handed out point into the store: they stay valid until the store changes. The
// parameters and the network are the document's; the store only points at them.
class COdDemand : public IOdDemandAccess {
 public:
  enum : int {
    kHistorical = 0,
    kTruck = 1,
    kUpdated = 2,
    kEstimated = 3,
    kEstimatedRead = 4,
    kPredicted = 5,
    kPlanning = 6,
  };

  using Table = std::vector<double>;
  using TableSet = std::map<CTimeInterval, Table>;
  using OdPair = std::pair<int, int>;  // (origin zone id, destination zone id)

  COdDemand();
  ~COdDemand() override;

  // Wiring. Without parameters the loads read nothing and the writer writes nothing.
  void SetParams(CDtaParams* params) { params_ = params; }
  void SetNetwork(CTrafficNetwork* network) { network_ = network; }
  CDtaParams* GetParams() const { return params_; }
  CTrafficNetwork* GetNetwork() const { return network_; }
  void SetZoneCounts(int origins, int destinations);
  int GetOriginZoneCount() const { return originZoneCount_; }
  int GetDestinationZoneCount() const { return destinationZoneCount_; }

  // Table access; each gives the table whose interval has the same end, or null.
  // Kind 0; the demand file is read on first use.
  const Table* GetBaseTable(const CTimeInterval& interval);
  // Kind 1; the truck file is read on first use while the kind has no tables.
  const Table* GetTruckTable(const CTimeInterval& interval);
  // Kinds 3 and 4; the estimated demand file is read on first use.
  const Table* GetEstimatedTable(const CTimeInterval& interval);
  // Any kind, never loading. For kinds 0, 1, 2, 3, 5 and 6 the kind's table of the interval;
  // otherwise (no such table, kind 4, unknown kind) the first base table, or null when there is none.
  const Table* GetTable(const CTimeInterval& interval, int kind) const;
  // Stores a copy of `values` as the kind's table of the interval, replacing one with the same
  // end. An empty vector or an unknown kind stores nothing.
  void SetIntervalVector(const Table& values, const CTimeInterval& interval, int kind);
  // The same, taking the values over instead of copying them.
  void SetIntervalVector(Table&& values, const CTimeInterval& interval, int kind);
  // The same for the estimated tables (kinds 3 and 4).
  void SetKind4Table(const Table& values, const CTimeInterval& interval);
  // The tables of a kind in ascending order of interval end; null for an unknown kind.
  const TableSet* GetTableSet(int kind) const;
  // The first table a load stored for kind 0.
  const Table& GetFirstBaseTable() const { return firstBaseTable_; }
  // The next GetBaseTable and GetEstimatedTable read their files again (estimated OD is about to be
  // rebuilt from them).
  void ClearLoadedFlags() {
    baseLoaded_ = false;
    estimatedLoaded_ = false;
    truckLoaded_ = false;
  }

  // OD-pair index. Both maps are overwritten entry by entry; the count is not touched.
  void AddOdPair(int origin, int destination, unsigned index);
  // The pair of an index; an unknown index is entered as (0, 0).
  OdPair FindOdPair(unsigned index);
  // The index of a pair; an unknown pair is entered with index 0.
  int GetOdPairIndex(int origin, int destination);
  // Empties both maps; the count stays.
  void ClearOdPairs();
  // Number of OD pairs registered from the base demand file; the length of every table read.
  unsigned GetOdPairCount() const { return odPairCount_; }
  void SetOdPairCount(unsigned count) { odPairCount_ = count; }
  const std::map<unsigned, OdPair>& GetIndexToPair() const { return indexToPair_; }
  const std::map<OdPair, int>& GetPairToIndex() const { return pairToIndex_; }

  // Empties `flows`, then gives each OD pair of the kind's table of the interval (GetTable) its
  // demand divided by the table's largest demand. Stays empty when there is no table, the table
  // is empty, or its largest demand is 0. A pair under several indexes keeps its last value.
  void GetNormalisedOdFlows(const CTimeInterval& interval, int kind,
                            std::map<OdPair, double>& flows) const;

  // Empties `links`, then adds the ids of the outbound links of every node of every network zone
  // but `zoneId` (all zones when no zone has that id). Nothing without a network.
  void CollectOtherZoneLinks(int zoneId, std::set<int>& links) const;

  // ---- demand files ----
  // Registers the OD pairs of the base demand file, InputDirectory\demand.dat (else
  // InputDirectory\Est_demand.dat): the n-th entry of its first block is OD pair n. demand.dat in
  // the seconds layout is read once, whole: its blocks also become the historical tables
  // (GetBaseTable then reads nothing), so a problem in it is reported once. With `clockTimes` the
  // file is in the clock-time layout, whose entries name nodes: the pairs of every block are
  // registered (a pair once), the network's zones are replaced by one zone around each node named,
  // and the pairs are keyed by those zones; entries naming nodes that do not exist are skipped and
  // reported once, with their count and the first few ids. Pairs naming zones the network lacks
  // are reported the same way, with the share of the demand they carry. Both zone counts become
  // the network's zone count. Needs the parameters (and reads nothing while the input folder is
  // not set); the clock-time layout also the network.
  CReadResult LoadBaseDemand(bool clockTimes);
  // What the last LoadBaseDemand said of the pairs whose zones the network lacks (GBK: how many,
  // which zones, the trips they carry), for the line of the run that drops them; empty when none.
  const std::string& GetMissingZonesNote() const { return missingZonesNote_; }
  // Reads every block of a kind's file (0 demand.dat, 1 truck_demand.dat, 4 Est_demand.dat or else
  // demand.dat, all in InputDirectory; any other kind reads nothing) into its tables: block n's
  // table, of the interval [block start, + OdInterval minutes], holds entry m's demand times the
  // block's scaling factor at position m, 0 where the block lists no entry m; entries beyond the
  // OD-pair count are ignored and reported, and so is a value no run can use (not finite,
  // negative, above kMaxVehiclesPerOdCell), which stands as 0. True when a block was read.
  // `result`, when given, receives what the read met. The getter of the kind reads nothing after
  // it.
  bool LoadDemandFile(int kind, CReadResult* result = nullptr);
  // Writes the tables of a kind to OutputDirectory: 0 Hist_demand.dat, 1 Hist_truck_demand.dat,
  // 2 Upd_demand.dat, 3 Est_demand.dat (Est_demand_SPSA.dat with `spsa`), 5 Pre_demand.dat,
  // 6 Planning_demand.dat; kind 4 and unknown kinds write nothing. The file is in the seconds
  // layout with the kind in the vehicle-type field, scaling factor 1.0 and the demands cut toward
  // zero; indexes without a pair are entered as (0, 0).
  CWriteResult WriteDemandFile(int kind, bool spsa);
  // The file a kind is written to (its bare name while the output folder is not set, when the
  // writer writes nothing), or empty.
  std::string DemandOutputPath(int kind, bool spsa) const;

  // IOdDemandAccess: the run's folders, and the desire-line flows of the historical demand.
  std::string InputDirectory() const override;
  std::string TmpDirectory() const override;
  void GetNormalisedOdFlows(const CTimeInterval& interval,
                            std::map<std::pair<int, int>, double>& flows) const override;

 private:
  // The table set of a kind (3 and 4 share one), or null.
  TableSet* SetOfKind(int kind);
  const TableSet* SetOfKind(int kind) const;
  static const Table* Find(const TableSet& set, const CTimeInterval& interval);
  struct LoadTally;
  // Block `block` of a demand file as the kind's table of its interval: its values by position (0
  // where the block lists none, or lists a value no run can use, which the tally keeps).
  void StoreBlock(int kind, const CDemandBlock& block, LoadTally& tally, const std::string& path);
  // The tally's problems into the result, each with its line.
  void ReportTally(const LoadTally& tally, CReadResult& result, const std::string& path) const;
  // One report for the registered pairs whose zones the network lacks: how many, which zones, and
  // the share of the read demand they carry (their trips make no packets).
  void ReportMissingZones(CReadResult& result, const std::string& path, int line);

  TableSet tableSets_[6];
  Table firstBaseTable_;
  unsigned odPairCount_ = 0;
  int originZoneCount_ = 0;
  int destinationZoneCount_ = 0;
  std::map<unsigned, OdPair> indexToPair_;
  std::map<OdPair, int> pairToIndex_;
  // Once-only guards of the lazy loads of kinds 0 and 4. Each getter has its own, so asking for
  // the estimated tables first does not keep the historical ones from ever being read.
  bool baseLoaded_ = false;
  bool estimatedLoaded_ = false;
  bool truckLoaded_ = false;  // read once too: a file with errors would report them on every lookup
  std::vector<CDemandBlock> blocks_;  // the blocks of the base file while its pairs are registered
  std::string missingZonesNote_;
  CDtaParams* params_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
};

// How many OD pairs the first block of the demand file at `path` (the seconds layout) lists: the
// OD-pair index the runs build from demand.dat, by whose positions varcov.dat and fmatrix.dat list
// their values. Reads that block only. None when the file does not exist or its first block
// cannot be read whole.
std::optional<std::size_t> FirstBlockOdPairCount(const std::string& path);
