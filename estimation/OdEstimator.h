#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/DiagonalMatrix.h"
#include "core/Matrix.h"
#include "core/SparseMatrix.h"
#include "core/TimeInterval.h"
#include "dtainput/ElementSlots.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "supply/OdEstimateSource.h"

class CAssignmentMatrixBuilder;
class CRunFeedback;
class CDtaParams;
class COdIntervalTable;
class CSurveillanceData;
class CTrafficNetwork;

// The stamp the real-time facade hands every estimation and prediction pass; nothing reads it.
struct CTimeStampRecord {
  std::time_t time = 0;
  std::string first;
  std::string second;
  int value = 0;
};

// The weighted non-negative least-squares problem of one estimation pass: x >= 0 minimising
// ||matrix x - rhs||, matrix = [diag(w_od); diag(w_m) A_0] ((P + S) x P), rhs = [w_od . prior;
// w_m . (counts - the lagged intervals' share)], and the point the search starts from.
struct COdEstimationSystem {
  CSparseMatrix matrix;
  std::vector<double> rhs;
  std::vector<double> prior;
  std::vector<double> start;
};

// Estimates the OD matrix of each estimation window from the sensor counts of that window, and
// predicts the OD of the following intervals from the recent deviations with an autoregressive
// model. Four tables keyed by interval (ordered by the interval end alone, so intervals with the
// same end are one key) hold per interval one value per OD pair:
//   estimate   the estimated (or predicted) OD;
//   previous   what the estimate held before the latest pass, or the weighted prior of the first;
//   deviation  the estimate minus the reference OD (the loaded-OD record of the interval table,
//              which in an estimation window holds the window's historical OD);
//   change     estimate minus previous, or the deviation when there is no previous: the packet
//              generator regenerates a window's packets from it.
// A vector is present when it holds at least one value; the estimator's own vectors hold P.
//
// Inputs: "fmatrix.dat" (R, then up to R rows of P prediction coefficients; row 0 weighs the latest
// deviation) and "varcov.dat" (the count variances of the sensor positions, then P OD variances)
// in the input folder. The sensors are S, kept in the order of the network's list whatever ids are
// missing (as the sensor flows are, and the rows of the assignment matrices).
class COdEstimator : public IOdEstimateSource {
 public:
  using Table = std::map<CTimeInterval, std::vector<double>>;
  // Earlier intervals whose OD still reaches the sensors of a window.
  static constexpr int kLag = 4;
  // Which non-negative least-squares method the estimation pass runs: for city-sized problems (the
  // default) a Newton method on the sensors' dual where every pair has a weight, otherwise a
  // projected Newton method whose work grows with the stored entries; or the active-set method of
  // Lawson and Hanson. All reach the one optimum within the tolerance.
  enum class Solver { kBounded, kActiveSet };

  COdEstimator();
  virtual ~COdEstimator();
  COdEstimator(const COdEstimator&) = delete;
  COdEstimator& operator=(const COdEstimator&) = delete;

