// The toll statistics of the document's command: the records are read, the range is asked with
// the records' own day and period proposed, the stations of the record file's folder get path
// sets in memory and every output is written beside them; a record file that cannot be read, and
// a range that holds no period or no trip, write nothing and leave earlier results as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/RunFeedback.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "paths/PathTable.h"
#include "platform/CLocale.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/WriteDoor.h"
#include "session/DtaSet.h"
#include "session/ProjectFiles.h"
#include "session/RunOutputs.h"
#include "session/TaskRunner.h"
#include "session/TollStatistics.h"
#include "tests/session/SampleSet.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/QuestionLog.h"
#include "tollod/TollStationOD.h"

using session_test::SampleSet;

namespace {

std::time_t At(int day, int hour, int minute, int second = 0) {
  CSimTime t;
  return t.SetDateTime(2026, 3, day, hour, minute, second);
}

// The range dialog's answer: on 2026-03-`day`, from..to (hours and minutes), `minutes` a period.
platform::IUserDialogs::StatTimeRange Range(int day, int fromHour, int fromMinute, int toHour, int toMinute,
                                            int minutes = 15) {
  return {true, At(day, 0, 0), At(day, fromHour, fromMinute), At(day, toHour, toMinute), minutes};
}

platform::IUserDialogs::StatTimeRange Morning() { return Range(2, 7, 0, 9, 0); }

// One record line: from station `entry` at the entry time to station `exit` a quarter of an hour
// later (names as tollName.dat gives them, GBK).
std::string Record(const std::vector<std::string>& names, int entry, int exit, int day, int hour, int minute,
                   int second) {
  const auto clock = [](int d, int h, int m, int s) {
    return platform::FormatC("2026-03-%02d %02d:%02d:%02d", d, h, m, s);
  };
  return names[exit] + " " + clock(day, hour + (minute + 15) / 60, (minute + 15) % 60, second) + " " + names[entry] +
         " " + clock(day, hour, minute, second) + " 1\n";
}

// The sample with its toll records copied beside the network.
struct TollSampleSet : SampleSet {
  TollSampleSet() : SampleSet({}, false) {
    std::filesystem::copy(session_test::SampleFolder() / "toll", folder.Root() / "toll");
  }
  std::string Records() const { return (folder.Root() / "toll" / "records.txt").string(); }
  bool Written(const char* name) const { return platform::FileExists((folder.Root() / "toll" / name).string()); }
  // The station names of the folder's tollName.dat (GBK), by id.
  std::vector<std::string> Stations() const {
    std::vector<std::string> names;
    const std::string table = test_files::ReadBytes(folder.Root() / "toll" / "tollName.dat");
    std::size_t at = 0;
    while (at < table.size()) {
      std::size_t end = table.find('\n', at);
      if (end == std::string::npos) end = table.size();
      std::string line = table.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) names.push_back(line.substr(tab + 1));
      at = end + 1;
    }
    return names;
  }
  // A few records of our own in place of the sample's: on 2026-03-02 entries at 07:05:10,
  // 07:40:00 and 08:20:30, on 2026-03-01 two at 12:00.
  void WriteFewRecords() const {
    const std::vector<std::string> names = Stations();
    test_files::WriteBytes(Records(), Record(names, 0, 3, 1, 12, 0, 0) + Record(names, 1, 2, 1, 12, 0, 0) +
                                          Record(names, 0, 3, 2, 7, 5, 10) + Record(names, 1, 2, 2, 7, 40, 0) +
                                          Record(names, 0, 2, 2, 8, 20, 30));
  }
};

}  // namespace

