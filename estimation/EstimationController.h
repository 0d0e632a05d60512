#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/MathVector.h"
#include "core/RunFeedback.h"
#include "core/TimeInterval.h"
#include "estimation/CheckedWrites.h"
#include "estimation/ConvergenceTest.h"
#include "estimation/SpsaOptimizer.h"
#include "paths/LinkTimeTable.h"
#include "supply/TripTally.h"

class CDtaParams;
class CRunFeedback;
class CMoeManager;
class CRealTimeManager;
class CSupplySimulator;
class CTrafficNetwork;
class ISpsaWorkers;
struct CSpeedDensityParams;

// The estimation step of the real-time loop: for one window (one OD interval) it corrects the
// estimated OD against the window's sensor counts and simulates the window again, until the
// simulated sensor flows come within the convergence threshold of the measured ones or the
// iteration limit is reached, then appends the window's estimation outputs. Every simulation
// starts from the traffic state the supply simulator saved last.
//
// Windows are pairs of time values (seconds since 1970), [start, end). The controller owns none
// of the components it points at; the document owns them all.
class CEstimationController {
 public:
  static constexpr double kConvergenceThreshold = 0.1;
  static constexpr int kDefaultIterationLimit = 10;

  CEstimationController();
  virtual ~CEstimationController();
  CEstimationController(const CEstimationController&) = delete;
  CEstimationController& operator=(const CEstimationController&) = delete;

  void SetInputs(CRealTimeManager* realTime, CSupplySimulator* simulator, CTrafficNetwork* network,
                 CMoeManager* moe, int iterationLimit, CDtaParams* params);
  // Where the controller tells its watcher what it read, skipped or could not write; may be null.
  void SetRunFeedback(CRunFeedback* feedback);
  // The outputs' writes: the first failure (file and reason) stops every later step of the run,
  // also when nobody watches.
  const CCheckedWrites& GetWrites() const { return writes_; }
  void SetTimeWindow(std::time_t start, std::time_t end);
  // The run feedback also counts the SPSA loops' iterations, and its cancel stops an estimation
  // step inside its pass or simulation (nothing of the window is written) and the SPSA loops inside
  // an iteration (the iteration is dropped). Without one the controller counts in a feedback of its
  // own.
  CRunFeedback& GetRunFeedback() { return feedback_ != nullptr ? *feedback_ : ownFeedback_; }

  // One estimation step for the window; with `saveState` the traffic on the network at its end
  // becomes the state the next window starts from. At least one iteration runs. A window that
  // ends before it starts runs nothing (and says so); nor does anything run once an output could
  // not be written, or while the output folder is not set (the run's failure). True when the
  // window's outputs were written; false when it did not run, or the feedback stopped it first.
  virtual bool RunEstimation(std::time_t start, std::time_t end, bool saveState);
  // One OD estimation pass for the window and the packets of its change.
  virtual void UpdateDemand(std::time_t start, std::time_t end);
  // Appends the window's packets, observations, estimated OD and simulated flows, lane-group
  // flows, speeds, densities, queue lengths and link impedances to the est_* files of the output
  // folder (flow_Matlab.dat and speed_Matlab.dat, rewritten whole, go to the sensor file's folder).
  // Each file takes its record whole or not at all; at the first that cannot, the writing stops,
  // the failure is the run's, and the result is false.
  bool WriteEstimationOutputs();

  // ---- the calibration vector (CalibrationParams.cpp) ----
  // theta = OD values (pair p of OD interval j at j * P + p, at least 0.1), the sizes of Beta1..Beta3,
  // 7 speed-density values per segment type 0..9, one saturation flow per lane group; every non-OD
  // element at least 0.001. Stores the four group sizes, the groups the run parameters'
  // SPSACalibrationPurpose names and the coefficients' signs (a relative search cannot cross 0, so
  // a coefficient keeps its sign); gives the length.
  std::size_t BuildCalibrationVector(CMathVector& theta, std::time_t start, std::time_t end);
  // The groups of theta, numbered as the digits of SPSACalibrationPurpose name them
  // (dtainput's CalibratesGroup tells whether a purpose names one).
  enum CalibrationGroup : int { kOdGroup = 1, kCoefficientGroup = 2, kSpeedDensityGroup = 3, kCapacityGroup = 4 };
  // The speed-density part of the user settings' records of segment types 0..9.
  void GetSpeedDensityRecords(std::vector<CSpeedDensityParams>& records) const;
  void GetSpeedDensityVector(std::vector<double>& values) const;
  // At least 70 values: ten records of seven, applied; fewer change nothing.
  void SetSpeedDensityVector(const std::vector<double>& values);
  // The first ten records reach every segment of their type and, through the simulator, the
  // simulation segments; the user settings are only read. Fewer than ten change nothing.
  void ApplySpeedDensityRecords(const std::vector<CSpeedDensityParams>& records);
  // The coefficients, speed-density values and saturation flows of theta into the model (the OD
  // values become packets in the objective), each group only when the last BuildCalibrationVector
  // found it calibrated: a group left out keeps the model's own values, the segments' speed-density
  // values segment by segment (theta holds its segment types' defaults, held near their start).
  // A theta without the layout of the last BuildCalibrationVector changes nothing.
  void ApplyCalibrationVector(const CMathVector& theta);
  // One line of tmpCalibParams.dat: the value, then every element "%.4e", each followed by a tab.
  // The whole line is appended or, when the file cannot take it, nothing (the result says why).
  static CWriteResult WriteCalibParams(const std::string& path, double value, const CMathVector& theta);
  // The elements of the first line with the smallest value below 1e8 (best = that value); theta
  // empty (best 1e8) when there is none or the file cannot be read. A line holding an element that
  // is not a finite number is passed over.
  static void ReadCalibParams(const std::string& path, double& best, CMathVector& theta);
  std::size_t GetOdValueCount() const { return odValueCount_; }
  std::size_t GetCapacityCount() const { return capacityCount_; }
  std::size_t GetCoefficientCount() const { return coefficientCount_; }
  std::size_t GetSpeedDensityCount() const { return speedDensityCount_; }

