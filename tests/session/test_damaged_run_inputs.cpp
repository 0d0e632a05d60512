// Damaged run inputs and failing disks run through the whole chain on the sample. The inputs: a
// copy of the sample with one file changed, run by the estimation-and-prediction task as the
// document runs it (session::RunTask): the run tells the log what is wrong, in the order the load
// meets it, ends, and keeps its packets within a bound. The engine's own guards: settings changed
// after the load and outputs that cannot be written, driven window by window; the run stops at the
// first failure, names the file and the reason, and leaves no half record.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/InputFileReader.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "session/TaskRunner.h"
#include "tests/session/SampleSet.h"
#include "tests/support/FileSizeLimit.h"

using session_test::SampleSet;

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// What one run on the sample may hold in its store at most: the sample's busiest window asks for
// about a thousand packets, and a run of one or two windows keeps fewer than four windows' worth.
constexpr std::size_t kPacketBound = 10000;

// The user's sentences around a reader's problem (GBK).
// "<file> 第 <line> 行"
std::string At(const std::string& file, int line) { return file + " \xB5\xDA " + std::to_string(line) + " \xD0\xD0"; }
// ": <the reason in the user's words>。", then the reader's own text on a line of its own
std::string Said(const char* reasonUtf8, const std::string& detail) {
  return ": " + platform::Utf8ToGbk(reasonUtf8) + "\xA1\xA3\n    (" + detail;
}
// "第 <column> 列: ", where a grammar stopped reading
std::string Column(int column) { return "\xB5\xDA " + std::to_string(column) + " \xC1\xD0: "; }

std::string SampleText(const std::string& name) {
  return test_files::ReadBytes(session_test::SampleFolder() / name);
}

// `from` replaced by `to` at its first place in the text (the row's change must apply).
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The line of the first place of `part` in `text`.
int LineOf(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size())), '\n'));
}

// A path file written once for the sample spares every run the generation of the path sets.
const std::string& SamplePaths() {
  static const std::string paths = [] {
    SampleSet once;
    return once.folder.Read("paths.dat");
  }();
  return paths;
}

Files WithPaths(Files files) {
  if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "paths.dat"; }))
    files.emplace_back("paths.dat", SamplePaths());
  return files;
}

// Everything the log was told, one message a line.
std::string Joined(std::vector<CRunFeedback::Message> messages) {
  std::string text;
  for (const CRunFeedback::Message& m : messages) text += m.text + "\n";
  return text;
}

// The sample's estimation-and-prediction task on a copy with `files` changed, as the document runs
// it, from 07:00 to `stop` with one iteration each: what the log was told, and the set as the
// task left it. What the run wrote on stderr is kept too.
class TaskRun {
 public:
  // `removed`: the sample's files taken away before the run.
  explicit TaskRun(const Files& files = {}, const std::string& stop = "07:15:00",
                   const std::vector<std::string>& removed = {})
      : given(Shortened(files, stop)), set(given, false) {
    for (const std::string& name : removed) fs::remove(set.folder.Root() / name);
    std::ostringstream err;
    std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
    result = session::RunTask(session::kTaskEstimationPrediction, set.set, feedback);
    std::cerr.rdbuf(saved);
    stderrText = err.str();
    log = feedback.TakeMessages();
  }

  std::string Messages() const { return Joined(log); }
  bool Told(const std::string& part) const { return Messages().find(part) != std::string::npos; }
  // How many messages hold `part`.
  std::size_t Count(const std::string& part) const {
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const CRunFeedback::Message& m) {
      return m.text.find(part) != std::string::npos;
    }));
  }
  std::string Path(const std::string& name) const { return set.folder.Path(name); }
  // The file `name` as the run was given it.
  std::string Given(const std::string& name) const {
    for (const auto& [file, text] : given)
      if (file == name) return text;
    return SampleText(name);
  }

  CRunFeedback feedback;
  Files given;
  SampleSet set;
  session::CTaskResult result;
  std::vector<CRunFeedback::Message> log;
  std::string stderrText;

 private:
  // The row's files, and the sample's parameters for a short run where the row leaves them.
  static Files Shortened(Files files, const std::string& stop) {
    files = WithPaths(files);
    const auto param = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first == "dtaParam.dat"; });
    std::string text = param != files.end() ? param->second : SampleText("dtaParam.dat");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"MaxEstIter = 2", "MaxEstIter = 1"},
             {"MaxPredIter = 2", "MaxPredIter = 1"},
             {"StopSimulation = 09:00:00", "StopSimulation = " + stop}})
      if (const std::size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    if (param != files.end()) {
      param->second = text;
    } else {
      files.emplace_back("dtaParam.dat", text);
    }
    return files;
  }
};

