// Packet generation, the path-time table, and pre-trip and en-route route re-choice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "core/RandomStream.h"
#include "core/RunFeedback.h"
#include "core/TimeInterval.h"
#include "dtainput/DemandLimits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/TextCodec.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/MoeStore.h"
#include "supply/OdEstimateSource.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/PathTimeTable.h"
#include "supply/SupplySimulator.h"
#include "tests/paths/PathsTestNetwork.h"

namespace {

constexpr int k7 = 7 * 3600;

// A behaviour model whose draws are fixed, counting them.
class ScriptedBehaviour : public CBehaviorModel {
 public:
  double draw = 1e-9;
  int draws = 0;

 protected:
  double DrawUniform() override {
    ++draws;
    return draw;
  }
};

// The run inputs of packet generation over a small hand-drawn network: demand, link times,
// routing graph, path sets, behaviour model, travellers and the generator, seeded.
class GenerationInputs : public ::testing::Test {
 protected:
  GenerationInputs() { ::testing::internal::CaptureStderr(); }  // the run inputs left out are reported missing
  ~GenerationInputs() override { ::testing::internal::GetCapturedStderr(); }

  // Once the roads are drawn: a zone (with its loader) around each of `zoneNodes`, the OD pairs
  // `pairs` (origin zone, destination zone) by index, and paths towards every loader.
  void Prepare(const std::vector<CNode*>& zoneNodes, const std::vector<std::pair<int, int>>& pairs) {
    roads.Finish();
    roads.Zones(zoneNodes);
    params.InputDirectory = folder.Folder();
    params.OutputDirectory = folder.Folder();
    params.RandomIterNum = 0;  // one path per link: the free-flow shortest
    demand.SetParams(&params);
    demand.SetNetwork(&roads.net);
    for (std::size_t i = 0; i < pairs.size(); ++i)
      demand.AddOdPair(pairs[i].first, pairs[i].second, static_cast<unsigned>(i));
    demand.SetOdPairCount(static_cast<int>(pairs.size()));
    odTable.SetDemandStore(&demand);

    const int links = roads.net.GetLinkCount();
    times.InitHistoricalTable(links, 180);
    times.InitSimulatedTable(links, 30);
    times.InitUpdatedTable(links, 30);
    times.SetFreeFlowSpeed(params.FreeFlowSpeed);
    times.SetParams(&params);
    times.SetNetwork(&roads.net);
    times.SetTimeBase(params.StartSimulation, 60);
    graph.SetNetwork(&roads.net);
    graph.Build();
    paths.SetInputs(&params, &times, &graph, &demand);
    paths.GenerateAll();
    paths.BuildIndexes();
    paths.SetChoiceCoefficients(params.Beta1, params.Beta2, params.Beta3);
    behaviour.SetParams(std::vector<double>(19, 0.0));
    behaviour.SetPathTable(&paths);
    behaviour.GetRandomStream().SetSeed(99);
    travellers.SetParams(&params);
    travellers.RandomStream().SetSeed(7);
    generator.Init(&odTable, nullptr, &store, &behaviour, &travellers, &paths, &roads.net);
    generator.GetRandomStream().SetSeed(4242);
    builder.Init(&store, &behaviour, &paths, &roads.net);
  }

  // [07:00 + a minutes, 07:00 + b minutes] of today.
  static CTimeInterval Window(int a, int b) {
    const CSimTime midnight;
    return CTimeInterval(midnight.value + k7 + a * 60, midnight.value + k7 + b * 60);
  }

  paths_test::TestRoads roads;
  paths_test::TempFolder folder;
  CDtaParams params;
  COdDemand demand;
  COdIntervalTable odTable;
  CLinkTimeTable times;
  CRoutingGraph graph;
  CPathTable paths;
  ScriptedBehaviour behaviour;
  CSocioEconomicData travellers;
  CPacketStore store;
  CPacketGenerator generator{15};
  CAssignmentMapBuilder builder{15};
};

// Two routes from N to D besides the straight one through A (36 km/h): through B, longer and
// slower (20 km/h), and through C, longer but faster (120 km/h); P lies behind N. Every road runs
// both ways. Zones around P (zone 0), N (zone 1) and D (zone 2); OD pairs P -> D (index 0),
// N -> D (1), D -> P (2), and one between zones that do not exist (3).
//
//            B
//   P --- N --- A --- D
//            C
class Corridor : public GenerationInputs {
 protected:
  Corridor() {
    P = roads.Node(-1000, 0);
    N = roads.Node(0, 0);
    A = roads.Node(1000, 0);
    B = roads.Node(1000, 800);
    C = roads.Node(1000, -800);
    D = roads.Node(2000, 0);
    // N's out-links in this order: to B, to C, to A, to P.
    roads.TwoWay(N, B, 20);
    roads.TwoWay(B, D, 20);
    roads.TwoWay(N, C, 120);
    roads.TwoWay(C, D, 120);
    roads.TwoWay(N, A, 36);
    roads.TwoWay(A, D, 36);
    roads.TwoWay(P, N, 36);
    Prepare({P, N, D}, {{0, 2}, {1, 2}, {2, 0}, {7, 8}});
  }

