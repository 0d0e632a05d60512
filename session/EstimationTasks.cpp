#include "session/EstimationTasks.h"

#include <ctime>
#include <set>
#include <string>
#include <utility>

#include "core/RunFeedback.h"
#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "estimation/EstimationController.h"
#include "estimation/PredictionController.h"
#include "estimation/RealTimeManager.h"
#include "estimation/WebsterTiming.h"
#include "netfiles/WriteResult.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/SystemErrorText.h"
#include "platform/TextFile.h"
#include "platform/TextCodec.h"
#include "session/DtaSet.h"
#include "session/NetworkTuning.h"
#include "session/SpsaReplicaSets.h"
#include "session/TaskSteps.h"
#include "supply/OdIntervalTable.h"

namespace session {

namespace {

// What the window says of a file the run could not write: the first one, in a Chinese sentence.
std::string WriteFailure(const CWriteResult& written) {
  const CWriteProblem p = written.problems.empty() ? CWriteProblem{} : written.problems.front();
  return platform::WriteFailureText(p.file, p.code, p.message);
}

// The files an estimation run writes in the output folder, in the order they are written, then
// the two it rewrites at every window beside the observation files they repeat (the input folder,
// as a rule): the user finds them there, not with the outputs.
std::vector<std::string> EstimationFiles(const CDtaSet& set, bool withPrediction) {
  const CDtaParams& params = *set.GetParams();
  const std::string& folder = params.OutputDirectory;
  std::vector<std::string> files =
      ExistingFiles(folder, {"est_packets.dat", "Matlab_est_od.dat", "est_flow.dat", "est_lg_flow.dat", "est_speed.dat",
                             "est_density.dat", "est_queuelen.dat", "est_impedance.dat"});
  if (withPrediction) {
    for (std::string& name : ExistingFiles(folder, {"pre_flow.dat", "pre_speed.dat", "pre_density.dat",
                                                    "pre_queuelen.dat", "pre_impedance.dat"}))
      files.push_back(std::move(name));
  }
  for (std::string& name : ExistingFiles(folder, {"Est_demand.dat"})) files.push_back(std::move(name));
  for (const auto& [input, name] : {std::pair{params.InputPath(params.SensorsFile), "flow_Matlab.dat"},
                                    std::pair{params.InputPath("speed.dat"), "speed_Matlab.dat"}}) {
    if (std::string path = SiblingPath(input, name); !path.empty() && platform::FileExists(path))
      files.push_back(std::move(path));
  }
  return files;
}

// The values typed in 检测数据录入 and not saved that the run takes in place of the observation
// files' (empty for none): told in the log as the run begins, and kept for its line (AddNote), which
// the user reads beside the result they changed.
std::string NoteTypedValues(const CDtaSet& set, CRunFeedback& feedback) {
  std::string note = set.Observations.TypedValuesInUseText(set);
  if (!note.empty()) feedback.Info(platform::Utf8ToGbk("本次运行") + note);
  return note;
}

// `note` after what the result's line already says.
void AddNote(CTaskResult& result, const std::string& note) {
  if (!note.empty()) result.details = result.details.empty() ? note : result.details + "; " + note;
}

// The estimation loops of codes 3, 5 and 8 over the run's OD intervals [t, t + I), t from the run
// start while t < start + RunLength: a last partial interval runs, and counts.
//
// A cancel stops the interval under way before anything of it is written, or, once its est_*
// records are written, after its prediction: the est_* and pre_* files always end on the same
// interval, the last one the result names.
CTaskResult RunEstimationLoop(CDtaSet& set, CRunFeedback& feedback, bool withPrediction) {
  CTaskResult result = BeginTask(set, feedback, withPrediction ? kTaskEstimationPrediction : kTaskRlsCalibration);
  if (!result.Completed()) return result;
  const std::string typed = NoteTypedValues(set, feedback);
  CEstimationController& estimation = *set.GetEstimationController();
  CPredictionController& prediction = *set.GetPredictionController();
  const int s = set.RunStart.GetSecondsOfDay();
  const int e = s + static_cast<int>(set.RunLength);
  const int interval = set.EstimationInterval * 60;
  const int horizon = set.GetParams()->HorizonLength * 60;
  feedback.Begin((e - s + interval - 1) / interval);
  bool whole = true;
  std::string lastFinished;
  CTripTally trips;
  int estimated = s;  // the end of the last window estimated
  for (int t = s; t < e; t += interval) {
    const std::string window = FormatWindowStage(t, t + interval);
    feedback.SetStage(window);
    // The RLS calibration carries the traffic from window to window; the prediction saves it itself.
    if (!estimation.RunEstimation(TodayAt(t), TodayAt(t + interval), !withPrediction)) {
      whole = false;
      break;
    }
    // The windows' own trips: the prediction's look ahead is let go after it.
    trips.AddWindowRun(estimation.GetWindowTrips());
    estimated = t + interval;
    if (withPrediction) {
      feedback.SetStage(window + platform::Utf8ToGbk(" 预测"));
      feedback.HoldCancel(true);
      const bool predicted = prediction.RunPrediction(TodayAt(t + interval), TodayAt(t + interval + horizon));
      feedback.HoldCancel(false);
      if (!predicted) {
        whole = false;
        break;
      }
    }
    lastFinished = window;
    feedback.Advance();
    if (feedback.ShouldStop()) {
      whole = t + interval >= e;
      break;
    }
  }
  // The estimates of the run, once it has run to its end (a run that did not finish puts nothing
  // in place).
  if (whole && !feedback.HasFailed()) {
    const CWriteResult written = set.GetOdIntervalTable()->WriteEstimatedDemand(false);
    if (!written.ok) feedback.Fail(WriteFailure(written));
  }
  result = EndTask(set, feedback, whole);
  result.lastFinished = FinishedWindowText(lastFinished);
  if (result.Completed()) {
    result.files = EstimationFiles(set, withPrediction);
    // The calibration's objective: the squared distance of the simulated sensor flows from the
    // measured ones in its last interval.
    if (!withPrediction && !lastFinished.empty()) result.details = ObjectiveText(estimation.GetLastDistance());
  }
  AddTripTally(result, trips, estimated);
  AddNote(result, typed);
  AddWhatTheLoadLeft(set, result);
  return result;
}

// The files of a finished SPSA run in the temporary folder (and the output folder's `outputs`): it
// put its own in place of the earlier ones of the temporary folder, so those there are its own.
std::vector<std::string> SpsaRunFiles(const CDtaSet& set, std::initializer_list<const char*> logs,
                                      std::initializer_list<const char*> outputs) {
  const CDtaParams& params = *set.GetParams();
  std::vector<std::string> files = ExistingFiles(params.TmpDirectory, logs);
  for (std::string& name : ExistingFiles(params.OutputDirectory, outputs)) files.push_back(std::move(name));
  return files;
}

// The files of a finished SPSA run, and the best objective value its log of theta vectors holds.
void DescribeSpsaRun(const CDtaSet& set, std::initializer_list<const char*> logs,
                     std::initializer_list<const char*> outputs, CTaskResult& result) {
  const CDtaParams& params = *set.GetParams();
  result.files = SpsaRunFiles(set, logs, outputs);
  double best = 0.0;
  CMathVector theta;
  CEstimationController::ReadCalibParams(platform::JoinPath(params.TmpDirectory, "tmpCalibParams.dat"), best, theta);
  if (!theta.GetData().empty()) result.details = ObjectiveText(best);
}

// The route-choice coefficients a finished calibration took (its best logged values) are the
// set's for this run only: nothing writes them (the network holds none, and the next run reads
// Beta1 to Beta3 from dtaParam.dat again). The result line gives them and says so.
void TellRouteChoiceCoefficients(const CDtaSet& set, CTaskResult& result) {
  const CDtaParams& params = *set.GetParams();
  if (!CalibratesGroup(params.SPSACalibrationPurpose, CEstimationController::kCoefficientGroup)) return;
  double best = 0.0;
  CMathVector theta;
  CEstimationController::ReadCalibParams(platform::JoinPath(params.TmpDirectory, "tmpCalibParams.dat"), best, theta);
  if (theta.GetData().empty() || set.GetRealTimeManager() == nullptr) return;
  double beta1 = 0.0, beta2 = 0.0, beta3 = 0.0;
  set.GetRealTimeManager()->GetRouteChoiceCoefficients(beta1, beta2, beta3);
  const std::string text = platform::Utf8ToGbk(platform::FormatC(
      "路径选择参数的标定结果 Beta1 = %.5g, Beta2 = %.5g, Beta3 = %.5g 只用于本次运行, 没有保存: "
      "dtaParam.dat 中的 Beta1-Beta3 未改变, 以后的运行仍用它们",
      beta1, beta2, beta3));
  result.details = result.details.empty() ? text : result.details + "; " + text;
}

// What an SPSA run may change of the network (session/NetworkTuning.h), from its start to its end:
// a run that does not finish (a cancel, a failure, a refusal, an exception) leaves the network as
// it found it; a finished one keeps what it changed and says so in its result, which marks the
// document only when something changed.
//
// The values go back from the guard's destructor, also while an exception (the system refusing
// memory) leaves the run: the restore asks for no memory, whatever the system gives by then.
class CTuningGuard {
 public:
  explicit CTuningGuard(CTrafficNetwork& network) : network_(network), before_(network) {}
  ~CTuningGuard() {
    if (!kept_) before_.Restore(network_);
  }
  CTuningGuard(const CTuningGuard&) = delete;
  CTuningGuard& operator=(const CTuningGuard&) = delete;

