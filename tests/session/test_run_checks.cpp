// The checks before a run touches a file, the refusals they give, and how a task ends when there
// is nothing to count.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "platform/TextFile.h"
#include "session/RunChecks.h"
#include "session/TaskRunner.h"
#include "tests/estimation/TextLayout.h"
#include "tests/session/SampleSet.h"
#include "tests/support/NetworkBuilding.h"

namespace {

using session_test::SampleSet;
namespace fs = std::filesystem;

// Every file of the folder (and below) with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = test_files::ReadBytes(e.path());
  return out;
}

// dtaParam.dat of the sample with one line replaced.
std::string ParamsWith(const std::string& from, const std::string& to) {
  std::string text = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(RunParameters, KeysThatOnlyMakeSenseTogether) {
  const struct {
    const char* name;
    void (*change)(CDtaParams&);
    const char* reason;  // GBK tail of the message; empty: accepted
  } cases[] = {
      {"defaults", [](CDtaParams&) {}, ""},
      {"stop before start", [](CDtaParams& p) { p.StopSimulation.SetTimeOfDay(6, 0, 0); }, "\xB7\xC2\xD5\xE6"},
      {"stop at start", [](CDtaParams& p) { p.StopSimulation = p.StartSimulation; }, "\xB7\xC2\xD5\xE6"},
      {"OD interval 0", [](CDtaParams& p) { p.OdInterval = 0; }, "OD"},
      {"update interval 0", [](CDtaParams& p) { p.UpdateInterval = 0; }, "\xB8\xFC\xD0\xC2\xBC\xE4\xB8\xF4\xB1\xD8\xD0\xEB\xD6\xC1"},
      {"advance interval -10", [](CDtaParams& p) { p.AdvanceInterval = -10; }, "\xCD\xC6\xBD\xF8"},
      {"advance not dividing", [](CDtaParams& p) { p.AdvanceInterval = 15; }, "\xB8\xFC\xD0\xC2\xBC\xE4\xB8\xF4\xB1\xD8\xD0\xEB\xCA\xC7"},
      {"advance equal to update", [](CDtaParams& p) { p.AdvanceInterval = p.UpdateInterval; }, ""},
      {"negative horizon", [](CDtaParams& p) { p.HorizonLength = -1; }, "\xD4\xA4\xB2\xE2"},
      {"no horizon", [](CDtaParams& p) { p.HorizonLength = 0; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams params;
    c.change(params);
    const session::CRunCheck check = session::CheckRunParameters(params);
    EXPECT_EQ(check.ok, std::string(c.reason).empty());
    if (!check.ok) {
      EXPECT_EQ(check.message.rfind("\xD4\xCB\xD0\xD0\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3: ", 0), 0u) << check.message;
      EXPECT_NE(check.message.find(c.reason), std::string::npos) << check.message;
    }
  }
}

TEST(RunFolders, EmptyMissingAndReadOnlyFolders) {
  test_files::TempFolder folder("checks");
  const std::string here = folder.Folder();
  fs::create_directories(folder.Root() / "locked");
  fs::permissions(folder.Root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes everywhere
  const struct {
    const char* name;
    std::string input, output, tmp;
    bool ok;
    bool emptyMessage;
  } cases[] = {
      {"all here", here, here, here, true, false},
      {"no input folder", "", here, here, false, true},
      {"a root", "/", here, here, false, true},
      {"a drive root", "C:\\", here, here, false, true},
      {"missing input", here + "/gone", here, here, false, false},
      {"missing output", here, here + "/gone", here, false, false},
      {"read-only output", here, here + "/locked", here, root, false},
      {"read-only temporary folder", here, here, here + "/locked", root, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams params;
    params.InputDirectory = c.input;
    params.OutputDirectory = c.output;
    params.TmpDirectory = c.tmp;
    const session::CRunCheck check = session::CheckRunFolders(params);
    EXPECT_EQ(check.ok, c.ok) << check.message;
    if (c.emptyMessage) {
      EXPECT_EQ(check.message, session::kInputFolderEmptyText);
    }
    if (!c.ok && !c.emptyMessage) {
      EXPECT_TRUE(check.message.find("gone") != std::string::npos || check.message.find("locked") != std::string::npos)
          << check.message;
    }
  }
  EXPECT_EQ(session::CheckNetworkFolder("", false).message, session::kInputFolderEmptyText);
  EXPECT_EQ(session::CheckNetworkFolder("net.dat", false).message, session::kInputFolderEmptyText);
  EXPECT_TRUE(session::CheckNetworkFolder(folder.Path("net.dat"), true).ok);
  EXPECT_FALSE(session::CheckNetworkFolder(folder.Path("gone/net.dat"), false).ok);
  EXPECT_EQ(session::CheckNetworkFolder(folder.Path("locked/net.dat"), true).ok, root);
  EXPECT_TRUE(session::CheckNetworkFolder(folder.Path("locked/net.dat"), false).ok);
  fs::permissions(folder.Root() / "locked", fs::perms::owner_all);
}

// A run the checks refuse reads, writes and deletes nothing (an earlier run's outputs stay), runs
// nothing and leaves no set behind; the refusal's message is the task's.
TEST(RefusedRuns, RunNothingAndWriteNothing) {
  const struct {
    const char* name;
    std::string param;     // dtaParam.dat in place of the sample's; empty: the sample's
    bool neverSaved;       // the network has no file
    const char* message;   // the start of the message (GBK)
  } cases[] = {
      {"a network never saved", "", true, session::kInputFolderEmptyText},
      {"advance not dividing update", ParamsWith("AdvanceInterval = 10", "AdvanceInterval = 15"), false, "\xD4\xCB\xD0\xD0"},
      {"missing output folder",
       ParamsWith("[Files]", "[Files]\r\nOutputDirectory = \"/nonexistent/corvane-run\""), false, "\xCA\xE4\xB3\xF6"},
  };
  for (int code : {session::kTaskEstimationPrediction, session::kTaskSimulationOutput, session::kTaskSpsaCalibration,
                   session::kTaskHistoricalAnimation}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " task " + std::to_string(code));
      SampleSet s(c.param.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                  : std::vector<std::pair<std::string, std::string>>{{"dtaParam.dat", c.param}},
                  false);
      s.folder.Write("est_flow.dat", "an earlier run\r\n");
      s.folder.Write("flow.dat.keep", s.folder.Read("flow.dat"));
      if (c.neverSaved) s.set.NetworkPath.clear();
      const auto before = Snapshot(s.folder.Root());
      CRunFeedback feedback;
      const session::CTaskResult result = session::RunTask(code, s.set, feedback);
      EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
      EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
      EXPECT_FALSE(result.filesProduced);
      EXPECT_FALSE(s.set.DtaPrepared);
      EXPECT_FALSE(s.set.HasDtaObjects());
      EXPECT_EQ(feedback.GetTotal(), 0);
      EXPECT_TRUE(feedback.HasEnded());
      EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
    }
  }
}

// A missing dtaParam.dat gets the defaults written, then read: the run goes on with them.
TEST(RefusedRuns, AMissingParameterFileIsWrittenFirst) {
  SampleSet s({}, false);
  fs::remove(s.folder.Root() / "dtaParam.dat");
  EXPECT_TRUE(s.set.PrepareDtaSystem(false).ok);
  EXPECT_TRUE(s.set.DtaPrepared);
  EXPECT_TRUE(platform::FileExists(s.folder.Path("dtaParam.dat")));
  EXPECT_EQ(s.params().InputDirectory, s.folder.Folder());
}

// The task's end is what a watcher closes on: a task whose total never turns positive ends too.
TEST(TaskEnd, TasksWithoutSteps) {
  SampleSet s({{"dtaParam.dat", ParamsWith("MaxSPSAIter = 100", "MaxSPSAIter = 0")}}, false);
  CRunFeedback feedback;
  const session::CTaskResult spsa = session::RunTask(session::kTaskSpsaCalibration, s.set, feedback);
  EXPECT_TRUE(spsa.Completed()) << spsa.message;
  EXPECT_EQ(feedback.GetSpsaTotal(), 0);
  EXPECT_TRUE(feedback.HasEnded());

  // Nodes but no zones, and an empty network.
  SampleSet noZones({}, false);
  while (noZones.network.GetZoneCount() > 0)
    noZones.network.DeleteZone(const_cast<CZone*>(&noZones.network.Zones().front()));
  CTrafficNetwork empty;
  CDtaSet emptySet(empty);
  for (CDtaSet* set : {&noZones.set, &emptySet}) {
    for (int code : {2, 3, 4, 5, 6, 7, 8, 9}) {
      SCOPED_TRACE(code);
      feedback.Reset();
      ASSERT_FALSE(feedback.HasEnded());
      const session::CTaskResult result = session::RunTask(code, *set, feedback);
      EXPECT_EQ(result.outcome, session::TaskOutcome::kNothingToRun);
      EXPECT_EQ(result.message, session::kNothingToRunText);
      EXPECT_EQ(feedback.GetTotal(), 0);
      EXPECT_TRUE(feedback.HasEnded());
    }
  }
  EXPECT_FALSE(platform::FileExists(noZones.folder.Path("est_flow.dat")));
}

// A run period that ends inside an OD interval runs that interval too, and counts it: done reaches
// the total and never passes it.
TEST(TaskEnd, ALastPartialIntervalIsCounted) {
  SampleSet s({{"dtaParam.dat", ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:40:00")}}, false);
  CRunFeedback feedback;
  int highest = 0;
  feedback.SetProgressHook([&](int done, int total) {
    highest = std::max(highest, done);
    EXPECT_LE(done, total);
  });
  const session::CTaskResult result = session::RunTask(session::kTaskRlsCalibration, s.set, feedback);
  EXPECT_TRUE(result.Completed()) << result.message;
  EXPECT_EQ(feedback.GetTotal(), 3);
  EXPECT_EQ(highest, 3);
  EXPECT_EQ(estimation_test::Lines(s.folder.Read("est_flow.dat")).size(), 3u);
  EXPECT_FALSE(platform::FileExists(s.folder.Path("pre_flow.dat")));
}

}  // namespace
