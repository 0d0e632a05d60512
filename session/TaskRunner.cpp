#include "session/TaskRunner.h"

#include "core/RunFeedback.h"
#include "session/DtaSet.h"
#include "session/SimulationTasks.h"

namespace session {

CTaskResult RunTask(int code, CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& areaSignal) {
  CTaskResult result;
  switch (code) {
    case kTaskHistoricalAnimation: result = PrepareAnimation(set, kAnimateHistoricalOd, &feedback); break;
    case kTaskRlsCalibration: result = RunRlsCalibration(set, feedback); break;
    case kTaskSpsaCalibration: result = RunSpsaCalibration(set, feedback); break;
    case kTaskEstimationPrediction:
    case kTaskEstimationOnline: result = RunEstimationAndPrediction(set, feedback); break;
    case kTaskSimulationOutput: result = WriteSimulationOutput(set, feedback); break;
    case kTaskMatlabOutput: result = WriteMatlabOutput(set, feedback); break;
    case kTaskAreaSignalOptimisation: result = RunAreaSignalOptimization(set, feedback, areaSignal); break;
    default: break;
  }
  feedback.End();
  return result;
}

}  // namespace session