  int LinkBetween(const CNode* from, const CNode* to) const {
    for (const CLinkRef& l : from->outLinks)
      if (l->downstreamNode.Get() == to) return l->id;
    return -1;
  }
  std::vector<const CPacket*> StorePackets() const {
    std::vector<const CPacket*> out;
    for (const CPacket& p : store.Packets()) out.push_back(&p);
    return out;
  }
  int CountPair(int origin, int destination) const {
    int n = 0;
    for (const CPacket& p : store.Packets()) n += p.OriginNode == origin && p.DestinationNode == destination;
    return n;
  }

  CNode* P = nullptr;
  CNode* N = nullptr;
  CNode* A = nullptr;
  CNode* B = nullptr;
  CNode* C = nullptr;
  CNode* D = nullptr;
};

// ---- packet generation ------------------------------------------------------------------------

TEST_F(Corridor, CellsGiveTheWholePartOfTheirValue) {
  const CTimeInterval window = Window(0, 15);
  behaviour.draw = 0.5;
  generator.GeneratePacketsFromValues(window, 0, {2.9, 0.9, -0.5, 0.0});
  ASSERT_EQ(store.GetPacketCount(), 2u);
  const std::vector<const CPacket*> packets = StorePackets();
  std::set<int> ids;
  for (const CPacket* p : packets) {
    EXPECT_EQ(p->OriginNode, P->id);
    EXPECT_EQ(p->DestinationNode, D->id);
    EXPECT_GT(p->DepartureTime, k7);
    EXPECT_LT(p->DepartureTime, k7 + 900);
    EXPECT_EQ(p->ScheduleTime, p->DepartureTime);
    EXPECT_EQ(p->CreationId, p->Id);
    ids.insert(p->Id);
    // P's one way out, its one path; the expected arrival is its travel time at the interval's start.
    const int first = LinkBetween(P, N);
    EXPECT_EQ(p->FirstLink, first);
    EXPECT_EQ(p->FirstPath, 1);
    EXPECT_EQ(p->ExpectedArrivalTime, p->ScheduleTime + paths.GetPathTravelTime(first, D->id, 0, k7));
    EXPECT_EQ(p->NextLink, paths.GetPathPair(first, D->id, 0).nextLink);
    EXPECT_EQ(p->NextPath, paths.GetPathPair(first, D->id, 0).nextPath);
  }
  EXPECT_EQ(ids, (std::set<int>{0, 1}));
  EXPECT_LE(packets[0]->DepartureTime, packets[1]->DepartureTime);
  EXPECT_EQ(generator.GetNextPacketId(), 2);
}

// A cell whose value no run can use makes no packet and removes none (it would have generation
// allocate in proportion to it); the run is told once per generation, and the other cells go on.
TEST_F(Corridor, CellsBeyondTheCeilingAreRefused) {
  CRunFeedback feedback;
  generator.SetRunFeedback(&feedback);
  const CTimeInterval window = Window(0, 15);
  generator.GeneratePacketsFromValues(window, 0, {2.0, 3.0});
  const struct {
    double value;
    const char* told;
  } cases[] = {
      {2147483647.0, "OD对 0 -> 2: 2.14748e+09 辆超过每个OD单元每时段 100000 辆的上限"},
      {1e300, "1e+300 辆超过每个OD单元每时段 100000 辆的上限"},
      {std::numeric_limits<double>::infinity(), "inf 辆为无穷大"},
      {-std::numeric_limits<double>::infinity(), "-inf 辆为无穷大"},
      {std::nan(""), "nan 辆不是数值"},
      {-2e5, "-200000 辆超过每个OD单元每时段 100000 辆的上限"},
  };
  std::size_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    generator.GeneratePacketsFromValues(window, 0, {c.value, 1.0});
    EXPECT_EQ(generator.GetRefusedCellCount(), ++refused);
    EXPECT_EQ(CountPair(P->id, D->id), 2);
    EXPECT_EQ(CountPair(N->id, D->id), 3 + static_cast<int>(refused));
    const std::vector<CRunFeedback::Message> told = feedback.TakeMessages();
    ASSERT_EQ(told.size(), 1u);
    const std::string text = platform::GbkToUtf8(told[0].text);
    EXPECT_EQ(text.rfind("07:00:00 至 07:15:00 生成车辆包时, 有 1 个OD单元的需求无法使用, 未为其生成车辆包 (", 0), 0u) << text;
    EXPECT_NE(text.find(c.told), std::string::npos) << text;
  }
  // The ceiling itself is a demand a run can use.
  EXPECT_EQ(OdCellValueProblem(kMaxVehiclesPerOdCell), "");
  EXPECT_EQ(OdCellValueProblem(-kMaxVehiclesPerOdCell, true), "");
}