TEST(TollStatistics, WritesEveryOutputAndLeavesThePathFileAlone) {
  TollSampleSet s;
  CTollStationOD tool;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyStatTimeRange(Morning());
  platform::IUserDialogs::StatTimeRange chosen;
  const session::CTaskResult result = session::RunTollStatistics(s.set, tool, s.Records(), 15, chosen, nullptr);
  ASSERT_TRUE(result.Completed()) << result.message;
  EXPECT_EQ(chosen, Morning());
  EXPECT_EQ(s.set.TollStart.value, Morning().start);
  // The sample's records fill 2026-03-02 from 00:01 to 23:58: the whole day is proposed.
  ASSERT_EQ(dialogs.Log().at(0).kind, platform::ScriptedUserDialogs::Kind::StatTimeRange);
  const platform::IUserDialogs::StatTimeRange proposed{false, At(2, 0, 0), At(2, 0, 0), At(2, 23, 59, 59), 15};
  EXPECT_EQ(dialogs.Log()[0].range, proposed);
  EXPECT_TRUE(result.filesProduced);
  for (const char* name : {"tollOD.dat", "od_for_matlab.dat", "avg_tt.dat"}) EXPECT_TRUE(s.Written(name)) << name;
  ASSERT_FALSE(s.set.StationNames.empty());
  EXPECT_TRUE(s.set.DtaPrepared);
  // Every station that is a node of the network has its paths; none were written to paths.dat.
  std::vector<int> nodes;
  s.network.FillNodeIdsByName(s.set.StationNames, nodes);
  for (int node : nodes) {
    if (node < 0) continue;
    EXPECT_TRUE(s.paths().HasDestination(node)) << node;
  }
  EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));
  EXPECT_GT(tool.GetReadSummary().kept, 0);
  // The replay's ratios compare the paths' free-flow times with the observed ones: not all 0.
  ASSERT_GE(nodes.size(), 2u);
  const auto ratios =
      s.set.GetSupplySimulator()->ColourRouteByTravelTimeRatio(nodes, std::vector<double>(nodes.size() - 1, 60.0));
  ASSERT_FALSE(ratios.empty());
  for (const auto& [link, ratio] : ratios) EXPECT_GT(ratio, 0.0) << link;
}

// The tool takes the run parameters where the network has some and writes none where it has none:
// it reads its records and writes its outputs beside them, and the network's folder stays as it was.
TEST(TollStatistics, WritesNothingBesideTheNetwork) {
  for (const bool withParams : {true, false}) {
    SCOPED_TRACE(withParams ? "with dtaParam.dat" : "without dtaParam.dat");
    TollSampleSet s;
    if (!withParams) std::filesystem::remove(s.folder.Root() / "dtaParam.dat");
    const auto files = [&s] {
      std::map<std::string, std::string> all;
      for (const auto& e : std::filesystem::directory_iterator(s.folder.Root()))
        if (e.is_regular_file()) all[e.path().filename().string()] = test_files::ReadBytes(e.path());
      return all;
    };
    const std::map<std::string, std::string> before = files();
    CTollStationOD tool;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyStatTimeRange(Morning());
    platform::IUserDialogs::StatTimeRange chosen;
    const session::CTaskResult result = session::RunTollStatistics(s.set, tool, s.Records(), 15, chosen, nullptr);
    ASSERT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
    EXPECT_TRUE(s.Written("tollOD.dat"));
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(s.set.GetFilesWrittenByLoad().empty());
  }
}

TEST(TollStatistics, UnreadableRecordsFailWithTheirName) {
  TollSampleSet s;
  CTollStationOD tool;
  const std::string missing = (s.folder.Root() / "toll" / "none.txt").string();
  platform::IUserDialogs::StatTimeRange chosen;
  const session::CTaskResult result = session::RunTollStatistics(s.set, tool, missing, 15, chosen, nullptr);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  EXPECT_NE(result.message.find(missing), std::string::npos);
  EXPECT_FALSE(result.filesProduced);
  EXPECT_FALSE(s.Written("tollOD.dat"));
}

// An output that cannot be written fails the statistics with the sentence every run gives: the
// file and why in Chinese alone (the system's words go to stderr).
TEST(TollStatistics, AnOutputThatCannotBeWrittenIsSaidAsEveryRunSaysIt) {
  TollSampleSet s;
  const std::string od = (s.folder.Root() / "toll" / "tollOD.dat").string();
  std::filesystem::create_directory(od);
  CTollStationOD tool;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyStatTimeRange(Morning());
  platform::IUserDialogs::StatTimeRange chosen;
  const session::CTaskResult result = session::RunTollStatistics(s.set, tool, s.Records(), 15, chosen, nullptr);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  const std::string said = platform::GbkToUtf8(result.message);
  EXPECT_EQ(said, "文件 " + od + " 未能写入: 这是一个文件夹, 不是文件");
}

