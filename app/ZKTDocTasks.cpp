// The document's tasks: the run commands, the worker, the progress dialog and what a task leaves
// to the GUI thread when it has ended.

#include <QString>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/HorzExtentListBox.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/TaskRunner.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

void CZKTDoc::OnAnimateHistoricalOd() { RunTaskCommand(session::kTaskHistoricalAnimation); }
void CZKTDoc::OnCalibrateRls() { RunTaskCommand(session::kTaskRlsCalibration); }
void CZKTDoc::OnCalibrateSpsa() { RunTaskCommand(session::kTaskSpsaCalibration); }
void CZKTDoc::OnRunEstimationPrediction() { RunTaskCommand(session::kTaskEstimationPrediction); }
void CZKTDoc::OnOutputSimulationData() { RunTaskCommand(session::kTaskSimulationOutput); }
void CZKTDoc::OnOutputMatlabData() { RunTaskCommand(session::kTaskMatlabOutput); }
void CZKTDoc::OnRunEstimationPredictionOnline() { RunTaskCommand(session::kTaskEstimationOnline); }

void CZKTDoc::RunTaskCommand(int code) {
  // A second press of the historical-OD animation while it runs does nothing.
  if (code == session::kTaskHistoricalAnimation && IsAnimating()) return;
  // The historical-OD animation starts its task even without nodes; the task then does nothing.
  if (code != session::kTaskHistoricalAnimation) {
    if (network_.GetNodeCount() == 0) return;
    SetAnimating(false);
  }
  if (!StartTask(code)) return;
  RunProgressDialog();
  FinishTask();
}

bool CZKTDoc::StartTask(int code) {
  if (IsTaskRunning()) return false;
  // The task owns the DTA set: an animation stepping it stops, and its states go.
  ForgetAnimation();
  TaskType = code;
  feedback_.Reset();
  return taskThread_.Start([this] { RunTaskThread(); }, [this] { if (progress_ != nullptr) progress_->OnTimer(); });
}

void CZKTDoc::RunOnWorker(int code, std::function<session::CTaskResult()> body) {
  if (IsTaskRunning()) return;
  ForgetAnimation();
  feedback_.Reset();
  if (!taskThread_.Start([this, body = std::move(body)] { lastResult_ = body(); },
                         [this] { if (progress_ != nullptr) progress_->OnTimer(); }))
    return;
  CDlgProgress dialog(feedback_, code, [this] { return TaskDone(); }, dialogs_.Parent());
  progress_ = &dialog;
  dialog.exec();
  progress_ = nullptr;
  taskThread_.Wait();
  CompleteTask(code, lastResult_);
}

void CZKTDoc::RunProgressDialog() {
  if (!IsTaskRunning()) return;
  CDlgProgress dialog(feedback_, TaskType, [this] { return TaskDone(); }, dialogs_.Parent());
  progress_ = &dialog;
  // Closes once the task has ended, and only then.
  dialog.exec();
  progress_ = nullptr;
}

void CZKTDoc::FinishTask() {
  taskThread_.Wait();
  CompleteTask(TaskType, lastResult_);
}

void CZKTDoc::RunTaskThread() {
  const session::CAreaSignalSettings area{PiChoice, PiFactor, CycleLowerBound, CycleUpperBound};
  lastResult_ = session::RunTask(TaskType, dta_, feedback_, area);
}

void CZKTDoc::CompleteTask(int code, const session::CTaskResult& result) {
  if (result.networkChanged) MarkModified(true);
  // Once a set is loaded the time line shows its run.
  if (CZKTView* view = NetworkView()) {
    if (Simulator() != nullptr && !IsTaskRunning()) view->SetupTimeline(false);
  }
  using session::TaskOutcome;
  const bool output = code == session::kTaskSimulationOutput || code == session::kTaskMatlabOutput;
  if (output) {
    // The files are announced only when they were produced; otherwise what stopped the run.
    if (result.filesProduced)
      ShowRunMessage(Gbk(code == session::kTaskSimulationOutput ? "已生成Corvane格式的仿真输出文件!"
                                                                : "已生成Matlab格式的仿真输出文件!"));
    else
      ShowRunMessage(result.message.empty() ? Gbk("仿真输出文件未能完整生成。") : result.message);
  } else if (result.outcome == TaskOutcome::kRefused || result.outcome == TaskOutcome::kFailed ||
             result.outcome == TaskOutcome::kNothingToRun) {
    ShowRunMessage(result.message);
  }
  UpdateAllViews();
}

void CZKTDoc::ShowRunMessage(const std::string& gbkText) {
  platform::UserDialogs().MessageBox(gbkText, session::kPromptCaption,
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}

void CZKTDoc::LogReport(const CRunFeedback::Message& message) {
  CZKTView* view = NetworkView();
  if (view == nullptr || view->Panel == nullptr) return;
  view->Panel->Log().AddString(QString::fromStdString(platform::GbkToUtf8(message.text)));
}
