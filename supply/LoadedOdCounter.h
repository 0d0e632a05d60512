#pragma once

#include "core/SimTime.h"

class COdIntervalTable;
class CPacketStore;
class CTimeInterval;
class CTrafficNetwork;

// Measures the demand that was actually loaded: per OD interval of a window, the packets of the
// store that depart in it, counted per OD pair into the interval table's loaded-OD record, where
// OD estimation and packet generation read them.
//
// Packets carry origin and destination nodes while the OD pairs are registered between zones: a
// packet counts for the pair of its nodes' zones. Packets between nodes without a zone, or between
// zones that form no registered pair, are not counted (they belong to no OD pair).
class CLoadedOdCounter {
 public:
  CLoadedOdCounter() { SimulationStart.SetNow(); }
  virtual ~CLoadedOdCounter() = default;

  void Init(COdIntervalTable* table, CPacketStore* store, CTrafficNetwork* network);
  void SetIntervalMinutes(int minutes) { IntervalMinutes = minutes; }
  void SetSimulationStart(const CSimTime& start) { SimulationStart = start; }

  // CountLoadedOd for each whole OD interval of [s, s + L), [s + L, s + 2L) ... up to e (whole
  // seconds since midnight); nothing while the interval length is not set.
  void CountLoadedOdForWindow(int s, int e);
  // Counts the packets departing after the interval's start and no later than its end. Pairs
  // without a departing packet keep the record's earlier values; nothing is written when no packet
  // departs.
  void CountLoadedOd(const CTimeInterval& interval);

  int IntervalMinutes = 0;
  CSimTime SimulationStart;

 private:
  // The OD-pair index of a packet's origin and destination nodes; -1 when they form no pair.
  int FindPairIndex(int originNode, int destinationNode) const;
  int ZoneOfNode(int nodeId) const;

  COdIntervalTable* table_ = nullptr;
  CPacketStore* store_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
};
