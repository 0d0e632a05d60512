#pragma once

#include <ctime>

#include "core/TimeInterval.h"
#include "estimation/CheckedWrites.h"
#include "estimation/ConvergenceTest.h"

class CDtaParams;
class CLinkTimeTable;
class CMoeManager;
class CRealTimeManager;
class CRunFeedback;
class CSupplySimulator;
class CTrafficNetwork;

// The prediction step of the real-time loop: after an estimation window it predicts the OD of the
// horizon, generates its packets, simulates the horizon from the traffic state at the end of the
// estimation window and repeats simulation and link travel-time update (the history strategy of
// CUpdateStrategySelector) until the travel times used for routing and those that come out of the
// simulation agree within the threshold or the iteration limit is reached; then it appends the
// pre_* outputs and takes the horizon's packets out of the store again.
class CPredictionController {
 public:
  static constexpr double kConvergenceThreshold = 0.1;
  static constexpr int kDefaultIterationLimit = 10;

  CPredictionController();
  virtual ~CPredictionController();
  CPredictionController(const CPredictionController&) = delete;
  CPredictionController& operator=(const CPredictionController&) = delete;

  void SetInputs(CRealTimeManager* realTime, CSupplySimulator* simulator, int iterationLimit,
                 CTrafficNetwork* network, CMoeManager* moe, CLinkTimeTable* linkTimes, CDtaParams* params);
  // Where the controller tells its watcher what it skipped or could not write; may be null. Its
  // cancel stops the prediction inside its simulation: the horizon's packets leave the store and
  // nothing is written.
  void SetRunFeedback(CRunFeedback* feedback);
  // One prediction for the window between two time values; at least one iteration runs. A window
  // that ends before it starts (a negative horizon) runs nothing and says so; nor does anything
  // run once an output could not be written, or while the output folder is not set. False when
  // the run stopped (a cancel, a failure) before the window was written.
  bool RunPrediction(std::time_t start, std::time_t end);
  // One row per whole OD interval of the window to pre_flow.dat, pre_speed.dat, pre_density.dat and
  // pre_queuelen.dat, and the window's impedance tables to pre_impedance.dat. Each file takes its
  // record whole or not at all; at the first that cannot, the writing stops, the failure is the
  // run's, and the result is false.
  bool WritePredictionOutputs();
  const CCheckedWrites& GetWrites() const { return writes_; }

  const CTimeInterval& GetWindow() const { return window_; }
  int GetIterationLimit() const { return iterationLimit_; }
  int GetLastIterationCount() const { return lastIterations_; }
  double GetLastDistance() const { return lastDistance_; }

 private:
  CTimeInterval window_{0, 0};
  int iterationLimit_ = kDefaultIterationLimit;
  CDtaParams* params_ = nullptr;
  CRealTimeManager* realTime_ = nullptr;
  CSupplySimulator* simulator_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CMoeManager* moe_ = nullptr;
  CConvergenceTest convergence_{kConvergenceThreshold};
  CLinkTimeTable* linkTimes_ = nullptr;
  CRunFeedback* feedback_ = nullptr;
  CCheckedWrites writes_;
  int lastIterations_ = 0;
  double lastDistance_ = 0.0;
};
