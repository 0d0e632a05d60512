// The real-time loop on the sample: the facade, the estimation and prediction controllers, and
// the estimation-and-prediction task (task 5) as the session runs it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RunFeedback.h"
#include "session/TaskResult.h"
#include "estimation/WindowSimulation.h"
#include "dtainput/DtaParams.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "session/EstimationTasks.h"
#include "session/TaskRunner.h"
#include "tests/estimation/TextLayout.h"
#include "tests/session/DocumentEdits.h"
#include "tests/session/RunFolderFiles.h"
#include "tests/session/SampleSet.h"

using estimation_test::Fields;
using estimation_test::Format;
using session_test::FilesIn;
using session_test::SampleSet;
using session_test::WithoutHolders;

namespace {


using Vec = std::vector<double>;
using Rows = std::vector<Vec>;

// ---- file layouts ----

// The lines of a file written in the system's text mode: each ends in CR LF, and the text in a line end.
std::vector<std::string> Lines(const std::string& text) {
  const std::vector<std::string> lines = estimation_test::Lines(text);
  for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << "a bare line feed";
  return lines;
}

// Every line holds `columns` values, each written as `format` writes it and followed by a tab.
Rows RowValues(const std::string& text, std::size_t columns, const char* format) {
  Rows rows;
  for (const std::string& line : Lines(text)) {
    rows.push_back(Fields(line, format));
    EXPECT_EQ(rows.back().size(), columns) << line;
  }
  return rows;
}

// Blocks of "H", "{", one "\t<i>\t1\t<integer>" line per element, "}"; the headers in order.
std::vector<int> FlowBlockHeaders(const std::string& text, std::size_t elements) {
  std::vector<int> headers;
  const std::vector<std::string> lines = Lines(text);
  std::size_t i = 0;
  while (i < lines.size()) {
    headers.push_back(std::atoi(lines[i].c_str()));
    EXPECT_EQ(lines[i], std::to_string(headers.back()));
    EXPECT_EQ(lines[i + 1], "{");
    for (std::size_t e = 0; e < elements; ++e) {
      const std::string& line = lines[i + 2 + e];
      const std::string prefix = "\t" + std::to_string(e) + "\t1\t";
      EXPECT_EQ(line.substr(0, prefix.size()), prefix);
      EXPECT_EQ(std::to_string(std::atoi(line.c_str() + prefix.size())), line.substr(prefix.size()));
    }
    EXPECT_EQ(lines[i + 2 + elements], "}");
    i += elements + 3;
  }
  return headers;
}

// Sections of "// Impedances in <p> min in the est/pre horizon", lines "<link>\t\t\t\t<key>\t\t\t\t<%g>",
// a dashed line and an empty line; one empty line after each call. The periods in order, -1 per call end.
std::vector<int> ImpedancePeriods(const std::string& text) {
  std::vector<int> periods;
  const std::string head = "// Impedances in ";
  const std::string dashes = "// -------------------------------------------------------------------";
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      periods.push_back(-1);
      continue;
    }
    EXPECT_EQ(lines[i].substr(0, head.size()), head) << i;
    const int p = std::atoi(lines[i].c_str() + head.size());
    EXPECT_EQ(lines[i], head + std::to_string(p) + " min in the est/pre horizon");
    periods.push_back(p);
    for (++i; i < lines.size() && lines[i] != dashes; ++i) {
      int link = 0, key = 0;
      char value[64] = {};
      if (std::sscanf(lines[i].c_str(), "%d\t\t\t\t%d\t\t\t\t%63s", &link, &key, value) != 3) {
        ADD_FAILURE() << "not an impedance line: " << lines[i];
        continue;
      }
      EXPECT_EQ(lines[i], std::to_string(link) + "\t\t\t\t" + std::to_string(key) + "\t\t\t\t" +
                              Format("%g", std::strtod(value, nullptr)));
    }
    ++i;
    EXPECT_TRUE(i < lines.size() && lines[i].empty());
  }
  return periods;
}

// The counts of the sample's sensor file per 15-minute block.
Rows ObservedCounts(SampleSet& set, int windows) {
  set.surveillance().ReadSensorFlows(0, 0, true);
  Rows out;
  for (int k = 0; k < windows; ++k) {
    const std::time_t s = session_test::Today(set.Start() + 900 * k);
    Vec v;
    if (auto it = set.surveillance().GetMeasuredFlows(CTimeInterval(s, s + 900)))
      for (it->First(); !it->IsDone(); it->Next()) v.push_back(*it->CurrentItem());
    out.push_back(v);
  }
  return out;
}

