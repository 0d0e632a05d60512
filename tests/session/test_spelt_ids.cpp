// A network whose file spells its ids otherwise than 0, 1, 2 ... (as another tool may write it):
// every run gives the outputs of the same network saved (a save numbers the elements so), and
// keeps its tables at the elements' places, sized by their number.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "netfiles/NetworkFileReader.h"
#include "platform/AtomicSave.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/EstimationTasks.h"
#include "session/InputPairing.h"
#include "session/ProjectFiles.h"
#include "session/ProjectReach.h"
#include "session/SimulationTasks.h"
#include "session/TaskRunner.h"
#include "supply/MoeStore.h"
#include "supply/SupplySimulator.h"
#include "tests/session/DocumentEdits.h"
#include "tests/session/RunFolderFiles.h"
#include "tests/session/SampleSet.h"
#include "tests/session/SpeltSample.h"
#include "tests/support/ScopedUserSettings.h"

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

// The OD interval k of the sample's run (from 07:00, 15 minutes each).
CTimeInterval SamplePeriod(int k) {
  return CTimeInterval(session_test::Today(25200 + 900 * k), session_test::Today(25200 + 900 * (k + 1)));
}

// Values typed in 检测数据录入 and not saved: per sensor id, a flow and a speed of the first OD
// interval.
using Typed = std::vector<std::pair<int, double>>;

// The Matlab rows a run writes beside the observation files it reads.
constexpr const char* kMatlabRows[] = {"flow_Matlab.dat", "speed_Matlab.dat"};

// The run of `code` on the sample with `files` in place of its own, opened as the document opens it.
RunFiles RunIn(int code, const std::vector<std::pair<std::string, std::string>>& files, bool saveFirst,
               const Typed& typed = {}, std::vector<std::string>* log = nullptr) {
  SampleSet s(files, false);
  // What the document does when it opens the file.
  s.set.Files.NoteRead(s.networkPath, s.network);
  for (const auto& [sensor, value] : typed) {
    s.set.Observations.EnteredSensorFlows[SamplePeriod(0)][sensor] = value;
    s.set.Observations.EnteredSpeeds[SamplePeriod(0)][sensor] = value / 4;
  }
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
  if (log != nullptr)
    for (const CRunFeedback::Message& m : feedback.TakeMessages()) log->push_back(platform::GbkToUtf8(m.text));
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
  for (const char* name : kMatlabRows)
    if (std::filesystem::exists(s.folder.Path(name))) out.outputs[name] = s.folder.Read(name);
  if (result.networkChanged) {
    SaveAgreeing(s);
    out.savedAfter = session_test::FilesIn(s.folder.Root());
  }
  out.segments = static_cast<std::size_t>(s.network.GetSegmentCount());
  if (s.set.GetMoeStore() != nullptr) out.travelTimeCells = s.moe().GetRecords().GetCarryRow().size();
  return out;
}