TEST_F(Corridor, NegativeCellsRemoveThePairsPacketsInStoreOrder) {
  const CTimeInterval window = Window(0, 15);
  generator.GeneratePacketsFromValues(window, 0, {7.0, 3.0});
  ASSERT_EQ(CountPair(P->id, D->id), 7);
  std::vector<int> order;
  for (const CPacket* p : StorePackets())
    if (p->OriginNode == P->id) order.push_back(p->Id);

  // Without historical truck demand every packet removed is a car: the first three of the pair.
  generator.GeneratePacketsFromValues(window, 0, {-3.0});
  std::vector<int> left;
  for (const CPacket* p : StorePackets())
    if (p->OriginNode == P->id) left.push_back(p->Id);
  EXPECT_EQ(left, std::vector<int>(order.begin() + 3, order.end()));
  EXPECT_EQ(CountPair(N->id, D->id), 3);

  // Two cells of one zone pair in one generation remove distinct packets.
  demand.AddOdPair(0, 2, 4);
  generator.GeneratePacketsFromValues(window, 0, {-1.0, 0.0, 0.0, 0.0, -2.0});
  left.clear();
  for (const CPacket* p : StorePackets())
    if (p->OriginNode == P->id) left.push_back(p->Id);
  EXPECT_EQ(left, std::vector<int>(order.begin() + 6, order.end()));

  // Asking for more than there are removes what there is, and nothing of other pairs or windows.
  generator.GeneratePacketsFromValues(Window(15, 30), 0, {2.0});
  generator.GeneratePacketsFromValues(window, 0, {-100.0});
  EXPECT_EQ(CountPair(P->id, D->id), 2);  // those of the next interval
  EXPECT_EQ(CountPair(N->id, D->id), 3);
}

TEST_F(Corridor, TrucksComeFirstAndCountWithTheirEquivalent) {
  const double pce = roads.net.LookupGradeLengthPce(0, 0, 0);
  const std::size_t before = generator.GetGeneratedPackets().size();
  generator.CreateCellPackets(5, 1, k7, k7 + 900, 0, 2);
  const std::vector<CPacket>& made = generator.GetGeneratedPackets();
  const auto travellers = static_cast<std::size_t>(std::trunc(1 + 5 - 1 * pce));
  ASSERT_EQ(made.size() - before, travellers);
  EXPECT_EQ(made[before].TruckFlag, 1);
  for (std::size_t i = before + 1; i < made.size(); ++i) EXPECT_EQ(made[i].TruckFlag, 0);

  // From the OD tables: the truck table's whole part are trucks.
  const CTimeInterval window = Window(0, 15);
  demand.SetIntervalVector({10.0, 0.0, 0.0, 0.0}, window, COdDemand::kHistorical);
  demand.SetIntervalVector({3.7, 0.0, 0.0, 0.0}, window, COdDemand::kTruck);
  generator.GeneratePackets(window, 0, CPacketGenerator::kHistoricalOd);
  int trucks = 0;
  for (const CPacket& p : generator.GetGeneratedPackets()) trucks += p.TruckFlag;
  EXPECT_EQ(trucks, 3);
  EXPECT_EQ(generator.GetGeneratedPackets().size(), static_cast<std::size_t>(std::trunc(3 + 10 - 3 * pce)));
}