// The sample's DTA set, loaded from a copy with some files changed, driven window by window as the
// estimation-and-prediction task drives it, for what the task's checks keep from it: settings
// changed after the load, output folders that fail.
class Chain {
 public:
  explicit Chain(const Files& files = {}) : set(WithPaths(files)) {
    set.set.SetRunFeedback(&feedback);
    ShortenRun();
  }

  // The estimation-and-prediction task over `windows` estimation intervals, stopping as the task
  // does once the run failed or was cancelled.
  void Run(int windows) {
    const std::time_t interval = static_cast<std::time_t>(set.params().OdInterval) * 60;
    const std::time_t horizon = static_cast<std::time_t>(set.params().HorizonLength) * 60;
    std::time_t t = session_test::Today(set.Start());
    for (int k = 0; k < windows && !feedback.ShouldStop(); ++k, t += interval) {
      set.estimation().RunEstimation(t, t + interval, false);
      if (feedback.ShouldStop()) break;
      set.prediction().RunPrediction(t + interval, t + interval + horizon);
    }
  }

  // Every message the watcher was told so far, one per line.
  std::string Messages() {
    messages_ += Joined(feedback.TakeMessages());
    return messages_;
  }
  bool Told(const std::string& part) { return Messages().find(part) != std::string::npos; }

  std::size_t PacketCount() const { return set.store().GetPacketCount(); }
  std::string Read(const char* name) const { return set.ReadOutput(name); }

  CRunFeedback feedback;
  SampleSet set;

 private:
  // One iteration each and a horizon of one interval: what is checked is how a run ends, not how
  // well it fits.
  void ShortenRun() {
    set.params().MaxEstIter = 1;
    set.params().MaxPredIter = 1;
    set.params().HorizonLength = 15;
    set.estimation().SetInputs(&set.realTime(), &set.simulator(), &set.network, &set.moeManager(), 1, &set.params());
    set.prediction().SetInputs(&set.realTime(), &set.simulator(), 1, &set.network, &set.moeManager(), &set.linkTimes(),
                             &set.params());
  }

  std::string messages_;
};

// The run ended without failing, kept its store within the bound and made no estimate of a value it
// refused.
void ExpectBoundedEnd(const SampleSet& set, const CRunFeedback& feedback) {
  EXPECT_FALSE(feedback.HasFailed()) << feedback.GetFailure();
  EXPECT_LE(set.store().GetPacketCount(), kPacketBound);
  EXPECT_LE(set.estimator().GetEstimateTable().size(), 8u);
  for (const auto& [interval, estimate] : set.estimator().GetEstimateTable())
    for (double x : estimate) EXPECT_LE(std::abs(x), 100000.0);
}

struct DamagedInput {
  const char* name;
  const char* file;  // the sample's file the row changes
  std::function<std::string(const std::string&)> change;
  std::string report;  // a part of what the log must be told
};