double SquaredError(const Rows& a, const Rows& b) {
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
    for (std::size_t i = 0; i < a[k].size() && i < b[k].size(); ++i) sum += (a[k][i] - b[k][i]) * (a[k][i] - b[k][i]);
  return sum;
}

// The sensor flows of the run period simulated window by window from the historical OD, the traffic
// at the end of each window carried into the next.
Rows HistoricalFlows(int windows) {
  SampleSet set;
  Rows out;
  for (int k = 0; k < windows; ++k) {
    const int s = set.Start() + 900 * k;
    const std::time_t start = session_test::Today(s);
    set.realTime().GeneratePackets(start, start + 900, CPacketGenerator::kHistoricalOd);
    set.moeManager().SetStartTime(s);
    SimulateWindowFromSavedState(set.simulator(), CTimeInterval(start, start + 900), set.params());
    set.moeManager().AggregateFlows(start, start + 900);
    out.push_back(set.moe().GetLinkFlows().GetValues());
    set.simulator().SaveTrafficState();
  }
  return out;
}

}  // namespace

// ---- facade ---------------------------------------------------------------------------------

TEST(RealTimeManager, RouteChoiceCoefficientsReachPathTableAndBehaviourModel) {
  SampleSet set;
  set.realTime().SetRouteChoiceCoefficients(-0.02, 0.25, -3.0);
  double b1 = 0, b2 = 0, b3 = 0;
  set.paths().GetChoiceCoefficients(b1, b2, b3);
  EXPECT_EQ(b1, -0.02);
  EXPECT_EQ(b3, -3.0);
  b1 = b2 = b3 = 0;
  set.realTime().GetRouteChoiceCoefficients(b1, b2, b3);
  EXPECT_EQ(b2, 0.25);
  EXPECT_EQ(b3, -3.0);
}

// ---- task 5 on the sample -------------------------------------------------------------------

// The session's task 5 on the sample, from a set not yet prepared (the task prepares it).
class SampleTask : public ::testing::Test {
 protected:
  static constexpr int kWindows = 8;
  static void SetUpTestSuite() {
    set_ = new SampleSet({}, false);
    feedback_ = new CRunFeedback();
    result_ = session::RunEstimationAndPrediction(set_->set, *feedback_);
  }
  static void TearDownTestSuite() {
    delete set_;
    delete feedback_;
    set_ = nullptr;
    feedback_ = nullptr;
  }
  static std::string Read(const char* name) { return set_->ReadOutput(name); }
  static SampleSet* set_;
  static CRunFeedback* feedback_;
  static session::CTaskResult result_;
};

SampleSet* SampleTask::set_ = nullptr;
CRunFeedback* SampleTask::feedback_ = nullptr;
session::CTaskResult SampleTask::result_;

// Relative to the sample's folder: the outputs in "output", the Matlab rows of the observations
// beside the sensor file.
constexpr const char* kTaskFiveFiles[] = {
    "output/est_flow.dat",     "output/est_lg_flow.dat",   "output/est_speed.dat",  "output/est_density.dat",
    "output/est_queuelen.dat", "output/est_impedance.dat", "output/est_packets.dat", "output/pre_flow.dat",
    "output/pre_speed.dat",    "output/pre_density.dat",   "output/pre_queuelen.dat", "output/pre_impedance.dat",
    "flow_Matlab.dat",         "output/Matlab_est_od.dat", "output/Est_demand.dat"};

TEST_F(SampleTask, CompletesEveryIntervalAndProducesItsFiles) {
  EXPECT_TRUE(result_.Completed()) << result_.message;
  EXPECT_TRUE(result_.filesProduced);
  // The files the task names end with the Matlab rows of the observations, which it rewrote in
  // the input folder beside the sensor file, and the path sets its preparation wrote there (the
  // sample has none).
  ASSERT_GE(result_.files.size(), 3u);
  const std::vector<std::string> beside(result_.files.end() - 3, result_.files.end());
  const std::string& input = set_->set.GetParams()->InputDirectory;
  EXPECT_EQ(beside, (std::vector<std::string>{platform::JoinPath(input, "flow_Matlab.dat"),
                                              platform::JoinPath(input, "speed_Matlab.dat"),
                                              platform::JoinPath(input, "paths.dat")}));
  EXPECT_FALSE(result_.networkChanged);
  EXPECT_EQ(feedback_->GetTotal(), kWindows);
  EXPECT_EQ(feedback_->GetDone(), kWindows);
  EXPECT_TRUE(set_->set.DtaPrepared);
}