TEST_F(Corridor, ZoneNodesAreDrawnWithOneDrawForBothEnds) {
  CZone* from = roads.net.FindZone(0);
  CZone* to = roads.net.FindZone(2);
  from->nodes = {P, A, B};
  to->nodes = {D, C, N};
  // Every node serves both ends: paths lead to each.
  paths.GenerateForDestinations({C->id});
  CRandomStream replay;
  replay.SetSeed(4242);
  generator.CreateCellPackets(40, 0, k7, k7 + 900, 0, 2);
  const std::vector<CPacket>& made = generator.GetGeneratedPackets();
  ASSERT_EQ(made.size(), 40u);
  for (const CPacket& p : made) {
    const double u = replay.Uniform();
    const auto i = static_cast<std::size_t>(2.0 * u + 0.5);
    EXPECT_EQ(p.OriginNode, from->nodes[i]->id);
    EXPECT_EQ(p.DestinationNode, to->nodes[i]->id);
    EXPECT_EQ(p.DepartureTime, k7 + replay.Uniform() * 900);
  }
  // A zone of one node always gives that node (the draws follow the zones of a load).
  to->nodes = {D};
  generator.NodeDraws().Reset(&roads.net, &paths);
  generator.CreateCellPackets(10, 0, k7, k7 + 900, 0, 2);
  ASSERT_EQ(made.size(), 50u);
  for (std::size_t i = 40; i < made.size(); ++i) EXPECT_EQ(made[i].DestinationNode, D->id);
}

// P and N, and N and D, are joined both ways; E only leaves (E -> N) and F is only reached
// (D -> F). Zones 0 {E, P}, 1 {D, F}, 2 {E} and 3 {F}, each with its loaders.
//
//           E
//           v
//   P --- N --- D --> F
class OneWayEnds : public GenerationInputs {
 protected:
  OneWayEnds() {
    P = roads.Node(-1000, 0);
    N = roads.Node(0, 0);
    D = roads.Node(1000, 0);
    E = roads.Node(0, 1000);
    F = roads.Node(2000, 0);
    roads.TwoWay(P, N);
    roads.TwoWay(N, D);
    roads.Link(E, N);
    roads.Link(D, F);
    Prepare({P, D, E, F}, {});
    roads.net.FindZone(0)->nodes = {E, P};
    roads.net.FindZone(1)->nodes = {D, F};
  }

  CNode* P = nullptr;
  CNode* N = nullptr;
  CNode* D = nullptr;
  CNode* E = nullptr;
  CNode* F = nullptr;
};

// Each end of a trip is drawn among the nodes of its zone that serve it, with the one draw u at
// index trunc((count - 1) u + 0.5) of the serving lists: where every node serves both ends, the
// packets are those of the zones' whole lists, as they always were; an origin that reaches no
// node of the other zone, or a destination the origin does not reach, is never drawn, and every
// packet finds a path. A pair no node serves makes no packet (its ids go) and counts its trips.
TEST_F(OneWayEnds, EachEndIsDrawnAmongTheNodesThatServeIt) {
  struct Case {
    const char* name;
    int from;
    int to;
    std::vector<const CNode*> origins;       // serving, in zone order; none: no node serves
    std::vector<const CNode*> destinations;  // those every serving origin reaches
  };
  const Case cases[] = {
      {"every node serves both ends", 0, 1, {E, P}, {D, F}},
      {"an origin-only and a destination-only node", 1, 0, {D}, {P}},
      {"no way out of the origin zone", 3, 0, {}, {}},
      {"no way into the destination zone", 1, 2, {}, {}},
  };
  const auto drawn = [](const std::vector<const CNode*>& nodes, double u) {
    return nodes[std::min(static_cast<std::size_t>((static_cast<double>(nodes.size()) - 1.0) * u + 0.5),
                          nodes.size() - 1)];
  };
  generator.BuildPathTimeTable(k7, k7 + 900);
  constexpr int kTrips = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRandomStream replay;
    replay.SetSeed(generator.GetRandomStream().GetState());
    const std::uint64_t unserved = generator.GetUnservedCount();
    const int firstId = generator.GetNextPacketId();
    const std::size_t before = generator.GetGeneratedPackets().size();
    generator.CreateCellPackets(kTrips, 0, k7, k7 + 900, c.from, c.to);
    const std::vector<CPacket>& made = generator.GetGeneratedPackets();
    EXPECT_EQ(generator.GetNextPacketId(), firstId + kTrips);
    if (c.origins.empty()) {
      EXPECT_EQ(made.size(), before);
      EXPECT_EQ(generator.GetUnservedCount(), unserved + kTrips);
      continue;
    }
    EXPECT_EQ(generator.GetUnservedCount(), unserved);
    ASSERT_EQ(made.size(), before + kTrips);
    for (std::size_t k = before; k < made.size(); ++k) {
      const double u = replay.Uniform();
      EXPECT_EQ(made[k].OriginNode, drawn(c.origins, u)->id) << k;
      EXPECT_EQ(made[k].DestinationNode, drawn(c.destinations, u)->id) << k;
      EXPECT_EQ(made[k].DepartureTime, k7 + replay.Uniform() * 900) << k;
    }
  }
  generator.ChoosePaths();
  for (const CPacket& p : generator.GetGeneratedPackets()) EXPECT_GE(p.FirstLink, 0) << p.OriginNode << " -> " << p.DestinationNode;
}

