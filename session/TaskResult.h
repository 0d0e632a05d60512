#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "supply/TripTally.h"

// What a task of the DTA set hands back to the document when it ends: how it ended, whether its
// files were produced, and what the document must do on the GUI thread now that the worker has
// let go of the set and the network.
namespace session {

// The document's task codes (the worker's dispatch).
enum TaskCode : int {
  kTaskNone = 0,
  kTaskHistoricalAnimation = 2,  // 动画-历史OD加载
  kTaskRlsCalibration = 3,       // 离线参数标定-RLS
  kTaskSpsaCalibration = 4,      // 离线参数标定-SPSA
  kTaskEstimationPrediction = 5, // 实时交通估计与预测
  kTaskSimulationOutput = 6,     // 仿真数据输出-Corvane格式
  kTaskMatlabOutput = 7,         // 仿真数据输出-Matlab格式
  kTaskEstimationOnline = 8,     // 实时交通估计与预测-在线参数校正 (the same body as 5)
  kTaskAreaSignalOptimisation = 9,
};

// True for the codes whose task stops a running animation (the animation step checks it).
bool IsEstimationTask(int code);

enum class TaskOutcome {
  kCompleted,     // ran to its end
  kCancelled,     // stopped by a cancel; its outputs were dropped, the earlier ones stay
  kFailed,        // stopped by a failure the run reported (the message says which)
  kRefused,       // the run checks refused it: nothing was read, written or deleted
  kNothingToRun,  // no nodes, or no zones: nothing was run (the message says which)
};

struct CTaskResult {
  TaskOutcome outcome = TaskOutcome::kCompleted;
  // The task's files were produced whole (an output run's flow, lane-group flow, speed and
  // loaded-OD files; the estimation's est_*, pre_* and Est_demand.dat): only for kCompleted.
  bool filesProduced = false;
  // The task changed the network as its result (the calibrated values of task 4, the plans of
  // task 9, Webster's greens): the document marks itself modified, on the GUI thread. A task that
  // does not finish changes nothing of it.
  bool networkChanged = false;
  // An animation was prepared: the document sets up the time line, on the GUI thread.
  bool animationPrepared = false;
  // Why it did not complete (GBK), for the user; empty for kCompleted.
  std::string message;
  // What the task leaves to say when it ends (GBK), for the log line the document writes:
  // the files it wrote (paths; its outputs for kCompleted only, as only a run that finished puts
  // them in place; for every outcome the files its preparation wrote beside the inputs), the last
  // interval or iteration it finished (for kCancelled, "" when none), and what else it found (the
  // final objective of a calibration, the intersections Webster's method timed), took (values
  // typed in 检测数据录入 and not saved, whatever the outcome) or dropped (the outputs of a run that
  // did not finish, and which earlier ones stand).
  std::vector<std::string> files;
  std::string lastFinished;
  std::string details;
  // What became of the trips of a run that generates packets and finished (for the calibrations,
  // its last evaluation's); the details say what is on the road at the end or named.
  std::optional<CTripTally> trips;

  bool Completed() const { return outcome == TaskOutcome::kCompleted; }

  static CTaskResult Done() { return CTaskResult{}; }
  static CTaskResult Stopped(TaskOutcome outcome, std::string message) {
    CTaskResult r;
    r.outcome = outcome;
    r.message = std::move(message);
    return r;
  }
};

// Texts the tasks give (GBK).
// "数据文件输入路径为空!": a network never saved, or an input folder that is empty.
extern const char* const kInputFolderEmptyText;
// "提示": the caption of the run messages.
extern const char* const kPromptCaption;
// "任务已取消": the run was cancelled.
extern const char* const kCancelledText;
// "网络中没有节点, 未运行任何任务": the network has no nodes.
extern const char* const kNoNodesText;
// "网络中没有交通小区, 未运行任何任务": the network has nodes but no zones.
extern const char* const kNoZonesText;
// "动画正在运行, 请先停止动画": the set is animating; stop the animation first.
extern const char* const kAnimationRunningText;

}  // namespace session
