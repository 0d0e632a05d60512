// A network whose file spells its ids otherwise than 0, 1, 2 ... (as another tool may write it):
// every run gives the outputs of the same network saved (a save numbers the elements so), and
// keeps its tables at the elements' places, sized by their number.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/EstimationTasks.h"
#include "session/SimulationTasks.h"
#include "session/TaskRunner.h"
#include "supply/MoeStore.h"
#include "supply/SupplySimulator.h"
#include "tests/session/DocumentEdits.h"
#include "tests/session/RunFolderFiles.h"
#include "tests/session/SampleSet.h"
#include "tests/session/SpeltSample.h"

namespace {

using session_test::SampleSet;
using session_test::Spelling;

// A short run of every kind: half an hour, two SPSA iterations.
std::string ShortParams() {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 07:30:00");
  params.replace(params.find("MaxSPSAIter = 100"), 17, "MaxSPSAIter = 2");
  return params;
}

constexpr int kWebster = -1;  // Webster's timing (no task code)

struct RunFiles {
  // What the run wrote: the output folder's files and the Matlab rows beside the inputs.
  std::map<std::string, std::string> outputs;
  // Every file of the project once the run's network is saved (for the runs that change it).
  std::map<std::string, std::string> savedAfter;
  std::size_t segments = 0;
  std::size_t travelTimeCells = 0;  // of the segment travel-time table's carry-over row
};

// The save of a network whose ids leave positions of the positional files to no element asks
// before it drops their values: the user agrees (the same answer for both spellings).
void SaveAgreeing(SampleSet& s) {
  platform::ScriptedUserDialogs dialogs;
  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  platform::ScopedUserDialogs installed(dialogs);
  session_test::SaveDocument(s);
}

RunFiles RunOn(int code, const Spelling& spelling, bool saveFirst) {
  std::vector<std::pair<std::string, std::string>> files = session_test::SpeltFiles(spelling);
  files.emplace_back("dtaParam.dat", ShortParams());
  SampleSet s(files, false);
  // What the document does when it opens the file.
  s.set.Files.NoteRead(s.networkPath, s.network);
  if (saveFirst) SaveAgreeing(s);
  CRunFeedback feedback;
  session::CTaskResult result;
  if (code == kWebster) {
    result = session::PrepareWebsterTiming(s.set, &feedback);
    if (result.Completed()) result = session::ApplyWebsterTiming(s.set, s.OdInterval(1));
  } else {
    result = session::RunTask(code, s.set, feedback);
  }
  EXPECT_TRUE(result.Completed()) << platform::GbkToUtf8(result.message);
  RunFiles out;
  out.outputs = session_test::FilesIn(s.folder.Root() / "output");
  // The animation writes nothing: what it shows, the vehicles on the network, tick by tick over
  // its first OD interval.
  if (code == session::kTaskHistoricalAnimation && result.Completed()) {
    s.set.Animating = true;
    std::string& vehicles = out.outputs["vehicles on the network"];
    for (int tick = 0; tick < 90; ++tick) {
      if (session::AnimationStep(s.set, code) == session::AnimationTick::kEnded) break;
      vehicles += std::to_string(s.simulator().CountVehicles()) + " ";
    }
    s.set.Animating = false;
  }
  for (const char* name : {"flow_Matlab.dat", "speed_Matlab.dat"})
    if (std::filesystem::exists(s.folder.Path(name))) out.outputs[name] = s.folder.Read(name);
  if (result.networkChanged) {
    SaveAgreeing(s);
    out.savedAfter = session_test::FilesIn(s.folder.Root());
  }
  out.segments = static_cast<std::size_t>(s.network.GetSegmentCount());
  if (s.set.GetMoeStore() != nullptr) out.travelTimeCells = s.moe().GetRecords().GetCarryRow().size();
  return out;
}

// est_packets.dat without the packets' holders, the spelt destination named as the saved one.
std::string PacketsAsSaved(std::string text, const Spelling& spelling) {
  const auto& [spelt, saved] = spelling.destination;
  if (!spelt.empty())
    for (std::size_t at = text.find(spelt); at != std::string::npos; at = text.find(spelt, at + saved.size()))
      text.replace(at, spelt.size(), saved);
  return session_test::WithoutHolders(text);
}

void ExpectSameFiles(const std::map<std::string, std::string>& spelt, const std::map<std::string, std::string>& saved,
                     const Spelling& spelling) {
  EXPECT_EQ(spelt.size(), saved.size());
  for (const auto& [name, bytes] : saved) {
    const auto it = spelt.find(name);
    if (it == spelt.end()) {
      ADD_FAILURE() << name << " missing";
      continue;
    }
    // A packet names the segment or lane it stands on and its destination by id, as the document
    // numbers them.
    if (name.find("est_packets.dat") != std::string::npos) {
      EXPECT_TRUE(PacketsAsSaved(it->second, spelling) == session_test::WithoutHolders(bytes)) << name << " differs";
      continue;
    }
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

// Each run writes what it writes after the same network is saved, and its segment travel-time
// table holds a cell per segment (not one per id up to the largest).
TEST(SpeltIds, EveryRunGivesTheOutputsOfTheSameNetworkSaved) {
  const Spelling& sensorsAndASegment = session_test::kSensorsAndASegment;
  const Spelling& farIds = session_test::kFarIds;
  const struct {
    const char* name;
    int code;
    const Spelling& spelling;
  } runs[] = {
      {"animation", session::kTaskHistoricalAnimation, sensorsAndASegment},
      {"RLS", session::kTaskRlsCalibration, sensorsAndASegment},
      {"SPSA", session::kTaskSpsaCalibration, sensorsAndASegment},
      {"estimation and prediction", session::kTaskEstimationPrediction, sensorsAndASegment},
      {"own output layout", session::kTaskSimulationOutput, sensorsAndASegment},
      {"Matlab output layout", session::kTaskMatlabOutput, sensorsAndASegment},
      {"area signal optimisation", session::kTaskAreaSignalOptimisation, sensorsAndASegment},
      {"Webster", kWebster, sensorsAndASegment},
      {"estimation and prediction", session::kTaskEstimationPrediction, farIds},
      {"Matlab output layout", session::kTaskMatlabOutput, farIds},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.name) + ", " + run.spelling.name);
    const RunFiles spelt = RunOn(run.code, run.spelling, false);
    const RunFiles saved = RunOn(run.code, run.spelling, true);
    ExpectSameFiles(spelt.outputs, saved.outputs, run.spelling);
    ExpectSameFiles(spelt.savedAfter, saved.savedAfter, run.spelling);
    EXPECT_LE(spelt.travelTimeCells, spelt.segments);
  }
}

}  // namespace