TEST_F(Corridor, TravellersOfMissingZonesUseUpTheirIds) {
  generator.GeneratePacketsFromValues(Window(0, 15), 0, {1.0, 0.0, 0.0, 4.0, 0.0});
  // Pair 3 lies between zones that do not exist: no packets, four ids gone.
  ASSERT_EQ(store.GetPacketCount(), 1u);
  EXPECT_EQ(generator.GetNextPacketId(), 5);
  generator.GeneratePacketsFromValues(Window(0, 15), 0, {1.0});
  EXPECT_EQ(store.Packets().back().Id, 5);
}

TEST_F(Corridor, AWindowEndsAtAnIntervalWithoutPackets) {
  demand.SetIntervalVector({2.0}, Window(0, 15), COdDemand::kHistorical);
  demand.SetIntervalVector({0.0}, Window(15, 30), COdDemand::kHistorical);
  demand.SetIntervalVector({3.0}, Window(30, 45), COdDemand::kHistorical);
  CRunFeedback progress;
  generator.GeneratePacketsForWindow(Window(0, 45), &progress);
  EXPECT_EQ(store.GetPacketCount(), 2u);
  EXPECT_EQ(progress.GetTotal(), 3);
  EXPECT_EQ(progress.GetDone(), 3);

  demand.SetIntervalVector({1.0}, Window(15, 30), COdDemand::kHistorical);
  generator.GeneratePacketsForWindow(Window(0, 45), &progress);
  EXPECT_EQ(store.GetPacketCount(), 2u + 6u);
  EXPECT_EQ(progress.GetDone(), 3);
  // The second window's packets follow the first's, interval by interval in departure order.
  const std::vector<const CPacket*> packets = StorePackets();
  for (std::size_t i = 3; i < packets.size(); ++i) EXPECT_LE(packets[i - 1]->DepartureTime, packets[i]->DepartureTime);
  EXPECT_GT(packets[4]->DepartureTime, k7 + 900);  // interval 1 and 2 of the second window
}

// A cancel while an interval is being generated (the progress display's, on another thread) lets
// that interval finish and ends the window there; the progress shows the window done.
TEST_F(Corridor, ACancelEndsTheWindowAfterTheIntervalUnderWay) {
  CRunFeedback feedback;
  struct CancellingTravellers : CSocioEconomicData {
    CRunFeedback* feedback = nullptr;
    int calls = 0;
    std::unique_ptr<CTravellerSampleIterator> SampleTravellers(int origin, int destination, const Interval& interval,
                                                               int count) override {
      if (calls++ == 0) feedback->RequestCancel();
      return CSocioEconomicData::SampleTravellers(origin, destination, interval, count);
    }
  } cancelling;
  cancelling.SetParams(&params);
  cancelling.feedback = &feedback;
  generator.Init(&odTable, nullptr, &store, &behaviour, &cancelling, &paths, &roads.net);
  generator.SetRunFeedback(&feedback);
  for (int k = 0; k < 3; ++k) demand.SetIntervalVector({2.0, 1.0}, Window(15 * k, 15 * (k + 1)), COdDemand::kHistorical);
  generator.GeneratePacketsForWindow(Window(0, 45), &feedback);
  EXPECT_EQ(cancelling.calls, 2);  // both cells of the first interval
  EXPECT_EQ(store.GetPacketCount(), 3u);
  for (const CPacket& p : store.Packets()) EXPECT_LT(p.DepartureTime, k7 + 900);
  EXPECT_EQ(feedback.GetTotal(), 3);
  EXPECT_EQ(feedback.GetDone(), 3);
}

