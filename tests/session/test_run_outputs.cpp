// A run's outputs are written whole or not at all: a run that does not finish (it fails on a write
// the system refuses, meets an exception such as a refused allocation, or is cancelled) leaves
// every output as the last run that finished left it, or absent, and nothing beside them; its line
// says so. What a killed run left aside goes at the next run's start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "netfiles/WriteResult.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/DtaSet.h"
#include "session/RunOutputs.h"
#include "session/TaskRunner.h"
#include "tests/session/SampleSet.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;
using session_test::SampleSet;

// The sample's dtaParam.dat for short runs: two OD intervals (07:00 to 07:30), two SPSA iterations,
// the temporary files (the SPSA logs) in a folder of their own, "tmp", beside "output".
std::string ShortRunParams() {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"},
                                 {"MaxSPSAIter = 100", "MaxSPSAIter = 2"},
                                 {"TmpDirectory = \"output\"", "TmpDirectory = \"tmp\""}}) {
    const std::size_t at = params.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "dtaParam.dat has no line " << from;
    else params.replace(at, from.size(), to);
  }
  return params;
}

// Every file of the sample's folder and below (the outputs in "output" and "tmp", the Matlab rows
// beside the observations, hidden files too), by its path in the folder, with its bytes.
std::map<std::string, std::string> FolderFiles(const SampleSet& s) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(s.folder.Root()))
    if (!e.is_directory()) files[fs::relative(e.path(), s.folder.Root()).generic_string()] = test_files::ReadBytes(e.path());
  return files;
}

// The paths of `a` whose bytes differ in `b` or that only one of them has.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::vector<std::string> differ;
  for (const auto& [path, bytes] : a)
    if (const auto it = b.find(path); it == b.end() || it->second != bytes) differ.push_back(path);
  for (const auto& [path, bytes] : b)
    if (a.count(path) == 0) differ.push_back(path);
  return differ;
}

std::string Joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

// How a run is stopped in the middle, at the stage of its second interval or iteration.
enum class Stop {
  kRefusedWrite,  // the disk refuses every later write (a file-size limit of one byte)
  kException,     // an exception leaves the run's step, as a refused allocation does
  kCancel,        // the user cancels
};

const char* StopName(Stop stop) {
  switch (stop) {
    case Stop::kRefusedWrite: return "a refused write";
    case Stop::kException: return "an exception";
    case Stop::kCancel: return "a cancel";
  }
  return "?";
}

// Each run code with outputs, stopped in its second interval or iteration in each way, after a run
// of the same code that finished: every file of the project (the outputs, those beside the
// observations, the inputs) is as the finished run left it, nothing is left beside them, the line
// names none of the run's outputs as written and says that they were dropped.
TEST(RunOutputs, ARunThatDoesNotFinishLeavesTheLastFinishedRunsOutputs) {
  const std::string params = ShortRunParams();
  const std::string window = "07:15:00-07:30:00";
  const std::string iteration = platform::Utf8ToGbk("SPSA迭代 第 2 次");
  const struct {
    int code;
    const char* name;
    const std::string& stage;
  } runs[] = {
      {session::kTaskRlsCalibration, "RLS calibration", window},
      {session::kTaskSpsaCalibration, "SPSA calibration", iteration},
      {session::kTaskEstimationPrediction, "estimation and prediction", window},
      {session::kTaskSimulationOutput, "own output layout", window},
      {session::kTaskMatlabOutput, "Matlab output layout", window},
      {session::kTaskEstimationOnline, "estimation with on-line correction", window},
      {session::kTaskAreaSignalOptimisation, "area signal optimisation", iteration},
  };
  for (const auto& run : runs) {
    SampleSet s({{"dtaParam.dat", params}}, false);
    {
      CRunFeedback feedback;
      const session::CTaskResult finished = session::RunTask(run.code, s.set, feedback);
      ASSERT_TRUE(finished.Completed()) << run.name << ": " << platform::GbkToUtf8(finished.message);
    }
    std::map<std::string, std::string> last = FolderFiles(s);
    for (const Stop stop : {Stop::kRefusedWrite, Stop::kException, Stop::kCancel}) {
      SCOPED_TRACE(std::string(run.name) + ", stopped by " + StopName(stop));
      CRunFeedback feedback;
      bool stopped = false;
      std::optional<test_files::ScopedFileSizeLimit> full;
      feedback.SetStageHook([&](const std::string& stage) {
        if (stopped || stage != run.stage) return;
        stopped = true;
        switch (stop) {
          case Stop::kRefusedWrite: full.emplace(1); break;
          case Stop::kException: throw std::bad_alloc();
          case Stop::kCancel: feedback.RequestCancel(); break;
        }
      });
      const session::CTaskResult result = session::RunTask(run.code, s.set, feedback);
      full.reset();
      ASSERT_TRUE(stopped);
      EXPECT_EQ(result.outcome, stop == Stop::kCancel ? session::TaskOutcome::kCancelled : session::TaskOutcome::kFailed)
          << platform::GbkToUtf8(result.message);
      EXPECT_FALSE(result.filesProduced);
      const std::map<std::string, std::string> now = FolderFiles(s);
      EXPECT_TRUE(now == last) << "changed: " << Joined(Differences(last, now));
      // Nothing was written: the load finds what the finished run's load wrote.
      EXPECT_TRUE(result.files.empty()) << Joined(result.files);
      EXPECT_NE(platform::GbkToUtf8(result.details).find("本次运行写出的输出已全部丢弃, 以下输出文件仍是上次完整运行留下的"),
                std::string::npos)
          << platform::GbkToUtf8(result.details);
      last = now;
    }
  }
}

