// The output runs (tasks 6 and 7) on the sample, and a cancel raised at a chosen progress count in
// them and in the estimation-and-prediction task.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "netfiles/WriteResult.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/EstimationTasks.h"
#include "session/SimulationTasks.h"
#include "session/TaskRunner.h"
#include "tests/estimation/TextLayout.h"
#include "tests/session/SampleSet.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using session_test::SampleSet;

long Count(const std::string& text, char c) { return static_cast<long>(std::count(text.begin(), text.end(), c)); }

// The loaded counts of loadedOD.dat, per block: the sum over its OD lines.
std::vector<long> LoadedSums(const std::string& text) {
  std::vector<long> sums;
  for (const std::string& line : estimation_test::Lines(text)) {
    if (line == "{") sums.push_back(0);
    if (line.size() > 2 && line[0] == '\t' && line[1] == '{') {
      const std::size_t last = line.rfind(' ');
      sums.back() += std::atol(line.c_str() + last + 1);
    }
  }
  return sums;
}

const char* const kLoadedOdHeader =
    "# time(seconds since midnight) vehicle_type_code scaling_factor\r\n# {\r\n"
    "# \torigin_node destination_node current_interval_demand\r\n# }\r\n";

// Task 6 on the sample (07:00 to 09:00, 15-minute intervals): a block per interval in every file,
// keyed by the interval's start; the loaded counts are the packets the loaders released.
class OwnLayoutRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new SampleSet({}, false);
    feedback_ = new CRunFeedback();
    result_ = session::RunTask(session::kTaskSimulationOutput, set_->set, *feedback_);
  }
  static void TearDownTestSuite() {
    delete set_;
    delete feedback_;
  }
  static SampleSet* set_;
  static CRunFeedback* feedback_;
  static session::CTaskResult result_;
};

SampleSet* OwnLayoutRun::set_ = nullptr;
CRunFeedback* OwnLayoutRun::feedback_ = nullptr;
session::CTaskResult OwnLayoutRun::result_;

TEST_F(OwnLayoutRun, EveryIntervalWritesABlockToEachFile) {
  ASSERT_TRUE(result_.Completed()) << result_.message;
  EXPECT_TRUE(result_.filesProduced);
  EXPECT_EQ(feedback_->GetTotal(), 8);
  EXPECT_EQ(feedback_->GetDone(), 8);
  EXPECT_TRUE(feedback_->HasEnded());
  const SampleSet& s = *set_;
  const std::string flows = s.ReadOutput("flow.dat");
  EXPECT_EQ(flows.substr(0, 7), "25200\r\n");
  const long pairs = static_cast<long>(s.demand().GetOdPairCount());
  for (const char* name : {"flow.dat", "lgFlow.dat", "speed.dat", "loadedOD.dat"}) {
    SCOPED_TRACE(name);
    const std::string text = s.ReadOutput(name);
    const bool loaded = std::string(name) == "loadedOD.dat";
    EXPECT_NE(text.find("31500"), std::string::npos);
    // The loaded-OD header has a brace of its own; each block one per OD pair.
    EXPECT_EQ(Count(text, '{') - (loaded ? 1 : 0), loaded ? 8 + 8 * pairs : 8);
  }
  EXPECT_EQ(s.ReadOutput("loadedOD.dat").substr(0, std::string(kLoadedOdHeader).size()), kLoadedOdHeader);
  EXPECT_EQ(s.ReadOutput("loadedOD.dat").substr(std::string(kLoadedOdHeader).size(), 16), "25200 0 1.0\r\n{\r\n");
}

TEST_F(OwnLayoutRun, LoadedCountsAreThePacketsTheLoadersReleased) {
  const SampleSet& s = *set_;
  const CSupplySimulator& sim = s.simulator();
  const std::vector<long> sums = LoadedSums(s.ReadOutput("loadedOD.dat"));
  ASSERT_EQ(sums.size(), 8u);
  long loaded = 0;
  for (long n : sums) {
    EXPECT_GT(n, 0);
    loaded += n;
  }
  // Every packet generated was released in one interval, or still waits at its loader.
  const std::size_t generated = sim.GetArrivedCount() + s.store().GetPacketCount();
  EXPECT_EQ(static_cast<std::size_t>(loaded) + sim.CountWaitingPackets(), generated);
  // The last interval's block is what the simulator counted since that window started.
  double last = 0.0;
  for (const auto& [pair, count] : sim.LoadedCounts()) last += count;
  EXPECT_EQ(sums.back(), static_cast<long>(last));
}