// An OD estimator with values for some intervals.
class EstimateStub : public IOdEstimateSource {
 public:
  std::map<std::time_t, std::vector<double>> values;  // by interval start
  std::vector<double> GetOdEstimate(const CTimeInterval& interval) override {
    const auto it = values.find(interval.GetStartSeconds());
    return it == values.end() ? std::vector<double>() : it->second;
  }
};

TEST_F(Corridor, EachKindOfOdRecordFeedsItsGeneration) {
  const CTimeInterval window = Window(0, 15);
  const CTimeInterval previous = Window(-15, 0);
  demand.SetIntervalVector({2.0}, window, COdDemand::kHistorical);
  odTable.SetUpdatedOd(CIntervalRecord(2, window, {0.0, 3.0}));
  odTable.SetEstimatedOd(CIntervalRecord(3, previous, {0.0, 0.0, 4.0}));
  struct Case {
    int kind;
    std::size_t packets;
    int origin;
  };
  // Historical OD; the loaded OD; the estimated OD of the window before when the window has none;
  // the spare kinds have none; an unknown kind only empties the generated packets.
  for (const Case& c : {Case{0, 2, 0}, Case{1, 3, 1}, Case{2, 4, 2}, Case{3, 0, 0}, Case{4, 0, 0}, Case{7, 0, 0}}) {
    SCOPED_TRACE(c.kind);
    const std::size_t before = store.GetPacketCount();
    generator.GeneratePackets(window, 0, c.kind);
    EXPECT_EQ(generator.GetGeneratedPackets().size(), c.packets);
    EXPECT_EQ(store.GetPacketCount() - before, c.packets);
    const int origins[] = {P->id, N->id, D->id};
    for (const CPacket& p : generator.GetGeneratedPackets()) EXPECT_EQ(p.OriginNode, origins[c.origin]);
  }
}

TEST_F(Corridor, EstimatedOdGeneratesIntervalByInterval) {
  EstimateStub estimates;
  generator.Init(&odTable, &estimates, &store, &behaviour, &travellers, &paths, &roads.net);
  estimates.values[Window(0, 15).GetStartSeconds()] = {2.0};
  estimates.values[Window(30, 45).GetStartSeconds()] = {0.0, 3.0};
  generator.GeneratePacketsFromOdEstimateForWindow(Window(0, 45));
  ASSERT_EQ(store.GetPacketCount(), 5u);
  const std::vector<const CPacket*> packets = StorePackets();
  for (int i = 0; i < 2; ++i) EXPECT_LT(packets[i]->DepartureTime, k7 + 900);
  for (int i = 2; i < 5; ++i) {
    EXPECT_GT(packets[i]->DepartureTime, k7 + 1800);
    EXPECT_EQ(packets[i]->OriginNode, N->id);
  }
  // The table follows each interval: the last one started at its start.
  EXPECT_EQ(generator.GetPathTimeTable().GetBase(), k7 + 1800);
}

// A trip between zones no node of which serves it makes no packet: its id goes, and it is
// counted. A packet whose origin has no path to its destination gets no first link.
TEST_F(Corridor, APacketWithoutPathsGetsNoFirstLink) {
  paths.RemoveDestination(D->id);
  generator.GeneratePacketsFromValues(Window(0, 15), 0, {2.0});
  EXPECT_EQ(store.GetPacketCount(), 0u);
  EXPECT_EQ(generator.GetNextPacketId(), 2);
  EXPECT_EQ(generator.GetUnservedCount(), 2u);
  CPacket p;
  p.OriginNode = P->id;
  p.DestinationNode = D->id;
  p.DepartureTime = p.ScheduleTime = k7 + 60;
  generator.ChoosePath(p);
  EXPECT_EQ(p.FirstLink, -1);
  EXPECT_EQ(p.FirstPath, 0);
  EXPECT_EQ(p.NextLink, -1);
  EXPECT_EQ(p.NextPath, 0);
  EXPECT_EQ(p.ExpectedArrivalTime, p.ScheduleTime);
}

TEST_F(Corridor, DeparturesOutsideThePathTimeTableAreWorkedOutAtTheirMinute) {
  // The link times change every minute of the history.
  const int first = LinkBetween(P, N);
  for (int period = 0; period < 180; ++period)
    for (int l = 0; l < roads.net.GetLinkCount(); ++l)
      times.AddRecord(times.GetHistoricalKind(), l, l, period, 100.0 + l + period);
  times.CountHistoryPeriods();
  // A window shorter than an interval builds no table: the first generation has none at all.
  generator.GeneratePacketsFromValues(Window(0, 10), 0, {6.0});
  ASSERT_EQ(store.GetPacketCount(), 6u);
  for (const CPacket& p : store.Packets()) {
    const int minuteStart = static_cast<int>(std::trunc(p.DepartureTime / 60.0)) * 60;
    EXPECT_DOUBLE_EQ(p.ExpectedArrivalTime - p.ScheduleTime, paths.GetPathTravelTime(first, D->id, 0, minuteStart));
  }
}