  // `what` (UTF-8) names what the network took, for the result line.
  void Keep(CTaskResult& result, const char* what) {
    kept_ = true;
    const CTuningChanges changes = before_.Compare(network_);
    result.networkChanged = changes.Any();
    const std::string text = TuningChangesText(changes, what);
    result.details = result.details.empty() ? text : result.details + "; " + text;
  }

 private:
  CTrafficNetwork& network_;
  CNetworkTuning before_;
  bool kept_ = false;
};

// The trips of the SPSA run's last evaluation: each evaluation simulates the run period anew.
void AddLastEvaluationTrips(const CDtaSet& set, CTaskResult& result) {
  const std::optional<CTripTally>& trips = set.GetEstimationController()->GetLastEvaluationTrips();
  if (!trips) return;
  AddTripTally(result, *trips, set.RunStart.GetSecondsOfDay() + static_cast<int>(set.RunLength),
               platform::Utf8ToGbk("最后一次评估的"));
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
  CTuningGuard tuning(set.Network());
  CTaskResult result = BeginTask(set, feedback, kTaskSpsaCalibration);
  if (!result.Completed()) return result;
  const std::string typed = NoteTypedValues(set, feedback);
  const std::time_t start = TodayAt(set.RunStart.GetSecondsOfDay());
  CSpsaReplicaSets workers(set, &feedback, set.SpsaThreads);
  CEstimationController& estimation = *set.GetEstimationController();
  estimation.SetSpsaWorkers(&workers);
  estimation.RunSpsaCalibration(start, start + set.RunLength);
  estimation.SetSpsaWorkers(nullptr);
  const bool whole = SpsaLoopWhole(feedback);
  if (whole && !feedback.HasFailed()) {
    const CWriteResult written = set.GetOdIntervalTable()->WriteEstimatedDemand(true);
    if (!written.ok) feedback.Fail(WriteFailure(written));
  }
  result = EndTask(set, feedback, whole);
  result.lastFinished = FinishedIterationText(feedback.GetSpsaCount() - 1);
  const auto logs = {"SPSA_funcEval.dat", "SPSA_funcVal.dat", "SPSA_od.dat", "SPSA_flow.dat", "SPSA_speed.dat",
                     "tmpCalibParams.dat"};
  if (result.Completed()) {
    DescribeSpsaRun(set, logs, {"Est_demand_SPSA.dat"}, result);
    AddLastEvaluationTrips(set, result);
    tuning.Keep(result, "标定结果");
    TellRouteChoiceCoefficients(set, result);
  }
  AddNote(result, typed);
  AddWhatTheLoadLeft(set, result);
  return result;
}

CTaskResult RunAreaSignalOptimization(CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& settings) {
  CTuningGuard tuning(set.Network());
  CTaskResult result = BeginTask(set, feedback, kTaskAreaSignalOptimisation);
  if (!result.Completed()) return result;
  const std::time_t start = TodayAt(set.RunStart.GetSecondsOfDay());
  CSpsaReplicaSets workers(set, &feedback, set.SpsaThreads);
  CEstimationController& estimation = *set.GetEstimationController();
  estimation.SetSpsaWorkers(&workers);
  estimation.RunSpsaSignalOptimisation(start, start + set.RunLength, settings.PiChoice, settings.PiFactor,
                                       settings.CycleLowerBound, settings.CycleUpperBound);
  estimation.SetSpsaWorkers(nullptr);
  result = EndTask(set, feedback, SpsaLoopWhole(feedback));
  result.lastFinished = FinishedIterationText(feedback.GetSpsaCount() - 1);
  const auto logs = {"SPSA_funcEval.dat", "SPSA_funcVal.dat", "tmpCalibParams.dat", "signal.txt"};
  if (result.Completed()) {
    DescribeSpsaRun(set, logs, {}, result);
    AddLastEvaluationTrips(set, result);
    tuning.Keep(result, "优化结果");
  }
  AddWhatTheLoadLeft(set, result);
  return result;
}

CTaskResult PrepareWebsterTiming(CDtaSet& set, CRunFeedback* feedback) {
  if (set.Animating) return CTaskResult::Stopped(TaskOutcome::kRefused, kAnimationRunningText);
  const CRunCheck check = set.PrepareDtaSystem(false, feedback);
  CTaskResult result;
  if (!check) {
    if (feedback != nullptr && feedback->HasFailed())
      result = CTaskResult::Stopped(TaskOutcome::kFailed, feedback->GetFailure());
    else if (feedback == nullptr || !feedback->IsCancelRequested())
      result = CTaskResult::Stopped(TaskOutcome::kRefused, check.message);
    else
      result = CTaskResult::Stopped(TaskOutcome::kCancelled, kCancelledText);
  }
  // The timing's line names what the preparation wrote (paths.dat generated where there was none).
  AddWhatTheLoadLeft(set, result);
  return result;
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

CTaskResult ApplyWebsterTiming(CDtaSet& set, const CTimeInterval& interval, const std::optional<CSimTime>& entered) {
  if (set.Animating) return CTaskResult::Stopped(TaskOutcome::kRefused, kAnimationRunningText);
  // The preparation leaves a network without nodes unprepared: nothing to time.
  if (!set.DtaPrepared) {
    const char* missing = MissingElementsText(set);
    return CTaskResult::Stopped(TaskOutcome::kNothingToRun, missing != nullptr ? missing : kNoNodesText);
  }
  if (!set.HasNodes()) return CTaskResult::Done();
  CWebsterTiming& webster = *set.GetWebsterTiming();
  // Timed again with the same flows, the plans come out as they are: the document is not marked.
  CNetworkTuning before(set.Network());
  int timed = 0;
  int plans = 0;
  std::set<int> starts;  // of the plans retimed, in seconds of the day
  // A timing the system refuses memory in the middle of leaves no intersection retimed: the plans
  // go back as they were (which asks for no memory), and the exception goes on to the caller.
  try {
    for (const CNode& node : set.Network().Nodes()) {
      if (!webster.ComputeTiming(&node, interval)) continue;
      ++timed;
      if (const CSignalController* controller = set.Network().FindSignalController(node.signalControllerId)) {
        plans += static_cast<int>(controller->plans.size());
        for (const auto& plan : controller->plans) starts.insert(plan.first);
      }
    }
  } catch (...) {
    before.Restore(set.Network());
    throw;
  }
  CTaskResult result;
  result.networkChanged = before.Compare(set.Network()).Any();
  const auto [from, to] = interval.GetBounds();
  const std::string window = FormatWindowStage(CSimTime(from).GetSecondsOfDay(), CSimTime(to).GetSecondsOfDay());
  // The greens come from the flows of one whole OD interval, which need not begin at the time the
  // user entered, and go into every plan of each intersection timed, whatever its start: the line
  // names the interval, why it was taken, and that all the plans changed.
  std::string why;
  if (entered.has_value()) {
    const std::string time = entered->Format(1);
    why = interval.Contains(*entered) ? " (输入的 " + time + " 所在的第一个时段)"
                                      : " (输入的 " + time + " 不在运行时段内, 取第一个时段)";
  }
  std::string listed;
  for (const int start : starts) {
    const int t = ((start % 86400) + 86400) % 86400;
    listed += platform::FormatC("%s%02d:%02d:%02d", listed.empty() ? "" : ", ", t / 3600, t / 60 % 60, t % 60);
  }
  std::string line = platform::FormatC("用时段 %s%s 的流量为 %d 个信号交叉口配时", window.c_str(), why.c_str(), timed);
  if (plans > 0)
    line += result.networkChanged
                ? platform::FormatC(", 这些交叉口的全部 %d 个配时方案 (起始时间 %s) 都改为新的绿灯时间", plans, listed.c_str())
                : platform::FormatC(", 这些交叉口的全部 %d 个配时方案 (起始时间 %s) 的绿灯时间与原来相同, 路网未改变",
                                    plans, listed.c_str());
  result.details = platform::Utf8ToGbk(line);
  return result;
}

}  // namespace session