RunFiles RunOn(int code, const Spelling& spelling, bool saveFirst, const Typed& typed = {},
               std::vector<std::string>* log = nullptr) {
  std::vector<std::pair<std::string, std::string>> files = session_test::SpeltFiles(spelling);
  files.emplace_back("dtaParam.dat", ShortParams());
  return RunIn(code, files, saveFirst, typed, log);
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

// Ids the network cannot hold as written (negative, an earlier element's of the kind, a link's past
// the links' number): the elements are read with the lowest ids free in their kinds, which here
// are their ids in the sample, so that every run gives what the sample itself gives (no element's
// traffic lost, none dropped, no trip of a zone so spelt), and a run that changes the network saves
// what the sample's run saves (the run inputs naming those elements by id too, under the ids saved).
TEST(SpeltIds, IdsTheNetworkCannotHoldRunAsTheNetworkNumberedInOrder) {
  const int codes[] = {session::kTaskHistoricalAnimation,  session::kTaskRlsCalibration,
                       session::kTaskSpsaCalibration,      session::kTaskEstimationPrediction,
                       session::kTaskSimulationOutput,     session::kTaskMatlabOutput,
                       session::kTaskAreaSignalOptimisation, kWebster};
  const Spelling sample{"the sample", {}, {}};
  for (const int code : codes) {
    const RunFiles expected = RunOn(code, sample, false);
    for (const Spelling* spelling : {&session_test::kNegativeIds, &session_test::kRepeatedIds,
                                     &session_test::kNegativeZone, &session_test::kFarLink}) {
      SCOPED_TRACE("run code " + std::to_string(code) + ", " + spelling->name);
      const RunFiles spelt = RunOn(code, *spelling, false);
      ExpectSameFiles(spelt.outputs, expected.outputs, sample);
      ExpectSameFiles(spelt.savedAfter, expected.savedAfter, sample);
      EXPECT_EQ(spelt.segments, expected.segments);
    }
  }
}

// The run inputs beside the network file that name elements by id (demand.dat's and socioeco.dat's
// zones, linktime.dat's links, incident.dat's segments) name an element the file wrote with an id
// the network cannot hold by that id, as the file's own records do: the run takes from them what it
// takes from the sample's.
TEST(SpeltIds, RunInputsNameElementsByTheIdsTheNetworkFileWrote) {
  const auto inputsOf = [](const Spelling& spelling) {
    SampleSet s(session_test::SpeltFiles(spelling));
    std::map<std::string, std::string> inputs;
    std::string& pairs = inputs["the OD pairs"];
    std::string& classes = inputs["the traveller classes"];
    std::string& incidents = inputs["the incidents"];
    std::string& history = inputs["the links' history"];
    EXPECT_TRUE(s.set.DtaPrepared);
    if (!s.set.DtaPrepared) return inputs;
    for (const auto& [index, pair] : s.demand().GetIndexToPair())
      pairs += std::to_string(index) + ": " + std::to_string(pair.first) + " -> " + std::to_string(pair.second) + "\n";
    s.travellers().Read({25200, 26100});
    for (const CSocioEcoRecord& r : s.travellers().GetRecords())
      classes += std::to_string(r.Origin) + " -> " + std::to_string(r.Destination) + " " + std::to_string(r.Share) + "\n";
    for (const CIncidentRecord& r : s.surveillance().GetIncidents())
      incidents += std::to_string(r.segmentId) + " " + std::to_string(r.start) + "\n";
    const CNamedItemList* table = s.linkTimes().FindTable(s.linkTimes().GetHistoricalKind());
    if (table != nullptr)
      for (std::size_t p = 0; p < table->Periods.size(); p += 10)
        for (std::size_t link = 0; link < table->Periods[p].size(); ++link)
          for (const CLinkTimeMap::Entry& e : table->Periods[p][link])
            history += std::to_string(p) + " " + std::to_string(link) + " " + std::to_string(e.value) + "\n";
    return inputs;
  };
  const std::map<std::string, std::string> expected = inputsOf(Spelling{"the sample", {}, {}});
  for (const char* what : {"the OD pairs", "the traveller classes", "the incidents", "the links' history"})
    EXPECT_FALSE(expected.at(what).empty()) << what;
  for (const Spelling* spelling : {&session_test::kNegativeIds, &session_test::kNegativeZone, &session_test::kFarLink}) {
    SCOPED_TRACE(spelling->name);
    const std::map<std::string, std::string> spelt = inputsOf(*spelling);
    for (const auto& [what, taken] : expected) EXPECT_EQ(spelt.at(what), taken) << what;
  }
}

// The document's save of the network in place (Ctrl+S), which asks nothing: a scripted dialog
// without a reply would fail it.
session::CNetworkSaveOutcome SaveAskingNothing(SampleSet& s) {
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session::CNetworkSaveRequest request;
  request.path = request.documentPath = request.networkPath = s.networkPath;
  request.title = "sample.dat";
  request.beginChange = [] { return true; };
  const session::CNetworkSaveOutcome outcome = s.set.Files.SaveNetwork(request, s.network, s.set.Observations);
  EXPECT_EQ(dialogs.Log().size(), 0u);
  return outcome;
}

// The sample's folder (but for what the runs write: outputs, path sets, Matlab rows) once the
// network read from it, with `files` in place of the sample's own, is saved; `failFirst`: after a
// first save whose commit failed (the network renumbered, no file written), followed by the run of
// `code`, whose outputs `between` receives.
std::map<std::string, std::string> SavedFolder(const std::vector<std::pair<std::string, std::string>>& files,
                                               bool failFirst = false, int code = 0, RunFiles* between = nullptr) {
  SampleSet s(files, false);
  s.set.Files.NoteRead(s.networkPath, s.network);
  if (failFirst) {
    platform::SetSaveFaultHookForTesting([](platform::SaveStep step, std::size_t) { return step != platform::SaveStep::TemporaryWritten; });
    const session::CNetworkSaveOutcome failed = SaveAskingNothing(s);
    platform::SetSaveFaultHookForTesting({});
    EXPECT_FALSE(failed.saved);
    CRunFeedback feedback;
    EXPECT_TRUE(session::RunTask(code, s.set, feedback).Completed());
    between->outputs = session_test::FilesIn(s.folder.Root() / "output");
    for (const char* name : kMatlabRows)
      if (std::filesystem::exists(s.folder.Path(name))) between->outputs[name] = s.folder.Read(name);
  }
  const session::CNetworkSaveOutcome outcome = SaveAskingNothing(s);
  EXPECT_TRUE(outcome.saved && outcome.message.empty()) << platform::GbkToUtf8(outcome.message);
  std::map<std::string, std::string> saved = session_test::FilesIn(s.folder.Root());
  std::erase_if(saved, [](const auto& file) {
    return file.first.rfind("output", 0) == 0 || file.first == "paths.dat" ||
           std::find(std::begin(kMatlabRows), std::end(kMatlabRows), file.first) != std::end(kMatlabRows);
  });
  return saved;
}

// A save writes an element whose id the network file spelt otherwise under the id it gives it, and
// moves the ids the run inputs name it by in the same commit. Each row spells one element so in the
// network file and in one run input naming it: opened, saved (as Ctrl+S saves it, asking nothing)
// and opened again, the network runs as the sample, numbered 0..n-1, runs, and the save changed
// each file beside it only in those ids (the folder holds what the sample's own save leaves). A first
// save whose commit failed leaves the network renumbered and the files as they were: a run then
// reads them as before, and the next save writes them.
TEST(SpeltIds, ASaveWritesTheIdsTheRunInputsNameElementsBy) {
  std::string params = ShortParams();
  // Past the incident's start (07:40).
  params.replace(params.find("StopSimulation = 07:30:00"), 25, "StopSimulation = 07:50:00");
  const int code = session::kTaskEstimationPrediction;
  const std::vector<std::pair<std::string, std::string>> sample{{"dtaParam.dat", params}};
  const std::map<std::string, std::string> expectedFiles = SavedFolder(sample);
  const RunFiles expected = RunIn(code, sample, false);
  const struct {
    const char* file;
    const Spelling& spelling;
    bool failFirst;
  } rows[] = {
      {"demand.dat", session_test::kNegativeZone, false},   {"demand.dat", session_test::kNegativeZone, true},
      {"truck_demand.dat", session_test::kNegativeZone, false}, {"socioeco.dat", session_test::kNegativeZone, false},
      {"linktime.dat", session_test::kNegativeLink, false},  {"incident.dat", session_test::kNegativeSegment, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.spelling.name) + " in " + row.file + (row.failFirst ? ", first save failed" : ""));
    std::vector<std::pair<std::string, std::string>> files =
        session_test::SpeltFiles(session_test::SpeltOnlyIn(row.spelling, row.file));
    files.emplace_back("dtaParam.dat", params);
    RunFiles between;
    const std::map<std::string, std::string> saved = SavedFolder(files, row.failFirst, code, &between);
    EXPECT_EQ(saved.size(), expectedFiles.size());
    for (const auto& [name, bytes] : expectedFiles) {
      const auto it = saved.find(name);
      EXPECT_TRUE(it != saved.end() && it->second == bytes) << name << " differs";
    }
    ExpectSameFiles(RunIn(code, {saved.begin(), saved.end()}, false).outputs, expected.outputs, {"the sample", {}, {}});
    if (row.failFirst) ExpectSameFiles(between.outputs, expected.outputs, {"the sample", {}, {}});
  }
}