// ---- the path-time table ----------------------------------------------------------------------

TEST(PathTimeTable, TravelSecondsAsRecordsCarryThem) {
  EXPECT_EQ(WholeTravelSeconds(12.9), 12);
  EXPECT_EQ(WholeTravelSeconds(-1.0), -1);
  EXPECT_EQ(WholeTravelSeconds(40000.5), static_cast<std::int16_t>(40000));
  EXPECT_EQ(static_cast<std::uint16_t>(WholeTravelSeconds(1e9)), 65535);
}

// ---- re-choice -------------------------------------------------------------------------------

TEST_F(Corridor, ReChoiceOfAnEmptyWindowChangesNothing) {
  generator.GeneratePacketsFromValues(Window(0, 15), 0, {3.0});
  const std::vector<const CPacket*> before = StorePackets();
  builder.BuildAssignmentMap(Window(30, 45));
  EXPECT_EQ(StorePackets(), before);
  EXPECT_EQ(behaviour.draws, 3);  // the three first paths only
}

TEST_F(Corridor, ReChoiceKeepsEveryPacketInItsPlace) {
  behaviour.draw = 0.5;
  generator.GeneratePacketsFromValues(Window(0, 15), 0, {6.0, 6.0, 6.0});
  const std::vector<const CPacket*> before = StorePackets();
  std::vector<CPacketRef> handles;
  for (const CPacket* p : before) handles.emplace_back(store.FindPacket(p->Id));
  for (const double draw : {1e-9, 0.3, 0.7, 0.999}) {
    behaviour.draw = draw;
    builder.BuildAssignmentMap(Window(0, 15));
    EXPECT_EQ(StorePackets(), before);
    for (const CPacketRef& h : handles) EXPECT_NE(h.Get(), nullptr);
    for (const CPacket* p : before) {
      SCOPED_TRACE(p->Id);
      EXPECT_EQ(p->CurrentLink, p->FirstLink);
      EXPECT_EQ(p->CurrentPath, p->FirstPath);
      ASSERT_GE(p->FirstPath, 1);
      EXPECT_LE(p->FirstPath, paths.GetPathCount(p->FirstLink, p->DestinationNode));
      const CPathPair next = paths.GetPathPair(p->FirstLink, p->DestinationNode, p->FirstPath - 1);
      EXPECT_EQ(p->NextLink, next.nextLink);
      EXPECT_EQ(p->NextPath, next.nextPath);
    }
  }
}

TEST_F(Corridor, TheModelWeighsThePacketsOwnPathAndAKeptPathKeepsItsNumber) {
  CPacket p;
  p.Id = 1;
  p.OriginNode = N->id;
  p.DestinationNode = D->id;
  p.DepartureTime = k7 + 100;
  p.FirstLink = LinkBetween(N, A);
  p.FirstPath = 1;  // the one path of N -> A, index 0
  p.ExpectedArrivalTime = k7 + 300;
  store.AppendPacket(p);
  builder.PreparePathTimes(k7, k7 + 900);
  behaviour.draw = 1e-9;  // keep habits
  behaviour.draws = 0;
  CPacket& stored = *store.FindPacket(1);
  builder.UpdatePacketChoice(stored, k7, k7 + 900);
  // The model found the packet's path among the candidates (it drew; a path it cannot find it
  // keeps without drawing) and kept it.
  EXPECT_EQ(behaviour.draws, 1);
  EXPECT_EQ(stored.FirstLink, LinkBetween(N, A));
  EXPECT_EQ(stored.FirstPath, 1);
  EXPECT_EQ(stored.CurrentPath, 1);
  EXPECT_EQ(stored.NextLink, LinkBetween(A, D));
  EXPECT_EQ(stored.NextPath, 0);

  // A departure before the table changes nothing.
  stored.DepartureTime = k7 - 1000;
  stored.FirstPath = 7;
  builder.UpdatePacketChoice(stored, k7, k7 + 900);
  EXPECT_EQ(stored.FirstPath, 7);
}

