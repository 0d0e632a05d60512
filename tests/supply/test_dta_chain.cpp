// The whole DTA chain run headless from the sample's files, as the document's output run does it:
// the inputs loaded in the document's order, then OD interval by OD interval packets from the
// historical OD, their loaded-OD counts, the simulation of the interval from the traffic carried
// over, and the sensor, lane-group and speed blocks and the loaded OD written out.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/TimeInterval.h"
#include "platform/CLocale.h"
#include "supply/SupplySimulator.h"
#include "tests/supply/SampleDtaSet.h"

namespace {

std::vector<double> ValuesOf(std::unique_ptr<CValueIterator> it) {
  std::vector<double> out;
  if (!it) return out;
  for (it->First(); !it->IsDone(); it->Next()) out.push_back(*it->CurrentItem());
  return out;
}

// The own layout of loadedOD.dat: a block per OD interval, one line per OD pair.
std::string LoadedOdBlock(const COdDemand& demand, const CIntervalRecord* loaded, int start) {
  std::string text = platform::FormatC("%d %d %.1f\n{\n", start, 0, 1.0);
  for (const auto& [index, pair] : demand.GetIndexToPair()) {
    const double count = loaded != nullptr ? loaded->GetValue(static_cast<int>(index)) : 0.0;
    platform::AppendFormatC(text, "\t{%d %d %d}\n", pair.first, pair.second, static_cast<int>(count));
  }
  return text + "}\n";
}

TEST(DtaChain, TheSampleRunsFromItsFilesIntervalByInterval) {
  dta_test::SampleDtaSet set;
  test_files::TempFolder out;
  CSupplySimulator& sim = set.simulator;
  ASSERT_GT(set.demand.GetOdPairCount(), 0u);
  set.surveillance.ReadSensorFlows(0, 0, true);

  const int L = set.Interval();
  const int runLength = set.params.StopSimulation.GetSecondsOfDay() - set.Start();
  const int intervals = runLength / L;
  ASSERT_EQ(intervals, 8);
  std::string loadedText =
      "# time(seconds since midnight) vehicle_type_code scaling_factor\n# {\n"
      "# \torigin_node destination_node current_interval_demand\n# }\n";
  std::size_t generated = 0;
  std::map<int, std::vector<int>> routes;  // packet id -> the links of its first path
  std::vector<double> simulated(static_cast<std::size_t>(set.network.GetSensorCount()), 0.0);
  std::vector<double> observed(simulated.size(), 0.0);
  for (int i = 0; i < intervals; ++i) {
    SCOPED_TRACE(i);
    const int O = set.Start() + i * L;
    const CTimeInterval W = set.OdInterval(i);
    set.RunOutputInterval(i);
    generated += set.generator.GetGeneratedPackets().size();
    for (const CPacket& p : set.generator.GetGeneratedPackets()) {
      std::vector<int>& route = routes[p.Id];
      set.paths.ExpandPath(p.FirstLink, p.DestinationNode, p.FirstPath - 1, route);
    }

    // Every packet generated so far arrived, is in the network or waits at its loader: packets
    // still waiting when an interval ends carry over with the traffic state, like those on the way.
    if (i == 0) {
      EXPECT_GT(sim.CountWaitingPackets(), 0u);
    }
    EXPECT_EQ(sim.GetArrivedCount() + sim.CountPacketsInNetwork() + sim.CountWaitingPackets(), generated);
    EXPECT_EQ(sim.GetArrivedCount() + set.store.GetPacketCount(), generated);

    // Every OD pair with demand in the interval was loaded.
    const CIntervalRecord* demand = set.odTable.GetHistoricalOd(W, 0);
    const CIntervalRecord* loaded = set.odTable.GetUpdatedOd(W, 0);
    ASSERT_NE(demand, nullptr);
    ASSERT_NE(loaded, nullptr);
    for (std::size_t k = 0; k < demand->Values.size(); ++k) {
      if (demand->Values[k] >= 1.0) {
        EXPECT_GT(loaded->GetValue(static_cast<int>(k)), 0.0) << "OD pair " << k;
      }
    }

    // Element ids index the series (a window's start empties them, counts included).
    set.moe.GetLinkFlows().SetElementCount(set.network.GetSensorCount());
    set.moe.GetLinkSpeeds().SetElementCount(set.network.GetSensorCount());
    set.moe.GetLaneGroupFlows().SetElementCount(set.network.GetLaneGroupCount());
    set.moe.GetLinkFlows().Aggregate(0, static_cast<unsigned>(L));
    set.moe.GetLaneGroupFlows().Aggregate(0, static_cast<unsigned>(L));
    set.moe.GetLinkSpeeds().Aggregate(0, static_cast<unsigned>(L));
    set.moe.GetLinkFlows().WriteBlock(out.Path("flow.dat"), static_cast<unsigned>(O));
    set.moe.GetLaneGroupFlows().WriteBlock(out.Path("lgFlow.dat"), static_cast<unsigned>(O));
    set.moe.GetLinkSpeeds().WriteBlock(out.Path("speed.dat"), static_cast<unsigned>(O));
    loadedText += LoadedOdBlock(set.demand, loaded, O);

    const std::vector<double> flows = set.moe.GetLinkFlows().GetValues();
    const std::vector<double> measured = ValuesOf(set.surveillance.GetMeasuredFlows(W));
    ASSERT_EQ(measured.size(), simulated.size());
    for (std::size_t s = 0; s < simulated.size(); ++s) {
      simulated[s] += flows[s];
      observed[s] += measured[s];
    }
  }
  test_files::WriteBytes(out.Path("loadedOD.dat"), loadedText);

  // Sensors on the routes of packets that arrived count traffic in the range of the counts the
  // sample was made from (which spread the demand over routes of its own). The output run deletes
  // the packets that arrived.
  std::set<int> used;
  for (const auto& [id, route] : routes)
    if (set.store.FindPacket(id) == nullptr) used.insert(route.begin(), route.end());

  int checked = 0;
  for (std::size_t s = 0; s < simulated.size(); ++s) {
    SCOPED_TRACE(s);
    const CSensor* sensor = set.network.FindSensor(static_cast<int>(s));
    ASSERT_NE(sensor, nullptr);
    const CSegment* segment = sensor->segment ? sensor->segment.Get() : sensor->lane->segment.Get();
    if (used.count(segment->link->id) == 0) continue;
    ++checked;
    EXPECT_GT(simulated[s], 0.5 * observed[s]);
    EXPECT_LT(simulated[s], 2.0 * observed[s]);
  }
  EXPECT_GE(checked, 3);
  // The files hold a block per interval, keyed by its start.
  const std::string flows = out.Read("flow.dat");
  EXPECT_EQ(flows.substr(0, 7), "25200\r\n");
  for (const char* name : {"flow.dat", "lgFlow.dat", "speed.dat", "loadedOD.dat"}) {
    const std::string text = out.Read(name);
    EXPECT_NE(text.find("31500"), std::string::npos) << name;
    EXPECT_EQ(std::count(text.begin(), text.end(), '{') - (std::string(name) == "loadedOD.dat" ? 1 : 0),
              std::string(name) == "loadedOD.dat" ? 8 + 8 * static_cast<long>(set.demand.GetOdPairCount()) : 8)
        << name;
  }
}

}  // namespace

namespace {

// With en-route choice the simulator asks the re-choice at every node a packet approaches: the
// packets still go where their paths lead and none is lost.
TEST(DtaChain, EnRouteChoiceKeepsEveryPacketOnAPath) {
  dta_test::SampleDtaSet set;
  set.params.AllowEnrouteChoice = true;
  std::size_t generated = 0;
  for (int i = 0; i < 2; ++i) {
    set.RunOutputInterval(i);
    generated += set.generator.GetGeneratedPackets().size();
    const CSupplySimulator& sim = set.simulator;
    EXPECT_EQ(sim.GetArrivedCount() + sim.CountPacketsInNetwork() + sim.CountWaitingPackets(), generated);
  }
  EXPECT_GT(set.simulator.GetArrivedCount(), 0u);
  for (const CPacket& p : set.store.Packets()) {
    if (p.CurrentLink < 0 || p.NextLink < 0) continue;
    // The next link leaves where the current one ends.
    const CLink* current = set.network.FindLink(p.CurrentLink);
    const CLink* next = set.network.FindLink(p.NextLink);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->upstreamNode.Get(), current->downstreamNode.Get()) << p.Id;
  }
}

}  // namespace
