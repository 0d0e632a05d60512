// The document's tasks: the run commands, the one course every task on the worker takes (the
// progress dialog, what it leaves to the GUI thread when it has ended, its line in the log), the
// edit each task is, and a close of the window asked meanwhile.

#include <QString>

#include <exception>
#include <string>
#include <vector>

#include "app/CorvaneApplication.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/HorzExtentListBox.h"
#include "platform/AddressSpace.h"
#include "platform/CLocale.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RunFailureText.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/TaskRunner.h"
#include "supply/SupplySimulator.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// A task whose worker the system refused.
constexpr const char* kNoWorkerText =
    "系统未能提供运行任务所需的线程 (系统资源不足), 任务未运行, 什么也没有改变。请关闭一些程序或窗口后再试。";

// The names the run commands carry in their menus.
std::string TaskName(int code) {
  switch (code) {
    case session::kTaskHistoricalAnimation: return "动画-历史OD加载";
    case session::kTaskRlsCalibration: return "离线参数标定-RLS";
    case session::kTaskSpsaCalibration: return "离线参数标定-SPSA";
    case session::kTaskEstimationPrediction: return "实时交通估计与预测";
    case session::kTaskSimulationOutput: return "仿真数据输出-Corvane格式";
    case session::kTaskMatlabOutput: return "仿真数据输出-Matlab格式";
    case session::kTaskEstimationOnline: return "实时交通估计与预测-在线参数校正";
    case session::kTaskAreaSignalOptimisation: return "分时段区域配时参数随机优化";
    default: return "任务";
  }
}

// The files a run wrote, the names after their folder: "; 写出文件 (folder): a, b; (other): c"
// (UTF-8); empty for none. A run that did not complete dropped its outputs: what it wrote all the
// same (its preparation's files beside the inputs) is named as kept, "; 已写出并保留的文件 (folder): a".
std::string WrittenFilesText(const std::vector<std::string>& files, bool completed = true) {
  std::string text;
  std::string folder;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const std::string in = platform::FolderOf(file);
    const char* const first = completed ? "; 写出文件 (" : "; 已写出并保留的文件 (";
    // The file system's names are UTF-8 already; what would make the line lie shows escaped.
    if (i == 0 || in != folder) text += (i == 0 ? first : "; (") + platform::ShownPathText(in) + "): ";
    else text += ", ";
    text += platform::ShownName(platform::FileNameOf(file));
    folder = in;
  }
  return text;
}

}  // namespace

void CZKTDoc::OnAnimateHistoricalOd() { RunTaskCommand(session::kTaskHistoricalAnimation); }
void CZKTDoc::OnCalibrateRls() { RunTaskCommand(session::kTaskRlsCalibration); }
void CZKTDoc::OnCalibrateSpsa() { RunTaskCommand(session::kTaskSpsaCalibration); }
void CZKTDoc::OnRunEstimationPrediction() { RunTaskCommand(session::kTaskEstimationPrediction); }
void CZKTDoc::OnOutputSimulationData() { RunTaskCommand(session::kTaskSimulationOutput); }
void CZKTDoc::OnOutputMatlabData() { RunTaskCommand(session::kTaskMatlabOutput); }
void CZKTDoc::OnRunEstimationPredictionOnline() { RunTaskCommand(session::kTaskEstimationOnline); }

void CZKTDoc::RunTaskCommand(int code) {
  if (network_.GetNodeCount() == 0) {
    Tell("路网中没有节点, 无法执行“" + TaskName(code) + "”。请先打开或绘制路网。");
    return;
  }
  // A second press of the historical-OD animation while it plays leaves it playing, and says so.
  if (code == session::kTaskHistoricalAnimation && RefusedWhileAnimating(TaskName(code))) return;
  const PreparingAnimation preparing(*this, code == session::kTaskHistoricalAnimation);
  RunTask(code, TaskName(code), {});
}

