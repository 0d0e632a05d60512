#include "session/TollStatistics.h"

#include <memory>
#include <string_view>
#include <vector>

#include "core/TimeInterval.h"
#include "estimation/CheckedWrites.h"
#include "netfiles/WriteResult.h"
#include "dtainput/DtaParams.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "platform/WriteDoor.h"
#include "session/ProjectFolders.h"
#include "session/ProjectReach.h"
#include "session/DtaSet.h"
#include "session/TaskSteps.h"
#include "tollod/TollStationOD.h"

namespace session {

const char* const kTollOdWrittenText = "\xD2\xD1\xC9\xFA\xB3\xC9\xCA\xD5\xB7\xD1\xD5\xBE" "OD\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE!";

namespace {

// 无法读入收费站车辆记录文件
const char* const kUnreadableRecordsText =
    "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xCA\xD5\xB7\xD1\xD5\xBE\xB3\xB5\xC1\xBE\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE ";

// What a refused range adds (UTF-8): the folder's earlier results stay.
const char* const kNothingWritten = "未写出任何文件, 原有的结果保留不变。";

CTaskResult WriteTollOutputs(CTollStationOD& tool, const std::string& recordPath, const std::string& networkPath);

// The toll tool writes its outputs beside the records, in the folder the user chose them in: that
// folder is the tool's own reach (`reach`), and the tool's writes are judged by it alone, whatever
// project the process has open (received records put in a project's folder, or beside it, with
// outputs that are links into it, write nothing there unasked). An output there that is a symbolic
// link out of it is asked about first, naming each and where it leads, 否 the default: 是 lets this
// run write through them (their folders join the tool's reach), 否 runs nothing, as the tool's
// outputs are its whole work. Done when it may go on.
CTaskResult ReachTollOutputs(const std::string& recordPath, std::shared_ptr<const platform::IWriteReach>& reach) {
  std::vector<std::string> folders{platform::FolderToOpen(recordPath)};
  reach = std::make_shared<platform::FoldersReach>(folders);
  std::vector<COutsideTarget> outside;
  {
    // Judged as the tool will write them.
    const platform::WriteReachScope tool(reach);
    for (const char* name : CTollStationOD::OutputNames()) {
      const std::string path = platform::PathBeside(recordPath, name);
      // The station table is written only where there is none.
      if (std::string_view(name) == "tollName.dat" && platform::FileExists(path)) continue;
      const platform::DoorVerdict verdict = platform::JudgeWrite(path);
      if (!verdict.admitted) outside.push_back({path, verdict.real, verdict.realFolder, true});
    }
  }
  if (outside.empty()) return CTaskResult::Done();
  const std::string lines = OutsideTargetLines(outside);
  const int answer = platform::UserDialogs().MessageBox(
      platform::Utf8ToGbk("收费站OD的输出文件写在车辆记录文件所在的文件夹 ") + platform::NameText(RealPath(folders.front())) +
          platform::Utf8ToGbk(" 中, 而以下输出文件是通向该文件夹以外的符号链接, 写入会改动它们所指向的文件, "
                              "那些文件可能是别的程序或别人的文件:\n") +
          lines +
          platform::Utf8ToGbk("\n\n选“是”: 这一次照此写入。\n选“否”: 不统计, 不写入任何文件。"),
      platform::Utf8ToGbk("提示"),
      platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning | platform::IUserDialogs::kDefaultButton2);
  if (answer != platform::IUserDialogs::kIdYes)
    return CTaskResult::Stopped(
        TaskOutcome::kRefused,
        platform::Utf8ToGbk("收费站OD的以下输出文件是通向车辆记录文件所在的文件夹以外的符号链接, 按你的选择没有写入: ") +
            lines + platform::Utf8ToGbk("\n") + platform::Utf8ToGbk(kNothingWritten) +
            platform::Utf8ToGbk("要统计, 请删除这些链接 (统计会写出自己的文件), 或再统计一次并在询问时选“是”。"));
  for (const COutsideTarget& target : outside) folders.push_back(target.folder);
  reach = std::make_shared<platform::FoldersReach>(folders);
  return CTaskResult::Done();
}

// "2026-03-02 07:00:00-09:00:00": the statistics window as the range dialog showed it.
std::string RangeText(const CTimeInterval& window) {
  const CSimTime start = window.GetStart();
  const CSimTime end(window.GetEndSeconds());
  return platform::FormatC("%04d-%02d-%02d ", start.GetYear(), start.GetMonth(), start.GetDay()) + start.Format(1) +
         "-" + end.Format(1);
}

}  // namespace

CTaskResult AskTollRange(CTrafficNetwork& network, CTollStationOD& tool, const std::string& recordPath, int minutes,
                         platform::IUserDialogs::StatTimeRange& chosen) {
  chosen = platform::IUserDialogs::StatTimeRange{};
  // The records first: the range is proposed from them. The network gives the stations' nodes.
  tool.SetContext(nullptr, &network, nullptr);
  if (!tool.ReadTollVehicleRecords(recordPath, true))
    return CTaskResult::Stopped(TaskOutcome::kFailed, kUnreadableRecordsText + platform::PathText(recordPath));
  const auto proposed = tool.ProposeStatTimeRange(minutes);
  if (!proposed)
    return CTaskResult::Stopped(
        TaskOutcome::kFailed,
        platform::Utf8ToGbk("收费站车辆记录文件中没有可统计的车辆记录, 未写出任何文件: ") + platform::PathText(recordPath));
  const platform::IUserDialogs::StatTimeRange range = platform::UserDialogs().RequestStatTimeRange(*proposed);
  if (!range.ok) return CTaskResult::Stopped(TaskOutcome::kCancelled, kCancelledText);
  // A range without a period or without a trip would replace the folder's results with empty files.
  if (const std::string problem = platform::IUserDialogs::StatTimeRangeProblem(range); !problem.empty())
    return CTaskResult::Stopped(TaskOutcome::kRefused, problem + platform::Utf8ToGbk(kNothingWritten));
  chosen = range;
  tool.SetTimeSlices(range);
  if (tool.CountTripsInWindow() == 0)
    return CTaskResult::Stopped(TaskOutcome::kRefused,
                                platform::Utf8ToGbk("所选日期和时间范围 (") + RangeText(tool.GetWindow()) +
                                    platform::Utf8ToGbk(std::string(") 内没有车辆记录。") + kNothingWritten));
  return CTaskResult::Done();
}

CTaskResult CountTollStatistics(CDtaSet& set, CTollStationOD& tool, const std::string& recordPath,
                                CRunFeedback* feedback) {
  std::shared_ptr<const platform::IWriteReach> beside;
  if (CTaskResult reached = ReachTollOutputs(recordPath, beside); !reached.Completed()) return reached;
  tool.GetStationNames(set.StationNames);
  set.TollStart = tool.GetWindow().GetStart();
  CRunCheck check;
  {
    // The load prepares the network's project (and asks, as a run does, about what it would write
    // outside it): its files are the project's.
    const platform::WriteReachScope project(set.Files.ReachAtWork());
    check = set.PrepareDtaSystem(true, feedback);
  }
  if (!check) {
    CTaskResult refused = CTaskResult::Stopped(TaskOutcome::kRefused, check.message);
    AddWhatTheLoadLeft(set, refused);
    return refused;
  }
  // Without a wired set (a network without nodes) no path lengths exist: no trip is plausible.
  tool.SetContext(set.GetParams(), &set.Network(), set.DtaPrepared ? set.GetPathTable() : nullptr);
  CTaskResult result;
  {
    const platform::WriteReachScope outputs(beside);
    result = WriteTollOutputs(tool, recordPath, set.NetworkPath);
  }
  AddWhatTheLoadLeft(set, result);
  return result;
}

CTaskResult RunTollStatistics(CDtaSet& set, CTollStationOD& tool, const std::string& recordPath, int minutes,
                              platform::IUserDialogs::StatTimeRange& chosen, CRunFeedback* feedback) {
  const CTaskResult asked = AskTollRange(set.Network(), tool, recordPath, minutes, chosen);
  if (!asked.Completed()) return asked;
  return CountTollStatistics(set, tool, recordPath, feedback);
}

CTaskResult CountTollRecords(CTollStationOD& tool, const std::string& recordPath) {
  if (!tool.ReadTollVehicleRecords(recordPath, true))
    return CTaskResult::Stopped(TaskOutcome::kFailed, kUnreadableRecordsText + platform::PathText(recordPath));
  std::shared_ptr<const platform::IWriteReach> beside;
  if (CTaskResult reached = ReachTollOutputs(recordPath, beside); !reached.Completed()) return reached;
  const platform::WriteReachScope outputs(beside);
  return WriteTollOutputs(tool, recordPath, {});
}

namespace {

// A save of the outputs cut short in the records' folder (its record left there) is put right
// before they are written again: no open of a network looks into that folder. The network's own
// folder and its input folder are left to the network's open, which takes the outputs as the
// project's files and puts them right with the project's (and removes nothing of another save's).
void PutRightEarlierOutputs(const std::string& folder, const std::string& networkPath) {
  if (!networkPath.empty()) {
    const CDtaParams params = RunParamsOf(networkPath);
    if (platform::SamePath(folder, platform::FolderToOpen(networkPath)) ||
        (!params.InputDirectory.empty() && platform::SamePath(folder, params.InputDirectory)))
      return;
  }
  platform::RecoverInterruptedSaves({folder}, [](std::string_view name) { return CTollStationOD::IsOutputName(name); });
}

CTaskResult WriteTollOutputs(CTollStationOD& tool, const std::string& recordPath, const std::string& networkPath) {
  PutRightEarlierOutputs(platform::FolderToOpen(recordPath), networkPath);
  const CWriteResult written = tool.WriteOdForMatlab(platform::PathBeside(recordPath, "tollOD.dat"));
  // Said as every run says what it could not write: the file and why in Chinese, the system's words after.
  if (CCheckedWrites told; !told.Check(written)) return CTaskResult::Stopped(TaskOutcome::kFailed, told.GetFailure());
  CTaskResult done;
  done.filesProduced = true;
  for (std::string& path : TollOutputPaths(recordPath))
    if (platform::FileExists(path)) done.files.push_back(std::move(path));
  return done;
}

}  // namespace

std::vector<std::string> TollOutputPaths(const std::string& recordPath) {
  std::vector<std::string> paths;
  for (const char* name : {"tollOD.dat", "od_for_matlab.dat", "onRampFlow.dat", "offRampFlow.dat",
                           "tt_between_ramps.dat", "avg_tt.dat"})
    paths.push_back(platform::JoinPath(platform::FolderOf(recordPath), name));
  return paths;
}
}  // namespace session
