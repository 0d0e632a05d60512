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

// One matrix of the assignment of OD departures to sensor counts: row i belongs to the sensor at
// place i of the network's list (whatever ids are missing: the order in which a run keeps its
// sensors' flows and a save numbers them), column j to OD pair j, and entry (i, j) is the share of
// pair j's departures in the departure interval that passes sensor i inside the measurement
// window, as the path table's logit choice over the pair's current choice set answers it. Only
// positive entries are stored.
//
// A pair's trips start and end at the nodes of its zones as the packet generator draws them, and a
// sensor can carry them only when it stands on a link of one of their paths, so each choice set is
// walked once: the link times along each path are looked up once per departure time, and only the
// sensors on the paths' links are evaluated, instead of asking for every sensor. Destinations are
// worked through on all cores; the matrix does not depend on the number of threads.
//
// Several departure intervals are worked out in the same walk over the choice sets (the estimation
// pass needs the window's own and the four before it): a path is walked once per distinct bound of
// the intervals, and where the link times do not change with the time of day (the same in every
// period) once for all of them, the times from a path's start to its sensors then being shared
// along the path sets' common tails.
class CAssignmentMatrixCalc {
 public:
  CAssignmentMatrixCalc(const CTimeInterval& measurement, const CTimeInterval& departure);
  // departures[0] is the interval of the matrix (FillMatrix, ComputeEntry), the others are those of
  // FillMatrices' flows.
  CAssignmentMatrixCalc(const CTimeInterval& measurement, const std::vector<CTimeInterval>& departures);
  virtual ~CAssignmentMatrixCalc();

  void SetInputs(CPathTable* paths, COdDemand* demand, const CTrafficNetwork* network) {
    paths_ = paths;
    demand_ = demand;
    network_ = network;
  }

  // The matrix becomes S x P with the entries of the P pairs and the first S sensors of the
  // network's list, its intervals the measurement window and the departure interval. A pair whose
  // zones have no node, and a row past the network's sensors, stay empty.
  void FillMatrix(CIterableSparseMatrix& matrix, int pairs, int sensors);
  // The same for departures[0], and for every later departure interval k the flows that the OD
  // `od[k - 1]` (one value per pair; null or empty: none, nothing worked out) sends past the
  // sensors: flows[k - 1][i] = the sum over the pairs j of entry (i, j) of that interval's matrix
  // times od[k - 1][j] (S values each; a node pair's share at a time, destination by destination).
  void FillMatrices(CIterableSparseMatrix& matrix, const std::vector<const std::vector<double>*>& od,
                    std::vector<std::vector<double>>& flows, int pairs, int sensors);
  // Entry (sensor row i, pair j) asked of the path table for the current choice set alone.
  double ComputeEntry(int pair, int sensor);

 private:
  struct Scratch;
  struct Share {
    int pair;
    int sensor;
    int part;  // the node pair's place among its OD pair's
    double value;
  };
  // Where a sensor stands: its row and its position in its link as a fraction from the link start.
  struct SensorPoint {
    int sensor = 0;
    double fraction = 0.0;
  };
  struct Departure {
    int start = 0;  // seconds of day
    int end = 0;
    int startWalk = 0;  // the walks (distinct bounds) that start at them
    int endWalk = 0;
  };
  // The first `sensors` sensors of the network's list by link id.
  void IndexSensors(int sensors);
  // The link times of every link towards each of its downstream links (and towards none) when they
  // do not change with the time of day from the earliest walk on; false (nothing kept) otherwise.
  bool PrepareConstantTimes();
  double ConstantTime(int link, int key) const;
  // One OD pair's node pair: the shares of its choice sets' paths through the sensors, added to the
  // scratch's sums of each interval worked out.
  void AccumulateNodePair(Scratch& scratch, int originNode, int destinationNode, double weight) const;

  CTimeInterval measurement_;
  std::vector<Departure> departures_;
  std::vector<int> walkStarts_;  // the distinct departure bounds, ascending
  std::vector<char> active_;     // per departure: worked out in this fill
  int measurementStart_ = 0;
  int measurementEnd_ = 0;
  CPathTable* paths_ = nullptr;
  COdDemand* demand_ = nullptr;
  const CTrafficNetwork* network_ = nullptr;
  // Sensor points by link: points_[pointStart_[l] .. pointStart_[l + 1]).
  std::vector<std::size_t> pointStart_;
  std::vector<SensorPoint> points_;
  std::vector<int> pointLink_;
  bool hasClass2_ = false;
  // Constant link times: link l's keys (its downstream node's out-links, then -1) and times.
  bool constant_ = false;
  struct Slot {
    int key;
    double time;
  };
  std::vector<std::size_t> slotStart_;
  std::vector<Slot> slots_;
  std::vector<int> placeAtStart_;  // link -> its place among the out-links of its upstream node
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
  // What an estimation pass needs in one walk over the choice sets: the matrix of the window's own
  // departures, and for each earlier departure interval only the flows its OD sends past the
  // sensors inside the window (CAssignmentMatrixCalc::FillMatrices; an empty OD sends none).
  void BuildPassMatrices(const CTimeInterval& window, const std::vector<CTimeInterval>& earlier,
                         const std::vector<std::vector<double>>& earlierOd, int pairs, int sensors,
                         CIterableSparseMatrix& matrix, std::vector<std::vector<double>>& flows);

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
