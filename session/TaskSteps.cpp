#include "session/TaskSteps.h"

#include "core/RunFeedback.h"
#include "core/SimTime.h"
#include "session/DtaSet.h"

namespace session {

std::time_t TodayAt(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

CTaskResult BeginTask(CDtaSet& set, CRunFeedback& feedback, int code) {
  if (!set.HasNodes() || !set.HasZones()) return CTaskResult::Stopped(TaskOutcome::kNothingToRun, kNothingToRunText);
  const CRunCheck check = set.PrepareDtaSystem(false, &feedback, code);
  if (check) return CTaskResult::Done();
  if (feedback.HasFailed()) return CTaskResult::Stopped(TaskOutcome::kFailed, feedback.GetFailure());
  if (feedback.IsCancelRequested()) return CTaskResult::Stopped(TaskOutcome::kCancelled, kCancelledText);
  return CTaskResult::Stopped(TaskOutcome::kRefused, check.message);
}

CTaskResult EndTask(const CRunFeedback& feedback, bool whole) {
  if (feedback.HasFailed()) return CTaskResult::Stopped(TaskOutcome::kFailed, feedback.GetFailure());
  if (!whole) return CTaskResult::Stopped(TaskOutcome::kCancelled, kCancelledText);
  CTaskResult result;
  result.filesProduced = true;
  return result;
}

std::string FormatWindowStage(int startSecondsOfDay, int endSecondsOfDay) {
  CSimTime from;
  CSimTime to;
  from.SetSecondsOfDay(startSecondsOfDay);
  to.SetSecondsOfDay(endSecondsOfDay);
  return from.Format(1) + "-" + to.Format(1);
}

}  // namespace session