// `text` with the zones of the OD pairs (demand files, "{origin destination ...") or of the
// traveller classes (socioeco.dat, lines that begin "origin destination ") renamed as `to` says.
std::string ZonesRenamed(const std::string& text, const std::map<int, int>& to, bool demand) {
  // The number at `from` followed by a blank: its value, and `end` after it.
  const auto number = [&text](std::size_t from, std::size_t& end) -> std::optional<int> {
    end = from < text.size() && text[from] == '-' ? from + 1 : from;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits || end >= text.size() || text[end] != ' ') return std::nullopt;
    return std::stoi(text.substr(from, end - from));
  };
  const auto renamed = [&to](int id) { return std::to_string(to.count(id) > 0 ? to.at(id) : id); };
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = demand ? text[i] == '{' : i == 0 || text[i - 1] == '\n';
    const std::size_t at = demand ? i + 1 : i;
    std::size_t originEnd = 0;
    std::size_t destinationEnd = 0;
    const std::optional<int> origin = starts ? number(at, originEnd) : std::nullopt;
    const std::optional<int> destination = origin ? number(originEnd + 1, destinationEnd) : std::nullopt;
    if (!destination) continue;
    out.append(text, copied, at - copied).append(renamed(*origin) + " " + renamed(*destination));
    copied = destinationEnd;
  }
  return out.append(text, copied);
}