// Each row one damaged input: the task tells the expected report (the file, its line and why, in
// the user's words), completes, keeps its store within the bound and makes no packet of a value it
// refused.
TEST(DamagedRunInputs, TheTaskTellsWhatIsWrongAndEnds) {
  // varcov.dat of the sample: 5 sensor variances on line 1, 6 OD-pair variances on line 2.
  const DamagedInput rows[] = {
      {"an OD cell at INT_MAX", "demand.dat", [](const std::string& t) { return Replace(t, "{0 1 273}", "{0 1 2147483647}"); },
       At("demand.dat", 7) + Said("OD对 0 -> 1 的需求 2.14748e+09 辆超过每个OD单元每时段 100000 辆的上限, 已跳过",
                                  "OD entry 0 -> 1: 2.14748e+09 vehicles is above the ceiling of 100000 vehicles per OD "
                                  "cell and interval: skipped")},
      // 数值“inf”不是有限数, 已忽略
      {"inf in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return Replace(t, "0.8 0.8", "inf 0.8"); },
       At("fmatrix.dat", 2) + ": \xCA\xFD\xD6\xB5\xA1\xB0inf\xA1\xB1\xB2\xBB\xCA\xC7\xD3\xD0\xCF\xDE\xCA\xFD, \xD2\xD1\xBA\xF6\xC2\xD4"},
      // 系数“1e300”超出预测可用的范围(-1000至1000), 已忽略
      {"a coefficient of 1e300 in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return Replace(t, "0.8 0.8", "1e300 0.8"); },
       At("fmatrix.dat", 2) + ": \xCF\xB5\xCA\xFD\xA1\xB0" "1e300\xA1\xB1\xB3\xAC\xB3\xF6\xD4\xA4\xB2\xE2\xBF\xC9\xD3\xC3\xB5\xC4"
                              "\xB7\xB6\xCE\xA7(-1000\xD6\xC1" "1000), \xD2\xD1\xBA\xF6\xC2\xD4"},
      // 数值“nan”不是有限数, 已忽略
      {"nan in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return Replace(t, "0.8 0.8", "nan 0.8"); },
       At("fmatrix.dat", 2) + ": \xCA\xFD\xD6\xB5\xA1\xB0nan\xA1\xB1\xB2\xBB\xCA\xC7\xD3\xD0\xCF\xDE\xCA\xFD, \xD2\xD1\xBA\xF6\xC2\xD4"},
      // 第一行应给出模型的行数(0至1000), 该文件未被使用
      {"no row count in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return "rows\r\n" + t.substr(t.find('\n') + 1); },
       At("fmatrix.dat", 1) + ": \xB5\xDA\xD2\xBB\xD0\xD0\xD3\xA6\xB8\xF8\xB3\xF6\xC4\xA3\xD0\xCD\xB5\xC4\xD0\xD0\xCA\xFD(0\xD6\xC1"
                              "1000), \xB8\xC3\xCE\xC4\xBC\xFE\xCE\xB4\xB1\xBB\xCA\xB9\xD3\xC3"},
      {"nan in varcov.dat", "varcov.dat", [](const std::string& t) { return Replace(t, "1e+05 1e+05", "nan 1e+05"); },
       At("varcov.dat", 2) + ": \xCA\xFD\xD6\xB5\xA1\xB0nan\xA1\xB1"},
      // 共6个数值, 而检测器有5个、OD对有6个(应为11个): 缺少数值的元素方差为0 (at the last value)
      {"varcov.dat cut at half", "varcov.dat", [](const std::string& t) { return t.substr(0, t.size() / 2); },
       At("varcov.dat", 2) + ": \xB9\xB2" "6\xB8\xF6\xCA\xFD\xD6\xB5, \xB6\xF8\xBC\xEC\xB2\xE2\xC6\xF7\xD3\xD0" "5\xB8\xF6\xA1\xA2"
                             "OD\xB6\xD4\xD3\xD0" "6\xB8\xF6(\xD3\xA6\xCE\xAA" "11\xB8\xF6): \xC8\xB1\xC9\xD9\xCA\xFD\xD6\xB5\xB5\xC4"
                             "\xD4\xAA\xCB\xD8\xB7\xBD\xB2\xEE\xCE\xAA" "0"},
      // 共13个数值 ...(应为11个): 多余的数值被忽略 (at the first value too many)
      {"varcov.dat with two values too many", "varcov.dat", [](const std::string& t) { return t + "7 8\r\n"; },
       At("varcov.dat", 3) + ": \xB9\xB2" "13\xB8\xF6\xCA\xFD\xD6\xB5, \xB6\xF8\xBC\xEC\xB2\xE2\xC6\xF7\xD3\xD0" "5\xB8\xF6\xA1\xA2"
                             "OD\xB6\xD4\xD3\xD0" "6\xB8\xF6(\xD3\xA6\xCE\xAA" "11\xB8\xF6): \xB6\xE0\xD3\xE0\xB5\xC4\xCA\xFD\xD6\xB5"
                             "\xB1\xBB\xBA\xF6\xC2\xD4"},
      {"OdInterval = 2147483647", "dtaParam.dat", [](const std::string& t) { return Replace(t, "OdInterval = 15", "OdInterval = 2147483647"); },
       Said("OdInterval = 2147483647 超出运行可用的范围(1至1440), OdInterval保持原值 15",
            "OdInterval = 2147483647 is outside the values a run can use (1 to 1440): OdInterval keeps 15")},
      {"OdInterval = -15", "dtaParam.dat", [](const std::string& t) { return Replace(t, "OdInterval = 15", "OdInterval = -15"); },
       "OdInterval keeps 15"},
      {"HorizonLength = -30", "dtaParam.dat", [](const std::string& t) { return Replace(t, "HorizonLength = 30", "HorizonLength = -30"); },
       "HorizonLength = -30 is outside the values a run can use (1 to 1440)"},
      {"UpdateInterval = 0", "dtaParam.dat", [](const std::string& t) { return Replace(t, "UpdateInterval = 20", "UpdateInterval = 0"); },
       "UpdateInterval keeps 20"},
      {"AdvanceInterval = 0", "dtaParam.dat", [](const std::string& t) { return Replace(t, "AdvanceInterval = 10", "AdvanceInterval = 0"); },
       "AdvanceInterval keeps 10"},
      {"RandomIterNum = 2000000000", "dtaParam.dat", [](const std::string& t) { return Replace(t, "RandomIterNum = 2", "RandomIterNum = 2000000000"); },
       "RandomIterNum keeps 2"},
      {"MaxLenScalarOfPath = 0", "dtaParam.dat", [](const std::string& t) { return Replace(t, "MaxLenScalarOfPath = 1.60", "MaxLenScalarOfPath = 0"); },
       "MaxLenScalarOfPath keeps 1.6"},
      {"Beta1 = -1e-2", "dtaParam.dat", [](const std::string& t) { return Replace(t, "Beta1 = -0.0100", "Beta1 = -1e-2"); },
       Said("Beta1 = “-1e-2”不是一个数, Beta1保持原值", "Beta1 = -1e-2 does not read as one number: Beta1 keeps its value")},
      {"a zone that does not exist", "demand.dat", [](const std::string& t) { return Replace(t, "{0 2 77}", "{0 9 77}"); },
       Said("1 个OD对(共 6 个)的小区在路网中不存在(9): 其出行 791 次(共 7929 次, 10%)被舍弃",
            "1 of 6 OD pairs name zones the network does not have (9): their 791 of 7929 trips (10%) are dropped")},
      // incident.dat: a comment, "{", then the record.
      {"an incident on a missing segment", "incident.dat", [](const std::string& t) { return Replace(t, "\t16\t", "\t999\t"); },
       At("incident.dat", 3) + Said("1 个交通事件所在的节段在路网中不存在(999), 未使用",
                                    "1 incident names a segment the network does not have (999): not applied")},
      {"an incident on a segment id past the field", "incident.dat",
       [](const std::string& t) { return Replace(t, "\t16\t", "\t99999999999\t"); },
       At("incident.dat", 3) + Said("1 个交通事件所在的节段在路网中不存在(99999999999), 未使用",
                                    "1 incident names a segment the network does not have (99999999999): not applied")},
      {"too few behaviour parameters", "BehavioralParameters.dat",
       [](const std::string& t) { return t.substr(0, t.find("[PreTrip]")); },
       Said("行为参数只有 4 个数值, 模型需要 19 个: 缺少的按 0 计",
            "the behaviour parameters hold 4 values, the model reads 19: the missing ones count as 0")},
      {"a damaged PCE table", "GradeLengthPCE.dat", [](const std::string&) { return std::string("grades\r\n"); },
       Said("坡度/坡长PCE系数表的格式有误, 路网的PCE系数表保持不变", "the counts of grades")},
      // flow.dat: the block of 07:00 on lines 1 to 8, its sensors 0 to 4 on lines 3 to 7.
      {"more counts than sensors", "flow.dat", [](const std::string& t) { return Replace(t, "\t4\t1\t181\r\n", "\t4\t1\t181\r\n\t5\t1\t7\r\n\t6\t1\t9\r\n"); },
       At("flow.dat", 8) + Said("1 个时段的数值多于路网的检测器数(5; 在 25200 秒, 最多 7 个数值): 多出的数值不对应任何检测器",
                                "1 block holds more values than the network has sensors (5; at 25200 seconds, up to 7 values)")},
  };
  for (const DamagedInput& row : rows) {
    SCOPED_TRACE(row.name);
    TaskRun run(Files{{row.file, row.change(SampleText(row.file))}});
    EXPECT_TRUE(run.result.Completed()) << run.result.message;
    EXPECT_TRUE(run.Told(row.report)) << run.Messages();
    ExpectBoundedEnd(run.set, run.feedback);
    // The user's own file is never rewritten.
    EXPECT_EQ(run.set.folder.Read(row.file), run.Given(row.file));
  }
}

