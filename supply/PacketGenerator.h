#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/RandomStream.h"
#include "paths/PathRecord.h"
#include "supply/Packet.h"
#include "supply/PathTimeTable.h"
#include "supply/ZoneNodeDraws.h"

class CBehaviorModel;
class CRunFeedback;
class COdIntervalTable;
class CPacketStore;
class CPathTable;
class CRunFeedback;
class CSocioEconomicData;
class CNode;
class CTimeInterval;
class CTrafficNetwork;
class CZone;
class IOdEstimateSource;

// The node of the zone a trip of the zone starts or ends at for the draw u in [0, 1): the node at
// the nearest integer to (count - 1) u in the zone's list; null for no zone or one without nodes.
// One draw picks both ends of a trip (the same u for the origin and the destination zone).
const CNode* DrawZoneNode(const CZone* zone, double u);
// Every pair (origin node, destination node) the draws give a trip between the two zones, in the
// order of u.
std::vector<std::pair<const CNode*, const CNode*>> DrawnNodePairs(const CZone& origin, const CZone& destination);

// Turns the OD tables of one OD interval, or of every interval of a window, into vehicle packets:
// per OD pair as many packets as the whole part of its value, each with origin and destination
// nodes drawn among the nodes of the pair's zones that serve it (CZoneNodeDraws: an origin with a
// path to the destination zone, a destination that origin reaches), a departure time drawn inside
// the interval, a truck flag, the traveller codes of the socio-economic data and a first path
// chosen by the behaviour model; they join the packet store in departure order. A negative value
// removes packets of the pair from the interval instead. A trip of a pair no node serves makes no
// packet (its id is used up) and is counted (GetUnservedCount): the load names those pairs.
//
// Times are whole seconds since midnight; L is the OD interval in minutes. Interval k of a window
// runs from s_k = start + k L 60 to e_k = s_k + L 60.
//
// An OD value no run can use (not finite, or more vehicles than kMaxVehiclesPerOdCell, either way)
// makes no packet and removes none: the cell is refused and the run told, since each vehicle of a
// cell costs its packet, traveller draw and path choice. Memory therefore grows with the checked
// values only.
//
// A running task's feedback ends a window's generation (GeneratePacketsForWindow) after the
// interval under way when it asks to stop.
class CPacketGenerator {
 public:
  // Kinds of OD record GeneratePackets reads.
  enum : int { kHistoricalOd = 0, kLoadedOd = 1, kEstimatedOd = 2, kSpareOd4 = 3, kSpareOd5 = 4 };

  explicit CPacketGenerator(int intervalMinutes = 15);
  virtual ~CPacketGenerator();
  CPacketGenerator(const CPacketGenerator&) = delete;
  CPacketGenerator& operator=(const CPacketGenerator&) = delete;