// A zone deleted, and the zones after it numbered anew by the save: the OD pairs and traveller
// classes of the zones that move follow them, and those of the deleted zone keep naming no zone
// (an id below every id the files name; the save says so) rather than the zone that takes its id.
// The network opened again keeps the trips it kept before the save.
TEST(SpeltIds, ASaveLeavesTheIdsOfADeletedZoneNamingNone) {
  const auto kept = [](SampleSet& s) {
    s.set.PrepareDtaSystem(false);
    std::vector<unsigned> pairs;
    for (const auto& [index, pair] : s.demand().GetIndexToPair())
      if (s.network.FindZone(pair.first) != nullptr && s.network.FindZone(pair.second) != nullptr) pairs.push_back(index);
    return pairs;
  };
  SampleSet s({}, false);
  s.set.Files.NoteRead(s.networkPath, s.network);
  s.network.DeleteZone(s.network.FindZone(1));
  const std::vector<unsigned> before = kept(s);
  EXPECT_EQ(before, (std::vector<unsigned>{1, 4}));
  const session::CNetworkSaveOutcome outcome = SaveAskingNothing(s);
  EXPECT_TRUE(outcome.saved && outcome.information);
  const std::string told = platform::GbkToUtf8(outcome.message);
  EXPECT_NE(told.find("其中的小区编号 1 没有对应的小区"), std::string::npos) << told;
  EXPECT_NE(told.find("已依次改为 -1"), std::string::npos) << told;
  const std::map<int, int> renamed{{1, -1}, {2, 1}};
  for (const char* file : {"demand.dat", "truck_demand.dat", "socioeco.dat"}) {
    SCOPED_TRACE(file);
    const std::string sample = test_files::ReadBytes(session_test::SampleFolder() / file);
    EXPECT_EQ(s.folder.Read(file), ZonesRenamed(sample, renamed, file != std::string("socioeco.dat")));
    EXPECT_NE(s.folder.Read(file), sample);
  }
  const std::map<std::string, std::string> saved = session_test::FilesIn(s.folder.Root());
  SampleSet again({saved.begin(), saved.end()}, false);
  EXPECT_EQ(kept(again), before);
}

