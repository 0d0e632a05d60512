#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Iterator.h"
#include "dtainput/ElementSlots.h"
#include "netfiles/WriteResult.h"
#include "supply/ChunkList.h"

// The measure series of a simulation run. The simulation appends raw observations to a series'
// current list and closes a collection period at its end, so that each series keeps one list of
// observations per closed period; aggregation turns a window of closed periods into one value per
// element, and the writers append those values to the run's output files. Observations name their
// element by id; the values are kept at the elements' places in the network's list (CElementSlots:
// dense whatever ids are missing, in the order a save numbers them), or, aggregated without a
// table of places, at the index of the id. Each write appends one whole row or block or, when the
// file cannot take it, leaves the file as it was and says why.
//
// Windows are (start, end) in seconds relative to the run's start; they cover the closed periods
// start / P up to but excluding end / P, P being the series' period length. Observations of an
// element without a place (an id at or beyond the element count, or none in the table), and
// periods beyond those closed, count for nothing.

// One passing: the element, the packet, its vehicle units and the whole second of the passing.
// Packed to 20 bytes: a run keeps a great many of them.
struct __attribute__((packed, aligned(4))) CFlowObservation {
  int element = 0;
  int packet = 0;
  double value = 0.0;
  int time = 0;
};

// One speed: the element, the packet (0 for a period-end sample), its weight (the packet's units,
// 1.0 for a period-end sample; not used by the mean, so a float is enough) and the speed. Packed to
// 20 bytes: a segment's every passing leaves one.
struct __attribute__((packed, aligned(4))) CSpeedObservation {
  int element = 0;
  int packet = 0;
  float weight = 0.0F;
  double speed = 0.0;
};

// One measured value of an element (a density, a queue length); the second integer is carried
// (the queue lengths receive the lane's lane group).
struct CPointObservation {
  int element = 0;
  int aux = 0;
  double value = 0.0;
};

// The observations of one closed flow period, keyed with the period index of the last observation
// added before it closed.
struct CFlowPeriod {
  int key = 0;
  CChunkList<CFlowObservation> items;
};

// Passings per element and period; aggregated as sums.
class CFlowSeries {
 public:
  virtual ~CFlowSeries() = default;

  // Also sets the current period index (and the current list's key) to time / period length.
  void AddObservation(const CFlowObservation& observation);
  void ClearObservations();
  void ClosePeriod();
  // Empties the current list, the closed periods and the values; count and period index 0.
  virtual void Reset();

  void SetElementCount(int count) { elementCount_ = count; }
  int GetElementCount() const { return elementCount_; }
  void SetPeriodLength(int seconds) { periodLength_ = seconds; }
  int GetPeriodLength() const { return periodLength_; }
  int GetCurrentPeriod() const { return currentPeriod_; }
  const CFlowPeriod& GetCurrent() const { return current_; }
  const std::vector<CFlowPeriod>& GetClosedPeriods() const { return closed_; }

  // values = per element the sum of the values observed in the window's periods, at the index of
  // its id.
  void Aggregate(unsigned start, unsigned end);
  // The same at the elements' places, for as many elements as the table has (the element count).
  void Aggregate(unsigned start, unsigned end, const CElementSlots& slots);
  const std::vector<double>& GetValues() const { return values_; }
  // Over the values; null when there are none.
  std::unique_ptr<CValueIterator> CreateValueIterator() const;

  // One line: every value in general notation with six significant digits, each followed by a tab.
  CWriteResult WriteRow(const std::string& path) const;
  // The header number, "{", one line "\t<i>\t1\t<value truncated>" per element, "}".
  CWriteResult WriteBlock(const std::string& path, unsigned header) const;

 private:
  CChunkPool<CFlowObservation> pool_;
  std::vector<CFlowPeriod> closed_;
  std::vector<double> values_;
  CFlowPeriod current_{0, CChunkList<CFlowObservation>(&pool_)};
  int currentPeriod_ = 0;
  int elementCount_ = 0;
  int periodLength_ = 0;
};

// Observations closed per collection period: a current list and the lists of the closed periods.
template <class Observation>
class CObservationPeriods {
 public:
  virtual ~CObservationPeriods() = default;

  void AddObservation(const Observation& observation) { current_.push_back(observation); }
  void ClearObservations() { current_.clear(); }
  void ClosePeriod();
  // Empties the current list and the closed periods.
  void Reset();
  // Drops every observation of the element, current and closed.
  void RemoveElement(int element);
  const CChunkList<Observation>& GetCurrent() const { return current_; }
  const std::vector<CChunkList<Observation>>& GetClosedPeriods() const { return closed_; }

 protected:
  CChunkPool<Observation> pool_;
  std::vector<CChunkList<Observation>> closed_;
  CChunkList<Observation> current_{&pool_};
};

// Closed periods of observations of elements, aggregated per element as the unweighted mean of
// the observed values (a speed, a density, a queue length).
template <class Observation>
class CMeanSeries : public CObservationPeriods<Observation> {
 public:
  void SetElementCount(int count) { elementCount_ = count; }
  int GetElementCount() const { return elementCount_; }
  void SetPeriodLength(int seconds) { periodLength_ = seconds; }
  int GetPeriodLength() const { return periodLength_; }

  void Aggregate(unsigned start, unsigned end);
  void Aggregate(unsigned start, unsigned end, const CElementSlots& slots);
  const std::vector<double>& GetValues() const { return values_; }
  std::unique_ptr<CValueIterator> CreateValueIterator() const;

 protected:
  // One line: every value in the format (which ends in a tab), then the line end.
  CWriteResult WriteValueRow(const std::string& path, const char* format) const;

  std::vector<double> values_;
  int elementCount_ = 0;
  int periodLength_ = 0;
  std::vector<int> counts_;
};

// Speeds per element and period.
class CSpeedSeries : public CMeanSeries<CSpeedObservation> {
 public:
  // Empties the current list, the closed periods and the values.
  void Reset();
  // One line: every value as "%.2f" followed by a tab.
  CWriteResult WriteRow(const std::string& path) const { return WriteValueRow(path, "%.2f\t"); }
  // The header number, "{", one line "\t<i>\t2\t<value %.2f>" per element, "}".
  CWriteResult WriteBlock(const std::string& path, unsigned header) const;
};

// Values measured per element at fixed times. The density and queue-length series differ only in
// how their rows are written.
class CPointSeries : public CMeanSeries<CPointObservation> {
 public:
  // One line: every value in the series' format followed by a tab.
  CWriteResult WriteRow(const std::string& path) const { return WriteValueRow(path, rowFormat_); }

 protected:
  explicit CPointSeries(const char* rowFormat) : rowFormat_(rowFormat) {}

 private:
  const char* rowFormat_;
};

// Densities per segment (vehicle units per metre and lane); rows as "%.5f".
class CDensitySeries : public CPointSeries {
 public:
  CDensitySeries() : CPointSeries("%.5f\t") {}
};

// Queue lengths per lane (metres); rows as "%.1f".
class CQueueLengthSeries : public CPointSeries {
 public:
  CQueueLengthSeries() : CPointSeries("%.1f\t") {}
};

// A further per-period list of point observations, only closed and reset.
class CMoeAuxTable : public CObservationPeriods<CPointObservation> {};
