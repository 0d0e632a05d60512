// The document's signal timing commands: the area optimisation (task 9) and Webster's timing.

#include "app/ZKTDoc.h"
#include "platform/UserDialogs.h"
#include "session/EstimationTasks.h"

void CZKTDoc::OnAreaSignalOptimization() {
  platform::IUserDialogs::SignalOptimisation asked;
  asked.piChoice = PiChoice;
  asked.piFactor = PiFactor;
  asked.cycleLowerBound = CycleLowerBound;
  asked.cycleUpperBound = CycleUpperBound;
  const platform::IUserDialogs::SignalOptimisation answer = platform::UserDialogs().RequestSignalOptimisation(asked);
  if (network_.GetNodeCount() == 0 || network_.GetZoneCount() == 0 || !answer.ok) return;
  PiChoice = answer.piChoice;
  PiFactor = answer.piFactor;
  CycleLowerBound = answer.cycleLowerBound;
  CycleUpperBound = answer.cycleUpperBound;
  RunTaskCommand(session::kTaskAreaSignalOptimisation);
}

void CZKTDoc::OnWebsterSignalTiming() {
  // A running animation steps the set that the timing is about to rebuild: it stops first.
  SetAnimating(false);
  RunOnWorker(0, [this] { return session::PrepareWebsterTiming(dta_); });
  if (!lastResult_.Completed()) return;
  const std::vector<CTimeInterval> intervals = session::WebsterIntervals(dta_);
  const CSimTime proposed(8, 0, 0);
  const platform::IUserDialogs::PlanStartTime answer = platform::UserDialogs().RequestPlanStartTime(proposed.value);
  if (!answer.ok) return;
  ApplyWebsterTiming(session::ChooseWebsterInterval(dta_, intervals, CSimTime(answer.time)));
}

void CZKTDoc::ApplyWebsterTiming(const CTimeInterval& interval) {
  const session::CTaskResult result = session::ApplyWebsterTiming(dta_, interval);
  if (result.networkChanged) MarkModified(true);
  if (!result.Completed() && !result.message.empty()) ShowRunMessage(result.message);
  UpdateAllViews();
}