// The session adds nothing to the engine's own steps: the controllers driven by hand on a set of
// the same seed write the same bytes, file for file.
TEST_F(SampleTask, TheEnginesOwnLoopWritesTheSameBytes) {
  SampleSet engine;
  engine.RunEstimationWindows();
  for (const char* name : kTaskFiveFiles) {
    const std::string bytes = set_->folder.Read(name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(bytes == engine.folder.Read(name)) << name;
  }
}

// The sample's dtaParam.dat sets the seed: a run of another copy, given no seed of its own (as the
// document runs it), writes the same bytes as the suite's run, file for file.
TEST_F(SampleTask, TheSamplesOwnSeedRepeatsTheRun) {
  SampleSet again({}, false);
  again.set.SetSeed(std::nullopt);
  CRunFeedback feedback;
  ASSERT_TRUE(session::RunEstimationAndPrediction(again.set, feedback).Completed());
  EXPECT_EQ(again.set.GetLastSeed(), session_test::kSampleSeed);
  EXPECT_EQ(again.params().RandomSeed, static_cast<int>(session_test::kSampleSeed));
  for (const char* name : kTaskFiveFiles) {
    const std::string bytes = set_->folder.Read(name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(bytes == again.folder.Read(name)) << name;
  }
}

TEST_F(SampleTask, EstimationOutputsOneRecordPerWindowInTheirLayouts) {
  SampleSet& s = *set_;
  const std::size_t sensors = static_cast<std::size_t>(s.network.GetSensorCount());
  EXPECT_EQ(RowValues(Read("est_flow.dat"), sensors, "%g").size(), 8u);
  EXPECT_EQ(RowValues(Read("est_speed.dat"), sensors, "%.2f").size(), 8u);
  EXPECT_EQ(RowValues(Read("est_density.dat"), static_cast<std::size_t>(s.network.GetSegmentCount()), "%.5f").size(), 8u);
  EXPECT_EQ(RowValues(Read("est_queuelen.dat"), static_cast<std::size_t>(s.network.GetLaneCount()), "%.1f").size(), 8u);
  const Rows od = RowValues(Read("Matlab_est_od.dat"), 6, "%.0f");
  ASSERT_EQ(od.size(), 8u);
  for (const Vec& row : od)
    for (double v : row) EXPECT_GE(v, 0.0);
  // Lane-group flows: one block per window stamped with its start.
  const std::vector<int> headers = FlowBlockHeaders(Read("est_lg_flow.dat"), static_cast<std::size_t>(s.network.GetLaneGroupCount()));
  ASSERT_EQ(headers.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(headers[static_cast<std::size_t>(k)], s.Start() + 900 * k);
  // Impedances: the window's fifteen minutes, one section each, per window.
  const std::vector<int> periods = ImpedancePeriods(Read("est_impedance.dat"));
  ASSERT_EQ(periods.size(), 8u * 16u);
  for (std::size_t i = 0; i < periods.size(); ++i) EXPECT_EQ(periods[i], i % 16 == 15 ? -1 : static_cast<int>(i % 16)) << i;
  // Packets on the network at each window's end, with the header once.
  const std::vector<std::string> packets = Lines(Read("est_packets.dat"));
  ASSERT_GE(packets.size(), 4u);
  EXPECT_EQ(packets[0], "# time(seconds since midnight)");
  std::vector<int> stamps;
  for (std::size_t i = 4; i < packets.size(); ++i)
    if (packets[i] == "{") stamps.push_back(std::atoi(packets[i - 1].c_str()));
  ASSERT_EQ(stamps.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(stamps[static_cast<std::size_t>(k)], s.Start() + 900 * (k + 1));
  // The observations read, rewritten whole beside the sensor file: the loading read every block of
  // the sensor and speed files for the entered observations.
  EXPECT_EQ(RowValues(s.folder.Read("flow_Matlab.dat"), sensors, "%g").size(), 8u);
  EXPECT_EQ(RowValues(s.folder.Read("speed_Matlab.dat"), sensors, "%g").size(), 8u);
  EXPECT_FALSE(platform::FileExists(s.OutputPath("Matlab_pre_od.dat")));
}

TEST_F(SampleTask, PredictionOutputsTwoRowsPerHorizon) {
  SampleSet& s = *set_;
  const std::size_t sensors = static_cast<std::size_t>(s.network.GetSensorCount());
  EXPECT_EQ(RowValues(Read("pre_flow.dat"), sensors, "%g").size(), 16u);
  EXPECT_EQ(RowValues(Read("pre_speed.dat"), sensors, "%.2f").size(), 16u);
  EXPECT_EQ(RowValues(Read("pre_density.dat"), static_cast<std::size_t>(s.network.GetSegmentCount()), "%.5f").size(), 16u);
  EXPECT_EQ(RowValues(Read("pre_queuelen.dat"), static_cast<std::size_t>(s.network.GetLaneCount()), "%.1f").size(), 16u);
  const std::vector<int> periods = ImpedancePeriods(Read("pre_impedance.dat"));
  ASSERT_EQ(periods.size(), 8u * 31u);
  for (std::size_t i = 0; i < periods.size(); ++i) EXPECT_EQ(periods[i], i % 31 == 30 ? -1 : static_cast<int>(i % 31)) << i;
  // The horizon's packets left the store with it: none departs after the last estimation window.
  EXPECT_EQ(s.store().SelectPacketsInWindow(CPacketWindow{static_cast<unsigned>(s.Start() + 7200), 200000u}), nullptr);
  EXPECT_LE(s.prediction().GetLastIterationCount(), s.params().MaxPredIter);
  EXPECT_GE(s.prediction().GetLastIterationCount(), 1);
}

TEST_F(SampleTask, EstimatedDemandHoldsEachWindowsLastEstimate) {
  SampleSet& s = *set_;
  const Rows od = RowValues(Read("Matlab_est_od.dat"), 6, "%.0f");
  std::string expected =
      "# time(seconds since midnight) vehicle_type_code scaling_factor\r\n# {\r\n"
      "# \torigin_node destination_node current_interval_demand\r\n# }\r\n";
  for (int k = 0; k < 8; ++k) {
    expected += std::to_string(s.Start() + 900 * k) + " 3 1.0\r\n{\r\n";
    int j = 0;
    for (const auto& [index, pair] : s.demand().GetIndexToPair())
      expected += "\t{" + std::to_string(pair.first) + " " + std::to_string(pair.second) + " " +
                  std::to_string(static_cast<int>(od[static_cast<std::size_t>(k)][static_cast<std::size_t>(j++)])) + "}\r\n";
    expected += "}\r\n";
  }
  EXPECT_EQ(Read("Est_demand.dat"), expected);
  EXPECT_EQ(s.estimator().GetLastEstimatedWindow(),
            CTimeInterval(session_test::Today(s.Start() + 6300), session_test::Today(s.Start() + 7200)));
}

TEST_F(SampleTask, SensorErrorNoLargerThanWithTheHistoricalOd) {
  const Rows observed = ObservedCounts(*set_, kWindows);
  const Rows estimated = RowValues(Read("est_flow.dat"), observed.front().size(), "%g");
  const double withEstimate = SquaredError(estimated, observed);
  const double withHistory = SquaredError(HistoricalFlows(kWindows), observed);
  EXPECT_LE(withEstimate, withHistory);
  RecordProperty("estimated", std::to_string(withEstimate));
  RecordProperty("historical", std::to_string(withHistory));
}

// The run leaves the sample's inputs as shipped, byte for byte, so a second run on them writes the
// same outputs; est_packets.dat, which runs add to, gets the same blocks once more.
TEST_F(SampleTask, ASecondRunFindsTheInputsAsShippedAndRepeatsTheOutputs) {
  SampleSet& s = *set_;
  const auto expectShipped = [&] {
    for (const auto& e : std::filesystem::directory_iterator(session_test::SampleFolder())) {
      if (e.is_regular_file()) {
        EXPECT_TRUE(s.folder.Read(e.path().filename().string()) == test_files::ReadBytes(e.path())) << e.path().filename();
      }
    }
  };
  expectShipped();
  std::map<std::string, std::string> first = FilesIn(s.folder.Root() / "output");
  ASSERT_EQ(first.count("est_lg_flow.dat"), 1u);
  CRunFeedback again;
  ASSERT_TRUE(session::RunTask(session::kTaskEstimationPrediction, s.set, again).Completed());
  expectShipped();
  std::map<std::string, std::string> second = FilesIn(s.folder.Root() / "output");
  const std::string packets = first["est_packets.dat"];
  // The comment header comes once, before the first block (stamped with the first window's end).
  const std::size_t blocks = packets.find("\r\n" + std::to_string(s.Start() + 900) + "\r\n");
  ASSERT_NE(blocks, std::string::npos);
  EXPECT_TRUE(second["est_packets.dat"] == packets + packets.substr(blocks + 2));
  first.erase("est_packets.dat");
  second.erase("est_packets.dat");
  EXPECT_TRUE(second == first);
}

// Task 5 over its first half hour on the sample after `before`: every file of the output folder,
// and the Matlab rows the run writes beside the inputs.
std::map<std::string, std::string> HalfHourOutputsAfter(const std::function<void(SampleSet&)>& before) {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 07:30:00");
  SampleSet s({{"dtaParam.dat", params}}, false);
  before(s);
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskEstimationPrediction, s.set, feedback);
  EXPECT_TRUE(result.Completed()) << result.message;
  std::map<std::string, std::string> files = FilesIn(s.folder.Root() / "output");
  for (const char* name : {"flow_Matlab.dat", "speed_Matlab.dat"}) files[name] = s.folder.Read(name);
  return files;
}

// Edits not saved are estimated as the same edits saved first: with ids missing where elements
// were deleted, every output per sensor, lane group or lane lists the document's elements in the
// order of its list (which a save numbers 0, 1, 2 ...), and a sensor takes the observations and
// the variance that its id pairs it with in the files; the Matlab rows of the observations too
// (a deleted sensor's column left out).
TEST(EstimationRun, EditsNotSavedGiveTheOutputsOfTheSameEditsSaved) {
  const struct {
    const char* name;
    void (*edit)(SampleSet&);
  } cases[] = {
      {"sensor 1 deleted", session_test::DeleteSensorOne},
      {"the last sensor deleted", session_test::DeleteTheLastSensor},
      {"a lane group and a lane deleted", session_test::DropALaneGroupAndALane},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> unsaved = HalfHourOutputsAfter(c.edit);
    const std::map<std::string, std::string> saved = HalfHourOutputsAfter([&c](SampleSet& s) {
      c.edit(s);
      session_test::SaveDocument(s);
    });
    for (const char* name : {"est_flow.dat", "est_speed.dat", "est_lg_flow.dat", "est_queuelen.dat", "Est_demand.dat"})
      EXPECT_EQ(unsaved.count(name), 1u) << name;
    EXPECT_FALSE(unsaved.at("flow_Matlab.dat").empty());
    EXPECT_EQ(unsaved.size(), saved.size());
    for (const auto& [name, bytes] : saved) {
      ASSERT_EQ(unsaved.count(name), 1u) << name;
      // A packet names the segment or lane it stands on by id, as the document numbers it.
      if (name == "est_packets.dat") {
        EXPECT_TRUE(WithoutHolders(unsaved.at(name)) == WithoutHolders(bytes)) << name << " differs";
        continue;
      }
      EXPECT_TRUE(unsaved.at(name) == bytes) << name << " differs";
    }
  }
}

// ---- controllers ----------------------------------------------------------------------------

TEST(EstimationController, AtLeastOneIterationWhateverTheLimit) {
  for (int limit : {1, 0, -3}) {
    SampleSet set;
    set.estimation().SetInputs(&set.realTime(), &set.simulator(), &set.network, &set.moeManager(), limit, &set.params());
    set.RunEstimationWindows(1);
    EXPECT_EQ(set.estimation().GetLastIterationCount(), 1) << limit;
    EXPECT_EQ(RowValues(set.ReadOutput("est_flow.dat"), 5, "%g").size(), 1u);
  }
  SampleSet set;
  set.estimation().SetInputs(&set.realTime(), &set.simulator(), &set.network, &set.moeManager(), 3, &set.params());
  set.RunEstimationWindows(1);
  EXPECT_LE(set.estimation().GetLastIterationCount(), 3);
  if (set.estimation().GetLastIterationCount() < 3) {
    EXPECT_LE(set.estimation().GetLastDistance(), 0.1);
  }
}

// The packets a window holds after an estimation pass stand for the estimate: the first pass
// changes them from the prior (the estimate of the window before) they were generated from.
TEST(EstimationController, TheWindowsPacketsFollowTheEstimate) {
  SampleSet set;
  set.RunEstimationWindows(1);
  const int s = set.Start() + 900;
  const std::time_t start = session_test::Today(s);
  const std::time_t end = start + 900;
  // The start of the second window's step, then one pass.
  set.realTime().GeneratePackets(start, end, CPacketGenerator::kEstimatedOd);
  set.realTime().ClearEstimateWindow(start, end);
  set.realTime().ClearDeviationWindow(start, end);
  set.surveillance().ReadSensorFlows(start, end, false);
  set.estimation().UpdateDemand(start, end);
  const Vec estimate = set.estimator().GetEstimateTable().at(CTimeInterval(start, end));
  const Vec prior = set.estimator().GetEstimateTable().at(CTimeInterval(start - 900, start));
  std::map<std::pair<int, int>, int> packets;
  auto it = set.store().SelectPacketsInWindow(CPacketWindow{static_cast<unsigned>(s), static_cast<unsigned>(s + 900)});
  ASSERT_NE(it, nullptr);
  for (it->First(); !it->IsDone(); it->Next()) {
    const CPacket& p = *it->CurrentItem();
    const CNode* o = set.network.FindNode(p.OriginNode);
    const CNode* d = set.network.FindNode(p.DestinationNode);
    packets[{o->GetZoneHandle()->id, d->GetZoneHandle()->id}]++;
  }
  for (const auto& [index, pair] : set.demand().GetIndexToPair()) {
    // Whole packets per cell, trucks counting with their PCE: a few per cent below the estimate at
    // most, and nowhere near estimate plus prior.
    EXPECT_LE(packets[pair], estimate[index] + 1.0) << index;
    EXPECT_GE(packets[pair], 0.92 * estimate[index] - 2.0) << index << " prior " << prior[index];
  }
}

// A first window without counts leaves the estimator without an estimated window; the prediction
// after it used to divide by that window's length of 0.
TEST(PredictionController, NothingToPredictBeforeTheFirstEstimate) {
  std::string flows = test_files::ReadBytes((session_test::SampleFolder() / "flow.dat").string());
  flows = flows.substr(flows.find("26100"));  // the 07:00 block is gone
  SampleSet set({{"flow.dat", flows}});
  set.RunEstimationWindows(1);
  EXPECT_TRUE(set.estimator().GetEstimateTable().empty());
  EXPECT_EQ(set.estimator().GetLastEstimatedWindow(), CTimeInterval(0, 0));
  // The horizon is still simulated from the historical OD and written.
  EXPECT_EQ(RowValues(set.ReadOutput("pre_flow.dat"), 5, "%g").size(), 2u);
  EXPECT_EQ(RowValues(set.ReadOutput("Matlab_est_od.dat"), 6, "%.0f").size(), 0u);
}

TEST(PredictionController, IterationsAndHorizons) {
  {
    // One iteration: a simulation before the loop and one in it.
    SampleSet set;
    set.prediction().SetInputs(&set.realTime(), &set.simulator(), 1, &set.network, &set.moeManager(), &set.linkTimes(), &set.params());
    set.RunEstimationWindows(1);
    EXPECT_EQ(set.prediction().GetLastIterationCount(), 1);
  }
  {
    // A horizon shorter than one OD interval writes no rows, but its impedance section.
    SampleSet set;
    set.params().HorizonLength = 10;
    set.RunEstimationWindows(1);
    EXPECT_EQ(set.ReadOutput("pre_flow.dat"), "");
    EXPECT_EQ(set.ReadOutput("pre_speed.dat"), "");
    const std::vector<int> periods = ImpedancePeriods(set.ReadOutput("pre_impedance.dat"));
    EXPECT_EQ(periods.size(), 11u);
  }
}