bool CZKTDoc::RunTask(int code, const std::string& name, std::function<session::CTaskResult()> body,
                      bool logCompleted, CDocumentEdit::Kind edit) {
  const CTaskCourse course(*this, code, name, std::move(body), logCompleted, edit);
  if (!course) return false;
  // A progress dialog the system refused memory shows nothing and cancels nothing: the task, which
  // the user can neither follow nor stop, stops at its next check. Its course then ends as a
  // cancelled one, and the refusal is told after it (the command's handler).
  std::exception_ptr dialogFailed;
  try {
    RunProgressDialog();
  } catch (...) {
    dialogFailed = std::current_exception();
    feedback_.RequestCancel();
  }
  FinishTask();
  if (dialogFailed) std::rethrow_exception(dialogFailed);
  return lastResult_.Completed() && !closeRequested_;
}

bool CZKTDoc::StartTask(int code) { return StartTask(code, TaskName(code), {}); }

bool CZKTDoc::StartTask(int code, const std::string& name, std::function<session::CTaskResult()> body,
                        bool logCompleted, CDocumentEdit::Kind edit) {
  if (inTask_ || IsTaskRunning()) {
    TellTaskRefused(name);
    return false;
  }
  // The room the window keeps for Qt's code went to a refusal: no run starts before it is kept again.
  if (!CCorvaneApplication::TellMemoryShort()) {
    Tell("系统的内存不足 (内存不足): 为窗口留作备用的内存未能收回, 未执行“" + name +
         "”, 什么也没有改变。请保存修改, 关闭一些程序或窗口后再试。");
    return false;
  }
  // The task owns the DTA set: its edit lets the animation's states go with the simulation (a
  // task that only reads and asks lets them wait).
  taskEdit_.emplace(*this, edit);
  if (!*taskEdit_) {
    taskEdit_.reset();
    TellTaskRefused(name);
    return false;
  }
  // From here the course is under way: whatever leaves this early ends it as it was begun.
  inTask_ = true;
  try {
    if (!body) {
      const session::CAreaSignalSettings area{PiChoice, PiFactor, CycleLowerBound, CycleUpperBound};
      body = [this, code, area] { return session::RunTask(code, dta_, feedback_, area); };
    } else {
      // Any other run on the set ends an exception as the task codes do: a failure that says why.
      body = [this, body = std::move(body)] { return session::RunGuarded(dta_, feedback_, body); };
    }
    if (code != session::kTaskNone) TaskType = code;
    taskCode_ = code;
    taskName_ = name;
    taskLogsCompletion_ = logCompleted;
    taskEditKind_ = edit;
    feedback_.Reset();
    // The run reads the positional inputs a save could not rewrite as they are: the user hears which.
    ReportMisalignedInputs();
    lastResult_ = session::CTaskResult{};
    taskStart_ = std::chrono::steady_clock::now();
    answersWaitedAtStart_ = platform::TimeWaitedForAnswers();
    const CTaskThread::StartOutcome started =
        taskThread_.Start([this, body = std::move(body)] { lastResult_ = body(); },
                          [this] { if (progress_ != nullptr) progress_->OnTimer(); });
    // Nothing runs when a body runs already (the checks above let none through).
    if (started == CTaskThread::StartOutcome::kBusy) {
      EndTask();
      TellTaskRefused(name);
      return false;
    }
    // Without a worker nothing ran: the task ends at once as a failure that says why.
    if (started == CTaskThread::StartOutcome::kNoThread)
      lastResult_ = session::CTaskResult::Stopped(session::TaskOutcome::kFailed, Gbk(kNoWorkerText));
    if (taskStateChanged) taskStateChanged();
  } catch (...) {
    EndTask();
    throw;
  }
  return true;
}

void CZKTDoc::TellTaskRefused(const std::string& name) {
  Tell("另一个任务正在运行, 未执行“" + name + "”。请等它结束后再试。");
}

void CZKTDoc::MakeProgressDialog() {
  QWidget* const parent = dialogs_.Parent();
  if (!progressDialog_.isNull() && progressDialog_->parentWidget() == parent && progressDialog_->Whole()) return;
  // One whose showing met a refusal goes, whatever its parent: it is never shown again.
  if (!progressDialog_.isNull() && (progressDialog_->parentWidget() == nullptr || !progressDialog_->Whole()))
    delete progressDialog_.data();
  progressDialog_ = new CDlgProgress(feedback_, taskCode_, [this] { return TaskDone(); }, parent);
}

