#pragma once

#include <functional>
#include <string>
#include <vector>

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

// The files a run on the set may write (paths as stored), asked when an exception ended it.
using RunOutputPaths = std::function<std::vector<std::string>(const CDtaSet&)>;

// Runs `body`, a run on `set`, under the reach of the set's project (CProjectFiles::ReachAtWork: the
// write door judges the run's files, and its threads', by it alone), so that an exception out of it (the system refusing memory, as a
// rule) ends the run as a failure instead of the program: room kept aside while it runs is given
// back, what the run wrote aside goes and its outputs stay as the last finished run left them
// (CDtaSet::RunOutputs), the set is let go (its simulation's splits leave the network as it was),
// and the result is kFailed with a Chinese message that says why (platform/RunFailureText.h),
// which outputs stand, the files of `outputs` changed since the run began (each once: those of a
// run that had put its outputs in place) and what the preparation wrote, as for any other
// failure. RunTask runs every task so, with the task's outputs (session/RunOutputs.h); the
// document runs its other bodies on the worker (the toll statistics, Webster's preparation)
// through it too.
CTaskResult RunGuarded(CDtaSet& set, CRunFeedback& feedback, const std::function<CTaskResult()>& body,
                       const RunOutputPaths& outputs = {});

}  // namespace session