// Task 7 simulates the same run with the same seed: one row per interval in every file, the
// loaded counts those of the own layout.
TEST_F(OwnLayoutRun, TheMatlabLayoutHoldsTheSameRun) {
  SampleSet s({}, false);
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskMatlabOutput, s.set, feedback);
  ASSERT_TRUE(result.Completed()) << result.message;
  EXPECT_TRUE(result.filesProduced);
  for (const char* name : {"Matlab_flow.dat", "Matlab_lgFlow.dat", "Matlab_speed.dat", "Matlab_density.dat",
                           "Matlab_loadedOD.dat"})
    EXPECT_EQ(estimation_test::Lines(s.ReadOutput(name)).size(), 8u) << name;
  const std::vector<long> own = LoadedSums(set_->folder.Read("loadedOD.dat"));
  const std::vector<std::string> lines = estimation_test::Lines(s.ReadOutput("Matlab_loadedOD.dat"));
  for (std::size_t k = 0; k < lines.size() && k < own.size(); ++k) {
    long sum = 0;
    for (double v : estimation_test::Fields(lines[k], "%.0f")) sum += static_cast<long>(v);
    EXPECT_EQ(sum, own[k]) << k;
  }
  EXPECT_FALSE(platform::FileExists(s.OutputPath("loadedOD.dat")));
}

// The outputs of a run that does not finish, as the run's line names them (GBK "none left").
bool LineSaysNoOutputLeft(const session::CTaskResult& result) {
  return platform::GbkToUtf8(result.details).find("本次运行写出的输出已全部丢弃, 没有留下输出文件") != std::string::npos;
}

// Whether any output of the sample's runs is in its folder "output", or beside its observations.
std::vector<std::string> OutputsLeft(const SampleSet& s) {
  std::vector<std::string> left;
  if (std::filesystem::exists(s.folder.Root() / "output"))
    for (const auto& e : std::filesystem::directory_iterator(s.folder.Root() / "output")) left.push_back(e.path().string());
  for (const char* name : {"flow_Matlab.dat", "speed_Matlab.dat"})
    if (platform::FileExists(s.folder.Path(name))) left.push_back(s.folder.Path(name));
  return left;
}