void CZKTDoc::RunProgressDialog() {
  if (!inTask_ || !IsTaskRunning()) return;
  MakeProgressDialog();
  CDlgProgress& dialog = *progressDialog_;
  dialog.Begin(taskCode_);
  progress_ = &dialog;
  try {
    if (closeRequested_) RequestCloseAfterTask();
    // Closes once the task has ended, and only then.
    dialog.Run();
  } catch (...) {
    progress_ = nullptr;
    dialog.EndShowing();
    throw;
  }
  progress_ = nullptr;
  dialog.EndShowing();
}

void CZKTDoc::FinishTask() {
  // However the write-up below ends, the course ends with it.
  struct End {
    CZKTDoc& doc;
    ~End() { doc.EndTask(); }
  } end{*this};
  taskThread_.Wait();
  if (!inTask_) return;
  // What got past the run's own handler (its handler's steps found no memory either): the run
  // failed, and the set it left half made goes now, the memory with it.
  if (const std::exception_ptr error = taskThread_.TakeError()) {
    dta_.ReleaseDtaObjects();
    lastResult_ = session::CTaskResult::Stopped(session::TaskOutcome::kFailed, platform::RunFailureText(error));
  }
  // The task's own time: what its questions waited for the user is the user's.
  lastTaskSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - taskStart_ -
                                                   (platform::TimeWaitedForAnswers() - answersWaitedAtStart_))
                         .count();
  // What a failed run let go is given back before the window tells it: under an address-space
  // limit the message and its painting need that room.
  if (!lastResult_.Completed()) platform::GiveBackFreeMemory();
  CompleteTask(taskCode_, lastResult_);
  if (!lastResult_.Completed() || taskLogsCompletion_) LogTaskEnd(taskName_, lastResult_, lastTaskSeconds_);
}

void CZKTDoc::EndTask() noexcept {
  // The body reads the document until it has returned, and hands its calls to this thread meanwhile.
  taskThread_.Wait();
  progress_ = nullptr;
  if (!inTask_) return;
  // Out of the task first: an edit that ended nothing lets the animation go on as it leaves.
  inTask_ = false;
  taskEdit_.reset();
  try {
    if (taskStateChanged) taskStateChanged();
  } catch (...) {
    CCorvaneApplication::TellFailure(std::current_exception());
  }
}

void CZKTDoc::StartRunOfTask() {
  taskThread_.CallOnGui([this] {
    if (taskEdit_) taskEdit_->StartRun();
    taskEditKind_ = CDocumentEdit::Kind::kWhole;
  });
}

void CZKTDoc::RequestCloseAfterTask() {
  closeRequested_ = true;
  if (progress_ != nullptr)
    progress_->SetClosingNote(QStringLiteral("正在等待各子任务结束, 请稍候...\n任务结束后窗口将关闭; 按“取消”可提前结束任务。"));
}

void CZKTDoc::CompleteTask(int code, const session::CTaskResult& result) {
  if (taskEdit_) {
    if (result.networkChanged) taskEdit_->Changed();
    taskEdit_->Commit();
  }
  // Once a set is loaded the time line shows its run (a task that only read leaves it as it was).
  if (CZKTView* view = NetworkView()) {
    if (taskEditKind_ == CDocumentEdit::Kind::kWhole && Simulator() != nullptr && !IsTaskRunning())
      view->SetupTimeline(false);
  }
  using session::TaskOutcome;
  const bool output = code == session::kTaskSimulationOutput || code == session::kTaskMatlabOutput;
  if (output) {
    // The files are announced only when they were produced; otherwise what stopped the run.
    if (result.filesProduced)
      ShowRunMessage(Gbk(code == session::kTaskSimulationOutput ? "已生成Corvane格式的仿真输出文件!"
                                                                : "已生成Matlab格式的仿真输出文件!"),
                     true);
    else
      ShowRunMessage(result.message.empty() ? Gbk("仿真输出文件未能完整生成。") : result.message);
  } else if (result.outcome == TaskOutcome::kRefused || result.outcome == TaskOutcome::kFailed ||
             result.outcome == TaskOutcome::kNothingToRun) {
    ShowRunMessage(result.message);
  }
  UpdateAllViews();
}