// A run whose earlier outputs are absent leaves none when it does not finish, and its line says so.
TEST(RunOutputs, AFailedFirstRunLeavesNoOutput) {
  SampleSet s({{"dtaParam.dat", ShortRunParams()}}, false);
  CRunFeedback feedback;
  feedback.SetStageHook([](const std::string& stage) {
    if (stage == "07:15:00-07:30:00") throw std::bad_alloc();
  });
  const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  EXPECT_TRUE(fs::is_empty(s.folder.Root() / "output"));
  EXPECT_NE(platform::GbkToUtf8(result.details).find("本次运行写出的输出已全部丢弃, 没有留下输出文件"), std::string::npos)
      << platform::GbkToUtf8(result.details);
}

// A run that fails on an exception names each file it changed once, though its task lists some
// outputs twice (as an earlier run's it does without, and as its own): here the body puts
// est_flow.dat in place, as a run that finished would have, before the exception.
TEST(RunOutputs, AFailedRunNamesEachFileItChangedOnce) {
  SampleSet s;
  CRunFeedback feedback;
  const std::string flows = s.params().OutputPath("est_flow.dat");
  const session::CTaskResult result = session::RunGuarded(
      s.set, feedback,
      [&]() -> session::CTaskResult {
        EXPECT_TRUE(AppendRecordTo(flows, "1\t2\n").ok);
        throw std::bad_alloc();
      },
      [](const CDtaSet& set) {
        std::vector<std::string> paths;
        for (const session::CRunOutput& output : session::RunOutputFiles(*set.GetParams(), session::kTaskRlsCalibration))
          paths.push_back(output.path);
        return paths;
      });
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  EXPECT_EQ(std::count(result.files.begin(), result.files.end(), flows), 1) << Joined(result.files);
}

// What a run killed in the middle left aside (its claim, and its outputs half written beside them)
// goes at the next run's start, which puts its own outputs in place: the folder holds those and
// nothing else.
TEST(RunOutputs, WhatAKilledRunLeftAsideGoesAtTheNextRunsStart) {
  SampleSet s({{"dtaParam.dat", ShortRunParams()}}, false);
  const std::string output = (s.folder.Root() / "output").string();
  fs::create_directories(output);
  // The child only writes files and is killed (the threads of the loops' pool, asleep if any,
  // hold nothing it needs).
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    platform::AtomicSave save;
    for (const char* name : {"flow.dat", "speed.dat"}) {
      const std::string aside = save.OpenAside(platform::JoinPath(output, name), platform::AtomicSave::Aside::kReplacing);
      if (aside.empty() || !platform::AppendRecord(aside, "half\n")) ::_exit(1);
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_GT(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 2);
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
  ASSERT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(output)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"flow.dat", "lgFlow.dat", "loadedOD.dat", "speed.dat"}));
}

}  // namespace
