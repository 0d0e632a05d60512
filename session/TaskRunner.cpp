#include "session/TaskRunner.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/RunFeedback.h"
#include "platform/FileStamp.h"
#include "platform/MemoryReserve.h"
#include "platform/RunFailureText.h"
#include "platform/WriteDoor.h"
#include "session/DtaSet.h"
#include "session/RunOutputs.h"
#include "session/SimulationTasks.h"
#include "session/TaskSteps.h"

namespace session {

namespace {

CTaskResult Dispatch(int code, CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& areaSignal) {
  switch (code) {
    case kTaskHistoricalAnimation: return PrepareAnimation(set, kAnimateHistoricalOd, &feedback);
    case kTaskRlsCalibration: return RunRlsCalibration(set, feedback);
    case kTaskSpsaCalibration: return RunSpsaCalibration(set, feedback);
    case kTaskEstimationPrediction:
    case kTaskEstimationOnline: return RunEstimationAndPrediction(set, feedback);
    case kTaskSimulationOutput: return WriteSimulationOutput(set, feedback);
    case kTaskMatlabOutput: return WriteMatlabOutput(set, feedback);
    case kTaskAreaSignalOptimisation: return RunAreaSignalOptimization(set, feedback, areaSignal);
    default: return CTaskResult{};
  }
}

}  // namespace

CTaskResult RunGuarded(CDtaSet& set, CRunFeedback& feedback, const std::function<CTaskResult()>& body,
                       const RunOutputPaths& outputs) {
  // A run writes for its project, and only for it: whatever else the process has open reaches
  // nothing of the run's (the threads it starts carry the same).
  const platform::WriteReachScope project(set.Files.ReachAtWork());
  const std::int64_t begun = platform::FileClockNow();
  std::exception_ptr error;
  {
    platform::CMemoryReserve room;
    try {
      return body();
    } catch (...) {
      error = std::current_exception();
    }
  }
  // The room is back. What the run wrote aside goes (its outputs stay as the last finished run
  // left them); an output changed since the run began (the run had put its outputs in place before
  // the exception) stays, and its line names it: asked now, while the set still knows its folders.
  set.RunOutputs().Abandon();
  std::vector<std::string> written;
  try {
    if (outputs) {
      for (std::string& path : outputs(set)) {
        const platform::FileStamp stamp = platform::StampOf(path);
        // A task lists a file it both does without and writes twice: named once.
        if (stamp.exists && stamp.modifiedNs >= begun && std::find(written.begin(), written.end(), path) == written.end())
          written.push_back(std::move(path));
      }
    }
  } catch (...) {
    // Not even that much memory: the failure is still told, without the list.
  }
  // The set goes (what it holds is most of what the run took), and with it the simulation's splits
  // of the network; what was half made of it is of no use to anyone.
  set.ReleaseDtaObjects();
  const std::string text = platform::RunFailureText(error);
  feedback.Fail(error);
  CTaskResult failed = CTaskResult::Stopped(TaskOutcome::kFailed, text);
  failed.files = std::move(written);
  AddWhatTheLoadLeft(set, failed);
  return failed;
}

CTaskResult RunTask(int code, CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& areaSignal) {
  // The end mark goes up however the run ends: the progress display closes on it.
  struct EndMark {
    CRunFeedback& feedback;
    ~EndMark() { feedback.End(); }
  } end{feedback};
  const RunOutputPaths outputs = [code](const CDtaSet& loaded) {
    std::vector<std::string> paths;
    if (const CDtaParams* params = loaded.GetParams())
      for (CRunOutput& output : RunOutputFiles(*params, code)) paths.push_back(std::move(output.path));
    return paths;
  };
  return RunGuarded(set, feedback, [&] { return Dispatch(code, set, feedback, areaSignal); }, outputs);
}

}  // namespace session