// A run whose demand names a zone the network lacks completes without those trips: its line (the
// details the document writes beside 完成) names them, as the log does, with the file.
TEST(DamagedRunInputs, TheLineOfARunThatDropsTripsNamesThem) {
  const TaskRun run(Files{{"demand.dat", Replace(SampleText("demand.dat"), "{0 2 77}", "{0 9 77}")}});
  EXPECT_TRUE(run.result.Completed()) << run.result.message;
  const std::string dropped = platform::PathText(run.Path("demand.dat")) + ": " +
                              platform::Utf8ToGbk("1 个OD对(共 6 个)的小区在路网中不存在(9): 其出行 791 次(共 7929 次, 10%)被舍弃");
  EXPECT_NE(run.result.details.find(dropped), std::string::npos) << platform::GbkToUtf8(run.result.details);
}

// A run input that is not there is told once, in the user's words alone, with what the run does
// without it: not what the grammar made of the empty input it read instead ("expecting HABITUAL,
// found ''" for each section the behaviour parameters lack), nor the system's English, nor again
// at the next window.
TEST(DamagedRunInputs, AMissingInputIsToldOnceInChinese) {
  const struct {
    const char* file;
    const char* said;  // after "<path>: "
  } rows[] = {
      {"BehavioralParameters.dat", "文件无法打开, 文件或文件夹不存在: 行为参数全部按 0 计。"},
      {"incident.dat", "文件无法打开, 文件或文件夹不存在。"},
  };
  TaskRun run({}, "07:30:00", {rows[0].file, rows[1].file});
  EXPECT_TRUE(run.result.Completed()) << run.result.message;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = run.Path(row.file);
    EXPECT_EQ(run.Count(path), 1u) << platform::GbkToUtf8(run.Messages());
    EXPECT_TRUE(run.Told(path + ": " + platform::Utf8ToGbk(row.said) + "\n")) << platform::GbkToUtf8(run.Messages());
  }
  // The parser's words stay on stderr.
  EXPECT_NE(run.stderrText.find("expecting"), std::string::npos) << run.stderrText;
}