// A cancel raised when the done count reaches k (on the task's thread, through the progress hook)
// ends the task after that interval, and done never passes the total: the run did not finish, so
// it puts none of its files in place (the sample's folder had none: it has none), and its line
// says so.
TEST(CancelAtCount, TheRunStopsAfterTheIntervalAndPutsNothingInPlace) {
  const struct {
    int code;
    int at;
  } rows[] = {{session::kTaskSimulationOutput, 3}, {session::kTaskEstimationPrediction, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    SampleSet s({}, false);
    CRunFeedback feedback;
    int highest = 0;
    feedback.SetProgressHook([&](int done, int total) {
      highest = std::max(highest, done);
      EXPECT_LE(done, total);
      if (done == row.at) feedback.RequestCancel();
    });
    const session::CTaskResult result = session::RunTask(row.code, s.set, feedback);
    EXPECT_EQ(result.outcome, session::TaskOutcome::kCancelled);
    EXPECT_FALSE(result.filesProduced);
    EXPECT_EQ(result.message, session::kCancelledText);
    EXPECT_EQ(highest, row.at);
    EXPECT_EQ(feedback.GetDone(), row.at);
    EXPECT_EQ(feedback.GetTotal(), 8);
    EXPECT_TRUE(feedback.HasEnded());
    EXPECT_TRUE(OutputsLeft(s).empty());
    EXPECT_TRUE(LineSaysNoOutputLeft(result)) << platform::GbkToUtf8(result.details);
  }
}

// A cancel raised inside the third interval (on the task's thread, when its stage begins): the
// line names the last interval the run finished. Cancelled while the interval is estimated, that is
// the one before; once its est_* records are written, its prediction finishes first, so the
// interval counts. Either way the run did not finish and puts none of its files in place.
TEST(CancelInsideAnInterval, TheLineNamesTheLastIntervalFinished) {
  struct Case {
    int code;
    const char* stage;  // UTF-8
    const char* last;
  };
  const Case cases[] = {
      {session::kTaskEstimationPrediction, "07:30:00-07:45:00", "07:15:00-07:30:00"},
      {session::kTaskEstimationPrediction, "07:30:00-07:45:00 预测", "07:30:00-07:45:00"},
      {session::kTaskRlsCalibration, "07:30:00-07:45:00", "07:15:00-07:30:00"},
      {session::kTaskSimulationOutput, "07:30:00-07:45:00", "07:15:00-07:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " of task " + std::to_string(c.code));
    SampleSet s({}, false);
    CRunFeedback feedback;
    const std::string stage = platform::Utf8ToGbk(c.stage);
    feedback.SetStageHook([&](const std::string& now) {
      if (now == stage) feedback.RequestCancel();
    });
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    EXPECT_EQ(result.outcome, session::TaskOutcome::kCancelled);
    EXPECT_EQ(platform::GbkToUtf8(result.lastFinished), std::string("最后完成的时段 ") + c.last);
    EXPECT_TRUE(OutputsLeft(s).empty());
  }
}

// The sizes the files of an output run have after `intervals` intervals of a run that finishes (a
// run repeats with the sample's seed), read where the run writes them (aside, while it works).
std::vector<std::uintmax_t> SizesAfter(int code, const std::vector<const char*>& files, int intervals,
                                       void (*change)(SampleSet&) = nullptr) {
  std::vector<std::uintmax_t> sizes;
  SampleSet s({}, false);
  if (change != nullptr) change(s);
  CRunFeedback feedback;
  feedback.SetProgressHook([&](int done, int) {
    if (done == intervals)
      for (const char* name : files) sizes.push_back(std::filesystem::file_size(s.params().OutputPath(name)));
  });
  EXPECT_TRUE(session::RunTask(code, s.set, feedback).Completed());
  return sizes;
}

// A disk that fills up during an output run (here a file-size limit at what the first file of an
// interval holds after two intervals): the third interval's first record does not fit, the run
// fails naming that file (the output, not the file the run writes it aside in) and why, writes
// nothing more, and puts none of its files in place.
TEST(OutputRunOnAFullDisk, StopsAtTheFirstRecordThatDoesNotFit) {
  struct Case {
    int code;
    const char* first;  // the file each interval writes first
  };
  const Case cases[] = {{session::kTaskMatlabOutput, "Matlab_loadedOD.dat"}, {session::kTaskSimulationOutput, "loadedOD.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::vector<std::uintmax_t> two = SizesAfter(c.code, {c.first}, 2);
    ASSERT_EQ(two.size(), 1u);
    SampleSet s({}, false);
    CRunFeedback feedback;
    std::optional<test_files::ScopedFileSizeLimit> full;
    feedback.SetProgressHook([&](int done, int) {
      if (done == 2) full.emplace(static_cast<rlim_t>(two.front()));
    });
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    full.reset();
    EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
    EXPECT_FALSE(result.filesProduced);
    const std::string path = s.OutputPath(c.first);
    EXPECT_EQ(platform::GbkToUtf8(result.message), "文件 " + path + " 未能写入: 文件太大");
    EXPECT_EQ(feedback.GetDone(), 2);
    EXPECT_TRUE(OutputsLeft(s).empty());
    EXPECT_TRUE(LineSaysNoOutputLeft(result)) << platform::GbkToUtf8(result.details);
  }
}

// Four sensors more on segment 7 (the sample has five): the flow rows grow longer than the loaded
// OD's.
void AddFourSensors(SampleSet& s) {
  CTrafficNetwork& net = s.network;
  CSegment* segment = net.FindSegment(7);
  for (double position : {0.2, 0.4, 0.6, 0.8}) {
    CSensor sensor;
    sensor.id = net.FirstFreeSensorId();
    net.MarkSensorId(sensor.id);
    sensor.segment = segment;
    sensor.position = position;
    segment->sensors.push_back(net.AddSensor(sensor));
  }
}

// A disk that fills up after the first file of an interval took its record (a file-size limit at
// what that file holds after three intervals): the first later file of the third interval whose
// record does not fit (Matlab's flow rows, the own layout's lane-group flow blocks) fails the run,
// naming it; nothing says the files were produced, and none is put in place.
TEST(OutputRunOnAFullDisk, ALaterFileOfTheIntervalThatDoesNotFitFailsTheRun) {
  struct Case {
    int code;
    std::vector<const char*> files;  // in the order each interval writes them
    const char* failing;
  };
  const Case cases[] = {
      {session::kTaskMatlabOutput,
       {"Matlab_loadedOD.dat", "Matlab_flow.dat", "Matlab_lgFlow.dat", "Matlab_speed.dat", "Matlab_density.dat"},
       "Matlab_flow.dat"},
      {session::kTaskSimulationOutput, {"loadedOD.dat", "flow.dat", "lgFlow.dat", "speed.dat"}, "lgFlow.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    const std::vector<std::uintmax_t> third = SizesAfter(c.code, c.files, 3, AddFourSensors);
    ASSERT_EQ(third.size(), c.files.size());
    // The first file's third record fits; the failing file's does not.
    const std::uintmax_t limit = third[0];
    const auto failing = static_cast<std::size_t>(
        std::find_if(c.files.begin(), c.files.end(), [&](const char* name) { return std::string(name) == c.failing; }) -
        c.files.begin());
    ASSERT_GT(third[failing], limit);
    for (std::size_t k = 1; k < failing; ++k) ASSERT_LE(third[k], limit) << c.files[k];

    SampleSet s({}, false);
    AddFourSensors(s);
    CRunFeedback feedback;
    std::optional<test_files::ScopedFileSizeLimit> full;
    feedback.SetProgressHook([&](int done, int) {
      if (done == 2) full.emplace(static_cast<rlim_t>(limit));
    });
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    full.reset();
    EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
    EXPECT_FALSE(result.filesProduced);
    const std::string message = platform::GbkToUtf8(result.message);
    EXPECT_EQ(message.rfind("文件 " + s.OutputPath(c.failing) + " 未能写入: 文件太大", 0), 0u) << message;
    EXPECT_EQ(message.find("已生成"), std::string::npos) << message;
    EXPECT_TRUE(OutputsLeft(s).empty());
  }
}

// Another program writing one of the run's outputs while the run works (records appended to it
// each time the run begins an interval): the run does not write over that file when it has
// finished. It fails, naming the file, puts none of its outputs in place, and the other program's
// records stay, each whole, in its file.
TEST(OutputRunBesideAnotherWriter, TheRunDoesNotWriteOverTheOtherWritersFile) {
  SampleSet s({}, false);
  const std::string path = s.OutputPath("Matlab_density.dat");
  const std::string other(20000, 'x');
  int appended = 0;
  CRunFeedback feedback;
  feedback.SetStageHook([&](const std::string& stage) {
    if (stage.find(':') == std::string::npos) return;
    for (int k = 0; k < 20; ++k)
      if (AppendRecordTo(path, other + "\n").ok) ++appended;
  });
  const session::CTaskResult result = session::RunTask(session::kTaskMatlabOutput, s.set, feedback);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  const std::string message = platform::GbkToUtf8(result.message);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("在运行期间被别的程序改动"), std::string::npos) << message;
  EXPECT_EQ(appended, 8 * 20);
  const std::vector<std::string> lines = estimation_test::Lines(s.ReadOutput("Matlab_density.dat"));
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(appended));
  EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [&](const std::string& line) { return line == other; }));
  EXPECT_EQ(OutputsLeft(s), std::vector<std::string>{path});
}