  // ---- the SPSA loops' evaluations (SpsaEvaluations.cpp) ----
  // One simulation of an SPSA objective on this controller's set, before the run takes it in.
  struct SpsaEvaluation {
    double value = 0.0;
    bool whole = false;     // it ran to its end: no stop cut it short
    std::string flowLines;  // the calibration's lines of SPSA_flow.dat and SPSA_speed.dat
    std::string speedLines;
    CTripTally trips;       // what became of its trips, as the evaluation ended
  };
  using SpsaSimulation = std::function<SpsaEvaluation(CEstimationController&, const CMathVector&)>;
  // The sets that evaluate an iteration side by side, borrowed for the SPSA runs that follow; worker
  // 0 is this controller's own set. None: every evaluation on this set, one after another.
  void SetSpsaWorkers(ISpsaWorkers* workers) { workers_ = workers; }
  // Every SPSA evaluation starts from the run's start: the random streams packet generation draws
  // from (generator, behaviour model, travellers) from seeds of their states then and of the
  // evaluation's number; the link travel times of the windows (route choice of the first
  // interval's packets reads them), the simulation segments' speeds and the lane groups' signal
  // state (green ratio, window capacity, serving phase), which the last window of an evaluation
  // leaves behind and the next one's first steps read, as they were then. An evaluation then gives the same value on whichever set runs it and
  // whatever ran before it.
  void RecordSpsaStart();
  void StartSpsaEvaluation(int k, int evaluation);
  // Iteration k's points, each simulated by `simulate` on this set in order, or side by side on
  // the workers' sets; `commit` then takes each in order on this set (the calibration appends its
  // log lines). The values in order; nothing when the feedback stops after an evaluation, which
  // with side-by-side evaluations is the first (in order) that a cancel or a failure cut short:
  // its messages and failure, and those of the evaluations before it, reach the run's feedback
  // once each, in order, and those after it are dropped, as in a run one after another.
  std::optional<std::vector<double>> EvaluateSpsaPoints(int k, const std::vector<CMathVector>& points,
                                                        const SpsaSimulation& simulate,
                                                        const std::function<void(const SpsaEvaluation&)>& commit);
  // The trips of the last evaluation taken in whole (none before the first).
  const std::optional<CTripTally>& GetLastEvaluationTrips() const { return lastEvaluationTrips_; }

  // ---- SPSA calibration (SpsaCalibration.cpp) ----
  // OD values, route-choice coefficients, speed-density values and saturation flows of the
  // groups SPSACalibrationPurpose names, against the sensor flows and speeds of [start, end);
  // the logs go to the temporary folder, the best OD values into the OD interval table and the
  // best model values of the calibrated groups into the model (ApplyCalibrationVector).
  void RunSpsaCalibration(std::time_t start, std::time_t end);
  // Simulates [start, end) interval by interval with theta's model and OD values: the summed
  // distances of the simulated sensor flows and speeds from the measured ones, times
  // SPSAFuncScalar.
  double EvaluateCalibrationObjective(const CMathVector& theta, std::time_t start, std::time_t end);
  // The same simulation without its logs; `whole` false when the feedback stopped it.
  SpsaEvaluation SimulateCalibration(const CMathVector& theta, std::time_t start, std::time_t end);
  // An evaluation's log lines appended (nothing for one cut short, or once the feedback stops); a
  // log that cannot be written is the run's failure.
  void CommitCalibration(const SpsaEvaluation& evaluation);
  // What a calibration over [start, end) prepares before its loop, on the run's set and on each
  // worker's alike: the window, the calibration vector (its group sizes), the saved traffic state
  // and the random streams' states.
  std::size_t BeginSpsaCalibration(CMathVector& theta, std::time_t start, std::time_t end);

