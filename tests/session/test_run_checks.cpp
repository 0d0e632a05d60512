// The checks before a run touches a file, the refusals they give, and how a task ends when there
// is nothing to count.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "platform/Path.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/ProjectFolders.h"
#include "session/RunChecks.h"
#include "session/RunOutputs.h"
#include "session/TaskRunner.h"
#include "tests/estimation/TextLayout.h"
#include "tests/session/SampleSet.h"
#include "tests/support/DeepFolder.h"
#include "tests/support/Fifo.h"
#include "tests/support/ListingFailure.h"
#include "tests/support/NetworkBuilding.h"

namespace {

using session_test::SampleSet;
namespace fs = std::filesystem;
using Dialogs = platform::IUserDialogs;

// Every file of the folder (and below) with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = test_files::ReadBytes(e.path());
  return out;
}

// `from` replaced by `to` at its first place in the text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// The advice after a refusal for outputs that would land on an input or on the network's files.
const std::string kOwnFolders = Gbk(
    "请在“系统参数设置”中另设输出路径和临时文件路径, 两者都不要用输入路径或路网文件所在的路径"
    "(例如都设为输入路径中的 output 文件夹)。");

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
  // 输出路径未设置, 临时文件路径未设置 (each followed by where to set it)
  const std::string outputNotSet = "\xCA\xE4\xB3\xF6\xC2\xB7\xBE\xB6\xCE\xB4\xC9\xE8\xD6\xC3, ";
  const std::string tmpNotSet = "\xC1\xD9\xCA\xB1\xCE\xC4\xBC\xFE\xC2\xB7\xBE\xB6\xCE\xB4\xC9\xE8\xD6\xC3, ";
  const struct {
    const char* name;
    std::string input, output, tmp;
    bool ok;
    std::string message;  // the start of the refusal; empty: it names the folder
  } cases[] = {
      {"all here", here, here, here, true, ""},
      {"no input folder", "", here, here, false, session::kInputFolderEmptyText},
      {"a root", "/", here, here, false, session::kInputFolderEmptyText},
      {"a drive root", "C:\\", here, here, false, session::kInputFolderEmptyText},
      {"missing input", here + "/gone", here, here, false, ""},
      // Made by the load: its parent is a folder the run may write to.
      {"missing output", here, here + "/gone", here, true, ""},
      {"missing output in a missing folder", here, here + "/gone/out", here, false, ""},
      {"missing output in a read-only folder", here, here + "/locked/out", here, root, ""},
      {"read-only output", here, here + "/locked", here, root, ""},
      {"read-only temporary folder", here, here, here + "/locked", root, ""},
      {"no output folder", here, "", here, false, outputNotSet},
      {"no temporary folder", here, here, "", false, tmpNotSet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams params;
    params.InputDirectory = c.input;
    params.OutputDirectory = c.output;
    params.TmpDirectory = c.tmp;
    const session::CRunCheck check = session::CheckRunFolders(params);
    EXPECT_EQ(check.ok, c.ok) << check.message;
    if (!c.message.empty()) {
      EXPECT_EQ(check.message.rfind(c.message, 0), 0u) << check.message;
    } else if (!c.ok) {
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
       ParamsWith("OutputDirectory = \"output\"", "OutputDirectory = \"/nonexistent/corvane-run\""), false, "\xCA\xE4\xB3\xF6"},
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

// One folder for inputs and outputs (a dtaParam.dat without output folders, as the network's own
// folder has it): a task that would delete or overwrite a file it reads as observed data is refused
// before it touches a file, with a message that names the file and where to give the run a folder
// of its own; a task whose outputs land on none runs.
TEST(RefusedRuns, OutputsNeverLandOnObservations) {
  const std::string oneFolder = ParamsWith("OutputDirectory = \"output\"\r\nTmpDirectory = \"output\"\r\n", "");
  const auto shortened = [](std::string text) {
    return text.replace(text.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 07:15:00");
  };
  // 运行开始时会删除, 运行会覆盖
  const std::string deletes = "\xD4\xCB\xD0\xD0\xBF\xAA\xCA\xBC\xCA\xB1\xBB\xE1\xC9\xBE\xB3\xFD ";
  const std::string overwrites = "\xD4\xCB\xD0\xD0\xBB\xE1\xB8\xB2\xB8\xC7 ";
  // , 而它是运行读取的 ... 观测数据。 then the advice
  const std::string read = ", \xB6\xF8\xCB\xFC\xCA\xC7\xD4\xCB\xD0\xD0\xB6\xC1\xC8\xA1\xB5\xC4";
  const std::string ownFolder = "\xB9\xDB\xB2\xE2\xCA\xFD\xBE\xDD\xA1\xA3" + kOwnFolders;
  // 车道组流量, 检测器流量, 速度
  const std::string laneGroups = "\xB3\xB5\xB5\xC0\xD7\xE9\xC1\xF7\xC1\xBF";
  const std::string counts = "\xBC\xEC\xB2\xE2\xC6\xF7\xC1\xF7\xC1\xBF";
  const std::string speeds = "\xCB\xD9\xB6\xC8";
  const std::string countsElsewhere = Replace(oneFolder, "SensorsFile = \"flow.dat\"", "SensorsFile = \"counts.dat\"");
  const struct {
    const char* name;
    std::string params;
    int code;
    std::string verb;        // empty: the task runs
    const char* file;
    std::string kind;
  } cases[] = {
      {"task 5 deletes the lane-group flows", oneFolder, session::kTaskEstimationPrediction, deletes, "est_lg_flow.dat", laneGroups},
      {"task 8", oneFolder, session::kTaskEstimationOnline, deletes, "est_lg_flow.dat", laneGroups},
      {"task 3", oneFolder, session::kTaskRlsCalibration, deletes, "est_lg_flow.dat", laneGroups},
      {"task 4", oneFolder, session::kTaskSpsaCalibration, deletes, "est_lg_flow.dat", laneGroups},
      {"task 9", oneFolder, session::kTaskAreaSignalOptimisation, deletes, "est_lg_flow.dat", laneGroups},
      {"task 6 overwrites the counts", oneFolder, session::kTaskSimulationOutput, overwrites, "flow.dat", counts},
      {"task 6 overwrites the speeds", countsElsewhere, session::kTaskSimulationOutput, overwrites, "speed.dat", speeds},
      {"task 7 writes names of its own", oneFolder, session::kTaskMatlabOutput, "", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet s({{"dtaParam.dat", shortened(c.params)}, {"counts.dat", test_files::ReadBytes(session_test::SampleFolder() / "flow.dat")}},
                false);
    const auto before = Snapshot(s.folder.Root());
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    if (c.verb.empty()) {
      EXPECT_TRUE(result.Completed()) << result.message;
      for (const auto& [name, bytes] : before) EXPECT_EQ(test_files::ReadBytes(s.folder.Root() / name), bytes) << name;
      continue;
    }
    EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
    EXPECT_EQ(result.message, c.verb + s.folder.Path(c.file) + read + c.kind + ownFolder);
    EXPECT_FALSE(s.set.HasDtaObjects());
    EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
  }
}

// Task 9 rewrites signal.txt in the temporary folder at every iteration. A temporary folder that
// is the network's (TmpDirectory unset, or "." in any spelling) would have it write over the
// network's own signal.txt: the run is refused before it touches a file, naming the file, with the
// advice that gives every task a place. The other tasks write nothing there of the network's; a
// network file where an output goes is refused the same way.
TEST(RefusedRuns, OutputsNeverLandOnTheNetworksFiles) {
  // Short, should a refusal ever be missed: one OD interval, one SPSA iteration.
  const std::string base = Replace(Replace(ParamsWith("TmpDirectory = \"output\"\r\n", ""), "StopSimulation = 09:00:00",
                                           "StopSimulation = 07:15:00"),
                                   "MaxSPSAIter = 100", "MaxSPSAIter = 1");
  const auto tmp = [&](const std::string& folder) {
    return Replace(base, "OutputDirectory = \"output\"\r\n",
                   "OutputDirectory = \"output\"\r\nTmpDirectory = \"" + folder + "\"\r\n");
  };
  const int tasks[] = {session::kTaskHistoricalAnimation, session::kTaskRlsCalibration, session::kTaskSpsaCalibration,
                       session::kTaskEstimationPrediction, session::kTaskSimulationOutput, session::kTaskMatlabOutput,
                       session::kTaskEstimationOnline, session::kTaskAreaSignalOptimisation};
  const auto signalsIn = [&](const std::string& folder) {
    return Gbk("运行会覆盖 ") + "<folder>" + folder + "/signal.txt" + Gbk(", 而它是路网的信号配时文件。") + kOwnFolders;
  };
  const std::string signals = signalsIn("");
  const struct {
    const char* name;
    std::string params;
    const char* network;                  // the network file in the set's folder
    std::map<int, std::string> refused;   // task -> message, "<folder>" for the set's folder
  } cases[] = {
      {"the temporary folder unset", base, "sample.dat", {{session::kTaskAreaSignalOptimisation, signals}}},
      {"the temporary folder \".\"", tmp("."), "sample.dat", {{session::kTaskAreaSignalOptimisation, signals}}},
      {"the temporary folder \"./\"", tmp("./"), "sample.dat", {{session::kTaskAreaSignalOptimisation, signals}}},
      {"the temporary folder \"output/..\"", tmp("output/.."), "sample.dat",
       {{session::kTaskAreaSignalOptimisation, signals}}},
      {"the advice followed", tmp("output"), "sample.dat", {}},
      // A network saved among the outputs: its own name and its signal.txt.
      {"a network file among the outputs", tmp("output"), "output/lgFlow.dat",
       {{session::kTaskSimulationOutput,
         Gbk("运行会覆盖 ") + "<folder>/output/lgFlow.dat" + Gbk(", 而它是路网文件。") + kOwnFolders},
        {session::kTaskAreaSignalOptimisation, signalsIn("/output")}}},
  };
  SampleSet s({}, false);
  fs::create_directories(s.folder.Root() / "output");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.folder.Write("dtaParam.dat", c.params);
    // The check on the run parameters the sample's folder gives and the network file of the row.
    CDtaParams params;
    params.SetDirectories(s.folder.Path("sample.dat"));
    params.Read();
    for (int code : tasks) {
      SCOPED_TRACE(code);
      const session::CRunCheck check = session::CheckRunOutputs(params, code, s.folder.Path(c.network));
      const auto refused = c.refused.find(code);
      EXPECT_EQ(check.ok, refused == c.refused.end()) << check.message;
      if (check.ok || refused == c.refused.end()) continue;
      EXPECT_EQ(check.message, Replace(refused->second, "<folder>", s.folder.Folder()));
    }
  }

  // Through the task, as the document runs it: nothing is touched, the network's signal.txt least.
  s.folder.Write("dtaParam.dat", base);
  fs::remove(s.folder.Root() / "output");
  const auto before = Snapshot(s.folder.Root());
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskAreaSignalOptimisation, s.set, feedback);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
  EXPECT_EQ(result.message, Replace(signals, "<folder>", s.folder.Folder()));
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
}

// The check knows every file a task writes: run on the sample (one OD interval, one SPSA
// iteration), each task changes nothing but the files of its list (and paths.dat, which the load
// writes into the input folder when it generates the path sets).
TEST(RefusedRuns, EveryFileATaskWritesIsOnItsList) {
  std::string params = ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00");
  params = Replace(params, "MaxSPSAIter = 100", "MaxSPSAIter = 1");
  for (int code : {session::kTaskRlsCalibration, session::kTaskSpsaCalibration, session::kTaskEstimationPrediction,
                   session::kTaskSimulationOutput, session::kTaskMatlabOutput, session::kTaskAreaSignalOptimisation}) {
    SCOPED_TRACE(code);
    SampleSet s({{"dtaParam.dat", params}}, false);
    s.set.SpsaThreads = 1;
    const auto before = Snapshot(s.folder.Root());
    CRunFeedback feedback;
    ASSERT_TRUE(session::RunTask(code, s.set, feedback).Completed());
    std::vector<fs::path> listed;
    for (const session::CRunOutput& output : session::RunOutputFiles(*s.set.GetParams(), code))
      listed.push_back(fs::path(output.path).lexically_normal());
    for (const auto& [name, bytes] : Snapshot(s.folder.Root())) {
      const auto was = before.find(name);
      if (name == "paths.dat" || (was != before.end() && was->second == bytes)) continue;
      EXPECT_NE(std::find(listed.begin(), listed.end(), (s.folder.Root() / name).lexically_normal()), listed.end()) << name;
    }
  }
}

// The message of a refusal of an output or temporary folder that is another network's.
// As the user reads it (UTF-8).
std::string ForeignFolderRefusal(const char* which, const std::string& folder, const char* kind, const std::string& file) {
  return std::string(which) + " " + folder + " 是另一个路网的文件夹, 其中有" + kind + " " + file +
         "; 运行会在那里写入文件, 覆盖那个路网的数据。" + platform::GbkToUtf8(kOwnFolders);
}

// An output or temporary folder that is another network's project folder (one of its inputs that
// no run writes there, or a network file of its own) is refused before the run touches a file,
// naming the folder and that file: task 6 would write that project's flow.dat and speed.dat. A
// folder of outputs, the network's own folder and the input folder are the run's to write.
TEST(RefusedRuns, NeverIntoAnotherNetworksFolder) {
  const std::string shortened = Replace(ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00"),
                                        "MaxSPSAIter = 100", "MaxSPSAIter = 1");
  const auto folders = [&](const std::string& output, const std::string& tmp) {
    return Replace(shortened, "OutputDirectory = \"output\"\r\nTmpDirectory = \"output\"",
                   "OutputDirectory = \"" + output + "\"\r\nTmpDirectory = \"" + tmp + "\"");
  };
  const std::string network = test_files::ReadBytes(session_test::SampleFolder() / "sample.dat");
  const std::string flows = test_files::ReadBytes(session_test::SampleFolder() / "flow.dat");
  const std::string speeds = test_files::ReadBytes(session_test::SampleFolder() / "speed.dat");
  const struct {
    const char* name;
    std::string params;
    int code;
    std::vector<std::pair<std::string, std::string>> files;  // beside the sample, in its subfolders
    const char* which;  // null: the run goes on
    const char* folder;
    const char* file;
    const char* kind;
  } cases[] = {
      {"outputs among another project's run parameters", folders("other", "output"), session::kTaskSimulationOutput,
       {{"other/dtaParam.dat", "[Files]\r\n"}, {"other/flow.dat", "25200 {0 1 5}"}}, "输出路径", "other",
       "other/dtaParam.dat", "运行参数文件"},
      {"its name in another letter case", folders("other", "output"), session::kTaskSimulationOutput,
       {{"other/DTAPARAM.DAT", ""}}, "输出路径", "other", "other/DTAPARAM.DAT", "运行参数文件"},
      // No dtaParam.dat: the project's demand says whose folder it is.
      {"outputs among another project's inputs", folders("other", "output"), session::kTaskSimulationOutput,
       {{"other/demand.dat", "25200 0 1.0\r\n{\r\n}\r\n"}, {"other/flow.dat", flows}, {"other/speed.dat", speeds},
        {"other/varcov.dat", "1.0\r\n"}},
       "输出路径", "other", "other/demand.dat", "OD需求文件"},
      {"outputs beside a network with a comment first", folders("other", "output"), session::kTaskSimulationOutput,
       {{"other/city.dat", "// the city's network, as of May\r\n" + network}}, "输出路径", "other", "other/city.dat",
       "路网文件"},
      {"temporary files beside another network", folders("output", "other"), session::kTaskAreaSignalOptimisation,
       {{"other/city.dat", "\r\n" + network}}, "临时文件路径", "other", "other/city.dat", "路网文件"},
      // Named in GBK, as the file holds its names, through a folder beside it: found on the disk by
      // its name there, and named resolved, as the user sees it.
      {"another project's folder named in Chinese", folders(Gbk("项目/../另一个项目"), "output"),
       session::kTaskSimulationOutput, {{"项目/说明.txt", "ours"}, {"另一个项目/路网.dat", "\r\n" + network}}, "输出路径",
       "另一个项目", "另一个项目/路网.dat", "路网文件"},
      {"a folder of earlier outputs", folders("output", "output"), session::kTaskSimulationOutput,
       {{"output/flow.dat", "25200 {0 1 5}"}, {"output/notes.txt", "[Titles] of runs"}}, nullptr, nullptr, nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet s({{"dtaParam.dat", c.params}}, false);
    for (const auto& [name, text] : c.files) {
      fs::create_directories((s.folder.Root() / name).parent_path());
      test_files::WriteBytes(s.folder.Root() / name, text);
    }
    const auto before = Snapshot(s.folder.Root());
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    if (c.which == nullptr) {
      EXPECT_TRUE(result.Completed()) << result.message;
      continue;
    }
    EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
    EXPECT_EQ(platform::GbkToUtf8(result.message),
              ForeignFolderRefusal(c.which, s.folder.Path(c.folder), c.kind, s.folder.Path(c.file)));
    EXPECT_FALSE(s.set.HasDtaObjects());
    EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
    // The other project's observations, which task 6 writes under the same names, as they were.
    for (const auto& [name, text] : c.files) EXPECT_EQ(test_files::ReadBytes(s.folder.Root() / name), text) << name;
  }
}

// An output folder whose listing fails part way (a disk that fails mid-read) cannot be told from
// another network's folder: the run is refused at its start, saying why, and writes nothing. A
// writer's question about a folder that holds another network's files says the same of it, and asks.
TEST(ForeignFolders, AFolderThatCannotBeListedIsNoEmptyFolder) {
  SampleSet s({{"dtaParam.dat", ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00")}}, false);
  const std::string output = s.folder.Path("output");
  test_files::WriteBytes(output + "/notes.txt", "the user's");
  test_files::WriteBytes(output + "/more.txt", "the user's");
  const auto before = Snapshot(s.folder.Root());
  const test_listing::ListingFailure failing(output, EIO);
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
  EXPECT_EQ(result.message, Gbk("输出路径 ") + output +
                                Gbk(" 中的文件无法列出 (磁盘读写出错), 不能判断它是否是另一个路网的文件夹: 什么也没有运行, "
                                    "没有写入任何文件。") +
                                kOwnFolders);
  EXPECT_TRUE(Snapshot(s.folder.Root()) == before);

  const session::COtherProject other = session::OtherProjectFilesIn(output, {s.networkPath});
  EXPECT_TRUE(other.files.empty());
  EXPECT_EQ(other.unlisted, EIO);
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyMessageBox(Dialogs::kIdNo);
  EXPECT_FALSE(session::AskEditingBeside(output, other, {output + "/notes.txt"}));
  ASSERT_EQ(dialogs.Log().size(), 1u);
  const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
  EXPECT_NE(question.find(output + " 中可能有另一个路网的文件:\n" + output +
                          ": 其中的文件无法列出 (磁盘读写出错), 不能判断其中是否有另一个路网的文件\n以下文件将被改动"),
            std::string::npos)
      << question;
  EXPECT_GT(failing.Failed(), 0);
}

// Which folders are another project's, checked the way a run checks them (on the sample's run
// parameters, with the output or temporary folder moved to a folder of the row's files): each row
// one folder, what it holds and the tasks it is refused for. A project's folder is told by its
// inputs that no run writes there and by a network file, whatever the reader skips before its
// title; a folder of outputs passes for every task, and so does a project's folder that the task
// writes nothing into.
TEST(ForeignFolders, InputsAndNetworkFilesTellAProjectsFolder) {
  const std::string network = test_files::ReadBytes(session_test::SampleFolder() / "sample.dat");
  // One task of each kind: the animation writes no file, task 6 writes into the output folder only,
  // task 9 into both (it deletes the earlier outputs, and writes signal.txt into the temporary one).
  const std::vector<int> allTasks = {session::kTaskHistoricalAnimation, session::kTaskSimulationOutput,
                                     session::kTaskAreaSignalOptimisation};
  const std::vector<int> writingTasks = {session::kTaskSimulationOutput, session::kTaskAreaSignalOptimisation};
  const std::vector<int> tmpTasks = {session::kTaskAreaSignalOptimisation};
  const std::string longComment = "//" + std::string(4090, '-') + "\r\n";  // [Title] across 4096 bytes
  enum Where { kOutput, kTmp };
  const struct {
    const char* name;
    Where where;
    std::vector<std::pair<std::string, std::string>> files;  // in the row's folder
    void (*change)(CDtaParams&);                               // null: the sample's
    std::vector<int> refused;                                  // the tasks refused
    const char* file;                                          // the file named
    const char* kind;
  } cases[] = {
      // Inputs no run writes into an output or temporary folder.
      {"demand among observations", kOutput,
       {{"demand.dat", "{}"}, {"flow.dat", "1"}, {"speed.dat", "1"}, {"varcov.dat", "1"}}, nullptr, writingTasks,
       "demand.dat", "OD需求文件"},
      {"variances alone", kOutput, {{"varcov.dat", "1"}, {"flow.dat", "1"}}, nullptr, writingTasks, "varcov.dat",
       "方差文件"},
      {"truck demand", kOutput, {{"truck_demand.dat", "{}"}}, nullptr, writingTasks, "truck_demand.dat", "货车OD需求文件"},
      {"the transition matrix", kOutput, {{"fmatrix.dat", "1"}}, nullptr, writingTasks, "fmatrix.dat", "OD转移矩阵文件"},
      {"the PCE table", kOutput, {{"GradeLengthPCE.dat", "1"}}, nullptr, writingTasks, "GradeLengthPCE.dat",
       "坡度/坡长PCE系数文件"},
      {"traveller classes", kOutput, {{"socioeco.dat", "1"}}, nullptr, writingTasks, "socioeco.dat", "出行者分类文件"},
      {"path sets", kOutput, {{"paths.dat", "1"}}, nullptr, writingTasks, "paths.dat", "路径集文件"},
      {"link times", kOutput, {{"linktime.dat", "1"}}, nullptr, writingTasks, "linktime.dat", "历史行程时间文件"},
      {"behaviour parameters", kOutput, {{"BehavioralParameters.dat", "1"}}, nullptr, writingTasks,
       "BehavioralParameters.dat", "行为参数文件"},
      {"incidents", kOutput, {{"incident.dat", "1"}}, nullptr, writingTasks, "incident.dat", "交通事件文件"},
      {"the run parameters' own names", kOutput, {{"beh.dat", "1"}, {"flow.dat", "1"}},
       [](CDtaParams& p) { p.BehParamFile = "beh.dat"; }, writingTasks, "beh.dat", "行为参数文件"},
      {"sensor flows under a name of their own", kOutput, {{"counts.dat", "1"}},
       [](CDtaParams& p) { p.SensorsFile = "counts.dat"; }, writingTasks, "counts.dat", "检测器流量文件"},
      {"a temporary folder of another project", kTmp, {{"demand.dat", "{}"}}, nullptr, tmpTasks, "demand.dat",
       "OD需求文件"},
      // Network files: the title after what the reader skips.
      {"a network after a line comment", kOutput, {{"city.dat", "// May's network\n" + network}}, nullptr, writingTasks,
       "city.dat", "路网文件"},
      {"a network after a block comment", kOutput, {{"city.txt", "/* the city\r\n   as of May */" + network}}, nullptr,
       writingTasks, "city.txt", "路网文件"},
      {"a network after blank lines", kOutput, {{"city.dat", std::string(70, '\n') + "  \t\r\n" + network}}, nullptr,
       writingTasks, "city.dat", "路网文件"},
      {"a network after other comments", kOutput, {{"city.dat", "# a\r\n! b\r\n% c\r\n" + network}}, nullptr,
       writingTasks, "city.dat", "路网文件"},
      {"a network with a byte order mark", kOutput, {{"city.dat", "\xEF\xBB\xBF/* a */\r\n" + network}}, nullptr,
       writingTasks, "city.dat", "路网文件"},
      {"a network after a long comment", kOutput, {{"city.dat", longComment + network}}, nullptr, writingTasks,
       "city.dat", "路网文件"},
      {"a temporary folder beside a network", kTmp, {{"city.dat", "/**/" + network}}, nullptr, tmpTasks, "city.dat",
       "路网文件"},
      // Folders of outputs: the sample's after its runs, and files that only look like inputs.
      {"the outputs of task 6", kOutput,
       {{"flow.dat", "1"}, {"lgFlow.dat", "1"}, {"speed.dat", "1"}, {"loadedOD.dat", "1"}}, nullptr, {}, nullptr,
       nullptr},
      {"the files of task 9 in the temporary folder", kTmp,
       {{"signal.txt", "1"}, {"SPSA_funcEval.dat", "1"}, {"SPSA_funcVal.dat", "1"}, {"tmpCalibParams.dat", "1"}},
       nullptr, {}, nullptr, nullptr},
      {"estimation outputs", kOutput, {{"est_lg_flow.dat", "1"}, {"Est_demand.dat", "{}"}, {"Matlab_flow.dat", "1"}},
       nullptr, {}, nullptr, nullptr},
      {"commented text that is no network", kOutput,
       {{"notes.txt", "// runs of May\r\n25200 {0 1 5}"}, {"title.txt", "[Titles]"}, {"open.dat", "/* [Title]"}},
       nullptr, {}, nullptr, nullptr},
      {"the network file's own folder", kOutput, {{"sample.dat", network}}, nullptr, {}, nullptr, nullptr},
      {"a sensor file named as task 6's output", kOutput, {{"flow.dat", "1"}},
       [](CDtaParams& p) { p.SensorsFile = "flow.dat"; }, {}, nullptr, nullptr},
  };
  SampleSet s({}, false);
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = s.folder.Path("folder" + std::to_string(row++));
    fs::create_directories(folder);
    for (const auto& [name, text] : c.files) test_files::WriteBytes(fs::path(folder) / name, text);
    CDtaParams params;
    params.SetDirectories(s.folder.Path("sample.dat"));
    params.Read();
    if (c.change != nullptr) c.change(params);
    (c.where == kOutput ? params.OutputDirectory : params.TmpDirectory) = folder;
    // The network file in the row's folder: that folder is the network's.
    const bool own = c.files.size() == 1 && c.files.front().first == "sample.dat";
    const std::string networkPath = own ? platform::JoinPath(folder, "sample.dat") : s.folder.Path("sample.dat");
    for (int code : allTasks) {
      SCOPED_TRACE(code);
      const session::CRunCheck check = session::CheckRunOutputs(params, code, networkPath);
      const bool refused = std::find(c.refused.begin(), c.refused.end(), code) != c.refused.end();
      EXPECT_EQ(check.ok, !refused) << platform::GbkToUtf8(check.message);
      if (!refused || check.ok) continue;
      EXPECT_EQ(platform::GbkToUtf8(check.message),
                ForeignFolderRefusal(c.where == kOutput ? "输出路径" : "临时文件路径", folder, c.kind,
                                     platform::JoinPath(folder, c.file)));
    }
  }
}

// The sample writes its outputs and temporary files into its folder "output": after task 6 (flow.dat,
// lgFlow.dat, speed.dat, loadedOD.dat) and task 9 (signal.txt and the SPSA logs) the folder is
// still the run's, for every task, and task 6 runs there again.
TEST(ForeignFolders, TheSamplesOutputFolderStaysItsOwn) {
  std::string params = ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00");
  params = Replace(params, "MaxSPSAIter = 100", "MaxSPSAIter = 1");
  SampleSet s({{"dtaParam.dat", params}}, false);
  s.set.SpsaThreads = 1;
  CRunFeedback feedback;
  ASSERT_TRUE(session::RunTask(session::kTaskSimulationOutput, s.set, feedback).Completed());
  feedback.Reset();
  ASSERT_TRUE(session::RunTask(session::kTaskAreaSignalOptimisation, s.set, feedback).Completed());
  for (const char* name : {"flow.dat", "lgFlow.dat", "speed.dat", "loadedOD.dat", "signal.txt"})
    EXPECT_TRUE(platform::FileExists(s.OutputPath(name))) << name;
  for (int code : {2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(code);
    const session::CRunCheck check = session::CheckRunOutputs(*s.set.GetParams(), code, s.networkPath);
    EXPECT_TRUE(check.ok) << platform::GbkToUtf8(check.message);
  }
  feedback.Reset();
  const session::CTaskResult again = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
  EXPECT_TRUE(again.Completed()) << platform::GbkToUtf8(again.message);
}

// A file the user made read-only (mode 0444) is neither replaced nor deleted by a run, also a
// run of root's, whom the system lets write it: the run is refused before it touches any file,
// naming it.
TEST(RefusedRuns, ReadOnlyFilesAreNotReplaced) {
  const std::string shortened = ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00");
  const struct {
    const char* file;  // in the output folder
    int code;
    const char* verb;
  } cases[] = {
      {"flow.dat", session::kTaskSimulationOutput, "运行会覆盖 "},
      {"est_flow.dat", session::kTaskEstimationPrediction, "运行开始时会删除 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SampleSet s({{"dtaParam.dat", shortened}}, false);
    fs::create_directories(s.folder.Root() / "output");
    const fs::path file = s.folder.Root() / "output" / c.file;
    test_files::WriteBytes(file, "an earlier run, kept\r\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = Snapshot(s.folder.Root());
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
    EXPECT_EQ(result.message, Gbk(c.verb) + s.folder.Path("output/" + std::string(c.file)) +
                                  Gbk(", 而该文件没有写入权限(只读)。请去掉它的只读属性, 或另设输出路径和临时文件路径。"));
    EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
}

// Something that is no regular file at a name a run writes (its outputs, and the path sets and link
// travel times its preparation writes beside the inputs): a FIFO, a socket, a folder, or a link to a
// FIFO through which the run would write, refuses the run at its start, naming the file and what it
// is; nothing is asked, opened (a FIFO is never waited on), replaced or removed, and nothing written.
TEST(RefusedRuns, NoFileOfTheRunsKindStandsAtANameItWrites) {
  const std::string shortened = ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00");
  enum class Thing { kFifo, kSocket, kFolder, kLinkToFifo };
  const struct {
    const char* name;  // in the network's folder, which is the input folder
    Thing thing;
    int code;
    const char* is;  // UTF-8, as the refusal says it
  } cases[] = {
      {"output/flow.dat", Thing::kFifo, session::kTaskSimulationOutput, " 是一个命名管道 (FIFO)"},
      {"output/loadedOD.dat", Thing::kSocket, session::kTaskSimulationOutput, " 是一个套接字 (socket)"},
      {"output/speed.dat", Thing::kFolder, session::kTaskSimulationOutput, " 是一个文件夹"},
      {"output/Matlab_density.dat", Thing::kFifo, session::kTaskMatlabOutput, " 是一个命名管道 (FIFO)"},
      {"output/est_flow.dat", Thing::kFifo, session::kTaskEstimationPrediction, " 是一个命名管道 (FIFO)"},
      {"paths.dat", Thing::kFifo, session::kTaskSimulationOutput, " 是一个命名管道 (FIFO)"},
      {"linktime.dat", Thing::kLinkToFifo, session::kTaskSimulationOutput, " 是一个符号链接, 它指向一个命名管道 (FIFO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet s({{"dtaParam.dat", shortened}}, false);
    fs::create_directories(s.folder.Root() / "output");
    const std::string path = s.folder.Path(c.name);
    fs::remove(path);
    std::optional<test_fifo::Fifo> fifo;
    int sock = -1;
    switch (c.thing) {
      case Thing::kFifo: fifo.emplace(path); break;
      case Thing::kLinkToFifo:
        fifo.emplace(s.folder.Path("pipe"));
        fs::create_symlink("pipe", path);
        break;
      case Thing::kFolder: fs::create_directory(path); break;
      case Thing::kSocket: {
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        break;
      }
    }
    struct stat was {};
    ASSERT_EQ(::lstat(path.c_str(), &was), 0);
    const auto before = Snapshot(s.folder.Root());
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(c.code, s.set, feedback);
    EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
    EXPECT_EQ(result.message, Gbk("运行要写入的文件 ") + path + Gbk(c.is) +
                                  Gbk(", 不是普通文件: 什么也没有运行, 没有写入任何文件。请查看它, 把它删除或改名, "
                                      "或在“系统参数设置”中另设输出路径和临时文件路径。"));
    EXPECT_TRUE(dialogs.Log().empty());
    EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
    struct stat now {};
    ASSERT_EQ(::lstat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode, was.st_mode);
    if (fifo) {
      EXPECT_FALSE(fifo->Released());
    }
    if (sock >= 0) ::close(sock);
  }
}

// A received folder whose output folder leads through links to a folder whose real path is longer
// than the system reads (4096 bytes): where the run would write cannot be judged. The run is refused
// at its start, naming the file and why, asks nothing and writes nothing: the user's file in that
// folder stays as it is.
TEST(RefusedRuns, WhereTheRunWouldWriteCannotBeJudged) {
  test_files::TempFolder away("deep");
  const test_deep::DeepFolder deep(away.Folder());
  ASSERT_TRUE(test_files::WriteBytes(deep.Path() + "/flow.dat", "the user's own"));
  SampleSet s({{"dtaParam.dat", ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00")}}, false);
  fs::create_directory_symlink(deep.Path(), s.folder.Root() / "output");
  const auto before = Snapshot(s.folder.Root());
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
  const std::string said = platform::GbkToUtf8(result.message);
  EXPECT_EQ(said.rfind("运行要写入的文件 " + s.folder.Path("output/"), 0), 0u) << said;
  EXPECT_NE(said.find(": 无法读出它 (或它所在的文件夹) 的真实路径"), std::string::npos) << said;
  EXPECT_NE(said.find("什么也没有运行, 没有写入任何文件。"), std::string::npos) << said;
  EXPECT_TRUE(dialogs.Log().empty());
  EXPECT_TRUE(Snapshot(s.folder.Root()) == before);
  EXPECT_EQ(test_files::ReadBytes(deep.Path() + "/flow.dat"), "the user's own");
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(deep.Path())) there.push_back(e.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"flow.dat"});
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

// ---- names of dtaParam.dat that read two ways ----

// The sample's dtaParam.dat for a quarter of an hour, with its output and temporary folders and, when
// given, its input folder named by `output` and `input` as they are (bytes).
std::string ParamsNaming(const std::string& output, const std::string& input = "") {
  std::string text = ParamsWith("StopSimulation = 09:00:00", "StopSimulation = 07:15:00");
  text = Replace(text, "OutputDirectory = \"output\"\r\nTmpDirectory = \"output\"",
                 "OutputDirectory = \"" + output + "\"\r\nTmpDirectory = \"" + output + "\"");
  if (!input.empty()) text = Replace(text, "InputFormat", "InputDirectory = \"" + input + "\"\r\nInputFormat");
  return text;
}

// The folders in `folder`, by their names' bytes.
std::vector<std::string> FoldersIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kInputUtf8 = "输入";
const std::string kInputGbk = Gbk("输入");
const std::string kOutputUtf8 = "输出";
const std::string kOutputGbk = Gbk("输出");

// An earlier version's 系统参数设置 wrote the input folder it was given, "输入", into dtaParam.dat in
// UTF-8 (whose bytes read as GBK are "杈撳叆"); a project unpacked from a Windows archive has its
// folder's GBK bytes as the folder's name on the disk. The run finds its inputs in the folder that
// exists under one of the name's readings; where neither names one, it is refused naming both.
TEST(ParamNames, TheInputFolderIsTheOneItsNameNamesUnderEitherReading) {
  const struct {
    const char* name;
    std::string written;  // InputDirectory's bytes in dtaParam.dat
    std::string disk;     // the input folder's name on the disk; empty: none
    const char* refused;  // UTF-8, with $ for the project's folder; empty: the run completes
  } rows[] = {
      {"UTF-8, as an earlier version wrote it", kInputUtf8, kInputUtf8, ""},
      {"GBK, the folder named by its GBK bytes", kInputGbk, kInputGbk, ""},
      {"UTF-8 naming no folder", kInputUtf8, "",
       "数据文件输入路径不存在: $/杈撳叆 (dtaParam.dat 中的这个名字按 UTF-8 读是 $/输入, 也不存在)"},
  };
  const char* inputs[] = {"demand.dat", "truck_demand.dat", "flow.dat", "est_lg_flow.dat", "speed.dat", "incident.dat",
                          "linktime.dat", "BehavioralParameters.dat", "fmatrix.dat", "varcov.dat", "socioeco.dat"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet s({{"dtaParam.dat", ParamsNaming("output", row.written)}}, false);
    const fs::path p = s.folder.Root();
    const fs::path in = p / (row.disk.empty() ? std::string("elsewhere") : row.disk);
    fs::create_directories(in);
    for (const char* name : inputs) fs::rename(p / name, in / name);
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
    std::string refused = row.refused;
    for (std::size_t at; (at = refused.find('$')) != std::string::npos;) refused.replace(at, 1, p.string());
    if (!refused.empty()) {
      EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
      EXPECT_EQ(platform::GbkToUtf8(result.message), refused);
      continue;
    }
    ASSERT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
    EXPECT_EQ(s.params().InputDirectory, in.string());
    // The demand read there was loaded: OD rows in every block.
    const std::string loaded = s.ReadOutput("loadedOD.dat");
    EXPECT_NE(loaded.find("\r\n\t{"), std::string::npos) << loaded;
    EXPECT_TRUE(dialogs.Log().empty());
  }
}

// The output folder "输出" named in UTF-8 by an earlier version, or by its GBK bytes on the disk,
// takes the run's outputs (over the previous run's), and no other folder is made. Where neither
// reading names a folder and the name could be either (its bytes are UTF-8 and GBK text alike), the
// run asks which before it makes one: 是 the GBK reading, 否 the other, 取消 (the default) nothing.
TEST(ParamNames, TheOutputsGoWhereTheFoldersNameNamesUnderEitherReading) {
  const struct {
    const char* name;
    std::string written;  // OutputDirectory's and TmpDirectory's bytes in dtaParam.dat
    std::string disk;     // the output folder on the disk before the run; empty: none
    int answer;           // to the question; 0: none asked
    std::string outputs;  // where the outputs land; empty: the run is refused
  } rows[] = {
      {"UTF-8, as an earlier version wrote it", kOutputUtf8, kOutputUtf8, 0, kOutputUtf8},
      {"GBK, the folder named by its GBK bytes", kOutputGbk, kOutputGbk, 0, kOutputGbk},
      {"GBK naming no folder: made, nothing asked", kOutputGbk, "", 0, kOutputUtf8},
      {"UTF-8 naming no folder, 取消", kOutputUtf8, "", Dialogs::kIdCancel, ""},
      {"UTF-8 naming no folder, 否", kOutputUtf8, "", Dialogs::kIdNo, kOutputUtf8},
      {"UTF-8 naming no folder, 是", kOutputUtf8, "", Dialogs::kIdYes, "杈撳嚭"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet s({{"dtaParam.dat", ParamsNaming(row.written)}}, false);
    const fs::path p = s.folder.Root();
    if (!row.disk.empty()) {
      fs::create_directories(p / row.disk);
      test_files::WriteBytes(p / row.disk / "flow.dat", "the previous run's\r\n");
    }
    const std::vector<std::string> before = FoldersIn(p);
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    if (row.answer != 0) dialogs.ReplyMessageBox(row.answer);
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
    EXPECT_EQ(dialogs.PendingReplies(), 0u);
    if (row.answer != 0) {
      ASSERT_EQ(dialogs.Log().size(), 1u);
      const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
      for (const std::string& named : {std::string("运行要新建输出目录和临时目录 (OutputDirectory, TmpDirectory)"),
                                       "按 GBK 读: " + (p / "杈撳嚭").string() + "  (不存在)\n",
                                       "按 UTF-8 读: " + (p / "输出").string() + "  (也不存在)\n"})
        EXPECT_NE(question.find(named), std::string::npos) << named << "\n" << question;
      EXPECT_EQ(dialogs.Log()[0].flags & Dialogs::kDefaultButton3, Dialogs::kDefaultButton3);
    } else {
      EXPECT_TRUE(dialogs.Log().empty());
    }
    if (row.outputs.empty()) {
      EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
      EXPECT_EQ(FoldersIn(p), before);
      continue;
    }
    ASSERT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
    std::vector<std::string> after = before;
    if (row.disk.empty()) after.push_back(row.outputs);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(FoldersIn(p), after);
    const std::string flow = test_files::ReadBytes(p / row.outputs / "flow.dat");
    EXPECT_NE(flow.find("\r\n{"), std::string::npos) << flow;
    EXPECT_TRUE(platform::FileExists((p / row.outputs / "loadedOD.dat").string()));
  }
}

// An earlier version made "杈撳嚭" from the UTF-8 "输出" it had written, and "输出" keeps the outputs of
// the runs before it: both readings of the name name a folder. A run never takes one without a
// word: the first asks which, naming both (是, the default, the GBK one the runs took so far), and
// every run's line says which it took; 否 takes "输出" and writes the name back in GBK, which names it
// alone from then on (nothing else of the file changes). The other folder keeps its files.
TEST(ParamNames, AFolderNameNamingTwoFoldersIsTheOneTheUserSays) {
  const struct {
    const char* name;
    int answer;
    std::string outputs;  // where the outputs land
    std::string other;
  } rows[] = {
      {"是: the GBK reading", Dialogs::kIdYes, "杈撳嚭", kOutputUtf8},
      {"否: the UTF-8 reading, written back in GBK", Dialogs::kIdNo, kOutputUtf8, "杈撳嚭"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet s({{"dtaParam.dat", ParamsNaming(kOutputUtf8)}}, false);
    const fs::path p = s.folder.Root();
    for (const std::string& folder : {row.outputs, row.other}) {
      fs::create_directories(p / folder);
      test_files::WriteBytes(p / folder / "flow.dat", "an earlier run's\r\n");
    }
    const std::string params = test_files::ReadBytes(p / "dtaParam.dat");
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(row.answer);
    const std::string taken = "输出目录和临时目录 (OutputDirectory, TmpDirectory): dtaParam.dat 中的名字有两种读法, 两个文件夹都存在, "
                              "用的是按 GBK 读的 " + (p / "杈撳嚭").string() + ", 不是按 UTF-8 读的 " + (p / "输出").string();
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      CRunFeedback feedback;
      const session::CTaskResult result = session::RunTask(session::kTaskSimulationOutput, s.set, feedback);
      ASSERT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
      const std::string flow = test_files::ReadBytes(p / row.outputs / "flow.dat");
      EXPECT_NE(flow.find("\r\n{"), std::string::npos) << flow;
      EXPECT_EQ(test_files::ReadBytes(p / row.other / "flow.dat"), "an earlier run's\r\n");
      const std::string details = platform::GbkToUtf8(result.details);
      const bool writtenBack = row.answer == Dialogs::kIdNo && run == 0;
      EXPECT_EQ(details.find(taken) != std::string::npos, row.answer == Dialogs::kIdYes) << details;
      EXPECT_EQ(details.find("已按 GBK 写回") != std::string::npos, writtenBack) << details;
      EXPECT_EQ(std::count(result.files.begin(), result.files.end(), (p / "dtaParam.dat").string()), writtenBack ? 1 : 0);
    }
    // Asked once, naming both.
    ASSERT_EQ(dialogs.Log().size(), 1u);
    EXPECT_EQ(dialogs.PendingReplies(), 0u);
    const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
    for (const std::string& named : {std::string("dtaParam.dat 中输出目录和临时目录 (OutputDirectory, TmpDirectory) 的名字可以有两种读法"),
                                     "按 GBK 读: " + (p / "杈撳嚭").string() + "  (到目前为止运行用的是它)\n",
                                     "按 UTF-8 读: " + (p / "输出").string() + "\n"})
      EXPECT_NE(question.find(named), std::string::npos) << named << "\n" << question;
    EXPECT_EQ(dialogs.Log()[0].flags & (Dialogs::kDefaultButton2 | Dialogs::kDefaultButton3), 0u);
    // Both keys in GBK, every other byte as it was.
    const std::string utf8 = "\"" + kOutputUtf8 + "\"";
    const std::string gbk = "\"" + kOutputGbk + "\"";
    EXPECT_EQ(test_files::ReadBytes(p / "dtaParam.dat"),
              row.answer == Dialogs::kIdYes ? params : Replace(Replace(params, utf8, gbk), utf8, gbk));
  }
}

// The task's end is what a watcher closes on: a task whose total never turns positive ends too.
TEST(TaskEnd, TasksWithoutSteps) {
  SampleSet s({{"dtaParam.dat", ParamsWith("MaxSPSAIter = 100", "MaxSPSAIter = 0")}}, false);
  CRunFeedback feedback;
  const session::CTaskResult spsa = session::RunTask(session::kTaskSpsaCalibration, s.set, feedback);
  EXPECT_TRUE(spsa.Completed()) << spsa.message;
  EXPECT_EQ(feedback.GetSpsaTotal(), 0);
  EXPECT_TRUE(feedback.HasEnded());

  // Nodes but no zones, and an empty network: the message names what is missing.
  SampleSet noZones({}, false);
  while (noZones.network.GetZoneCount() > 0)
    noZones.network.DeleteZone(const_cast<CZone*>(&noZones.network.Zones().front()));
  CTrafficNetwork empty;
  CDtaSet emptySet(empty);
  const struct {
    CDtaSet* set;
    std::string said;
  } networks[] = {{&noZones.set, "网络中没有交通小区, 未运行任何任务"}, {&emptySet, "网络中没有节点, 未运行任何任务"}};
  for (const auto& [set, said] : networks) {
    for (int code : {2, 3, 4, 5, 6, 7, 8, 9}) {
      SCOPED_TRACE(code);
      feedback.Reset();
      ASSERT_FALSE(feedback.HasEnded());
      const session::CTaskResult result = session::RunTask(code, *set, feedback);
      EXPECT_EQ(result.outcome, session::TaskOutcome::kNothingToRun);
      EXPECT_EQ(platform::GbkToUtf8(result.message), said);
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
  EXPECT_EQ(estimation_test::Lines(s.ReadOutput("est_flow.dat")).size(), 3u);
  EXPECT_FALSE(platform::FileExists(s.OutputPath("pre_flow.dat")));
}

}  // namespace
