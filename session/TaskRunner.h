#pragma once

#include "session/EstimationTasks.h"
#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;

// The worker's dispatch: the feedback back to idle, the task body of the code, then the
// feedback's end mark, which is what a progress display waits for (a task whose total never
// turns positive still ends). Codes outside 2..9 run nothing and complete.
namespace session {

CTaskResult RunTask(int code, CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& areaSignal = {});

}  // namespace session
