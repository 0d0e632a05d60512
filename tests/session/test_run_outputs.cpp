// A run's outputs are written whole or not at all: a run that does not finish (it fails on a write
// the system refuses, meets an exception such as a refused allocation, or is cancelled) leaves
// every output as the last run that finished left it, or absent, and nothing beside them; its line
// says so. What a killed run left aside goes at the next run's start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "netfiles/WriteResult.h"
#include "platform/AtomicSave.h"
#include "platform/WriteDoor.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/DtaSet.h"
#include "session/ProjectFiles.h"
#include "session/RunOutputs.h"
#include "session/TaskRunner.h"
#include "session/TaskSteps.h"
#include "tests/session/SampleSet.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MemoryRefusal.h"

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

// A run's output commit (CRunOutputStage::Commit) with its K-th allocation refused, for every K until
// a commit is given all it asks for, on the sample's output run and on the estimation's outputs (one
// added to, the earlier runs' done without, the rows beside the observations): every output is from
// one run, the last finished one's or this one's; the line says which (this run's outputs dropped,
// the earlier ones standing, only where every one stands); nothing is left beside them; and the next
// open finds nothing to complete or undo. The estimation's commit is long before its first rename,
// where a refusal always meets it the same way: of those allocations every tenth is refused (every
// one with CORVANE_REFUSAL_STRIDE=1), of the others each.
TEST(RunOutputs, ACommitRefusedMemoryAtAnyAllocationLeavesTheOutputsOfOneRun) {
  using Outputs = std::map<std::string, std::optional<std::string>>;
  const char* strideText = std::getenv("CORVANE_REFUSAL_STRIDE");
  for (const int code : {session::kTaskSimulationOutput, session::kTaskEstimationPrediction}) {
    SCOPED_TRACE("task " + std::to_string(code));
    SampleSet s;
    fs::create_directories(s.folder.Root() / "output");
    // The outputs of the run that finished last, and those of earlier runs this one does without.
    Outputs last;
    std::set<std::string> written;
    for (const session::CRunOutput& output : session::RunOutputFiles(s.params(), code)) {
      last[output.path] = "a finished run's " + platform::FileNameOf(output.path) + "\n";
      ASSERT_TRUE(test_files::WriteBytes(output.path, *last[output.path]));
      if (!output.deletedAtStart) written.insert(output.path);
    }
    // The names in the project's folders but the outputs' (their bytes stay: the run reads them).
    const auto names = [&] {
      std::set<std::string> found;
      for (const auto& e : fs::recursive_directory_iterator(s.folder.Root()))
        found.insert(fs::relative(e.path(), s.folder.Root()).generic_string());
      return found;
    };
    std::set<std::string> others = names();
    for (const auto& [path, bytes] : last) others.erase(fs::relative(path, s.folder.Root()).generic_string());
    const auto outputsNow = [&] {
      Outputs now;
      for (const auto& [path, bytes] : last)
        now[path] = fs::exists(path) ? std::optional(test_files::ReadBytes(path)) : std::nullopt;
      return now;
    };
    const platform::WriteReachScope project(s.set.Files.ReachAtWork());
    session::CRunOutputStage& stage = s.set.RunOutputs();
    // One run's end: the stage begun, every output written aside, the commit made with allocation
    // `given` refused; what it left checked. Whether the commit met no refusal.
    const auto commit = [&](long long given, const std::function<void(const test_memory::MemoryRefusal&)>& watch) {
      SCOPED_TRACE("allocation " + std::to_string(given) + " refused");
      // The earlier runs' outputs this one does without are there each time, as another task left them.
      for (auto& [path, bytes] : last)
        if (!bytes && written.count(path) == 0) {
          bytes = "an earlier run's " + platform::FileNameOf(path) + "\n";
          EXPECT_TRUE(test_files::WriteBytes(path, *bytes));
        }
      CRunFeedback feedback;
      EXPECT_TRUE(stage.Begin(s.set, code, feedback)) << platform::GbkToUtf8(feedback.GetFailure());
      // What this run puts in place should it finish: what it wrote aside, nothing of the others.
      Outputs fresh;
      for (const auto& [path, bytes] : last) fresh[path] = std::nullopt;
      for (const auto& [output, aside] : s.params().WrittenAside()) {
        EXPECT_TRUE(platform::AppendRecord(aside, "run " + std::to_string(given) + "\n"));
        fresh[output] = test_files::ReadBytes(aside);
      }
      session::CTaskResult result;
      bool givenAll = false;
      try {
        std::string failure;
        bool committed = false;
        {
          const test_memory::MemoryRefusal refusal(given, test_memory::MemoryRefusal::Covers::kThisThread);
          if (watch) watch(refusal);
          committed = stage.Commit(failure);
          givenAll = refusal.Refused() == 0;
        }
        if (!committed) result = session::CTaskResult::Stopped(session::TaskOutcome::kFailed, failure);
      } catch (const std::bad_alloc&) {
        // As the run's guard meets it (session::RunGuarded).
        stage.Abandon();
        result = session::CTaskResult::Stopped(session::TaskOutcome::kFailed, "refused");
      }
      session::AddWhatTheLoadLeft(s.set, result);
      const Outputs now = outputsNow();
      const bool earlier = now == last;
      EXPECT_TRUE(earlier || now == fresh) << "the outputs are of two runs";
      EXPECT_EQ(platform::GbkToUtf8(result.details).find("本次运行写出的输出已全部丢弃") != std::string::npos, earlier)
          << platform::GbkToUtf8(result.details);
      if (result.Completed() || givenAll) {
        EXPECT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
        EXPECT_TRUE(now == fresh);
      }
      // Nothing beside them, now and once the next open has looked.
      std::set<std::string> expected = others;
      for (const auto& [path, bytes] : now)
        if (bytes) expected.insert(fs::relative(path, s.folder.Root()).generic_string());
      EXPECT_EQ(names(), expected);
      const session::CRecoveryAtOpen open = session::CProjectFiles::RecoverInterruptedSaves(s.networkPath);
      EXPECT_EQ(platform::GbkToUtf8(open.message), "");
      EXPECT_TRUE(outputsNow() == now) << "the open changed an output";
      if (!earlier) last = now;
      return givenAll;
    };
    // Where the first rename comes, counted in a commit that is refused nothing.
    long long firstRename = -1;
    ASSERT_TRUE(commit(test_memory::MemoryRefusal::kNever, [&firstRename](const test_memory::MemoryRefusal& refusal) {
      struct Count {
        long long* at;
        const test_memory::MemoryRefusal* refusal;
      };
      platform::SetSaveFaultHookForTesting([count = Count{&firstRename, &refusal}](platform::SaveStep step, std::size_t index) {
        if (step == platform::SaveStep::Rename && index == 0 && *count.at < 0) *count.at = count.refusal->Counted();
        return true;
      });
    }));
    platform::SetSaveFaultHookForTesting({});
    ASSERT_GT(firstRename, 0) << "the commit renamed nothing";
    const long long stride =
        strideText != nullptr ? std::max(1, std::atoi(strideText)) : code == session::kTaskSimulationOutput ? 1 : 10;
    long long given = 0;
    for (bool done = false; !done && given < 20000; ++given) {
      if (given % stride != 0 && given < firstRename - 50) continue;
      done = commit(given, nullptr);
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(given, 10) << "hardly any allocation was refused";
    std::fprintf(stderr, "TIMING code %d given %lld first rename %lld\n", code, given, firstRename);
  }
}

// A run killed at its first write leaves the claim of its outputs' save empty, with a temporary beside
// it: the next open removes both and says so, as does the next run (in its log, whose line then
// completes), and neither names it as a record it cannot read.
TEST(RunOutputs, TheEmptyRecordOfARunKilledAtItsFirstWriteGoesAndIsTold) {
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "the open" : "the run");
    SampleSet s({{"dtaParam.dat", ShortRunParams()}}, false);
    const fs::path output = s.folder.Root() / "output";
    fs::create_directories(output);
    const fs::path record = output / ".save-00000000000000ab.journal";
    const fs::path temporary = output / ".flow.dat.tmp-00000000000000ab";
    ASSERT_TRUE(test_files::WriteBytes(record.string(), ""));
    ASSERT_TRUE(test_files::WriteBytes(temporary.string(), "25200\n{\n"));
    for (const fs::path& path : {record, temporary})
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    std::string told;
    if (open) {
      told = platform::GbkToUtf8(session::CProjectFiles::RecoverInterruptedSaves(s.networkPath).message);
    } else {
      CRunFeedback feedback;
      const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
      EXPECT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
      for (const CRunFeedback::Message& m : feedback.TakeMessages()) told += platform::GbkToUtf8(m.text) + "\n";
    }
    EXPECT_NE(told.find("已删除"), std::string::npos) << told;
    EXPECT_NE(told.find(".save-00000000000000ab.journal"), std::string::npos) << told;
    EXPECT_EQ(told.find("无法读取"), std::string::npos) << told;
    EXPECT_EQ(told.find("没有处理它"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(temporary));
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
