#pragma once

#include <optional>
#include <vector>

#include "core/TimeInterval.h"
#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;

// The estimation, calibration and signal-timing tasks over a DTA set. Each task body prepares a
// fresh set (the run checks first), reports progress, stage and messages through the feedback
// and checks its cancel inside every simulation window, estimation pass and path generation, so
// that a cancel takes effect within the step under way. The document's worker calls them (one
// line each); see session/DtaSet.h for what a running task owns.
namespace session {

// The area signal optimisation's settings (the signal optimisation dialog's answer).
struct CAreaSignalSettings {
  int PiChoice = 0;         // 0 lane-group flow, 1 queue length, 2 density, 3 delay
  double PiFactor = 0.1;
  int CycleLowerBound = 0;  // seconds; both 0: every plan keeps its own cycle
  int CycleUpperBound = 0;
};

// Codes 5 and 8: per OD interval of the run an estimation step and a prediction over the
// horizon that follows it (est_* and pre_* files), then Est_demand.dat, also after a cancel. The
// progress total is the number of intervals the loop runs, a last partial one included.
CTaskResult RunEstimationAndPrediction(CDtaSet& set, CRunFeedback& feedback);
// Code 3: the estimation step of every OD interval, the traffic state saved at each end; then
// Est_demand.dat.
CTaskResult RunRlsCalibration(CDtaSet& set, CRunFeedback& feedback);
// Code 4: SPSA calibration of the run period (SPSA_* logs, tmpCalibParams.dat), then
// Est_demand_SPSA.dat. Progress is the SPSA iteration count. Finished, it leaves the best values
// of the calibrated speed-density and saturation-flow groups in the network; its details say how
// many segments and lane groups changed, and networkChanged is set when any did. Cancelled or
// failed, it leaves the network as it found it.
CTaskResult RunSpsaCalibration(CDtaSet& set, CRunFeedback& feedback);
// Code 9: SPSA optimisation of the area's signal timing plans over the run period (signal.txt in
// the temporary folder). Finished, it leaves the best timing in the network's plans; its details
// say how many plans changed, and networkChanged is set when any did (the document marks itself
// modified on the GUI thread). Cancelled or failed, it leaves the plans as it found them.
CTaskResult RunAreaSignalOptimization(CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& settings);

// ---- Webster timing (GUI thread, no task code) ----
// Prepares a fresh set for the timing, reporting to `feedback` and stopping on its cancel
// (kCancelled: nothing prepared); refused while an animation runs (the document stops it first)
// and by the run checks.
CTaskResult PrepareWebsterTiming(CDtaSet& set, CRunFeedback* feedback = nullptr);
// The OD intervals of the run parameters: [start + i L, start + (i + 1) L] for i < (stop - start)
// / L, L = OdInterval minutes. Empty without parameters.
std::vector<CTimeInterval> WebsterIntervals(const CDtaSet& set);
// The first interval of the list that holds t (both ends included); [StartSimulation,
// StartSimulation + L] when none does.
CTimeInterval ChooseWebsterInterval(const CDtaSet& set, const std::vector<CTimeInterval>& intervals, const CSimTime& t);
// Webster's timing of every signalised node for the interval; the result says the network
// changed (when it has nodes). Refused while an animation runs. Its details name the plan start,
// the interval's start, and why: the time the user entered (`entered`, when given) lies in that
// interval, or in none of the run's so that the first one was taken.
CTaskResult ApplyWebsterTiming(CDtaSet& set, const CTimeInterval& interval,
                               const std::optional<CSimTime>& entered = std::nullopt);

}  // namespace session
