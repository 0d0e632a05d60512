// The whole DTA chain run headless from the sample's files, as the output run does it: the inputs
// loaded by the DTA set, then OD interval by OD interval packets from the historical OD, the
// simulation of the interval from the traffic carried over and its measures; and the path-time
// table the generation reads, on the sample's path sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "network/Loader.h"
#include "session/SimulationTasks.h"
#include "supply/PathTimeTable.h"
#include "tests/session/SampleSet.h"

namespace {

using session_test::SampleSet;

std::vector<double> ValuesOf(std::unique_ptr<CValueIterator> it) {
  std::vector<double> out;
  if (!it) return out;
  for (it->First(); !it->IsDone(); it->Next()) out.push_back(*it->CurrentItem());
  return out;
}

// OD interval k of the output run (run mode 4) as the session runs it.
void RunOutputInterval(SampleSet& set, int k) {
  set.simulator().RunMode = CSupplySimulator::kRunOutput;
  ASSERT_TRUE(session::SimulateOutputInterval(set.set, set.Start() + k * set.Interval(), nullptr));
}

// The packets the loaders released in the current window, per OD pair of zones.
std::map<std::pair<int, int>, double> LoadedByZones(const SampleSet& set) {
  std::map<std::pair<int, int>, double> out;
  for (const auto& [key, count] : set.simulator().LoadedCounts()) {
    const CNode* o = set.network.FindNode(static_cast<int>(key >> 32));
    const CNode* d = set.network.FindNode(static_cast<int>(key & 0xFFFFFFFFu));
    out[{o->GetZoneHandle()->id, d->GetZoneHandle()->id}] += count;
  }
  return out;
}

TEST(DtaChain, TheSampleRunsFromItsFilesIntervalByInterval) {
  SampleSet set;
  CSupplySimulator& sim = set.simulator();
  ASSERT_GT(set.demand().GetOdPairCount(), 0u);
  set.surveillance().ReadSensorFlows(0, 0, true);

  const int L = set.Interval();
  const int intervals = static_cast<int>(set.set.RunLength) / L;
  ASSERT_EQ(intervals, 8);
  std::size_t generated = 0;
  std::map<int, std::vector<int>> routes;  // packet id -> the links of its first path
  std::map<std::pair<int, int>, double> demanded, loaded;
  std::vector<double> simulated(static_cast<std::size_t>(set.network.GetSensorCount()), 0.0);
  std::vector<double> observed(simulated.size(), 0.0);
  for (int i = 0; i < intervals; ++i) {
    SCOPED_TRACE(i);
    const CTimeInterval W = set.OdInterval(i);
    RunOutputInterval(set, i);
    generated += set.generator().GetGeneratedPackets().size();
    for (const CPacket& p : set.generator().GetGeneratedPackets()) {
      std::vector<int>& route = routes[p.Id];
      set.paths().ExpandPath(p.FirstLink, p.DestinationNode, p.FirstPath - 1, route);
    }

    // Every packet generated so far arrived, is in the network or waits at its loader: packets
    // still waiting when an interval ends carry over with the traffic state, like those on the way.
    // None waits for want of a path: each end was drawn among the nodes that serve it.
    EXPECT_EQ(sim.CountTripsLeft().withoutPath, 0u);
    EXPECT_EQ(sim.GetArrivedCount() + sim.CountPacketsInNetwork() + sim.CountWaitingPackets(), generated);
    EXPECT_EQ(sim.GetArrivedCount() + set.store().GetPacketCount(), generated);

    const CIntervalRecord* demand = set.odTable().GetHistoricalOd(W, 0);
    ASSERT_NE(demand, nullptr);
    for (const auto& [index, pair] : set.demand().GetIndexToPair())
      if (demand->Values[index] >= 1.0) demanded[pair] += demand->Values[index];
    for (const auto& [pair, count] : LoadedByZones(set)) loaded[pair] += count;

    const std::vector<double> flows = set.moeManager().GetSensorFlows()->GetValues();
    const std::vector<double> measured = ValuesOf(set.surveillance().GetMeasuredFlows(W));
    ASSERT_EQ(measured.size(), simulated.size());
    for (std::size_t s = 0; s < simulated.size(); ++s) {
      simulated[s] += flows[s];
      observed[s] += measured[s];
    }
  }
  // Every OD pair with demand was loaded; what was not loaded still waits at its loader.
  double loadedTotal = 0.0;
  for (const auto& [pair, count] : loaded) loadedTotal += count;
  for (const auto& [pair, count] : demanded) EXPECT_GT(loaded[pair], 0.0) << pair.first << " " << pair.second;
  EXPECT_EQ(static_cast<std::size_t>(loadedTotal) + sim.CountWaitingPackets(), generated);

  // Sensors on the routes of packets that arrived count traffic in the range of the counts the
  // sample was made from (which spread the demand over routes of its own). The output run deletes
  // the packets that arrived.
  std::set<int> used;
  for (const auto& [id, route] : routes)
    if (set.store().FindPacket(id) == nullptr) used.insert(route.begin(), route.end());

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
}

// With en-route choice the simulator asks the re-choice at every node a packet approaches: the
// packets still go where their paths lead and none is lost.
TEST(DtaChain, EnRouteChoiceKeepsEveryPacketOnAPath) {
  SampleSet set;
  set.params().AllowEnrouteChoice = true;
  std::size_t generated = 0;
  for (int i = 0; i < 2; ++i) {
    RunOutputInterval(set, i);
    generated += set.generator().GetGeneratedPackets().size();
    const CSupplySimulator& sim = set.simulator();
    EXPECT_EQ(sim.GetArrivedCount() + sim.CountPacketsInNetwork() + sim.CountWaitingPackets(), generated);
  }
  EXPECT_GT(set.simulator().GetArrivedCount(), 0u);
  for (const CPacket& p : set.store().Packets()) {
    if (p.CurrentLink < 0 || p.NextLink < 0) continue;
    // The next link leaves where the current one ends.
    const CLink* current = set.network.FindLink(p.CurrentLink);
    const CLink* next = set.network.FindLink(p.NextLink);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->upstreamNode.Get(), current->downstreamNode.Get()) << p.Id;
  }
}