// The run inputs naming the elements by id lie outside the project (its run parameters read the
// input folder ../IN): the save asks before it writes them, as it asks before any file there changes
// (naming them as out of the project's reach while ../IN is not granted, as renumbered for the other
// networks reading ../IN once it is), and its 否 writes nothing at all, the network file included.
TEST(SpeltIds, TheRunInputsRenamedOutsideTheProjectAreAskedAbout) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    bool granted;  // ../IN granted to the project before the save
    int answer;
    const char* question;
  } cases[] = {
      {"not granted, 否", false, platform::IUserDialogs::kIdNo, "以外的以下文件"},
      {"not granted, 是", false, platform::IUserDialogs::kIdYes, "以外的以下文件"},
      {"granted, 否", true, platform::IUserDialogs::kIdNo, "小区的编号有变化"},
      {"granted, 是", true, platform::IUserDialogs::kIdYes, "小区的编号有变化"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_settings::ScopedSettingsHome home;
    test_files::TempFolder base("spelt-outside");
    const fs::path p = base.Root() / "P";
    const fs::path in = base.Root() / "IN";
    fs::create_directories(p);
    fs::create_directories(in);
    for (const auto& e : fs::directory_iterator(session_test::SampleFolder()))
      if (e.is_regular_file()) fs::copy(e.path(), in / e.path().filename());
    for (const auto& [name, text] : session_test::SpeltFiles(session_test::SpeltOnlyIn(session_test::kNegativeZone, "demand.dat")))
      test_files::WriteBytes(in / name, text);
    for (const char* name : {"sample.dat", "signal.txt", "dtaParam.dat"}) fs::rename(in / name, p / name);
    std::string params = test_files::ReadBytes(p / "dtaParam.dat");
    params.replace(params.find("[Files]"), 7, "[Files]\r\nInputDirectory = \"../IN\"");
    test_files::WriteBytes(p / "dtaParam.dat", params);
    const std::string network = (p / "sample.dat").string();
    if (c.granted) session::CProjectReach(network).Grant({in.string()});
    const std::map<std::string, std::string> before = session_test::FilesIn(base.Root());

    CTrafficNetwork net;
    testing::internal::CaptureStderr();
    ReadNetworkFile(net, network);
    testing::internal::GetCapturedStderr();
    CDtaSet set(net);
    set.NetworkPath = network;
    set.Files.NoteRead(network, net);
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(c.answer);
    session::CNetworkSaveRequest request;
    request.path = request.documentPath = request.networkPath = network;
    request.title = "sample.dat";
    request.beginChange = [] { return true; };
    const session::CNetworkSaveOutcome outcome = set.Files.SaveNetwork(request, net, set.Observations);

    ASSERT_EQ(dialogs.Log().size(), 1u);
    const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
    EXPECT_NE(question.find(c.question), std::string::npos) << question;
    EXPECT_NE(question.find((fs::weakly_canonical(in) / "demand.dat").string()), std::string::npos) << question;
    EXPECT_EQ(dialogs.Log()[0].flags & platform::IUserDialogs::kDefaultButtonMask, platform::IUserDialogs::kDefaultButton2);
    EXPECT_EQ(outcome.saved, c.answer == platform::IUserDialogs::kIdYes) << platform::GbkToUtf8(outcome.message);
    const std::map<std::string, std::string> after = session_test::FilesIn(base.Root());
    if (!outcome.saved) {
      EXPECT_NE(platform::GbkToUtf8(outcome.message).find("没有保存"), std::string::npos);
      EXPECT_TRUE(after == before);
    } else {
      EXPECT_EQ(after.at("IN/demand.dat"), test_files::ReadBytes(session_test::SampleFolder() / "demand.dat"));
    }
  }
}

