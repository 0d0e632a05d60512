#pragma once

#include <ctime>
#include <vector>

#include "core/SparseMatrix.h"
#include "core/TimeInterval.h"
#include "supply/OdIntervalTable.h"

class CFlowSeries;
class COdDemand;
class CPacketStore;
class CPathTable;
class CTrafficNetwork;
struct CPathCandidate;

// One matrix of the assignment of OD departures to sensor counts: row i belongs to the sensor with
// id i, column j to OD pair j, and entry (i, j) is the share of pair j's departures in the
// departure interval that passes sensor i inside the measurement window, as the path table's logit
// choice over the pair's current choice set answers it. Only positive entries are stored.
//
// A pair's trips start and end at the nodes of its zones as the packet generator draws them, and a
// sensor can carry them only when it stands on a link of one of their paths, so each choice set is
// walked once: the link times along each path are looked up once per departure time, and only the
// sensors on the paths' links are evaluated, instead of asking for every sensor. Destinations are
// worked through on all cores; the matrix does not depend on the number of threads.
class CAssignmentMatrixCalc {
 public:
  CAssignmentMatrixCalc(const CTimeInterval& measurement, const CTimeInterval& departure);
  virtual ~CAssignmentMatrixCalc() = default;

  void SetInputs(CPathTable* paths, COdDemand* demand, const CTrafficNetwork* network) {
    paths_ = paths;
    demand_ = demand;
    network_ = network;
  }

  // The matrix becomes S x P with the entries of the P pairs and the S sensor ids, its intervals
  // the measurement window and the departure interval. A pair whose zones have no node, and a
  // sensor id that no sensor carries, stay empty.
  void FillMatrix(CIterableSparseMatrix& matrix, int pairs, int sensors);
  // Entry (sensor i, pair j) asked of the path table for the current choice set alone.
  double ComputeEntry(int pair, int sensor);

 private:
  // Where a sensor stands: its id and its position in its link as a fraction from the link start.
  struct SensorPoint {
    int sensor = 0;
    double fraction = 0.0;
  };
  // The working buffers of one thread.
  struct Scratch {
    std::vector<double> shares;     // per sensor id, for the node pair under way
    std::vector<int> touched;       // sensor ids with a share, in the order first reached
    std::vector<char> isTouched;
    std::vector<long long> linkSeen;  // per link id: the path walk that last reached it
    long long walks = 0;
    std::vector<std::pair<int, int>> chain;
    std::vector<double> termsStart;
    std::vector<double> termsEnd;
  };
  // The sensors by link id, for ids 0 .. sensors - 1.
  void IndexSensors(int sensors);
  // Adds the share of the trips between two nodes (`weight` of their OD pair's trips) through every
  // sensor the paths of their choice set pass to the scratch's shares.
  void AccumulatePair(Scratch& scratch, const std::vector<CPathCandidate>& set, const std::vector<double>& choiceShares,
                      int destinationNode, double weight) const;

  CTimeInterval measurement_;
  CTimeInterval departure_;
  // The same in seconds of the day (a time-zone conversion each, done once).
  int departureStart_ = 0;
  int departureEnd_ = 0;
  int measurementStart_ = 0;
  int measurementEnd_ = 0;
  CPathTable* paths_ = nullptr;
  COdDemand* demand_ = nullptr;
  const CTrafficNetwork* network_ = nullptr;
  std::vector<std::vector<SensorPoint>> sensorsByLink_;
};

// Builds assignment matrices for the OD estimator from the path table's choice sets, and carries
// the loaded-OD record list of the OD interval table, through which the MOE manager puts each
// window's historical OD in place.
class CAssignmentMatrixBuilder {
 public:
  CAssignmentMatrixBuilder() = default;
  virtual ~CAssignmentMatrixBuilder() = default;
  CAssignmentMatrixBuilder(const CAssignmentMatrixBuilder&) = delete;
  CAssignmentMatrixBuilder& operator=(const CAssignmentMatrixBuilder&) = delete;

  void SetInputs(CTrafficNetwork* network, CPathTable* paths, CPacketStore* store, CFlowSeries* sensorFlows,
                 COdIntervalTable::RecordList* odRecords, COdDemand* demand);
  void SetIntervalCount(int count) { intervalCount_ = count; }
  void SetIntervalLength(int minutes) { intervalLength_ = minutes; }
  void SetStartTime(std::time_t time) { startTime_ = time; }

  // The S x P matrix of the departures in `departure` counted inside `measurement` (see
  // CAssignmentMatrixCalc); the matrix loses its old entries first.
  void BuildAssignmentMatrix(const CTimeInterval& measurement, const CTimeInterval& departure, int pairs,
                             int sensors, CIterableSparseMatrix& matrix);

  COdIntervalTable::RecordList* GetOdRecords() const { return odRecords_; }
  COdDemand* GetOdDemand() const { return demand_; }
  CPathTable* GetPathTable() const { return paths_; }
  CTrafficNetwork* GetNetwork() const { return network_; }
  int GetIntervalCount() const { return intervalCount_; }
  int GetIntervalLength() const { return intervalLength_; }
  std::time_t GetStartTime() const { return startTime_; }

 private:
  COdIntervalTable::RecordList* odRecords_ = nullptr;
  int intervalCount_ = 0;
  int intervalLength_ = 0;
  std::time_t startTime_ = 0;
  CPacketStore* store_ = nullptr;
  CFlowSeries* sensorFlows_ = nullptr;
  CPathTable* paths_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  COdDemand* demand_ = nullptr;
};
