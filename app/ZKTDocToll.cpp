// The toll-station command (the range, the record file, the statistics on the worker) and the
// travel-time replay it prepares.

#include <cmath>
#include <ctime>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/TaskRunner.h"
#include "session/TollStatistics.h"
#include "supply/SupplySimulator.h"
#include "tollod/TollStationOD.h"

namespace {

// The record file chooser: the application's file dialog (in the window's language), every file,
// read-only files too. It opens where the last record file was, else in the network's folder.
std::string ChooseRecordFile(const std::string& folder, const std::string& filter, const std::string& title) {
  platform::IUserDialogs::FileRequest request;
  request.title = platform::Utf8ToGbk(title);
  request.filter = platform::Utf8ToGbk(filter + "|*.*||");
  request.folder = folder;
  return platform::UserDialogs().RequestFileName(request).value_or(std::string());
}

}  // namespace

void CZKTDoc::OnTollStationOd() {
  using platform::IUserDialogs;
  // The record file first: the range dialog then opens on the day and the period of its records.
  const std::string filter = "收费站车辆记录文件 (*)";
  const std::string title = "读入收费站车辆记录文件";
  const std::string path = RunOpenFileDialog ? RunOpenFileDialog(filter, title)
                                             : ChooseRecordFile(!TollFolder.empty() ? TollFolder : DialogFolder(), filter, title);
  if (path.empty()) return;
  TollFolder = platform::FolderOf(path);
  // The worker reads the records and asks for the range while a playing animation (or replay)
  // only waits: nothing has run yet, and a cancel, a refused range or records that cannot be read
  // leave it as it was. Then the run, which ends it: the set prepared in toll mode (the
  // stations' paths) and the outputs; a range that cannot be counted writes nothing.
  CTollStationOD tool;
  IUserDialogs::StatTimeRange range;
  const bool counted = RunTask(
      session::kTaskNone, "统计收费站OD",
      [this, &tool, &path, &range, minutes = TollSlice] {
        const session::CTaskResult asked = session::AskTollRange(network_, tool, path, minutes, range);
        if (!asked.Completed()) return asked;
        StartRunOfTask();
        // An exception in the count names the outputs it wrote before it.
        return session::RunGuarded(
            dta_, feedback_, [&] { return session::CountTollStatistics(dta_, tool, path, &feedback_); },
            [&path](const CDtaSet&) { return session::TollOutputPaths(path); });
      },
      true, CDocumentEdit::Kind::kLook);
  // The range and the period are kept once confirmed, whatever the outputs became.
  if (range.ok) {
    const CTimeInterval window = CTollStationOD::StatisticsWindow(range);
    TollDate = CSimTime(range.date);
    TollStart = CSimTime(window.GetBounds().first);
    TollEnd = CSimTime(window.GetBounds().second);
    TollSlice = range.minutes;
  }
  StationNames = dta_.StationNames;
  if (!counted) return;
  ShowRunMessage(session::kTollOdWrittenText, true);
  StartTollTravelTimeReplay();
}

void CZKTDoc::LoadTollTravelTimes() {
  if (TollFolder.empty()) return;
  CTollStationOD tool;
  tool.SetContext(Params(), &network_, PathTable());
  tool.LoadAverageTravelTimes(platform::JoinPath(TollFolder, "avg_tt.dat"));
  tool.GetStationNames(StationNames);
  TravelTimes = tool.GetTravelTimeRecords();
}

bool CZKTDoc::StartTollTravelTimeReplay() {
  CSupplySimulator* sim = Simulation();
  if (Params() == nullptr || PathTable() == nullptr || sim == nullptr) return false;
  ForgetReplay();
  // A range that ends at or before its start has no time to replay: its step count would run wild.
  if (TollEnd.value <= TollStart.value) {
    ShowRunMessage(platform::Utf8ToGbk("统计时间范围的终止时间须晚于起始时间"));
    return false;
  }
  LoadTollTravelTimes();
  ReplayDuration = static_cast<int>(TollEnd.value - TollStart.value);
  ReplayStepSeconds = 60;
  ReplaySteps = ReplayDuration / ReplayStepSeconds;
  ReplayIndex = 0;
  const int a = TollStart.GetSecondsOfDay();
  sim->Clock = TollStart;
  sim->CurrentTime = a;
  sim->Duration = ReplayDuration;
  sim->UpdateInterval = ReplayStepSeconds;
  sim->AdvanceInterval = ReplayStepSeconds;
  sim->ResetComponents(a);
  if (CZKTView* view = NetworkView()) view->SetupTimeline(true);
  return true;
}

void CZKTDoc::ForgetReplay() {
  Replaying = false;
  replayPaused_ = false;
  ReplaySteps = 0;
  ReplayIndex = 0;
}

void CZKTDoc::PauseReplay() {
  replayPaused_ = replayPaused_ || Replaying;
  Replaying = false;
}

bool CZKTDoc::ShowsReplayPicture() const {
  return Replaying || (replayPaused_ && ReplaySteps > 0 && Simulation() != nullptr);
}

int CZKTDoc::ReplaySlice() const {
  const CSupplySimulator* sim = Simulation();
  if (sim == nullptr || TollSlice <= 0) return -1;
  const double elapsed = std::trunc(sim->CurrentTime - TollStart.GetSecondsOfDay());
  if (elapsed < 0 || elapsed > ReplayDuration) return -1;
  return static_cast<int>(elapsed) / (TollSlice * 60);
}
