#include "session/EstimationTasks.h"

#include <ctime>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "estimation/EstimationController.h"
#include "estimation/PredictionController.h"
#include "estimation/WebsterTiming.h"
#include "network/TrafficNetwork.h"
#include "session/DtaSet.h"
#include "session/SpsaReplicaSets.h"
#include "session/TaskSteps.h"
#include "supply/OdIntervalTable.h"

namespace session {

namespace {

// The estimation loops of codes 3, 5 and 8 over the run's OD intervals [t, t + I), t from the run
// start while t < start + RunLength: a last partial interval runs, and counts.
CTaskResult RunEstimationLoop(CDtaSet& set, CRunFeedback& feedback, bool withPrediction) {
  CTaskResult result = BeginTask(set, feedback, withPrediction ? kTaskEstimationPrediction : kTaskRlsCalibration);
  if (!result.Completed()) return result;
  set.DeleteRunOutputFiles();
  CEstimationController& estimation = *set.GetEstimationController();
  CPredictionController& prediction = *set.GetPredictionController();
  const int s = set.RunStart.GetSecondsOfDay();
  const int e = s + static_cast<int>(set.RunLength);
  const int interval = set.EstimationInterval * 60;
  const int horizon = set.GetParams()->HorizonLength * 60;
  feedback.Begin((e - s + interval - 1) / interval);
  bool whole = true;
  for (int t = s; t < e; t += interval) {
    feedback.SetStage(FormatWindowStage(t, t + interval));
    // The RLS calibration carries the traffic from window to window; the prediction saves it itself.
    if (!estimation.RunEstimation(TodayAt(t), TodayAt(t + interval), !withPrediction) ||
        (withPrediction && !prediction.RunPrediction(TodayAt(t + interval), TodayAt(t + interval + horizon)))) {
      whole = false;
      break;
    }
    feedback.Advance();
    if (feedback.ShouldStop()) {
      whole = t + interval >= e;
      break;
    }
  }
  // The estimates made so far, also after a cancel.
  const CWriteResult written = set.GetOdIntervalTable()->WriteEstimatedDemand(false);
  if (!written.ok) feedback.Fail(written.ErrorText());
  return EndTask(feedback, whole);
}

// The SPSA loop ran every iteration: its count passed the limit (a cancel stops it below).
bool SpsaLoopWhole(const CRunFeedback& feedback) {
  return feedback.GetSpsaCount() > feedback.GetSpsaTotal() || !feedback.IsCancelRequested();
}

}  // namespace

CTaskResult RunEstimationAndPrediction(CDtaSet& set, CRunFeedback& feedback) {
  return RunEstimationLoop(set, feedback, true);
}

CTaskResult RunRlsCalibration(CDtaSet& set, CRunFeedback& feedback) { return RunEstimationLoop(set, feedback, false); }

CTaskResult RunSpsaCalibration(CDtaSet& set, CRunFeedback& feedback) {
  CTaskResult result = BeginTask(set, feedback, kTaskSpsaCalibration);
  if (!result.Completed()) return result;
  set.DeleteRunOutputFiles();
  const std::time_t start = TodayAt(set.RunStart.GetSecondsOfDay());
  CSpsaReplicaSets workers(set, &feedback, set.SpsaThreads);
  CEstimationController& estimation = *set.GetEstimationController();
  estimation.SetSpsaWorkers(&workers);
  estimation.RunSpsaCalibration(start, start + set.RunLength);
  estimation.SetSpsaWorkers(nullptr);
  const CWriteResult written = set.GetOdIntervalTable()->WriteEstimatedDemand(true);
  if (!written.ok) feedback.Fail(written.ErrorText());
  return EndTask(feedback, SpsaLoopWhole(feedback));
}

CTaskResult RunAreaSignalOptimization(CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& settings) {
  CTaskResult result = BeginTask(set, feedback, kTaskAreaSignalOptimisation);
  if (!result.Completed()) return result;
  set.DeleteRunOutputFiles();
  const std::time_t start = TodayAt(set.RunStart.GetSecondsOfDay());
  CSpsaReplicaSets workers(set, &feedback, set.SpsaThreads);
  CEstimationController& estimation = *set.GetEstimationController();
  estimation.SetSpsaWorkers(&workers);
  estimation.RunSpsaSignalOptimisation(start, start + set.RunLength, settings.PiChoice, settings.PiFactor,
                                       settings.CycleLowerBound, settings.CycleUpperBound);
  estimation.SetSpsaWorkers(nullptr);
  result = EndTask(feedback, SpsaLoopWhole(feedback));
  // The plans changed, also when a cancel kept the last whole iteration's.
  result.networkChanged = true;
  return result;
}

CTaskResult PrepareWebsterTiming(CDtaSet& set) {
  if (set.Animating) return CTaskResult::Stopped(TaskOutcome::kRefused, kAnimationRunningText);
  const CRunCheck check = set.PrepareDtaSystem(false);
  if (!check) return CTaskResult::Stopped(TaskOutcome::kRefused, check.message);
  return CTaskResult::Done();
}

std::vector<CTimeInterval> WebsterIntervals(const CDtaSet& set) {
  std::vector<CTimeInterval> intervals;
  const CDtaParams* params = set.GetParams();
  if (params == nullptr || params->OdInterval <= 0) return intervals;
  const std::time_t length = static_cast<std::time_t>(params->OdInterval) * 60;
  const std::time_t start = params->StartSimulation.value;
  const std::time_t span = params->StopSimulation.GetSecondsOfDay() - params->StartSimulation.GetSecondsOfDay();
  for (std::time_t i = 0; i < span / length; ++i) intervals.emplace_back(start + i * length, start + (i + 1) * length);
  return intervals;
}

CTimeInterval ChooseWebsterInterval(const CDtaSet& set, const std::vector<CTimeInterval>& intervals, const CSimTime& t) {
  for (const CTimeInterval& interval : intervals)
    if (interval.Contains(t)) return interval;
  const CDtaParams* params = set.GetParams();
  if (params == nullptr) return CTimeInterval(t.value, t.value);
  const std::time_t start = params->StartSimulation.value;
  return CTimeInterval(start, start + static_cast<std::time_t>(params->OdInterval) * 60);
}

CTaskResult ApplyWebsterTiming(CDtaSet& set, const CTimeInterval& interval) {
  if (set.Animating) return CTaskResult::Stopped(TaskOutcome::kRefused, kAnimationRunningText);
  if (!set.DtaPrepared) return CTaskResult::Stopped(TaskOutcome::kNothingToRun, kNothingToRunText);
  if (!set.HasNodes()) return CTaskResult::Done();
  CWebsterTiming& webster = *set.GetWebsterTiming();
  for (const CNode& node : set.Network().Nodes()) webster.ComputeTiming(&node, interval);
  CTaskResult result;
  result.networkChanged = true;
  return result;
}

}  // namespace session