// An observation file replaced by text that is no observation file while the run goes on (after
// its first window): the next window reads it again and tells what is wrong, the speeds as the
// sensor flows.
TEST(DamagedRunInputs, AnObservationFileReplacedDuringTheRunIsTold) {
  for (const char* name : {"flow.dat", "speed.dat"}) {
    SCOPED_TRACE(name);
    std::string params = SampleText("dtaParam.dat");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"MaxEstIter = 2", "MaxEstIter = 1"}, {"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"}})
      params = Replace(params, from, to);
    SampleSet s(WithPaths(Files{{"dtaParam.dat", params}}), false);
    CRunFeedback feedback;
    feedback.SetProgressHook([&](int done, int) {
      if (done == 1) s.folder.Write(name, "this is no observation file\r\n");
    });
    session::RunTask(session::kTaskRlsCalibration, s.set, feedback);
    EXPECT_EQ(feedback.GetDone(), 2);
    const std::string told = Joined(feedback.TakeMessages());
    EXPECT_NE(told.find(At(name, 1)), std::string::npos) << told;
  }
}

// The sample's history covers 07:00 to 09:00 and the run stops at 07:15: the times past the run
// are no problem. A record with more times than its file's time base declares is told once, at
// its line, and the run goes on.
TEST(DamagedRunInputs, LinkTimesPastTheRunAreNoProblem) {
  const TaskRun run;
  EXPECT_TRUE(run.result.Completed()) << run.result.message;
  EXPECT_FALSE(run.Told("linktime.dat")) << run.Messages();

  // linktime.dat: five comment lines, the time base, "{", then link 0's record.
  const TaskRun longer(Files{{"linktime.dat", Replace(SampleText("linktime.dat"), "40.32\r\n", "40.32 40.32\r\n")}});
  EXPECT_TRUE(longer.result.Completed()) << longer.result.message;
  EXPECT_EQ(longer.Count("linktime.dat"), 1u) << longer.Messages();
  EXPECT_TRUE(longer.Told(At("linktime.dat", 8))) << longer.Messages();
  EXPECT_TRUE(longer.Told(At("linktime.dat", 8))) << longer.Messages();
  EXPECT_TRUE(longer.Told(Said("节点连接 0 的行程时间多于文件时间基准所定的 120 个时段",
                               "link 0 has more times than the 120 periods of its file's time base")))
      << longer.Messages();
}

// A paths.dat that does not fit the network, or that the reader could not read whole: the run says
// where and why, generates the paths anew into paths.dat and keeps the file as it was, in the same
// commit, under a name no file has (paths.dat.bak, then paths.dat.bak2 beside an earlier backup,
// which stays), and says so.
TEST(DamagedRunInputs, APathFileReplacedIsKeptAndNamed) {
  const std::string& paths = SamplePaths();
  // The first pair after the first link that ends at its destination.
  const std::size_t pair = paths.find("{(", paths.find("{(-1") + 1);
  ASSERT_NE(pair, std::string::npos);
  std::string foreignLink = paths;
  foreignLink.replace(pair + 2, foreignLink.find('\t', pair) - pair - 2, "999");
  const std::string letter = Replace(paths, "\t{(-1", "\tx{(-1");
  const struct {
    const char* name;
    std::string damaged;
    std::vector<std::string> told;  // each with "<backup>" for the backup's path
  } cases[] = {
      // <paths.dat> 第N行: 路径与路网不符, 路径已重新生成 (...), then
      // <paths.dat>: 原文件已另存为 <backup>, 路径已按路网重新生成并写入该文件
      {"a link the network lacks", foreignLink,
       {At("paths.dat", LineOf(foreignLink, foreignLink.substr(pair, 8))) +
            ": " + platform::Utf8ToGbk("路径与路网不符, 路径已重新生成 ("),
        "next link 999 is not a link of the network",
        "paths.dat: " + platform::Utf8ToGbk("原文件已另存为 <backup>, 路径已按路网重新生成并写入该文件")}},
      // <paths.dat> 第N行第C列: ..., then <paths.dat>: 文件未能完整读取: 原文件已另存为 <backup>, 缺少的路径已重新生成
      {"a letter", letter,
       {At("paths.dat", LineOf(letter, "\tx{(-1")) + Column(9),
        "paths.dat: \xCE\xC4\xBC\xFE\xCE\xB4\xC4\xDC\xCD\xEA\xD5\xFB\xB6\xC1\xC8\xA1: \xD4\xAD\xCE\xC4\xBC\xFE\xD2\xD1\xC1\xED"
        "\xB4\xE6\xCE\xAA <backup>, \xC8\xB1\xC9\xD9\xB5\xC4\xC2\xB7\xBE\xB6\xD2\xD1\xD6\xD8\xD0\xC2\xC9\xFA\xB3\xC9"}},
  };
  const std::string earlier = "an earlier backup\r\n";
  for (const auto& c : cases) {
    for (const bool backupThere : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (backupThere ? ", beside an earlier backup" : ""));
      Files files{{"paths.dat", c.damaged}};
      if (backupThere) files.push_back({"paths.dat.bak", earlier});
      TaskRun run(files);
      EXPECT_TRUE(run.result.Completed()) << run.result.message;
      const std::string backup = backupThere ? "paths.dat.bak2" : "paths.dat.bak";
      for (std::string told : c.told) {
        if (const std::size_t at = told.find("<backup>"); at != std::string::npos) told.replace(at, 8, run.Path(backup));
        EXPECT_TRUE(run.Told(told)) << told << "\n" << run.Messages();
      }
      EXPECT_EQ(run.set.folder.Read(backup), c.damaged);
      EXPECT_EQ(run.set.folder.Read("paths.dat.bak"), backupThere ? earlier : c.damaged);
      EXPECT_EQ(run.set.folder.Read("paths.dat"), paths);
      ExpectBoundedEnd(run.set, run.feedback);
    }
  }
}

