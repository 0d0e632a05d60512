#pragma once

#include <ctime>

#include "core/TimeInterval.h"
#include "estimation/ConvergenceTest.h"
#include "estimation/SpsaOptimizer.h"

class CDtaParams;
class CMoeManager;
class CRealTimeManager;
class CSupplySimulator;
class CTrafficNetwork;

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
  void SetTimeWindow(std::time_t start, std::time_t end);

  // One estimation step for the window; with `saveState` the traffic on the network at its end
  // becomes the state the next window starts from. At least one iteration runs.
  virtual void RunEstimation(std::time_t start, std::time_t end, bool saveState);
  // One OD estimation pass for the window and the packets of its change.
  virtual void UpdateDemand(std::time_t start, std::time_t end);
  // Appends the window's packets, observations, estimated OD and simulated flows, lane-group
  // flows, speeds, densities, queue lengths and link impedances to the est_* files of the output
  // folder (flow_Matlab.dat and speed_Matlab.dat, rewritten whole, go to the sensor file's folder).
  void WriteEstimationOutputs();

  const CTimeInterval& GetWindow() const { return window_; }
  int GetIterationLimit() const { return iterationLimit_; }
  // Iterations run by the last RunEstimation and the squared distance it ended with.
  int GetLastIterationCount() const { return lastIterations_; }
  double GetLastDistance() const { return lastDistance_; }
  CSpsaOptimizer& GetOptimizer() { return optimizer_; }
  CConvergenceTest& GetConvergenceTest() { return convergence_; }

  // Progress of a running SPSA loop, written under the process-wide task lock.
  int SpsaIterationTotal = 0;
  int SpsaIterationCount = 0;

 private:
  CTimeInterval window_{0, 0};
  int iterationLimit_ = kDefaultIterationLimit;
  CSpsaOptimizer optimizer_;
  unsigned odValueCount_ = 0;
  unsigned capacityCount_ = 0;
  unsigned coefficientCount_ = 0;
  unsigned speedDensityCount_ = 0;
  CDtaParams* params_ = nullptr;
  CRealTimeManager* realTime_ = nullptr;
  CSupplySimulator* simulator_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CMoeManager* moe_ = nullptr;
  CConvergenceTest convergence_{kConvergenceThreshold};
  int lastIterations_ = 0;
  double lastDistance_ = 0.0;
};
