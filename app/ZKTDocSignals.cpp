// The document's signal timing commands: the area optimisation (task 9) and Webster's timing.

#include <chrono>
#include <string>
#include <vector>

#include "app/ZKTDoc.h"
#include "platform/RunFailureText.h"
#include "platform/UserDialogs.h"
#include "session/EstimationTasks.h"

void CZKTDoc::OnAreaSignalOptimization() {
  if (network_.GetNodeCount() == 0) {
    Tell("路网中没有节点, 无法执行“分时段区域配时参数随机优化”。请先打开或绘制路网。");
    return;
  }
  // The optimisation loads the demand between the zones: without zones it has nothing to run.
  if (network_.GetZoneCount() == 0) {
    Tell("路网中没有交通小区, 无法执行“分时段区域配时参数随机优化”。请先用“绘图”菜单的“创建交通小区”划分交通小区。");
    return;
  }
  platform::IUserDialogs::SignalOptimisation asked;
  asked.piChoice = PiChoice;
  asked.piFactor = PiFactor;
  asked.cycleLowerBound = CycleLowerBound;
  asked.cycleUpperBound = CycleUpperBound;
  const platform::IUserDialogs::SignalOptimisation answer = platform::UserDialogs().RequestSignalOptimisation(asked);
  if (!answer.ok) return;
  PiChoice = answer.piChoice;
  PiFactor = answer.piFactor;
  CycleLowerBound = answer.cycleLowerBound;
  CycleUpperBound = answer.cycleUpperBound;
  RunTaskCommand(session::kTaskAreaSignalOptimisation);
}

void CZKTDoc::OnWebsterSignalTiming() {
  static const std::string kName = "Webster单点固定配时";
  if (network_.GetNodeCount() == 0) {
    Tell("路网中没有节点, 无法执行“" + kName + "”。请先打开或绘制路网。");
    return;
  }
  // The time first: a cancel there leaves everything, a playing animation too, as it was.
  const CSimTime proposed(8, 0, 0);
  const platform::IUserDialogs::PlanStartTime answer = platform::UserDialogs().RequestPlanStartTime(proposed.value);
  if (!answer.ok) return;
  // The preparation's line is written only when it does not complete: the timing writes its own,
  // naming what the preparation wrote.
  if (!RunTask(session::kTaskNone, kName, [this] { return session::PrepareWebsterTiming(dta_, &feedback_); }, false))
    return;
  const double prepared = lastTaskSeconds_;
  const std::vector<std::string> preparedFiles = lastResult_.files;
  const std::vector<CTimeInterval> intervals = session::WebsterIntervals(dta_);
  const auto start = std::chrono::steady_clock::now();
  const CSimTime entered(answer.time);
  session::CTaskResult result = ApplyWebsterTiming(session::ChooseWebsterInterval(dta_, intervals, entered), entered);
  if (result.Completed()) result.files.insert(result.files.end(), preparedFiles.begin(), preparedFiles.end());
  LogTaskEnd(kName, result, prepared + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

session::CTaskResult CZKTDoc::ApplyWebsterTiming(const CTimeInterval& interval, const std::optional<CSimTime>& entered) {
  CDocumentEdit edit(*this);
  if (!edit) return session::CTaskResult::Stopped(session::TaskOutcome::kRefused, {});
  session::CTaskResult result;
  try {
    result = session::ApplyWebsterTiming(dta_, interval, entered);
  } catch (...) {
    // The plans are back as they were; the set the timing read goes, with the memory it holds.
    const std::exception_ptr error = std::current_exception();
    dta_.ReleaseDtaObjects();
    result = session::CTaskResult::Stopped(session::TaskOutcome::kFailed, platform::RunFailureText(error));
  }
  if (result.networkChanged) edit.Changed();
  edit.Commit();
  if (!result.Completed() && !result.message.empty()) ShowRunMessage(result.message);
  UpdateAllViews();
  return result;
}
