/*
 * Brackets a task's run: BeginTask checks the network, prepares the set and has outputs written
 * aside, and EndTask later commits or abandons them. Both translate the feedback's state into a
 * CTaskResult, with failure ranking above cancellation. The other functions build the GBK texts
 * and file lists that go into such a result.
 */
#include "session/TaskSteps.h"

#include <algorithm>

#include "core/RunFeedback.h"
#include "core/SimTime.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/DtaSet.h"
#include "session/RunOutputs.h"

namespace session {

// Nothing wraps at 86400, so 90000 gives a time 25 hours after the default CSimTime.
std::time_t TodayAt(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

// Null means there is something to run; a network lacking both nodes and zones is reported as
// lacking nodes.
const char* MissingElementsText(const CDtaSet& set) {
  if (!set.HasNodes()) return kNoNodesText;
  if (!set.HasZones()) return kNoZonesText;
  return nullptr;
}

// Done() here means the body may go on. It is also returned when the check passes but DtaPrepared
// is false, with Begin skipped, so a caller must test DtaPrepared itself.
CTaskResult BeginTask(CDtaSet& set, CRunFeedback& feedback, int code) {
  if (const char* missing = MissingElementsText(set)) return CTaskResult::Stopped(TaskOutcome::kNothingToRun, missing);
  const CRunCheck check = set.PrepareDtaSystem(false, &feedback, code);
  // From here on the outputs go aside until the run has finished.
  if (check && (!set.DtaPrepared || set.RunOutputs().Begin(set, code, feedback))) return CTaskResult::Done();
  // The check's message is used only when the feedback shows neither a failure nor a cancel.
  CTaskResult stopped = feedback.HasFailed()           ? CTaskResult::Stopped(TaskOutcome::kFailed, feedback.GetFailure())
                        : feedback.IsCancelRequested() ? CTaskResult::Stopped(TaskOutcome::kCancelled, kCancelledText)
                                                       : CTaskResult::Stopped(TaskOutcome::kRefused, check.message);
  AddWhatTheLoadLeft(set, stopped);
  return stopped;
}

void AddWhatTheLoadLeft(const CDtaSet& set, CTaskResult& result) {
  // BeginTask stops with this outcome before preparing the set, so whatever the set lists is not
  // from this run.
  if (result.outcome == TaskOutcome::kNothingToRun) return;
  // A run that did not finish says what became of its outputs first.
  if (const std::string kept = set.RunOutputs().KeptText(); !kept.empty() && result.details.find(kept) == std::string::npos)
    result.details = result.details.empty() ? kept : result.details + "; " + kept;
  for (const std::string& path : set.GetFilesWrittenByLoad())
    if (std::find(result.files.begin(), result.files.end(), path) == result.files.end()) result.files.push_back(path);
  std::vector<std::string> notes = set.GetLoadNotes();
  for (std::string& note : OutputLinkNotes(set.GetOutputLinks())) notes.push_back(std::move(note));
  // The substring test makes a second call harmless: details "a; b" with notes b and c become "a;
  // b; c".
  for (const std::string& note : notes)
    if (result.details.find(note) == std::string::npos)
      result.details = result.details.empty() ? note : result.details + "; " + note;
}

// With no failure reported, `whole` being false is taken as a cancel.
CTaskResult EndTask(CDtaSet& set, const CRunFeedback& feedback, bool whole) {
  if (feedback.HasFailed() || !whole) {
    set.RunOutputs().Abandon();
    return feedback.HasFailed() ? CTaskResult::Stopped(TaskOutcome::kFailed, feedback.GetFailure())
                                : CTaskResult::Stopped(TaskOutcome::kCancelled, kCancelledText);
  }
  // A failed commit turns a finished run into kFailed, so filesProduced is set only after the
  // outputs are in place.
  if (std::string failure; !set.RunOutputs().Commit(failure)) return CTaskResult::Stopped(TaskOutcome::kFailed, failure);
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

std::string FinishedWindowText(const std::string& windowStage) {
  if (windowStage.empty()) return platform::Utf8ToGbk("尚未完成任何时段");
  return platform::Utf8ToGbk("最后完成的时段 ") + windowStage;
}

// Iterations count from 1, so 0 means that none finished.
std::string FinishedIterationText(int k) {
  if (k < 1) return platform::Utf8ToGbk("尚未完成任何迭代");
  return platform::Utf8ToGbk(platform::FormatC("最后完成的迭代: 第 %d 次", k));
}

std::string ObjectiveText(double value) {
  return platform::Utf8ToGbk(platform::FormatC("最终目标函数值 %.6g", value));
}

// Results that did not complete stay untouched; for completed ones the tally is stored even when
// its text is empty.
void AddTripTally(CTaskResult& result, const CTripTally& trips, int endSecondsOfDay, const std::string& prefix) {
  if (!result.Completed()) return;
  result.trips = trips;
  const std::string text = TripTallyText(trips, endSecondsOfDay);
  if (text.empty()) return;
  result.details = (result.details.empty() ? std::string() : result.details + "; ") + prefix + text;
}

// Keeps the order of `names`; being listed proves only that a file exists, not that this run wrote
// it.
std::vector<std::string> ExistingFiles(const std::string& folder, std::initializer_list<const char*> names) {
  std::vector<std::string> found;
  if (folder.empty()) return found;
  for (const char* name : names)
    if (std::string path = platform::JoinPath(folder, name); platform::FileExists(path)) found.push_back(std::move(path));
  return found;
}

}  // namespace session
