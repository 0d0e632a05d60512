// Webster timing on the sample network: its two signalised intersections (nodes 1 and 2, each with
// an all-day and a morning-peak plan of two phases) timed from the sample's lane-group flows, or
// from flows written for the case at hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/WebsterTiming.h"
#include "netfiles/NetworkFileReader.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Node.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "tests/support/TempFiles.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

namespace fs = std::filesystem;

// (green, offset) of every phase of every plan, by plan start and phase number.
using Timing = std::map<int, std::map<int, std::pair<int, int>>>;

class WebsterOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    const fs::path sample = fs::path(source ? source : ".") / "examples" / "sample";
    for (const fs::directory_entry& e : fs::directory_iterator(sample)) {
      if (e.is_regular_file()) fs::copy(e.path(), dir_.Root() / e.path().filename());
    }
    ASSERT_TRUE(ReadNetworkFile(net_, dir_.Path("sample.dat")).IsWhole());
    params_.SetDirectories(dir_.Path("sample.dat"));
    ASSERT_TRUE(params_.Read().IsWhole());
    const std::string folder = params_.InputDirectory + "\\";
    observed_.SetFilePaths(folder + params_.SensorsFile, folder + "est_lg_flow.dat", folder + "speed.dat",
                           folder + params_.IncidentFile);
    observed_.SetNetwork(&net_);
    observed_.SetTimeOffset(params_.StartSimulation.GetSecondsOfDay());
    webster_.SetInputs(&params_, &net_, &observed_);
  }

  // The OD interval from 07:45 to 08:00, the one the document's default choice of 8:00 falls in.
  CTimeInterval PeakInterval() const {
    const std::time_t length = params_.OdInterval * 60;
    const std::time_t start = params_.StartSimulation.value + 3 * length;
    return CTimeInterval(start, start + length);
  }

  // A lane-group flow file of one block (08:00) with the given flows, every other lane group 0, in
  // place of what was read.
  void WriteFlows(const std::map<int, int>& flows) {
    std::string text = "28800\r\n{\r\n";
    for (int id = 0; id < net_.GetLaneGroupCount(); ++id) {
      const auto it = flows.find(id);
      text += "\t" + std::to_string(id) + "\t1\t" + std::to_string(it == flows.end() ? 0 : it->second) + "\r\n";
    }
    dir_.Write("est_lg_flow.dat", text + "}\r\n");
    observed_.ClearObservations();
  }

  Timing TimingOf(int controllerId) const {
    Timing out;
    const CSignalController* controller = net_.FindSignalController(controllerId);
    std::vector<int> starts;
    controller->GetPlanStartTimes(starts);
    for (int start : starts) {
      CPhaseMap phases;
      controller->GetPlan(start, phases);
      for (const auto& [number, phase] : phases) out[start][number] = {phase.greenTime, phase.offset};
    }
    return out;
  }

  void Time(int nodeId) { webster_.ComputeTiming(net_.FindNode(nodeId), PeakInterval()); }

  test_settings::ScopedUserSettings settings_;  // segments take their type defaults from it
  test_files::TempFolder dir_;
  CTrafficNetwork net_;
  CDtaParams params_;
  CSurveillanceData observed_;
  CWebsterTiming webster_;
};

// Node 1 at 08:00: phase 1's critical lane group is the one-lane group 1 (98 / 495), phase 2's the
// two-lane group 16 (289 / 990). Node 2: group 7 (94 / 495) and group 24 (98 / 990), whose split
// of 6.45 s is raised to the 10 s minimum. Both plans of each controller get the greens; the
// first phase keeps its offset (node 2's 20 s).
TEST_F(WebsterOnSample, TimesBothIntersectionsFromTheSampleFlows) {
  Time(1);
  EXPECT_EQ(webster_.GetPhases(), (std::vector<std::int16_t>{1, 2}));
  ASSERT_EQ(webster_.GetLaneGroups().size(), 8u);  // four approaches, two groups each
  EXPECT_NEAR(webster_.GetFlowRatioSum(), 98.0 / 495 + 289.0 / 990, 1e-12);
  EXPECT_NEAR(webster_.GetCycle(), 33.3267, 1e-4);
  EXPECT_EQ(webster_.GetLastLostTime(), 8.0);
  const Timing node1{{0, {{1, {11, 0}}, {2, {16, 0}}}}, {25200, {{1, {11, 0}}, {2, {16, 0}}}}};
  EXPECT_EQ(TimingOf(0), node1);

  Time(2);
  EXPECT_NEAR(webster_.GetFlowRatioSum(), 94.0 / 495 + 98.0 / 990, 1e-12);
  EXPECT_NEAR(webster_.GetCycle(), 23.90625, 1e-9);
  const Timing node2{{0, {{1, {11, 20}}, {2, {10, 0}}}}, {25200, {{1, {11, 20}}, {2, {10, 0}}}}};
  EXPECT_EQ(TimingOf(1), node2);
  EXPECT_EQ(TimingOf(0), node1);  // timing node 2 leaves node 1 alone
}

