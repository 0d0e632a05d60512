#pragma once

#include "session/EstimationTasks.h"
#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;

// The worker's dispatch: the task body of the code, then the feedback's end mark, which is what a
// progress display waits for (a task whose total never turns positive still ends). Codes outside
// 2..9 run nothing and complete.
//
// The caller resets the feedback (CRunFeedback::Reset) before it starts the worker: a watcher
// that starts at once then never sees the last task's end, and a cancel pressed before the worker
// reaches its first step is not lost.
namespace session {

CTaskResult RunTask(int code, CDtaSet& set, CRunFeedback& feedback, const CAreaSignalSettings& areaSignal = {});

}  // namespace session