  // ---- SPSA signal optimisation (SpsaSignalOptimisation.cpp) ----
  // Performance indexes: 0 lane-group flow (more is better), 1 lane queue length, 2 segment
  // density, 3 travel delay.
  enum : int { kPiLaneGroupFlow = 0, kPiQueueLength = 1, kPiDensity = 2, kPiDelay = 3 };
  // The timing plans of the controllers below 80000 (with one cycle per plan start between the
  // bounds in seconds when either bound is set) against the performance index over [start, end);
  // signal.txt goes to the temporary folder.
  void RunSpsaSignalOptimisation(std::time_t start, std::time_t end, int piChoice, double piFactor,
                                 int cycleLower, int cycleUpper);
  // The index of theta's timing (written into the plans) over [start, end) from the historical OD.
  double EvaluateSignalObjective(const CMathVector& theta, std::time_t start, std::time_t end, int piChoice,
                                 double piFactor, bool commonCycle);
  // The same simulation as an SPSA evaluation; `whole` false when the feedback stopped it.
  SpsaEvaluation SimulateSignalTiming(const CMathVector& theta, std::time_t start, std::time_t end, int piChoice,
                                      double piFactor, bool commonCycle);
  // What a signal optimisation over [start, end) prepares before its loop, on every set alike: the
  // window, the plans' cycle parameters (commonCycle), the timing vector and its bounds, the saved
  // traffic state and the random streams' states.
  void BeginSpsaSignalOptimisation(std::time_t start, bool commonCycle, int cycleLower, int cycleUpper,
                                   std::vector<double>& theta, std::vector<double>& upper, std::vector<double>& lower);

  const CTimeInterval& GetWindow() const { return window_; }
  int GetIterationLimit() const { return iterationLimit_; }
  // Iterations run by the last RunEstimation and the squared distance it ended with.
  int GetLastIterationCount() const { return lastIterations_; }
  double GetLastDistance() const { return lastDistance_; }
  // What became of the trips of the last RunEstimation's window: its demand loaded, arrived,
  // still on the network at its end, and what waited still at its loaders when it ended, which the
  // estimation lets go (dropped, or without a path).
  const CTripTally& GetWindowTrips() const { return windowTrips_; }
  CSpsaOptimizer& GetOptimizer() { return optimizer_; }
  CConvergenceTest& GetConvergenceTest() { return convergence_; }

  // Progress of the SPSA loop: the iteration limit and the current iteration (from 1).
  int GetSpsaIterationTotal() { return GetRunFeedback().GetSpsaTotal(); }
  int GetSpsaIterationCount() { return GetRunFeedback().GetSpsaCount(); }

 private:
  // The workers' sets loaded (once) and each prepared by `begin` as this set was; the number of
  // workers, this set counted.
  int PrepareSpsaWorkers(int evaluations, const std::function<void(CEstimationController&)>& begin);
  // Whether a step over [start, end) may run: the window is not empty or reversed (else it is
  // reported), the output folder is set and no write has failed (else the run has failed).
  bool CanRunWindow(std::time_t start, std::time_t end, const char* what);
  // The window's trips once its last simulation has ended (GetWindowTrips), with the trips its
  // demand asked for that no node serves.
  void TallyWindowTrips(std::uint64_t unserved);

  CRunFeedback ownFeedback_;
  CTimeInterval window_{0, 0};
  int iterationLimit_ = kDefaultIterationLimit;
  CSpsaOptimizer optimizer_;
  unsigned odValueCount_ = 0;
  unsigned capacityCount_ = 0;
  unsigned coefficientCount_ = 0;
  unsigned speedDensityCount_ = 0;
  int calibrationPurpose_ = 0;
  std::array<double, 3> coefficientSigns_{1.0, 1.0, 1.0};
  CDtaParams* params_ = nullptr;
  CRealTimeManager* realTime_ = nullptr;
  CSupplySimulator* simulator_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CMoeManager* moe_ = nullptr;
  CConvergenceTest convergence_{kConvergenceThreshold};
  CRunFeedback* feedback_ = nullptr;
  CCheckedWrites writes_;
  ISpsaWorkers* workers_ = nullptr;
  std::vector<std::int32_t> streamBase_;
  struct LaneGroupSignalState {
    int id = 0;
    double greenRatio = 0.0;
    double windowCapacity = 0.0;
    int signalPhase = 0;
  };
  std::vector<LaneGroupSignalState> signalStart_;
  std::vector<double> speedStart_;
  CLinkTimeTable::CWindowState linkTimeStart_;
  int lastIterations_ = 0;
  double lastDistance_ = 0.0;
  CTripTally windowTrips_;
  std::optional<CTripTally> lastEvaluationTrips_;
};