namespace {

// The file and line of a "file:line:column: message" line, after "Parse exception: " for a
// lexical error: the first ":<digits>:<digits>: " past the start.
std::optional<std::pair<std::string, int>> ProblemPlace(std::string line) {
  const std::string prefix = "Parse exception: ";
  if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
  const auto digitsFrom = [&line](std::size_t i) {
    std::size_t j = i;
    while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
    return j;
  };
  for (std::size_t colon = line.find(':', 1); colon != std::string::npos; colon = line.find(':', colon + 1)) {
    const std::size_t lineEnd = digitsFrom(colon + 1);
    if (lineEnd == colon + 1 || lineEnd >= line.size() || line[lineEnd] != ':') continue;
    const std::size_t columnEnd = digitsFrom(lineEnd + 1);
    if (columnEnd == lineEnd + 1 || line.compare(columnEnd, 2, ": ") != 0) continue;
    return std::make_pair(line.substr(0, colon), std::stoi(line.substr(colon + 1, lineEnd - colon - 1)));
  }
  return std::nullopt;
}

}  // namespace

// Everything the run writes on stderr about a file reaches the log too, each problem once however
// often the run reads its file again (flow.dat's third block is broken: the load and every window
// after the second read up to it), and in the order the load meets the files.
TEST(DamagedRunInputs, WhatStderrHearsTheLogHearsOnce) {
  std::string flows = Replace(SampleText("flow.dat"), "\t4\t1\t219\r\n}", "\t4\t1\r\n}");
  TaskRun run(Files{{"flow.dat", flows},
                    {"fmatrix.dat", Replace(SampleText("fmatrix.dat"), "0.8 0.8", "inf 0.8")},
                    {"varcov.dat", SampleText("varcov.dat") + "7 8\r\n"},
                    {"incident.dat", Replace(SampleText("incident.dat"), "\t16\t", "\t999\t")}},
              "07:45:00");
  EXPECT_TRUE(run.result.Completed()) << run.result.message;
  // "file:line:column: message", after "Parse exception: " for a lexical error.
  std::map<std::pair<std::string, int>, int> heard;
  std::istringstream lines(run.stderrText);
  for (std::string line; std::getline(lines, line);) {
    if (const auto where = ProblemPlace(line)) ++heard[*where];
  }
  ASSERT_GE(heard.size(), 4u) << run.stderrText;
  const int broken = LineOf(flows, "\t4\t1\r\n}") + 1;
  EXPECT_GE((heard[{run.Path("flow.dat"), broken}]), 2) << run.stderrText;
  for (const auto& [where, times] : heard) {
    SCOPED_TRACE(where.first + ":" + std::to_string(where.second));
    const std::string at = where.second > 0 ? At(where.first, where.second) : where.first;
    EXPECT_GE(run.Count(at), 1u) << run.Messages();
  }
  EXPECT_EQ(run.Count(At(run.Path("flow.dat"), broken)), 1u) << run.Messages();
  // The load meets the incidents, then the observations, then the OD estimator's two files.
  const std::string told = run.Messages();
  const std::size_t incident = told.find("incident.dat");
  const std::size_t flow = told.find("flow.dat");
  const std::size_t fmatrix = told.find("fmatrix.dat");
  const std::size_t varcov = told.find("varcov.dat");
  EXPECT_LT(incident, flow);
  EXPECT_LT(flow, fmatrix);
  EXPECT_LT(fmatrix, varcov);
  EXPECT_NE(varcov, std::string::npos);
}