// The range dialog opens on the day with the most trips, from the period that holds its first
// entry to the end of the one that holds its last (periods counted from midnight), with the
// period asked for, kept within the dialog's bounds.
TEST(TollStatistics, ProposesTheRecordsOwnDayAndPeriod) {
  struct Case {
    int minutes;
    int shownMinutes;
    int fromHour, fromMinute, toHour, toMinute;
  };
  const Case cases[] = {
      {15, 15, 7, 0, 8, 30}, {30, 30, 7, 0, 8, 30}, {60, 60, 7, 0, 9, 0}, {4, 5, 7, 5, 8, 25},
  };
  for (const Case& c : cases) {
    TollSampleSet s;
    s.WriteFewRecords();
    CTollStationOD tool;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyStatTimeRange(Range(2, 7, 0, 9, 0));
    platform::IUserDialogs::StatTimeRange chosen;
    const session::CTaskResult result = session::RunTollStatistics(s.set, tool, s.Records(), c.minutes, chosen, nullptr);
    EXPECT_TRUE(result.Completed()) << c.minutes << ": " << result.message;
    ASSERT_EQ(dialogs.Log().size(), 1u);
    const platform::IUserDialogs::StatTimeRange proposed = Range(2, c.fromHour, c.fromMinute, c.toHour, c.toMinute, c.shownMinutes);
    EXPECT_EQ(dialogs.Log()[0].range, (platform::IUserDialogs::StatTimeRange{false, proposed.date, proposed.start,
                                                                             proposed.end, proposed.minutes}))
        << c.minutes;
  }
}

// A range with no period to count, or none of the records' trips, is refused before the set is
// prepared or a file is touched: the results an earlier count left in the folder stay as they
// were. So does a cancel of the range dialog.
TEST(TollStatistics, ARangeWithoutPeriodOrTripWritesNothing) {
  struct Case {
    const char* name;
    platform::IUserDialogs::StatTimeRange range;
    session::TaskOutcome outcome;
    const char* says;  // UTF-8, part of the message
  };
  const Case cases[] = {
      {"cancelled", {}, session::TaskOutcome::kCancelled, "任务已取消"},
      {"empty", Range(2, 10, 0, 10, 0), session::TaskOutcome::kRefused, "终止时间须晚于起始时间"},
      {"reversed", Range(2, 9, 0, 7, 0), session::TaskOutcome::kRefused, "终止时间须晚于起始时间"},
      {"shorter than a period", Range(2, 7, 0, 7, 10), session::TaskOutcome::kRefused, "短于一个OD时间段 (15 分钟)"},
      {"another day", Range(5, 7, 0, 9, 0), session::TaskOutcome::kRefused,
       "所选日期和时间范围 (2026-03-05 07:00:00-09:00:00) 内没有车辆记录"},
      {"hours without trips", Range(2, 20, 0, 21, 0), session::TaskOutcome::kRefused, "内没有车辆记录"},
  };
  const char* const outputs[] = {"tollOD.dat", "od_for_matlab.dat", "onRampFlow.dat",
                                 "offRampFlow.dat", "tt_between_ramps.dat", "avg_tt.dat"};
  for (const Case& c : cases) {
    TollSampleSet s;
    s.WriteFewRecords();
    std::map<std::string, std::string> earlier;
    for (const char* name : outputs) {
      earlier[name] = std::string("earlier results of ") + name + "\n";
      test_files::WriteBytes(s.folder.Root() / "toll" / name, earlier[name]);
    }
    CTollStationOD tool;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyStatTimeRange(c.range);
    platform::IUserDialogs::StatTimeRange chosen;
    const session::CTaskResult result = session::RunTollStatistics(s.set, tool, s.Records(), 15, chosen, nullptr);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_NE(platform::GbkToUtf8(result.message).find(c.says), std::string::npos)
        << c.name << ": " << platform::GbkToUtf8(result.message);
    EXPECT_FALSE(result.filesProduced) << c.name;
    EXPECT_FALSE(s.set.DtaPrepared) << c.name;
    for (const char* name : outputs)
      EXPECT_EQ(test_files::ReadBytes(s.folder.Root() / "toll" / name), earlier[name]) << c.name << ": " << name;
    EXPECT_EQ(dialogs.PendingReplies(), 0u) << c.name;
  }
}