// Critical ratios per phase (two-lane groups 0 and 16 at node 1, 990 vehicles a quarter hour at a
// ratio of 1), against the cycle and the greens they give.
TEST_F(WebsterOnSample, CycleAndSplitsFromTheCriticalRatios) {
  struct Case {
    const char* name;
    int phase1Flow, phase2Flow;
    double cycle;
    int green1, green2;
  };
  const Case cases[] = {
      // y 0.3 / 0.2: C = (12 + 5) / 0.5 = 34, G = 26, greens 16.6 and 11.4.
      {"worked example", 297, 198, 34.0, 16, 11},
      // Y = 930 / 990: 17 / (1 - Y) = 280.5 is above the limit; G = 132 split 600 : 330.
      {"cycle capped at 140 s", 600, 330, 140.0, 86, 47},
      // Y = 1220 / 990 leaves no spare capacity at all.
      {"oversaturated", 700, 520, 140.0, 76, 57},
      // y 50 / 990 and 445 / 990: 26 x 50 / 495 + 1 = 3.6 is raised to 10 although the greens then
      // exceed G.
      {"minimum green", 50, 445, 34.0, 10, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFlows({{0, c.phase1Flow}, {16, c.phase2Flow}});
    Time(1);
    EXPECT_NEAR(webster_.GetCycle(), c.cycle, 1e-9);
    const Timing expected{{0, {{1, {c.green1, 0}}, {2, {c.green2, 0}}}},
                          {25200, {{1, {c.green1, 0}}, {2, {c.green2, 0}}}}};
    EXPECT_EQ(TimingOf(0), expected);
  }
}

// Flow ratios: the observed flow over the lanes' capacity in the OD interval; a lane group with
// no lanes or no saturation flow has ratio 0 rather than a division by zero, and one without an
// observed flow counts 0.
TEST_F(WebsterOnSample, FlowRatioOfALaneGroup) {
  WriteFlows({{0, 450}});
  Time(1);  // fills the flow map with node 1's lane groups
  CLane lanes[2];
  struct Case {
    const char* name;
    int id;
    int laneCount;
    double saturationFlow;
    double ratio;
  };
  const Case cases[] = {
      {"2 lanes of 0.5 veh/s over 15 min", 0, 2, 0.5, 450.0 / 900},
      {"no lanes", 0, 0, 0.5, 0.0},
      {"no saturation flow", 0, 2, 0.0, 0.0},
      {"negative saturation flow", 0, 2, -0.5, 0.0},
      {"no observed flow", 999, 2, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLaneGroup group;
    group.id = c.id;
    group.saturationFlow = c.saturationFlow;
    for (int i = 0; i < c.laneCount; ++i) group.lanes.push_back(&lanes[i]);
    EXPECT_EQ(webster_.GetFlowRatio(group), c.ratio);
  }
}

// A critical lane group without saturation flow no longer makes the ratio sum infinite: its phase
// counts 0 and the other phase takes the whole effective green.
TEST_F(WebsterOnSample, ALaneGroupWithoutSaturationFlowCountsZero) {
  WriteFlows({{0, 297}, {1, 99}, {16, 198}});
  net_.FindLaneGroup(0)->saturationFlow = 0.0;
  net_.FindLaneGroup(1)->saturationFlow = 0.0;
  Time(1);
  EXPECT_NEAR(webster_.GetFlowRatioSum(), 0.2, 1e-12);
  // C = 17 / 0.8 = 21.25, G = 13.25: phase 1 gets 1 s, raised to 10; phase 2 gets 14.25.
  EXPECT_NEAR(webster_.GetCycle(), 21.25, 1e-12);
  EXPECT_EQ(TimingOf(0).at(0), (std::map<int, std::pair<int, int>>{{1, {10, 0}}, {2, {14, 0}}}));
}

// A block that stops short of some approach lane groups: their flows count 0 and the others keep
// their own values.
TEST_F(WebsterOnSample, LaneGroupsPastTheObservedBlockCountZero) {
  dir_.Write("est_lg_flow.dat", "28800\r\n{\r\n\t0\t1\t297\r\n\t1\t1\t0\r\n\t2\t1\t0\r\n\t3\t1\t0\r\n\t4\t1\t0\r\n"
                                "\t5\t1\t0\r\n\t6\t1\t0\r\n\t7\t1\t0\r\n\t8\t1\t0\r\n\t9\t1\t0\r\n\t10\t1\t0\r\n"
                                "\t11\t1\t0\r\n\t12\t1\t198\r\n}\r\n");
  Time(1);  // groups 13, 16 and 17 lie past the block
  EXPECT_NEAR(webster_.GetFlowRatioSum(), 0.5, 1e-12);
  EXPECT_EQ(TimingOf(0).at(25200), (std::map<int, std::pair<int, int>>{{1, {16, 0}}, {2, {11, 0}}}));
}

// Nothing to time: no flow on any critical lane group (a ratio sum of 0, where the splits would
// divide by zero), a node without a controller, a controller the network does not know, no node.
TEST_F(WebsterOnSample, PlansStayWhenThereIsNothingToTime) {
  const Timing before = TimingOf(0);
  WriteFlows({});
  Time(1);
  EXPECT_EQ(webster_.GetFlowRatioSum(), 0.0);
  EXPECT_EQ(TimingOf(0), before);

  WriteFlows({{0, 297}, {16, 198}});
  Time(0);  // the arterial's west end: no controller
  webster_.ComputeTiming(nullptr, PeakInterval());
  EXPECT_EQ(TimingOf(0), before);

  // The flows are there, but node 1 names a controller that does not exist.
  CNode detached = *net_.FindNode(1);
  detached.signalControllerId = 77;
  webster_.ComputeTiming(&detached, PeakInterval());
  EXPECT_TRUE(webster_.GetPhases().empty());
  EXPECT_EQ(TimingOf(0), before);
}

// A plan with fewer phases than the controller's phase list takes the greens that fall on its own
// phases, in its own order; a phase no lane group serves has ratio 0 and gets the minimum green,
// and every phase after a plan's first loses its offset.
TEST_F(WebsterOnSample, PlansWithDifferentPhaseSets) {
  CSignalController* controller = net_.FindSignalController(0);
  CPhaseMap peak;
  controller->GetPlan(25200, peak);
  CPhaseMap evening = peak;
  evening[3] = evening[2];
  evening[3].phaseID = 3;
  evening[3].greenTime = 20;
  evening[3].offset = 5;
  controller->SetPlan(61200, evening);
  CPhaseMap night;
  night[2] = peak[2];
  night[2].offset = 7;
  controller->SetPlan(79200, night);

  WriteFlows({{0, 297}, {16, 198}});
  Time(1);
  EXPECT_EQ(webster_.GetPhases(), (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(webster_.GetLastLostTime(), 12.0);
  // Y = 0.5, C = (18 + 5) / 0.5 = 46, G = 34: greens 21.4, 14.6 and 10.
  EXPECT_NEAR(webster_.GetCycle(), 46.0, 1e-9);
  const Timing expected{{0, {{1, {21, 0}}, {2, {14, 0}}}},
                        {25200, {{1, {21, 0}}, {2, {14, 0}}}},
                        {61200, {{1, {21, 0}}, {2, {14, 0}}, {3, {10, 0}}}},
                        {79200, {{2, {21, 7}}}}};
  EXPECT_EQ(TimingOf(0), expected);
}

}  // namespace
