#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;

// What every task body of the session does at its start and its end.
namespace session {

// 00:00:00 of today plus the seconds of the day, as a time value: the windows of a run.
std::time_t TodayAt(int secondsOfDay);
// What the network lacks for any run, as the task says it: kNoNodesText, kNoZonesText, or null
// when it has both.
const char* MissingElementsText(const CDtaSet& set);
// The network test (no nodes or no zones: nothing to run, and the result says which), then a
// fresh DTA set prepared for the task `code` with the feedback wired in, and the task's outputs
// going aside from then on (CDtaSet::RunOutputs); a refusal, a cancel or a failure of the
// preparation comes back as the result.
CTaskResult BeginTask(CDtaSet& set, CRunFeedback& feedback, int code);
// How the task ended: failed (the feedback's first failure) or cancelled (not `whole`), its
// outputs dropped and the earlier ones kept; or finished, its outputs put in place together:
// completed with its files produced, or failed when they could not be put in place.
CTaskResult EndTask(CDtaSet& set, const CRunFeedback& feedback, bool whole);
// The stage text of a window, "07:00:00-07:15:00".
std::string FormatWindowStage(int startSecondsOfDay, int endSecondsOfDay);

// ---- what a task says when it ends (CTaskResult's texts, GBK) ----
// "最后完成的时段 07:00:00-07:15:00" for the window's stage text; "尚未完成任何时段" for none.
std::string FinishedWindowText(const std::string& windowStage);
// "最后完成的迭代: 第 k 次"; "尚未完成任何迭代" for k < 1.
std::string FinishedIterationText(int k);
// "最终目标函数值 v".
std::string ObjectiveText(double value);
// The trips of a run that finished, kept in the result; its details add what was on the road at
// the end (seconds of the day) or named, after `prefix` (GBK), when either is not zero.
void AddTripTally(CTaskResult& result, const CTripTally& trips, int endSecondsOfDay, const std::string& prefix = {});
// The paths of the files of `folder` among `names` that exist (in that order).
std::vector<std::string> ExistingFiles(const std::string& folder, std::initializer_list<const char*> names);
// Every task that loaded its inputs names, after its own files, those its load wrote beside the
// inputs (CDtaSet::GetFilesWrittenByLoad: paths.dat generated where there was none ...), however it
// ended: a failure or a refusal after the load wrote them leaves them on the disk too; and after
// what it says besides, that its outputs were dropped and which earlier ones stand (a run that did
// not finish: CRunOutputStage::KeptText), what the load found that changed the run
// (CDtaSet::GetLoadNotes: demand outside the run period) and what became of its outputs that were
// links out of the run's folders (CDtaSet::GetOutputLinks).
void AddWhatTheLoadLeft(const CDtaSet& set, CTaskResult& result);

}  // namespace session