// Settings the run checks keep from a task, changed after the load (as a dialog could leave them
// in a set already loaded): the engine tells why it does nothing, ends, and stays bounded.
TEST(DamagedRunInputs, TheEngineEndsOnSettingsChangedAfterTheLoad) {
  const struct {
    const char* name;
    std::function<void(Chain&)> adjust;
    const char* report;
  } rows[] = {
      {"a reversed prediction window", [](Chain& c) { c.set.params().HorizonLength = -30; },
       "the prediction window from 07:15:00 ends 1800 s before it starts: nothing is predicted"},
      {"a reversed estimation window", [](Chain& c) { c.set.params().OdInterval = -15; },
       "the estimation window from 07:00:00 ends 900 s before it starts: nothing is simulated"},
      {"update steps of 0 s", [](Chain& c) { c.set.params().UpdateInterval = 0; }, "with updates of 0 s and advance steps of 10 s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Chain chain;
    row.adjust(chain);
    chain.Run(1);
    EXPECT_TRUE(chain.Told(row.report)) << chain.Messages();
    ExpectBoundedEnd(chain.set, chain.feedback);
  }
}

// A nan in the prediction model is refused where it stands: it does not empty the prediction.
TEST(DamagedRunInputs, ANanInThePredictionModelLeavesThePrediction) {
  TaskRun withNan(Files{{"fmatrix.dat", Replace(SampleText("fmatrix.dat"), "0.8 0.8", "nan 0.8")}});
  const CTimeInterval predicted(session_test::Today(withNan.set.Start() + 900),
                                session_test::Today(withNan.set.Start() + 1800));
  const auto& estimates = withNan.set.estimator().GetEstimateTable();
  const auto it = estimates.find(predicted);
  ASSERT_NE(it, estimates.end());
  for (double x : it->second) EXPECT_TRUE(std::isfinite(x));
  EXPECT_GT(std::accumulate(it->second.begin(), it->second.end(), 0.0), 100.0);
}

// A short varcov.dat leaves elements without weight: the estimation says which, and no estimate of
// a pair that nothing holds runs past the ceiling.
TEST(DamagedRunInputs, AShortVarianceFileIsToldAndItsEstimatesBounded) {
  TaskRun run(Files{{"varcov.dat", "1e+06 100 1e+06 100 100\n1e+05\n"}}, "07:30:00");
  EXPECT_TRUE(run.result.Completed()) << run.result.message;
  // 共6个数值, 而检测器有5个 ...
  EXPECT_TRUE(run.Told(At("varcov.dat", 2) + ": \xB9\xB2" "6\xB8\xF6\xCA\xFD\xD6\xB5, \xB6\xF8\xBC\xEC\xB2\xE2\xC6\xF7\xD3\xD0" "5\xB8\xF6"))
      << run.Messages();
  // 5个OD对(共6个: 0 -> 2, 1 -> 0, 1 -> 2, 2 -> 0, 2 -> 1)的先验值
  EXPECT_TRUE(run.Told("5\xB8\xF6OD\xB6\xD4(\xB9\xB2" "6\xB8\xF6: 0 -> 2, 1 -> 0, 1 -> 2, 2 -> 0, 2 -> 1)\xB5\xC4\xCF\xC8\xD1\xE9\xD6\xB5"))
      << run.Messages();
  for (const auto& [interval, estimate] : run.set.estimator().GetEstimateTable())
    for (double x : estimate) EXPECT_LE(x, 100000.0);
  EXPECT_LE(run.set.store().GetPacketCount(), kPacketBound);
}

// The working folder of the process for one test: an empty one, to see that nothing lands there.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder() : saved_(fs::current_path()) { fs::current_path(folder.Root()); }
  ~ScopedWorkingFolder() { fs::current_path(saved_); }
  bool Empty() const { return fs::is_empty(folder.Root()); }
  test_files::TempFolder folder{"cwd"};

 private:
  fs::path saved_;
};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An empty folder setting: the run reads, writes and deletes nothing there (nor in the working
// folder, nor at the root of the file system) and says which folder is missing.
TEST(DamagedRunInputs, EmptyFoldersReadWriteAndDeleteNothing) {
  Chain chain;
  const std::vector<std::string> before = Names(chain.set.folder.Root());
  ScopedWorkingFolder cwd;
  // Logs an earlier SPSA run left in the working folder stay where they are.
  test_files::WriteBytes(cwd.folder.Path("SPSA_od.dat"), "earlier\n");

  chain.set.params().OutputDirectory.clear();
  chain.Run(2);
  EXPECT_TRUE(chain.feedback.HasFailed());
  EXPECT_EQ(chain.feedback.GetFailure(), "the output folder (OutputDirectory) is not set: the run writes nothing and stops");
  EXPECT_FALSE(chain.set.odTable().WriteEstimatedDemand(false).ok);

  chain.feedback.Reset();
  chain.set.params().TmpDirectory.clear();
  chain.set.estimation().SetInputs(&chain.set.realTime(), &chain.set.simulator(), &chain.set.network, &chain.set.moeManager(),
                                 1, &chain.set.params());
  chain.set.estimation().RunSpsaCalibration(session_test::Today(chain.set.Start()),
                                          session_test::Today(chain.set.Start() + 900));
  EXPECT_EQ(chain.feedback.GetFailure(), "the temporary folder (TmpDirectory) is not set: the SPSA calibration is not run");

  chain.feedback.Reset();
  chain.set.params().InputDirectory.clear();
  EXPECT_TRUE(chain.set.demand().LoadBaseDemand(false).problems.at(0).message ==
              "the input folder (InputDirectory) is not set: no demand is read");
  EXPECT_EQ(chain.set.estimator().Setup().status, ReadStatus::Stopped);
  // fmatrix.dat: 输入路径未设置, 未读取fmatrix.dat和varcov.dat
  EXPECT_TRUE(chain.Told("fmatrix.dat: \xCA\xE4\xC8\xEB\xC2\xB7\xBE\xB6\xCE\xB4\xC9\xE8\xD6\xC3, \xCE\xB4\xB6\xC1\xC8\xA1"
                         "fmatrix.dat\xBA\xCDvarcov.dat"))
      << chain.Messages();

  EXPECT_EQ(Names(cwd.folder.Root()), std::vector<std::string>{"SPSA_od.dat"});
  EXPECT_EQ(Names(chain.set.folder.Root()), before);
}

// An output folder that cannot be written: the run ends failed at its first output, naming the
// file and the reason, and writes nothing anywhere.
TEST(DamagedRunInputs, AnUnwritableOutputFolderEndsTheRun) {
  struct Case {
    const char* name;
    std::function<std::string(const test_files::TempFolder&)> folder;
    const char* reason;
  };
  const Case cases[] = {
      {"read-only", [](const test_files::TempFolder& f) {
         fs::create_directory(f.Path("out"));
         fs::permissions(f.Path("out"), fs::perms::owner_read | fs::perms::owner_exec);
         return f.Path("out");
       }, "没有访问权限"},
      {"a file where the folder should be", [](const test_files::TempFolder& f) { return f.Path("sample.dat/out"); },
       "路径中的某一级不是文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    const std::string out = c.folder(chain.set.folder);
    if (::access(out.c_str(), W_OK) == 0) {
      // Permissions do not stop root: this case cannot be made here.
      fs::permissions(out, fs::perms::owner_all);
      continue;
    }
    chain.set.params().OutputDirectory = out;
    chain.Run(2);
    EXPECT_TRUE(chain.feedback.HasFailed());
    const std::string failure = chain.feedback.GetFailure();
    EXPECT_NE(failure.find(out + "/est_packets.dat"), std::string::npos) << failure;
    EXPECT_NE(failure.find(platform::Utf8ToGbk(c.reason)), std::string::npos) << failure;
    // Stopped at the first file: no other output was tried, no prediction ran.
    EXPECT_TRUE(chain.Told(failure));
    EXPECT_EQ(chain.set.prediction().GetLastIterationCount(), 0);
    if (fs::is_directory(out)) {
      EXPECT_TRUE(fs::is_empty(out));
      fs::permissions(out, fs::perms::owner_all);
    }
  }
}

// A disk that fills up while the run writes (here a file-size limit just above what the first
// window wrote): the second window's record of est_packets.dat does not fit, the file is cut back
// to the first window's, the failure names it, and nothing more is written.
TEST(DamagedRunInputs, AFullDiskLeavesOnlyWholeRecords) {
  Chain chain;
  chain.Run(1);
  ASSERT_FALSE(chain.feedback.HasFailed()) << chain.feedback.GetFailure();
  const std::string packets = chain.Read("est_packets.dat");
  const std::string flows = chain.Read("est_flow.dat");
  const std::string predicted = chain.Read("pre_flow.dat");
  ASSERT_GT(packets.size(), 1000u);
  {
    test_files::ScopedFileSizeLimit full(packets.size() + 200);
    const std::time_t t = session_test::Today(chain.set.Start() + 900);
    chain.set.estimation().RunEstimation(t, t + 900, false);
    if (!chain.feedback.ShouldStop()) chain.set.prediction().RunPrediction(t + 900, t + 2700);
  }
  EXPECT_TRUE(chain.feedback.HasFailed());
  // Told in Chinese alone (the message box and the line show it); the system's words go to stderr.
  const std::string packetsPath = chain.set.OutputPath("est_packets.dat");
  EXPECT_EQ(platform::GbkToUtf8(chain.feedback.GetFailure()), "文件 " + packetsPath + " 未能写入: 文件太大");
  EXPECT_EQ(chain.Read("est_packets.dat"), packets);
  EXPECT_EQ(chain.Read("est_flow.dat"), flows);
  EXPECT_EQ(chain.Read("pre_flow.dat"), predicted);
}

}  // namespace