// A save of two outputs that goes only half way and cannot go back (the second rename refused, and
// putting the first back too) leaves its record, as any save does. Beside the network the next open
// takes that record as the project's and completes the save, refusing nothing; in a folder no open
// looks into, the tool's next run there puts it right before it writes. Nothing of it is left.
TEST(TollStatistics, ASaveOfTwoOutputsLeftHalfWayIsPutRightBesideTheNetworkOrAtTheNextRun) {
  for (const bool besideNetwork : {true, false}) {
    SCOPED_TRACE(besideNetwork ? "beside the network" : "in a folder of its own");
    TollSampleSet s;
    const std::filesystem::path folder = besideNetwork ? s.folder.Root() : s.folder.Root() / "toll";
    if (besideNetwork)
      for (const char* name : {"records.txt", "tollName.dat"})
        std::filesystem::copy_file(s.folder.Root() / "toll" / name, folder / name);
    const std::string records = (folder / "records.txt").string();
    const auto leftovers = [&] {
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".save-", 0) == 0 || name.find(".tmp-") != std::string::npos || name.find(".bak-") != std::string::npos)
          names.push_back(name);
      }
      return names;
    };
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    {
      bool failed = false;
      platform::SetSaveFaultHookForTesting([&](platform::SaveStep step, std::size_t index) {
        if (failed) return true;
        if (step == platform::SaveStep::Rename && index == 1) return false;
        if (step == platform::SaveStep::PutBack && index == 0) return !(failed = true);
        return true;
      });
      CTollStationOD tool;
      dialogs.ReplyStatTimeRange(Morning());
      platform::IUserDialogs::StatTimeRange chosen;
      const session::CTaskResult result = session::RunTollStatistics(s.set, tool, records, 15, chosen, nullptr);
      platform::SetSaveFaultHookForTesting({});
      ASSERT_TRUE(failed);
      EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
    }
    ASSERT_FALSE(leftovers().empty());
    if (besideNetwork) {
      ::testing::internal::CaptureStderr();
      const session::CRecoveryAtOpen opened = session::CProjectFiles::RecoverInterruptedSaves(s.networkPath);
      ::testing::internal::GetCapturedStderr();
      const std::string told = platform::GbkToUtf8(opened.message);
      EXPECT_NE(told.find("上次被中断的保存已在打开前完成"), std::string::npos) << told;
      EXPECT_NE(told.find("tollOD.dat, od_for_matlab.dat"), std::string::npos) << told;
      EXPECT_EQ(told.find("没有被采用"), std::string::npos) << told;
    } else {
      CTollStationOD tool;
      dialogs.ReplyStatTimeRange(Morning());
      platform::IUserDialogs::StatTimeRange chosen;
      const session::CTaskResult again = session::RunTollStatistics(s.set, tool, records, 15, chosen, nullptr);
      EXPECT_TRUE(again.Completed()) << platform::GbkToUtf8(again.message);
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
}

namespace {

namespace fs = std::filesystem;

using test_snapshot::Differ;
using test_snapshot::Snapshot;

// Every question answered 否 (the default of each), every message OK.
class SayingNo : public test_dialogs::QuestionLog {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    ReplyMessageBox((flags & kButtonsMask) == kOk ? kIdOk : kIdNo);
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }
};

}  // namespace