  void Init(COdIntervalTable* table, IOdEstimateSource* estimator, CPacketStore* store, CBehaviorModel* behaviour,
            CSocioEconomicData* travellers, CPathTable* paths, CTrafficNetwork* network);
  void SetIntervalMinutes(int minutes) { intervalMinutes_ = minutes; }
  // Where refused OD cells are told (one message per generation); may be null. Its cancel ends a
  // window's generation.
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }
  // OD cells refused since the generator was made.
  std::size_t GetRefusedCellCount() const { return refusedCells_; }
  // Trips that made no packet since the generator was made, as no node of their zones serves them
  // (or a zone is missing or has no nodes).
  std::uint64_t GetUnservedCount() const { return unserved_; }
  // Which nodes serve the zone pairs, for the paths and the network of the last Init.
  CZoneNodeDraws& NodeDraws() { return nodeDraws_; }

  // Packets of interval k of the window from OD records of the kind (see above); any other kind
  // only empties the generated packets. No record: no packets.
  void GeneratePackets(const CTimeInterval& window, std::int16_t k, int kind);
  // The same with the OD values given by OD-pair index (trucks by the historical truck share);
  // nothing for no values.
  void GeneratePacketsFromValues(const CTimeInterval& window, std::int16_t k, const std::vector<double>& values);
  // GeneratePackets of the historical OD for every whole interval of the window; an interval
  // without packets ends the window, and so does the feedback's stop after the interval under way.
  // With `progress` the intervals are its steps (its total, then one done per interval; all done
  // when the window ends early).
  void GeneratePacketsForWindow(const CTimeInterval& window, CRunFeedback* progress = nullptr);
  // Packets of one interval from OD values by OD-pair index.
  void GeneratePacketsFromOdVector(const CTimeInterval& interval, const std::vector<double>& values);
  // GeneratePacketsFromOdVector with the OD estimator's values of the interval.
  void GeneratePacketsFromOdEstimate(const CTimeInterval& interval);
  // GeneratePacketsFromOdEstimate for each whole interval of the window.
  void GeneratePacketsFromOdEstimateForWindow(const CTimeInterval& window);

  // ---- the steps ----
  // n packets of the zone pair (the first `trucks` of them trucks) departing in (s, e).
  void CreateCellPackets(int n, int trucks, int s, int e, int originZone, int destinationZone);
  void CreatePackets(int n, int trucks, int s, int e, int originZone, int destinationZone);
  // Up to n packets of the zone pair departing in (s, e], cars and trucks by the historical truck
  // share, in store order.
  void RemoveCellPackets(int n, int s, int e, int originZone, int destinationZone);
  // The path travel times of every minute of [from, to) become those at `from`.
  void BuildPathTimeTable(int from, int to);
  void ChoosePaths();
  // The first path of a generated packet: its first link and path number, expected arrival and
  // next link and path.
  void ChoosePath(CPacket& packet);

  const std::vector<CPacket>& GetGeneratedPackets() const { return generated_; }
  int GetNextPacketId() const { return nextPacketId_; }
  // The SPSA objectives put the running id back after each evaluation, so that every evaluation
  // numbers its packets alike.
  void SetNextPacketId(int id) { nextPacketId_ = id; }
  int GetIntervalMinutes() const { return intervalMinutes_; }
  CRandomStream& GetRandomStream() { return random_; }
  const CPathTimeTable& GetPathTimeTable() const { return pathTimes_; }

 private:
  class GenerationScope;
  // The packets of the window's removals, by origin and destination node, in store order; built
  // at the first removal of a generation and kept while the store changes only by those removals.
  struct RemovalEntry {
    std::size_t rank = 0;        // place in the window's store order
    CPacket* packet = nullptr;   // null once removed
  };
  struct RemovalIndex {
    bool built = false;
    int s = 0;
    int e = 0;
    std::unordered_map<std::uint64_t, std::vector<RemovalEntry>> byNodes;
  };
  // L in seconds, in 64 bits.
  std::int64_t IntervalSeconds() const;
  // Interval bounds of interval k of the window.
  void Bounds(const CTimeInterval& window, std::int16_t k, int& s, int& e) const;
  // The path-time table for interval k of the window, when the window asks for a new one.
  void PreparePathTimes(const CTimeInterval& window, std::int16_t k);
  // One OD cell: n = trunc(value) >= 1 creates, otherwise -n are removed; a value no run can use
  // is refused (noted for the generation's message).
  void GenerateCell(unsigned index, double value, int trucks, int s, int e);
  // Tells the refusals of the generation just done, if any.
  void ReportRefusals(int s, int e);
  // Truck share of OD pair i from the historical truck and OD records (0 without them).
  static double TruckShare(const std::vector<double>* trucks, const std::vector<double>* cars, std::size_t i);
  // Choose paths, sort by departure, hand copies to the store.
  void Finish();
  // The first path of the packet among the candidates in candidates_.
  void ChooseAmong(CPacket& packet);
  // The index's entries of packets from one of the origin nodes to one of the destination nodes,
  // in store order.
  void CollectRemovalCandidates(int s, int e, const std::vector<int>& origins, const std::vector<int>& destinations,
                                std::vector<RemovalEntry*>& out);

  COdIntervalTable* table_ = nullptr;
  IOdEstimateSource* estimator_ = nullptr;
  CPacketStore* store_ = nullptr;
  CBehaviorModel* behaviour_ = nullptr;
  CSocioEconomicData* travellers_ = nullptr;
  CPathTable* paths_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  int intervalMinutes_ = 15;
  int nextPacketId_ = 0;
  CPathTimeTable pathTimes_;
  std::vector<CPacket> generated_;
  CRandomStream random_;
  CRunFeedback* feedback_ = nullptr;
  std::size_t refusedCells_ = 0;
  std::uint64_t unserved_ = 0;
  CZoneNodeDraws nodeDraws_;
  std::size_t refusedInGeneration_ = 0;
  std::string firstRefusal_;

  RemovalIndex removal_;
  bool generating_ = false;
  std::vector<RemovalEntry*> removalCandidates_;
  std::vector<CPathCandidate> candidates_;
  std::vector<CDeparture> departures_;
  CDepartureCandidates batch_;
};