void CZKTDoc::LogTaskEnd(const std::string& name, const session::CTaskResult& result, double seconds) {
  using session::TaskOutcome;
  const std::string took = platform::FormatC("用时 %.1f 秒", seconds);
  std::string line = name + ": ";
  switch (result.outcome) {
    case TaskOutcome::kCompleted:
      line += "完成, " + took;
      if (!result.details.empty()) line += "; " + platform::GbkToUtf8(result.details);
      line += WrittenFilesText(result.files);
      break;
    case TaskOutcome::kCancelled:
      line += platform::GbkToUtf8(session::kCancelledText);
      if (!result.lastFinished.empty()) line += ", " + platform::GbkToUtf8(result.lastFinished);
      // Its outputs were dropped: the details say which earlier ones stand.
      line += ", " + took;
      if (!result.details.empty()) line += "; " + platform::GbkToUtf8(result.details);
      line += WrittenFilesText(result.files, false);
      break;
    // What the preparation wrote before the run stopped stays on the disk too: the user hears where.
    case TaskOutcome::kFailed:
      line += "失败, " + took + ": " + platform::GbkToUtf8(result.message);
      if (!result.details.empty()) line += "; " + platform::GbkToUtf8(result.details);
      line += WrittenFilesText(result.files, false);
      break;
    case TaskOutcome::kRefused:
    case TaskOutcome::kNothingToRun:
      line += "未运行: " + platform::GbkToUtf8(result.message) + WrittenFilesText(result.files, false);
      break;
  }
  lastTaskLine_ = line;
  const QString text = QString::fromStdString(line);
  if (CZKTView* view = NetworkView()) {
    if (view->Panel != nullptr) view->Panel->Log().AddString(text);
    view->SetStatusText(text);
  }
}

void CZKTDoc::ReleaseSimulation() {
  // Every command that ends an animation or a replay 启动 would have taken on ends it here: the
  // user hears so at once, not only at the next 启动 (the preparation of another animation, which
  // takes its place, says what it did itself).
  const char* ended = nullptr;
  if (const CSupplySimulator* sim = preparingAnimation_ ? nullptr : Simulation()) {
    if (ReplaySteps > 0 && (sim->RunMode <= 0 || Replaying || replayPaused_)) {
      ended = "收费站行程时间回放已结束: 仿真不能随这一操作继续, 已放弃。要再回放, 请重新执行“统计收费站OD...”。";
    } else if ((sim->RunMode == CSupplySimulator::kRunHistoricalAnimation ||
                sim->RunMode == CSupplySimulator::kRunRandomAnimation) &&
               !(shownState_ && shownState_->ended)) {
      // Not a run's simulation (仿真数据输出): it ran to its end and was never an animation.
      ended = "动画已结束: 仿真不能随这一操作继续, 已放弃。要再播放动画, 请重新执行“动画-历史OD加载”或“动画-内部OD加载”。";
    }
  }
  // The pictures name the simulation's segments, and the replay steps its clock and windows.
  ForgetAnimation();
  dta_.ReleaseSimulation();
  endedNote_ = ended != nullptr ? ended : "";
  if (ended == nullptr) return;
  if (CZKTView* view = NetworkView()) view->LogLine(ended);
}

bool CZKTDoc::PauseForEdit() {
  if (inTask_ || IsTaskRunning()) return false;
  // The animation's thread steps the simulation of this network; the replay moves its clock.
  if (IsAnimating()) SetAnimating(false);
  PauseReplay();
  return true;
}

void CZKTDoc::GoOnAfterEdit(bool animation, bool replay) {
  if (inTask_ || IsTaskRunning() || Simulation() == nullptr) return;
  if (animation) SetAnimating(true);
  if (replay && ReplaySteps > 0) Replaying = true;
}

void CZKTDoc::Tell(const std::string& utf8Text) {
  platform::UserDialogs().MessageBox(Gbk(utf8Text.c_str()), session::kPromptCaption,
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconInformation);
}

void CZKTDoc::ShowRunMessage(const std::string& gbkText, bool success) {
  const unsigned icon = success ? platform::IUserDialogs::kIconInformation : platform::IUserDialogs::kIconWarning;
  platform::UserDialogs().MessageBox(gbkText, session::kPromptCaption, platform::IUserDialogs::kOk | icon);
}

void CZKTDoc::LogReport(const CRunFeedback::Message& message) {
  CZKTView* view = NetworkView();
  if (view == nullptr || view->Panel == nullptr) return;
  view->Panel->Log().AddString(QString::fromStdString(platform::GbkToUtf8(message.text)));
}
