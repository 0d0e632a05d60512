// The assignment matrices of an estimation pass, built in parallel loops over the destinations:
// the same matrices where the system refuses the loops' threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "core/ParallelBlocks.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "network/Sensor.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "tests/estimation/EstimationTestNetwork.h"
#include "tests/support/ChildRun.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/SystemThreadLimit.h"

namespace {

using estimation_test::kSeven;

// A grid of 16 zones and 360 links with a sensor in the middle of every third link, the path sets
// of every destination, free-flow times and every zone pair in the demand.
struct GridForMatrices {
  GridForMatrices() : grid(dta_grid::BuildDtaGrid(10, 3)), net(*grid.network) {
    for (int l = 0; l < net.GetLinkCount(); l += 3) {
      CSensor s;
      s.id = net.FirstFreeSensorId();
      net.MarkSensorId(s.id);
      s.segment = net.FindLink(l)->segments.front();
      s.position = 0.5;
      net.AddSensor(s);
    }
    graph.SetNetwork(&net);
    EXPECT_TRUE(graph.Build());
    times.SetTimeBase(CSimTime(7, 0, 0), 60);
    times.SetFreeFlowSpeed(dta_grid::kSpeedKmh / 3.6);
    times.SetLinkLengths(std::vector<double>(static_cast<std::size_t>(net.GetLinkCount()), 180.0));
    times.InitHistoricalTable(net.GetLinkCount(), 30);
    times.InitSimulatedTable(net.GetLinkCount(), 30);
    times.InitUpdatedTable(net.GetLinkCount(), 30);
    times.SetWindowStart(kSeven);
    demand.SetNetwork(&net);
    unsigned pair = 0;
    for (const CZone& o : net.Zones())
      for (const CZone& d : net.Zones())
        if (o.id != d.id) demand.AddOdPair(o.id, d.id, pair++);
    demand.SetOdPairCount(pair);
    paths.SetInputs(&params, &times, &graph, &demand);
    paths.SetChoiceCoefficients(-0.01, 0.5, -5.0);
    builder.SetInputs(&net, &paths, nullptr, nullptr, nullptr, &demand);
  }

  int Pairs() const { return static_cast<int>(demand.GetOdPairCount()); }
  int Sensors() const { return net.GetSensorCount(); }

  test_settings::ScopedUserSettings settings;
  dta_grid::CDtaGridScenario grid;
  CTrafficNetwork& net;
  CRoutingGraph graph;
  CDtaParams params;
  COdDemand demand;
  CLinkTimeTable times;
  CPathTable paths;
  CAssignmentMatrixBuilder builder;
};

// The matrices of a pass (the window's and the flows of four earlier intervals' OD), built with the
// loops on all the threads they are given and on one: the same, bit for bit.
void ExpectTheSameMatricesOnOneThreadAndAll() {
  GridForMatrices g;
  g.paths.GenerateAll();
  ASSERT_EQ(g.paths.GetDestinations().size(), 16u);
  const CTimeInterval window = estimation_test::Ladder::Window(600, 1500);
  std::vector<CTimeInterval> earlier;
  std::vector<std::vector<double>> od;
  for (int k = 1; k <= 4; ++k) {
    earlier.push_back(estimation_test::Ladder::Window(600 - 900 * k, 1500 - 900 * k));
    od.emplace_back(static_cast<std::size_t>(g.Pairs()), 1.0 + k);
  }
  CIterableSparseMatrix all, one;
  std::vector<std::vector<double>> allFlows, oneFlows;
  g.builder.BuildPassMatrices(window, earlier, od, g.Pairs(), g.Sensors(), all, allFlows);
  parallel_blocks::OnThreads(1, [&] { g.builder.BuildPassMatrices(window, earlier, od, g.Pairs(), g.Sensors(), one, oneFlows); });
  EXPECT_GT(all.GetStoredEntryCount(), static_cast<std::size_t>(g.Pairs()));
  EXPECT_TRUE(all.IsEqualSparse(one));
  EXPECT_EQ(allFlows, oneFlows);
}

TEST(AssignmentMatrixThreads, TheSameMatricesOnOneThreadAndAll) { ExpectTheSameMatricesOnOneThreadAndAll(); }

// The child of the test below: the system gives the first N threads (N its mode) and refuses the
// others from before the loops' first thread starts.
TEST(AssignmentMatrixThreadsChild, TheSameMatricesWhereTheSystemRefusesThreads) {
  if (!test_child::IsChildRun())
    GTEST_SKIP() << "runs only in the child of AssignmentMatrixThreads.TheSameMatricesWhereTheSystemRefusesThreads";
  test_threads::SystemThreadLimit limit(std::stoi(test_child::Mode()));
  ExpectTheSameMatricesOnOneThreadAndAll();
}

// Where the system refuses threads after the first N, a pass's paths and matrices are made on the
// threads there are, the same; the program goes on. Each N in a child process, whose loops start
// their threads afresh.
TEST(AssignmentMatrixThreads, TheSameMatricesWhereTheSystemRefusesThreads) {
  for (const int given : test_threads::kGivenBeforeRefusals) {
    SCOPED_TRACE("threads given before the refusals: " + std::to_string(given));
    const test_child::Outcome child = test_child::RunTestInChild(
        "AssignmentMatrixThreadsChild.TheSameMatricesWhereTheSystemRefusesThreads", std::to_string(given));
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_EQ(child.exitCode, 0) << child.Describe();
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
  }
}

}  // namespace