// ---- the path-time table ----------------------------------------------------------------------

TEST(PathTimeTable, EntriesAreThePathTablesTravelTimes) {
  SampleSet set;
  // Link times that differ by link and minute, so that every entry's time shows.
  CLinkTimeTable& times = set.linkTimes();
  for (int period = 0; period < 120; ++period)
    for (int l = 0; l < set.network.GetLinkCount(); ++l)
      times.AddRecord(times.GetHistoricalKind(), l, l, period, 10.0 + 0.37 * l + 1.3 * period);
  times.CountHistoryPeriods();

  const int s = set.Start() + 300;
  CPathTimeTable fixed(&set.paths(), &set.network, s, s + 600, false);
  CPathTimeTable perMinute(&set.paths(), &set.network, s, s + 600, true);
  ASSERT_EQ(fixed.GetMinuteCount(), 10);
  int compared = 0;
  for (const CLoader& origin : set.network.Loaders()) {
    for (const CLoader& destination : set.network.Loaders()) {
      const int d = destination.node->id;
      for (const CLinkRef& link : origin.node->outLinks) {
        const int l = link->id;
        for (int k = 0; k < set.paths().GetPathCount(l, d); ++k) {
          for (int m : {0, 4, 9}) {
            SCOPED_TRACE(testing::Message() << "link " << l << " to " << d << " path " << k << " minute " << m);
            if (origin.node == destination.node) {
              EXPECT_EQ(fixed.Get(m, d, l, k), 0.0);
              continue;
            }
            EXPECT_EQ(fixed.Get(m, d, l, k), set.paths().GetPathTravelTime(l, d, k, s));
            EXPECT_EQ(perMinute.Get(m, d, l, k), set.paths().GetPathTravelTime(l, d, k, s + 60 * m));
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 20);
  // Past the table's end a minute is worked out at its own start, in either kind of table.
  const CLoader& a = set.network.Loaders().front();
  const CLoader& b = set.network.Loaders().back();
  const int l = a.node->outLinks.front()->id;
  EXPECT_EQ(fixed.Get(12, b.node->id, l, 0), set.paths().GetPathTravelTime(l, b.node->id, 0, s + 720));
  EXPECT_EQ(fixed.Get(-3, b.node->id, l, 0), set.paths().GetPathTravelTime(l, b.node->id, 0, s - 180));
  // Links that leave no loader's node have no entries.
  for (const CLink& link : set.network.Links()) {
    if (link.upstreamNode->zone) continue;
    EXPECT_EQ(fixed.Get(0, b.node->id, link.id, 0), 0.0);
    break;
  }
  // New link times are read when they change.
  const double before = fixed.Get(0, b.node->id, l, 0);
  for (int period = 0; period < 120; ++period) times.AddRecord(times.GetHistoricalKind(), l, l, period, 500.0);
  EXPECT_EQ(fixed.Get(0, b.node->id, l, 0), set.paths().GetPathTravelTime(l, b.node->id, 0, s));
  EXPECT_NE(fixed.Get(0, b.node->id, l, 0), before);
}

TEST(PathTimeTable, DeparturesAskedTogetherGetWhatEachWouldAlone) {
  SampleSet set;
  CLinkTimeTable& times = set.linkTimes();
  for (int period = 0; period < 120; ++period)
    for (int l = 0; l < set.network.GetLinkCount(); ++l)
      times.AddRecord(times.GetHistoricalKind(), l, l, period, 20.0 + 0.11 * l * period);
  times.CountHistoryPeriods();
  const int s = set.Start();
  // Departures of every loader towards every loader over half an hour, in a scrambled order.
  std::vector<CDeparture> departures;
  for (int m = 0; m < 30; m += 7)
    for (const CLoader& from : set.network.Loaders())
      for (const CLoader& to : set.network.Loaders()) departures.push_back({from.node.Get(), to.node->id, m});
  std::reverse(departures.begin() + 3, departures.end());
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    set.paths().SetThreadCount(threads);
    CPathTimeTable batch(&set.paths(), &set.network);
    batch.Reset(s);
    batch.AppendSpan(s, s + 1800, true);
    CDepartureCandidates together;
    batch.CollectCandidatesOfDepartures(departures, together);
    ASSERT_EQ(together.first.size(), departures.size() + 1);
    CPathTimeTable single(&set.paths(), &set.network);
    single.Reset(s);
    single.AppendSpan(s, s + 1800, true);
    std::vector<CPathCandidate> alone;
    for (std::size_t i = 0; i < departures.size(); ++i) {
      single.CollectCandidatesOfMinute(*departures[i].origin, departures[i].destination, departures[i].minute, alone);
      const auto from = together.candidates.begin();
      const std::vector<CPathCandidate> part(from + static_cast<std::ptrdiff_t>(together.first[i]),
                                             from + static_cast<std::ptrdiff_t>(together.first[i + 1]));
      EXPECT_EQ(part, alone) << i;
    }
  }
}

}  // namespace