// The user has his project P open (the sample: its files are the document's, and an operation of
// it is at work on this thread) and has received a folder whose outputs are links into P: toll
// records put where P keeps its own (P/toll) or in a folder beside P, with tollOD.dat ->
// ../demand.dat, od_for_matlab.dat -> ../flow.dat and so on; or a whole project beside P whose
// every output of a run (each run code, and its paths.dat and linktime.dat) leads into P's files.
// Each operation is judged by its own reach (the toll tool's: its records' folder; a run's: its
// project), not by P's: with every question answered 否, no byte of P changes, and the question
// named a link into P.
TEST(ReceivedFolders, WriteNothingOfTheOpenProjectThroughTheirLinksUnasked) {
  const struct {
    const char* name;
    int code;     // kTaskNone: the toll tool
    bool inside;  // the toll records at P/toll
  } rows[] = {
      {"toll records at P/toll", session::kTaskNone, true},
      {"toll records beside P", session::kTaskNone, false},
      {"动画-历史OD加载", session::kTaskHistoricalAnimation, false},
      {"离线参数标定-RLS", session::kTaskRlsCalibration, false},
      {"离线参数标定-SPSA", session::kTaskSpsaCalibration, false},
      {"实时交通估计与预测", session::kTaskEstimationPrediction, false},
      {"仿真数据输出-Corvane格式", session::kTaskSimulationOutput, false},
      {"仿真数据输出-Matlab格式", session::kTaskMatlabOutput, false},
      {"实时交通估计与预测-在线参数校正", session::kTaskEstimationOnline, false},
      {"分时段区域配时参数随机优化", session::kTaskAreaSignalOptimisation, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet user({}, false);
    const fs::path p = user.folder.Root();
    user.set.Files.NoteRead(user.networkPath, user.network);
    const platform::WriteReachScope open(user.set.Files.ReachAtWork());
    // P's files, one after another, are where the received links lead.
    std::vector<fs::path> mine;
    for (const auto& e : fs::directory_iterator(p))
      if (e.is_regular_file() && e.path().extension() == ".dat" && e.path().filename() != "sample.dat") mine.push_back(e.path());
    std::sort(mine.begin(), mine.end());
    std::size_t next = 0;
    const auto linkIntoP = [&](const fs::path& link) {
      fs::create_directories(link.parent_path());
      fs::remove(link);
      fs::create_symlink(fs::relative(mine[next++ % mine.size()], link.parent_path()), link);
    };
    SayingNo dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    session::CTaskResult result;
    if (row.code == session::kTaskNone) {
      test_files::TempFolder beside("received");
      const fs::path records = row.inside ? p / "toll" : beside.Root() / "toll";
      fs::create_directories(records);
      for (const char* name : {"records.txt", "tollName.dat"})
        fs::copy(session_test::SampleFolder() / "toll" / name, records / name);
      for (const char* name : CTollStationOD::OutputNames())
        if (std::string_view(name) != "tollName.dat") linkIntoP(records / name);
      const std::map<std::string, std::string> before = Snapshot(p);
      dialogs.ReplyStatTimeRange(Range(2, 7, 0, 8, 0));
      CTollStationOD tool;
      platform::IUserDialogs::StatTimeRange chosen;
      result = session::RunTollStatistics(user.set, tool, (records / "records.txt").string(), 15, chosen, nullptr);
      const std::map<std::string, std::string> after = Snapshot(p);
      EXPECT_TRUE(after == before) << Differ(before, after);
    } else {
      SampleSet received({}, false, "received");
      const CDtaParams params = RunParamsOf(received.networkPath);
      for (const session::CRunOutput& output : session::RunOutputFiles(params, row.code)) linkIntoP(output.path);
      for (const char* name : {"paths.dat", "linktime.dat"}) linkIntoP(params.InputPath(name));
      const std::map<std::string, std::string> before = Snapshot(p);
      CRunFeedback feedback;
      result = session::RunTask(row.code, received.set, feedback);
      const std::map<std::string, std::string> after = Snapshot(p);
      EXPECT_TRUE(after == before) << Differ(before, after);
    }
    EXPECT_FALSE(result.Completed()) << platform::GbkToUtf8(result.message);
    // Asked before anything was written, naming a link and the file of P it leads to.
    const std::vector<std::string> asked = dialogs.Questions();
    const std::string intoP = " -> " + fs::canonical(p).string() + "/";
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const std::string& q) { return q.find(intoP) != std::string::npos; }))
        << (asked.empty() ? std::string("no question") : asked.front());
  }
}