// The context of a re-choice: a packet that departs inside the window has spent no time yet (the
// window's start lies before its departure), one that departed before it has; its path is counted
// from 0 as the model counts candidates.
TEST(AssignmentMapBuilder, TripContextCountsElapsedTimeFromDepartureAndPathsFromZero) {
  CPacket p;
  p.TravellerAttr1 = 1;
  p.TravellerAttr2 = 2;
  p.TravellerAttr3 = 3;
  p.DestinationNode = 40;
  p.FirstLink = 17;
  p.FirstPath = 2;
  p.DepartureTime = k7 + 300.7;
  p.ExpectedArrivalTime = k7 + 1000.9;
  struct Case {
    int elapsed;
    int expected;
  };
  for (const Case c : {Case{-301, 0}, Case{-1, 0}, Case{0, 0}, Case{45, 45}}) {
    SCOPED_TRACE(c.elapsed);
    const CTripContext context = CAssignmentMapBuilder::ContextOf(p, c.elapsed);
    EXPECT_EQ(context.ElapsedTime, c.expected);
    EXPECT_EQ(context.CurrentPathIndex, 1);
    EXPECT_EQ(context.CurrentFirstLink, 17);
    EXPECT_EQ(context.ReferenceTime, static_cast<std::uint32_t>(k7 + 1000));
    EXPECT_EQ(context.DestinationNode, 40);
    EXPECT_EQ(std::make_tuple(context.TravellerAttr1, context.TravellerAttr2, context.TravellerAttr3),
              std::make_tuple(1, 2, 3));
  }
}

TEST_F(Corridor, CarriedOverTrafficKeepsItsPlaceAndPath) {
  CMoeStore moe;
  moe.SetStartTime(k7);
  moe.SetCollectionInterval(60);
  CSupplySimulator simulator;
  simulator.Init(&params, &roads.net, &store, &graph, &paths, &moe, &builder, nullptr, nullptr);
  simulator.SetRandomSeed(5);
  generator.GeneratePacketsFromValues(Window(0, 15), 0, {20.0, 20.0, 20.0});
  const std::vector<const CPacket*> before = StorePackets();
  // The window's packets wait at their loaders: they are held.
  simulator.StartWindow(Window(0, 15), true);
  std::vector<std::pair<int, int>> paths0;
  for (const CPacket* p : before) {
    ASSERT_NE(p->place.holder, nullptr);
    paths0.emplace_back(p->FirstLink, p->FirstPath);
  }
  const std::size_t waiting = simulator.CountWaitingPackets();
  behaviour.draw = 0.999;
  builder.BuildAssignmentMap(Window(0, 15));
  EXPECT_EQ(StorePackets(), before);
  EXPECT_EQ(simulator.CountWaitingPackets(), waiting);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(std::make_pair(before[i]->FirstLink, before[i]->FirstPath), paths0[i]);
  }
  // And the window runs to the end with every packet accounted for.
  simulator.Run(k7, 900, params.UpdateInterval, params.AdvanceInterval, 1e-4);
  EXPECT_EQ(simulator.GetArrivedCount() + simulator.CountPacketsInNetwork() + simulator.CountWaitingPackets(), 60u);
}

TEST_F(Corridor, EnRouteNeverOffersLongerAndSlowerPaths) {
  CPacket p;
  p.DestinationNode = D->id;
  p.CurrentLink = LinkBetween(P, N);
  p.CurrentPath = 1;
  p.NextLink = LinkBetween(N, A);
  p.NextPath = 1;
  p.DepartureTime = k7;
  // The first other candidate offered gets the draw: through C (faster), never through B, which
  // comes first at N but is longer and slower than the way through A.
  behaviour.draw = 1e-9;
  builder.ChooseEnRoute(p, k7 + 60, k7 + 70);
  EXPECT_EQ(p.NextLink, LinkBetween(N, C));
  EXPECT_EQ(p.NextPath, 1);

  // A draw above the switch share stays: the continuation of the current path.
  behaviour.draw = 0.999999;
  p.NextLink = LinkBetween(N, A);
  p.NextPath = 1;
  builder.ChooseEnRoute(p, k7 + 60, k7 + 70);
  EXPECT_EQ(p.NextLink, paths.GetPathPair(p.CurrentLink, D->id, 0).nextLink);

  // On the link that ends at the destination the trip ends there.
  p.CurrentLink = LinkBetween(A, D);
  builder.ChooseEnRoute(p, k7 + 60, k7 + 70);
  EXPECT_EQ(p.NextLink, -1);
  EXPECT_EQ(p.NextPath, 0);
}

}  // namespace