// Save As into a folder without run inputs: of the inputs left behind, those naming elements by the
// ids the save changes are named as following the numbering of the network read, not advised to be
// copied as they are.
TEST(SpeltIds, SaveAsElsewhereTellsWhichInputsLeftBehindNameTheOldIds) {
  SampleSet s(session_test::SpeltFiles(session_test::SpeltOnlyIn(session_test::kNegativeZone, "demand.dat")), false);
  s.set.Files.NoteRead(s.networkPath, s.network);
  test_files::TempFolder elsewhere("spelt-save-as");
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session::CNetworkSaveRequest request;
  request.path = elsewhere.Path("copy.dat");
  request.title = "copy.dat";
  request.documentPath = request.networkPath = s.networkPath;
  request.beginChange = [] { return true; };
  const session::CNetworkSaveOutcome outcome = s.set.Files.SaveNetwork(request, s.network, s.set.Observations);
  EXPECT_TRUE(outcome.saved);
  const std::string told = platform::GbkToUtf8(outcome.message);
  const std::size_t copy = told.find("需要时请把它们复制到");
  const std::size_t renamed = told.find("按原来的路网的编号指明小区、节点连接或节段, 而 copy.dat 已重新编号");
  ASSERT_NE(copy, std::string::npos) << told;
  ASSERT_NE(renamed, std::string::npos) << told;
  EXPECT_EQ(told.substr(told.find('\n', renamed) + 1), "demand.dat") << told;
  const std::string copied = told.substr(copy, told.find('\n', told.find('\n', copy) + 1) - copy);
  EXPECT_NE(copied.find("truck_demand.dat"), std::string::npos) << told;
  EXPECT_EQ(copied.find(" demand.dat"), std::string::npos) << told;
  EXPECT_EQ(copied.find("\ndemand.dat"), std::string::npos) << told;
  // The file read stays as it was: the network read goes on naming zone 2 -3.
  EXPECT_NE(s.folder.Read("demand.dat").find("{0 -3 77}"), std::string::npos);
}