// A cancel asked before a window's simulation stops it before its first step: the interval is not
// whole and the caller writes nothing of it.
TEST(CancelInsideAWindow, TheSimulationStopsBeforeItsNextStep) {
  SampleSet s;
  CRunFeedback feedback;
  s.set.SetRunFeedback(&feedback);
  feedback.RequestCancel();
  EXPECT_FALSE(session::SimulateOutputInterval(s.set, s.Start(), &feedback));
  EXPECT_EQ(s.simulator().CurrentTime, s.Start());
  EXPECT_EQ(s.simulator().GetArrivedCount(), 0u);
  // The estimation step drops its window before writing anything.
  EXPECT_FALSE(s.estimation().RunEstimation(s.OdInterval(0).GetStartSeconds(), s.OdInterval(0).GetEndSeconds(), false));
  EXPECT_FALSE(platform::FileExists(s.OutputPath("est_flow.dat")));
  EXPECT_FALSE(s.prediction().RunPrediction(s.OdInterval(1).GetStartSeconds(), s.OdInterval(2).GetEndSeconds()));
  EXPECT_FALSE(platform::FileExists(s.OutputPath("pre_flow.dat")));
}

}  // namespace

namespace {

// An output of a run that is a symbolic link leading out of what the project reaches: one the run
// removes at its start with the earlier outputs goes itself (never what it leads to), replaced by
// the run's own file or not, and the run's line (result.details) says which, naming the link and
// its file; one the run would write through is asked about before the run starts, and 否 (the
// default) runs nothing, names it and leaves it and its file as they are. Nothing is said of a link
// into the network's folder. Each row one run: the output run (which removes its files and writes
// them anew, and creates loadedOD.dat through what is there) or the RLS calibration over
// 07:00-07:15 (which removes the earlier pre_* files and writes none, and writes Est_demand.dat).
TEST(OutputLinks, NoneIsWrittenThroughAndTheLineSaysWhatBecameOfThem) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    int code;
    const char* file;  // in the output folder
    bool inside;       // the link leads into the network's folder
    const char* said;  // UTF-8, before "<link> -> <file>"; empty: nothing
    bool runs;         // the run goes on (otherwise it is refused at its question)
    bool replaced;     // the link is a file of the run's afterwards
  } rows[] = {
      {"flow.dat", session::kTaskSimulationOutput, "flow.dat", false,
       "这些输出文件原是指向本路网文件夹以外的符号链接, 已换成本次运行写出的普通文件, 链接所指的文件保持原样: ", true, true},
      {"loadedOD.dat", session::kTaskSimulationOutput, "loadedOD.dat", false, "", false, false},
      {"into the network's folder", session::kTaskSimulationOutput, "flow.dat", true, "", true, true},
      {"pre_flow.dat of an RLS run", session::kTaskRlsCalibration, "pre_flow.dat", false,
       "这些输出文件原是指向本路网文件夹以外的符号链接, 已随以前的输出一起删除, 链接所指的文件保持原样: ", true, false},
      {"Est_demand.dat of an RLS run", session::kTaskRlsCalibration, "Est_demand.dat", false, "", false, false},
  };
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"StopSimulation = 09:00:00", "StopSimulation = 07:15:00"},
                                 {"MaxEstIter = 2", "MaxEstIter = 1"}})
    params.replace(params.find(from), from.size(), to);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet s({{"dtaParam.dat", params}}, false);
    test_files::TempFolder away("away");
    const fs::path target = row.inside ? s.folder.Root() / "kept" / row.file : away.Root() / row.file;
    fs::create_directories(target.parent_path());
    test_files::WriteBytes(target, "theirs\n");
    const std::string link = s.OutputPath(row.file);
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(target, link);
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(row.code, s.set, feedback);
    const std::string real = fs::canonical(target).string();
    if (row.runs) {
      ASSERT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
      const std::string said = *row.said == '\0' ? std::string() : platform::Utf8ToGbk(row.said) + link + " -> " + real;
      const std::string line = platform::GbkToUtf8(result.details);
      if (said.empty()) {
        EXPECT_EQ(result.details.find(platform::Utf8ToGbk("符号链接")), std::string::npos) << line;
      } else {
        EXPECT_NE(result.details.find(said), std::string::npos) << line;
      }
    } else {
      EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
      EXPECT_NE(result.message.find(link + " -> " + real), std::string::npos) << platform::GbkToUtf8(result.message);
      EXPECT_NE(result.message.find(platform::Utf8ToGbk("什么也没有运行")), std::string::npos) << platform::GbkToUtf8(result.message);
    }
    EXPECT_EQ(fs::is_symlink(link), !row.replaced && (!row.runs || row.inside));
    EXPECT_EQ(test_files::ReadBytes(target), "theirs\n");
  }
}