  void SetInputs(CDtaParams* params, COdIntervalTable* odTable, CAssignmentMatrixBuilder* builder,
                 CTrafficNetwork* network, CSurveillanceData* surveillance);
  // How many sensor variances varcov.dat holds before the OD pairs', position p the variance of
  // the sensor of id p: as many as the network file it pairs with gave sensors, which edits not
  // saved leave as they were (a sensor deleted keeps its position until a save drops it with its
  // variance). Negative (the default): as many as the network has sensors.
  void SetFiledSensorCount(int count) { filedSensors_ = count; }
  // S = the network's sensors, P = the demand store's OD pairs; the model reset to its defaults
  // (every variance 1, transition coefficients 1), then fmatrix.dat and varcov.dat of the input
  // folder read over them (none while the input folder is not set). What the reads refused is
  // returned and told the watcher, and so are the elements whose variance leaves them out of the
  // estimation.
  CReadResult Setup();
  // Where the estimator tells what it refused, left out or clipped; may be null. A pass its cancel
  // stops between the assignment matrices or before the solve changes nothing.
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }

  // ---- model ----
  // F becomes R x P of `value` (R as it is), the lag-0 coefficients P values of `value`.
  void ResetTransition(double value);
  // Every OD deviation sqrt(value); every measurement variance value.
  void SetOdDeviations(double value);
  void SetMeasurementVariances(double value);
  // Missing or empty file: nothing changes. Otherwise R from the header line (a whole number of at
  // most 1000, else the file is refused) and F = R x P zeros; then one row of F per following line
  // while lines hold exactly one number per OD pair (number t for the t-th OD-pair index); lines
  // beyond R are ignored. A coefficient that is not a finite number of at most 1000 in size is
  // refused (it stays 0), and a file with fewer rows than R is reported. The lag-0 coefficients
  // become row 0 (kept as they were when R is 0). Problems are on stderr and in the result.
  CReadResult ReadTransitionMatrix(const std::string& path);
  // Missing file: nothing changes. Otherwise every variance and deviation 0, then the numbers of
  // the file in order: the variances of the L sensor positions (SetFiledSensorCount), each the
  // variance of the sensor whose id is its position (none of a sensor deleted), then P OD variances
  // (their roots become the OD deviations). A sensor whose id has no position (added since) gets 1
  // when the file holds all L, as a save writes for it. A value that is not a finite number, or is
  // negative, is refused and its element stays 0; a file with another count than L + P is reported
  // (further numbers are ignored).
  CReadResult ReadVariances(const std::string& path);

  // ---- tables ----
  // The entries with the interval's end leave the deviation and change tables / the estimate and
  // previous tables.
  void RemoveDeviationEntries(const CTimeInterval& interval);
  void RemoveEstimateEntries(const CTimeInterval& interval);
  // The change vector of the interval; an empty one (entered under the key) when there is none.
  std::vector<double>& GetOdChange(const CTimeInterval& interval);
  // For the packet generator: a copy of GetOdChange.
  std::vector<double> GetOdEstimate(const CTimeInterval& interval) override;

  // ---- passes ----
  // One estimation pass for the window (OdEstimation.cpp). `defaultValue` stands for the OD of
  // intervals without an estimate. A window without counts changes nothing but the measured flows.
  void EstimateOd(const CTimeInterval& window, double& defaultValue, const CTimeStampRecord& record);
  // The problem of an estimation pass for the window, as EstimateOd solves it; false (and the
  // measured flows empty) when the window has no counts.
  bool BuildEstimationSystem(const CTimeInterval& window, double defaultValue, COdEstimationSystem& system);
  // Predicts the OD of every interval of the window after the last estimated one (OdPrediction.cpp);
  // nothing before the first estimation.
  void PredictOd(const CTimeInterval& window, const CTimeStampRecord& record);
  // Appends the estimate of the interval as one line of truncated integers, each followed by a tab,
  // to Matlab_pre_od.dat (predicted) or Matlab_est_od.dat in the output folder: the whole line or,
  // when the file cannot take it (or the output folder is not set), nothing, and the result says
  // why. Nothing either when the interval has no estimate.
  CWriteResult WriteMatlabOd(const CTimeInterval& interval, bool predicted);

  // ---- state ----
  void SetSolver(Solver solver) { solver_ = solver; }
  Solver GetSolver() const { return solver_; }
  int GetSensorCount() const { return sensorCount_; }
  int GetPairCount() const { return pairCount_; }
  int GetLag() const { return lag_; }
  int GetTransitionRows() const { return transitionRows_; }
  const CDiagonalMatrix& GetLagZeroCoefficients() const { return lagZero_; }
  const CDenseMatrix& GetTransitionMatrix() const { return transition_; }
  const CDiagonalMatrix& GetOdDeviations() const { return odDeviations_; }
  const CDiagonalMatrix& GetMeasurementVariances() const { return measurementVariances_; }
  const Table& GetDeviationTable() const { return deviation_; }
  const Table& GetEstimateTable() const { return estimate_; }
  const Table& GetPreviousTable() const { return previous_; }
  const Table& GetChangeTable() const { return change_; }
  const CTimeInterval& GetLastEstimatedWindow() const { return lastEstimated_; }
  const std::vector<double>& GetMeasuredFlows() const { return measuredFlows_; }
  // The estimator's entry of the interval in one of its tables (tests, calibration).
  void SetEstimate(const CTimeInterval& interval, std::vector<double> values) { estimate_[interval] = std::move(values); }
  void SetDeviation(const CTimeInterval& interval, std::vector<double> values) { deviation_[interval] = std::move(values); }

 private:
  // `name` in the input folder; empty while it is not set.
  std::string InputPath(const std::string& name) const;
  // Tells the watcher which sensors and OD pairs have no weight in the estimation.
  void ReportSwitchedOff() const;
  // Clips every value of `x` into [-kMaxVehiclesPerOdCell, kMaxVehiclesPerOdCell] (not finite: 0)
  // and tells the watcher, once per call, how many were clipped and the first of them.
  void BoundEstimate(std::vector<double>& x, const CTimeInterval& interval, bool prediction) const;
  void NoteClipped(std::size_t clipped, std::size_t first, double firstValue, const CTimeInterval& interval,
                   bool prediction) const;
  // The table's vector of the interval when present (at least one value), else null.
  static const std::vector<double>* Present(const Table& table, const CTimeInterval& interval);
  // The estimate of the interval, or P copies of the default value.
  std::vector<double> EstimateOrDefault(const CTimeInterval& interval, double defaultValue) const;
  // The stacked system's weights: 1 / sqrt(d) of each element, 0 for an element below 1e-8, negative
  // or not a number (that element alone is switched off).
  static std::vector<double> Weights(const CDiagonalMatrix& d);
  // x >= 0 minimising ||M x - b|| with the chosen method, from `start` where the method can.
  void Solve(const CSparseMatrix& m, const std::vector<double>& b, const std::vector<double>& start,
             std::vector<double>& x);

  int sensorCount_ = 0;
  int filedSensors_ = -1;
  // The places of the network's sensors: the order of the variances and the counts.
  CElementSlots sensorSlots_{CElementSlots::Kind::kSensors};
  int pairCount_ = 0;
  Table deviation_;
  Table estimate_;
  Table previous_;
  Table change_;
  CTimeInterval lastEstimated_{0, 0};
  std::vector<double> measuredFlows_;
  int lag_ = 0;
  int transitionRows_ = 0;
  CDiagonalMatrix lagZero_;
  CDenseMatrix transition_;
  CDiagonalMatrix odDeviations_;
  CDiagonalMatrix measurementVariances_;
  CDtaParams* params_ = nullptr;
  COdIntervalTable* odTable_ = nullptr;
  CAssignmentMatrixBuilder* builder_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CSurveillanceData* surveillance_ = nullptr;
  Solver solver_ = Solver::kBounded;
  CRunFeedback* feedback_ = nullptr;
};