// The open of such a file reads every element and says which id each got; the positional inputs
// pair with the network read (none named as not pairing, no position left to no element, each
// sensor shown its values in 检测数据录入), and a save asks nothing and writes the network the
// sample's save writes, every element in it, with the run inputs naming them by the ids saved.
TEST(SpeltIds, IdsTheNetworkCannotHoldOpenAndSaveAsTheNetworkNumberedInOrder) {
  const auto savedFolder = [](const Spelling& spelling, std::vector<std::string>* said) {
    SampleSet s(session_test::SpeltFiles(spelling), false);
    CTrafficNetwork read;
    testing::internal::CaptureStderr();
    const CReadResult result = ReadNetworkFile(read, s.networkPath);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.IsWhole());
    for (const CReadProblem& note : result.notes) said->push_back(platform::GbkToUtf8(note.reason));
    s.set.Files.NoteRead(s.networkPath, s.network);
    const CDtaParams params = RunParamsOf(s.networkPath);
    for (const session::CUnpairedInput& u : s.set.Files.CheckPairing(params))
      said->push_back(u.file + ": " + platform::GbkToUtf8(u.why));
    for (const session::CUnpairedInput& u : s.set.Files.PositionNotes(params, s.network))
      said->push_back(u.file + ": " + platform::GbkToUtf8(u.why));
    // 检测数据录入 shows each of the sample's five sensors the values at its position.
    EXPECT_EQ(s.network.GetSensorCount(), 5);
    for (int sensor = 0; sensor < 5; ++sensor)
      for (const session::PositionalInput input : {session::PositionalInput::kSensorFlows, session::PositionalInput::kSpeeds})
        EXPECT_EQ(s.set.Files.ShownPositionOf(input, sensor), sensor);
    // No question: a scripted dialog without a reply would fail the save.
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    session_test::SaveDocument(s);
    EXPECT_EQ(dialogs.Log().size(), 0u);
    return session_test::FilesIn(s.folder.Root());
  };
  std::vector<std::string> none;
  const std::map<std::string, std::string> expected = savedFolder(Spelling{"the sample", {}, {}}, &none);
  EXPECT_TRUE(none.empty());
  const struct {
    const Spelling& spelling;
    std::vector<std::string> said;
  } cases[] = {
      {session_test::kNegativeIds,
       {"节点 -5 的编号是负数, 读入后编号为 10; 其他记录中的节点 -5 指的是它",
        "节段 -1 的编号是负数, 读入后编号为 0; 其他记录中的节段 -1 指的是它",
        "节段 -7 的编号是负数, 读入后编号为 12; 其他记录中的节段 -7 指的是它",
        "车道组 -5 的编号是负数, 读入后编号为 24; 车道组流量文件中位置 24 的数据归它",
        "节点连接 -2 的编号是负数, 读入后编号为 14; 其他记录中的节点连接 -2 指的是它",
        "车道 -9 的编号是负数, 读入后编号为 34; 其他记录中的车道 -9 指的是它",
        "节段 -6 的编号是负数, 读入后编号为 16; 其他记录中的节段 -6 指的是它",
        "检测器 -3 的编号是负数, 读入后编号为 3; 按位置排列数据的文件 (检测器流量、速度、方差) 中位置 3 的数据归它",
        "控制设备 -4 的编号是负数, 读入后编号为 0"}},
      {session_test::kNegativeZone, {"交通小区 -3 的编号是负数, 读入后编号为 2; 其他记录中的交通小区 -3 指的是它"}},
      {session_test::kFarLink,
       {"节点连接 2147483647 的编号超出了文件中 19 条节点连接的编号范围 (运行要求节点连接从 0 起连续编号), 读入后编号为 18; "
        "其他记录中的节点连接 2147483647 指的是它"}},
      {session_test::kRepeatedIds,
       {"车道组 24 的编号与前面的车道组重复, 读入后编号为 25; 车道组流量文件中位置 25 的数据归它",
        "节段 12 的编号与前面的节段重复, 读入后编号为 13; 其他记录中的节段 12 指的是前面的那个",
        "节点连接 16 的编号与前面的节点连接重复, 读入后编号为 17; 其他记录中的节点连接 16 指的是前面的那个",
        "检测器 3 的编号与前面的检测器重复, 读入后编号为 4; 按位置排列数据的文件 (检测器流量、速度、方差) 中位置 4 的数据归它",
        "控制设备 1 的编号与前面的控制设备重复, 读入后编号为 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling.name);
    std::vector<std::string> said;
    const std::map<std::string, std::string> saved = savedFolder(c.spelling, &said);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(saved.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      const auto it = saved.find(name);
      EXPECT_TRUE(it != saved.end() && it->second == bytes) << name << " differs";
    }
  }
}

// Values typed for sensors whose ids lie past the blocks of the observation files (sensors 3 and 4
// spelt 5 and 9; the blocks hold 5 values): the run takes each as its sensor's, as a save writes it
// at the position the sensor takes then, and the run after the save gives the same outputs.
TEST(SpeltIds, TypedValuesOfSensorsPastTheBlocksRunAsSaved) {
  const Spelling& spelling = session_test::kSensorsAndASegment;
  const Typed typed = {{5, 240}, {9, 40}};
  std::vector<std::string> log;
  const RunFiles spelt = RunOn(session::kTaskEstimationPrediction, spelling, false, typed, &log);
  const RunFiles saved = RunOn(session::kTaskEstimationPrediction, spelling, true, typed);
  ExpectSameFiles(spelt.outputs, saved.outputs, spelling);
  for (const std::string& line : log) EXPECT_EQ(line.find("没有使用"), std::string::npos) << line;
  // Typed values change what the run gives: the case is not one the values leave alone.
  const RunFiles without = RunOn(session::kTaskEstimationPrediction, spelling, false);
  EXPECT_NE(without.outputs, spelt.outputs);
}

}  // namespace