// A file the run did not ask about (here flow_Matlab.dat made a link out of the project after the
// run's question, as its first window begins) is not written through: the run, about to put its
// files in place, finds the link, and fails saying that it is a link, where it leads, that the
// folder is not granted and what the user can do; the link stays, and the file it leads to is not
// made.
TEST(OutputLinks, ALinkMadeAfterTheQuestionIsRefusedAndNamed) {
  namespace fs = std::filesystem;
  SampleSet s({}, false);
  test_files::TempFolder away("away");
  const fs::path link = s.folder.Root() / "flow_Matlab.dat";
  const fs::path target = away.Root() / "mine.dat";
  CRunFeedback feedback;
  bool made = false;
  feedback.SetStageHook([&](const std::string& stage) {
    if (made || stage.find(':') == std::string::npos) return;
    fs::remove(link);
    fs::create_symlink(target, link);
    made = true;
  });
  const session::CTaskResult result = session::RunTask(session::kTaskEstimationPrediction, s.set, feedback);
  ASSERT_TRUE(made);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  const std::string message = platform::GbkToUtf8(result.message);
  EXPECT_NE(message.find(link.string()), std::string::npos) << message;
  EXPECT_NE(message.find("符号链接"), std::string::npos) << message;
  EXPECT_NE(message.find(fs::weakly_canonical(target).string()), std::string::npos) << message;
  EXPECT_NE(message.find("没有允许本路网使用"), std::string::npos) << message;
  EXPECT_NE(message.find("请再运行一次"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(link));
}

// An output of a run that is no file of its own: loadedOD.dat a hard link to a file elsewhere (a
// snapshot of the project made with `cp -al`, or `ln`), which the run writes as a new file of its own
// while the other name keeps its bytes; or a FIFO, which refuses the run at its start, its line
// saying what it is (never the system's bare error number), the FIFO left as it is. The output run
// over 07:00-07:15, no question asked.
TEST(OutputsOfAnotherKind, AreNeitherWrittenThroughNorLeftUnnamed) {
  namespace fs = std::filesystem;
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  const std::string stop = "StopSimulation = 09:00:00";
  params.replace(params.find(stop), stop.size(), "StopSimulation = 07:15:00");
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a hard link to a file elsewhere");
    SampleSet s({{"dtaParam.dat", params}}, false);
    test_files::TempFolder away("away");
    const std::string loaded = s.OutputPath("loadedOD.dat");
    fs::create_directories(fs::path(loaded).parent_path());
    const fs::path other = away.Root() / "loadedOD.dat";
    if (fifo) {
      ASSERT_EQ(::mkfifo(loaded.c_str(), 0600), 0);
    } else {
      test_files::WriteBytes(other, "theirs\n");
      fs::create_hard_link(other, loaded);
    }
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
    const std::string said = platform::GbkToUtf8(result.message);
    EXPECT_EQ(said.find("错误码"), std::string::npos) << said;
    if (fifo) {
      EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused) << said;
      EXPECT_NE(said.find(loaded), std::string::npos) << said;
      EXPECT_NE(said.find("命名管道 (FIFO)"), std::string::npos) << said;
      EXPECT_EQ(fs::status(loaded).type(), fs::file_type::fifo);
      continue;
    }
    ASSERT_TRUE(result.Completed()) << said;
    EXPECT_EQ(test_files::ReadBytes(other), "theirs\n");
    EXPECT_EQ(s.ReadOutput("loadedOD.dat").rfind(kLoadedOdHeader, 0), 0u);
    EXPECT_EQ(fs::hard_link_count(loaded), 1u);
  }
}

}  // namespace
