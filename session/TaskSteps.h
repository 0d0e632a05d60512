#pragma once

#include <ctime>
#include <string>

#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;

// What every task body of the session does at its start and its end.
namespace session {

// 00:00:00 of today plus the seconds of the day, as a time value: the windows of a run.
std::time_t TodayAt(int secondsOfDay);
// The network test (no nodes or no zones: nothing to run), then a fresh DTA set prepared for the
// task `code` with the feedback wired in; a refusal, a cancel or a failure of the preparation
// comes back as the result.
CTaskResult BeginTask(CDtaSet& set, CRunFeedback& feedback, int code);
// How the task ended: failed (the feedback's first failure), cancelled (not `whole`), or
// completed with its files produced.
CTaskResult EndTask(const CRunFeedback& feedback, bool whole);
// The stage text of a window, "07:00:00-07:15:00".
std::string FormatWindowStage(int startSecondsOfDay, int endSecondsOfDay);

}  // namespace session
