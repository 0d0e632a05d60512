// Assignment matrices from the path choice, and the MOE manager's aggregation and link travel times.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/MoeManager.h"
#include "network/TurnProhibitors.h"
#include "supply/MoeStore.h"
#include "supply/OdIntervalTable.h"
#include "tests/estimation/EstimationTestNetwork.h"

using estimation_test::At;
using estimation_test::kSeven;
using estimation_test::Ladder;

namespace {

CIterableSparseMatrix Build(Ladder& l, const CTimeInterval& measurement, const CTimeInterval& departure, int pairs,
                            int sensors) {
  CAssignmentMatrixBuilder builder;
  builder.SetInputs(&l.net, &l.paths, nullptr, nullptr, nullptr, &l.demand);
  CIterableSparseMatrix m;
  builder.BuildAssignmentMatrix(measurement, departure, pairs, sensors, m);
  return m;
}

// Every entry asked of the path table one by one, with the pair's choice set selected.
double Reference(Ladder& l, const CTimeInterval& measurement, const CTimeInterval& departure, int pair, int sensor) {
  const COdDemand::OdPair od = l.demand.FindOdPair(static_cast<unsigned>(pair));
  const CZone* o = l.net.FindZone(od.first);
  const CZone* d = l.net.FindZone(od.second);
  l.paths.SelectChoiceSet(o->nodes.front()->id, d->nodes.front()->id, departure.GetStart().GetSecondsOfDay());
  CAssignmentMatrixCalc calc(measurement, departure);
  calc.SetInputs(&l.paths, &l.demand, &l.net);
  const double value = calc.ComputeEntry(pair, sensor);
  l.paths.FreeChoiceSet();
  return value;
}

// The link times the matrices are built on: none stored (free flow), the same in every period,
// or longer from period to period (so that a path's time depends on when it is walked).
enum class Times { kFreeFlow, kAlike, kChanging };

void StoreTimes(Ladder& l, Times times) {
  if (times == Times::kFreeFlow) return;
  const int hist = l.times.GetHistoricalKind();
  for (int link : {l.op, l.pq, l.qd, l.pr, l.rd, l.orr, l.rq})
    for (int p = 0; p < 10; ++p) l.times.AddRecord(hist, link, link, p, times == Times::kAlike ? 45.0 : 20.0 + 3.0 * p + link);
  l.times.CountHistoryPeriods();
}

const char* Name(Times times) {
  return times == Times::kFreeFlow ? "free flow" : times == Times::kAlike ? "alike" : "changing";
}

}  // namespace

TEST(AssignmentMatrix, OneRouteGivesTheOverlapOfItsArrivals) {
  Ladder l;
  // Pair 1 (Q -> D) has one path, qd; sensor 1 stands in the middle of qd's 90 m segment, 45 m into
  // the link (4.5 s): departures over [0, 600] s pass it over [4, 604] s.
  const struct {
    int c, e;
    double expected;
  } windows[] = {{0, 900, 1.0}, {4, 604, 1.0}, {304, 904, 0.5}, {454, 754, 0.25}, {700, 900, 0.0}};
  for (const auto& w : windows) {
    const CIterableSparseMatrix m = Build(l, Ladder::Window(w.c, w.e), Ladder::Window(0, 600), 3, 4);
    EXPECT_DOUBLE_EQ(m.GetEntry(1, 1), w.expected) << w.c;
    EXPECT_EQ(m.GetEntry(0, 1), 0.0);  // op, pq and rd lie off the path
    EXPECT_EQ(m.GetEntry(2, 1), 0.0);
    EXPECT_EQ(m.GetEntry(3, 1), 0.0);
    // Only positive entries are stored.
    EXPECT_EQ(m.GetStoredEntryCount() > 0, w.expected > 0.0 || m.GetEntry(1, 0) > 0.0) << w.c;
  }
}

TEST(AssignmentMatrix, EachChoiceSetWalkedOnceGivesThePathTablesEntries) {
  const struct {
    int ds, de, ms, me;
  } cases[] = {{0, 900, 0, 900}, {0, 900, 20, 400}, {0, 600, 600, 1500}, {-900, 0, 0, 900}, {300, 900, 0, 350},
               {0, 60, 40, 100}};
  for (const Times times : {Times::kFreeFlow, Times::kAlike, Times::kChanging}) {
    Ladder l;
    StoreTimes(l, times);
    for (const auto& c : cases) {
      const CTimeInterval measurement = Ladder::Window(c.ms, c.me);
      const CTimeInterval departure = Ladder::Window(c.ds, c.de);
      const CIterableSparseMatrix m = Build(l, measurement, departure, 3, 4);
      ASSERT_EQ(m.GetRows(), 4);
      ASSERT_EQ(m.GetCols(), 3);
      for (int pair = 0; pair < 3; ++pair)
        for (int sensor = 0; sensor < 4; ++sensor)
          EXPECT_EQ(m.GetEntry(sensor, pair), Reference(l, measurement, departure, pair, sensor))
              << Name(times) << " " << c.ds << " " << c.ms << " pair " << pair << " sensor " << sensor;
    }
  }
  Ladder l;
  // O -> D: every path passes op's sensor only when it starts with op; the sensor on rd is passed by
  // two of the four paths and carries their shares.
  const CIterableSparseMatrix m = Build(l, Ladder::Window(0, 1800), Ladder::Window(0, 900), 3, 4);
  l.paths.SelectChoiceSet(l.O->id, l.D->id, kSeven);
  const std::vector<double> shares = l.paths.ComputeChoiceShares();
  l.paths.FreeChoiceSet();
  ASSERT_EQ(shares.size(), 4u);  // op's three paths, then orr's
  EXPECT_NEAR(m.GetEntry(0, 0), shares[0] + shares[1] + shares[2], 1e-15);
  EXPECT_NEAR(m.GetEntry(2, 0), shares[1] + shares[3], 1e-15);
  EXPECT_NEAR(m.GetEntry(1, 0), shares[0] + shares[2], 1e-15);
  // Pair 2 (O -> Q) has no path sets: its column is empty.
  for (int sensor = 0; sensor < 4; ++sensor) EXPECT_EQ(m.GetEntry(sensor, 2), 0.0);
}

// An estimation pass builds its matrices in one walk over the choice sets: the window's own matrix
// as built alone, and for each earlier interval the flows of its OD past the sensors, the row
// products of that interval's matrix (summed in another order); an OD of zeros sends none.
TEST(AssignmentMatrix, APassBuildsItsMatricesInOneWalk) {
  const CTimeInterval window = Ladder::Window(600, 660);
  std::vector<CTimeInterval> earlier;
  for (int k = 1; k <= 4; ++k) earlier.push_back(Ladder::Window(600 - 60 * k, 660 - 60 * k));
  const std::vector<std::vector<double>> od = {{3, 5, 7}, {}, {1, 2, 4}, {0.5, 0, 2}};
  for (const Times times : {Times::kFreeFlow, Times::kAlike, Times::kChanging}) {
    Ladder l;
    StoreTimes(l, times);
    CAssignmentMatrixBuilder builder;
    builder.SetInputs(&l.net, &l.paths, nullptr, nullptr, nullptr, &l.demand);
    CIterableSparseMatrix m;
    std::vector<std::vector<double>> flows;
    builder.BuildPassMatrices(window, earlier, od, 3, 4, m, flows);

    const CIterableSparseMatrix alone = Build(l, window, window, 3, 4);
    EXPECT_TRUE(m.IsEqualSparse(alone)) << Name(times);
    EXPECT_GT(alone.GetStoredEntryCount(), 0u) << Name(times);  // not alike by having nothing
    ASSERT_EQ(flows.size(), 4u);
    bool someFlow = false;
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(flows[k].size(), 4u);
      const CIterableSparseMatrix a = Build(l, window, earlier[k], 3, 4);
      for (int i = 0; i < 4; ++i) {
        double sum = 0.0;
        if (!od[k].empty())
          for (const CSparseMatrix::Entry& e : a.RowEntries(i)) sum += e.value * od[k][static_cast<std::size_t>(e.column)];
        EXPECT_NEAR(flows[k][static_cast<std::size_t>(i)], sum, 1e-13 * sum) << Name(times) << " interval " << k + 1 << " sensor " << i;
        someFlow = someFlow || sum > 0.0;
      }
    }
    EXPECT_TRUE(someFlow) << Name(times);  // the earlier departures still reach the window
  }
}

// A pair's trips start and end at the nodes of its zones as the packet generator draws them: one
// draw picks the origin and the destination node, the first of one zone going with the first of the
// other. Zone O = {O, P, R} and zone D = {D, Q}: a quarter each of (O, D), (P, D), (P, Q), (R, Q);
// there are no paths towards Q.
TEST(AssignmentMatrix, TripsSpreadOverTheZonesNodesAsTheGeneratorDrawsThem) {
  Ladder l;
  CZone* o = l.net.FindZone(l.zoneO);
  o->nodes = {l.O, l.P, l.R};
  l.net.FindZone(l.zoneD)->nodes = {l.D, l.Q};
  const CTimeInterval measurement = Ladder::Window(0, 1800);
  const CTimeInterval departure = Ladder::Window(0, 900);
  const CIterableSparseMatrix m = Build(l, measurement, departure, 3, 4);
  const auto fromNode = [&](CNode* origin, int sensor) {
    l.paths.SelectChoiceSet(origin->id, l.D->id, kSeven);
    const CSensor* s = l.net.FindSensor(sensor);
    const double v = l.paths.ComputeChoiceProbabilities(l.zoneO, l.zoneD, kSeven, kSeven + 900, kSeven, kSeven + 1800,
                                                        s->segment->GetLink()->id, s->GetRelativePositionInLink());
    l.paths.FreeChoiceSet();
    return v;
  };
  for (int sensor = 0; sensor < 4; ++sensor)
    EXPECT_NEAR(m.GetEntry(sensor, 0), 0.25 * fromNode(l.O, sensor) + 0.25 * fromNode(l.P, sensor), 1e-15) << sensor;
}

TEST(AssignmentMatrix, ShapesAndEmptyCases) {
  Ladder l;
  // Departures that cannot reach any sensor inside the window: an empty S x P matrix.
  CIterableSparseMatrix m = Build(l, Ladder::Window(0, 900), Ladder::Window(900, 1800), 3, 4);
  EXPECT_EQ(m.GetRows(), 4);
  EXPECT_EQ(m.GetCols(), 3);
  EXPECT_EQ(m.GetStoredEntryCount(), 0u);
  // No pairs or no sensors: that shape and no entries.
  for (const auto& [p, s] : {std::pair{0, 4}, std::pair{3, 0}}) {
    m = Build(l, Ladder::Window(0, 900), Ladder::Window(0, 900), p, s);
    EXPECT_EQ(m.GetRows(), s);
    EXPECT_EQ(m.GetCols(), p);
    EXPECT_EQ(m.GetStoredEntryCount(), 0u);
  }
  // A sensor id no sensor carries gives an empty row; a zone without nodes an empty column.
  l.net.FindZone(l.zoneQ)->nodes.clear();
  m = Build(l, Ladder::Window(0, 900), Ladder::Window(0, 900), 3, 6);
  EXPECT_EQ(m.GetRows(), 6);
  EXPECT_GT(m.GetEntry(0, 0), 0.0);
  EXPECT_EQ(m.GetEntry(1, 1), 0.0);
  EXPECT_TRUE(m.RowEntries(5).empty());
  // Building again into the same matrix drops the old entries.
  CAssignmentMatrixBuilder builder;
  builder.SetInputs(&l.net, &l.paths, nullptr, nullptr, nullptr, &l.demand);
  builder.BuildAssignmentMatrix(Ladder::Window(0, 900), Ladder::Window(0, 900), 3, 4, m);
  EXPECT_GT(m.GetStoredEntryCount(), 0u);
  builder.BuildAssignmentMatrix(Ladder::Window(0, 900), Ladder::Window(2000, 2900), 3, 4, m);
  EXPECT_EQ(m.GetStoredEntryCount(), 0u);
  EXPECT_EQ(m.GetRows(), 4);
}

// ---- MOE manager ---------------------------------------------------------------------------

namespace {

// A road A -> B of three 100 m segments, then B -> C (274 m segment) and B -> E (274 m segment),
// the turn from ab into be prohibited. Segments seg[0], seg[1], seg[2] belong to ab, seg[3] to bc,
// seg[4] to be: ids 0 to 4 unless spelt otherwise.
struct MoeRoad {
  explicit MoeRoad(std::array<int, 5> segmentIds = {0, 1, 2, 3, 4}) : seg(segmentIds) {
    CNode* a = test_net::NewNode(net, 0, 0);
    CNode* b = test_net::NewNode(net, 300, 0);
    CNode* c = test_net::NewNode(net, 600, 0);
    CNode* e = test_net::NewNode(net, 300, 300);
    CLink* abLink = test_net::NewLink(net, a, b);
    for (int k = 0; k < 3; ++k) Segment(abLink, seg[static_cast<std::size_t>(k)], {k * 100.0, 0}, {k * 100.0 + 100.0, 0});
    CLink* bcLink = test_net::NewLink(net, b, c);
    Segment(bcLink, seg[3], {326, 0}, {600, 0});
    CLink* beLink = test_net::NewLink(net, b, e);
    Segment(beLink, seg[4], {300, 26}, {300, 300});
    test_net::UpdateLinks(net);
    ab = abLink->id;
    bc = bcLink->id;
    be = beLink->id;
    CTurnProhibitors t;
    t.fromLink = abLink;
    t.toLink = beLink;
    net.AddTurnProhibitor(t);

    times.SetTimeBase(CSimTime(7, 0, 0), 60);
    times.SetFreeFlowSpeed(27.4);
    times.InitHistoricalTable(3, 30);
    times.InitSimulatedTable(3, 30);
    times.InitUpdatedTable(3, 30);
    store.SetCollectionInterval(60);
    manager.SetInputs(&store.GetRecords(), &store.GetLinkFlows(), &store.GetLaneGroupFlows(), &store.GetLinkSpeeds(),
                      &store.GetDensities(), &store.GetQueueLengths(), &times, &net, &builder, &odTable);
    manager.SetPeriod(60);
    manager.SetStartTime(kSeven);
  }
  // The travel time stored for (period, link, key), or NaN.
  double Stored(int period, int link, int key) const {
    const CNamedItemList* t = times.FindTable(times.GetSimulatedKind());
    const CLinkTimeMap* m = t == nullptr ? nullptr : t->FindMap(period, link);
    const double* v = m == nullptr ? nullptr : m->Find(key);
    return v == nullptr ? std::nan("") : *v;
  }
  std::size_t Keys(int period, int link) const {
    const CLinkTimeMap* m = times.FindTable(times.GetSimulatedKind())->FindMap(period, link);
    return m == nullptr ? 0 : m->size();
  }
  // A straight segment of two lanes in one lane group under the id.
  void Segment(CLink* link, int id, CDoublePoint start, CDoublePoint end) {
    net.MarkSegmentId(id);
    net.CreateStraightSegment(link, id, start.x, start.y, end.x, end.y, true, 5, 0x808080);
    CSegment* s = net.FindSegment(id);
    s->laneCount = 2;
    s->laneGroupCount = 1;
    net.UpdateSegmentLaneGroups(s);
    net.UpdateSegmentLanes(s);
  }
  void Record(int segment, int key, double time) { store.GetRecords().AddRecord({segment, 0, key, 0, time}); }
  void ClosePeriod() { store.GetRecords().ClosePeriod(); }

  SingletonPtr<UserDefinedSettings> settings;
  const std::array<int, 5> seg;
  CTrafficNetwork net;
  int ab = 0, bc = 0, be = 0;
  CLinkTimeTable times;
  CMoeStore store;
  CAssignmentMatrixBuilder builder;
  COdIntervalTable odTable;
  CMoeManager manager;
};

}  // namespace

TEST(MoeManager, LinkTravelTimesFromTheSegmentRecords) {
  MoeRoad r;
  // Period 0: ab's segments 10 + 20, then 30 towards bc and 35 towards be (prohibited).
  r.Record(0, 7, 10.0);
  r.Record(1, 7, 20.0);
  r.Record(2, r.bc, 30.0);
  r.Record(2, r.be, 35.0);
  r.Record(3, -1, 12.0);
  r.ClosePeriod();
  // Period 1: ab's middle segment has no record: ab gets no value for period 1.
  r.Record(0, 7, 11.0);
  r.Record(2, r.bc, 31.0);
  r.Record(3, -1, 20.0);
  r.ClosePeriod();
  // Period 2: be's segment only has a packet still on it: its free-flow time, 274 m / 27.4 m/s.
  r.Record(4, -1, 0.0);
  r.ClosePeriod();
  // Period 3: exits of 30, 40 and 50 s, and a packet still on the segment; period 5 knows 50 s.
  for (double t : {30.0, 40.0, 50.0, 0.0}) r.Record(3, -1, t);
  r.ClosePeriod();
  r.ClosePeriod();
  r.Record(3, -1, 50.0);
  r.ClosePeriod();

  r.manager.BeginWindow(At(kSeven), At(kSeven + 360));
  r.manager.CollectInterval(static_cast<int>(At(kSeven)), static_cast<int>(At(kSeven + 360)));
  EXPECT_EQ(r.manager.GetFirstCollectedPeriod(), 0);
  EXPECT_EQ(r.manager.GetEndCollectedPeriod(), 6);
  EXPECT_EQ(r.times.GetActiveKind(), r.times.GetSimulatedKind());

  EXPECT_DOUBLE_EQ(r.Stored(0, r.ab, r.bc), 60.0);
  EXPECT_DOUBLE_EQ(r.Stored(0, r.ab, r.be), CMoeManager::kProhibitedTurnTime);
  EXPECT_EQ(r.Keys(1, r.ab), 0u);
  EXPECT_DOUBLE_EQ(r.Stored(0, r.bc, -1), 12.0);
  EXPECT_DOUBLE_EQ(r.Stored(1, r.bc, -1), 20.0);
  EXPECT_DOUBLE_EQ(r.Stored(2, r.be, -1), 10.0);
  // The gap of period 3 lies between period 1 (20 s) and period 5 (50 s): halfway, 35 s, replacing
  // the mean of the exits.
  EXPECT_DOUBLE_EQ(r.Stored(3, r.bc, -1), 35.0);
  EXPECT_DOUBLE_EQ(r.Stored(5, r.bc, -1), 50.0);

  // Without the packet left on the segment the period keeps the mean of its exits.
  MoeRoad plain;
  plain.ClosePeriod();
  plain.ClosePeriod();
  for (double t : {30.0, 40.0, 50.0}) plain.Record(3, -1, t);
  plain.ClosePeriod();
  plain.manager.BeginWindow(At(kSeven), At(kSeven + 180));
  plain.manager.CollectInterval(static_cast<int>(At(kSeven)), static_cast<int>(At(kSeven + 180)));
  EXPECT_DOUBLE_EQ(plain.Stored(2, plain.bc, -1), 40.0);

  // FinishInterval loads the last collected period as the current values.
  r.manager.FinishInterval();
  ASSERT_GT(r.times.GetCurrentValues().size(), static_cast<std::size_t>(r.bc));
  EXPECT_DOUBLE_EQ(*r.times.GetCurrentValues()[static_cast<std::size_t>(r.bc)].Find(-1), 50.0);
}

TEST(MoeManager, WindowOfAQuarterHourBuildsFifteenPeriods) {
  MoeRoad r;
  for (int p = 0; p < 15; ++p) {
    r.Record(3, -1, 10.0 + p);
    r.ClosePeriod();
  }
  r.times.InitHistoricalTable(3, 120);
  r.times.SetPeriodValue(r.times.GetHistoricalKind(), r.bc, -1, 0, 99.0);
  r.manager.BeginWindow(At(kSeven), At(kSeven + 900));
  // Every table but the history gets the window's periods, empty.
  EXPECT_EQ(r.times.FindTable(r.times.GetSimulatedKind())->Periods.size(), 15u);
  EXPECT_EQ(r.times.FindTable(r.times.GetUpdatedKind())->Periods.size(), 15u);
  EXPECT_EQ(r.times.FindTable(r.times.GetHistoricalKind())->Periods.size(), 120u);
  EXPECT_DOUBLE_EQ(*r.times.FindTable(r.times.GetHistoricalKind())->FindMap(0, r.bc)->Find(-1), 99.0);
  r.manager.CollectInterval(static_cast<int>(At(kSeven)), static_cast<int>(At(kSeven + 900)));
  for (int p = 0; p < 15; ++p) EXPECT_DOUBLE_EQ(r.Stored(p, r.bc, -1), 10.0 + p) << p;
  // The simulated times reach the updated kind, and the window copy keeps them there.
  r.manager.CopyWindowTravelTimes(CTimeInterval(At(kSeven), At(kSeven + 900)));
  EXPECT_DOUBLE_EQ(*r.times.FindTable(r.times.GetUpdatedKind())->FindMap(14, r.bc)->Find(-1), 24.0);
}

// Segment ids spelt otherwise than 0, 1, 2 ... (a network from another tool, ids past 4,000,000
// among them) give the link times of the segments numbered so, from a table of one cell per
// segment.
TEST(MoeManager, SegmentIdsSpeltAnyWayGiveTheSameLinkTimes) {
  const auto collect = [](MoeRoad& r) {
    // ab's segments 10 + 20 s, then 30 s towards bc; bc's segment 12 s, then a gap filled from
    // the next period; be's segment only a packet still on it (its free-flow time).
    const auto& s = r.seg;
    r.Record(s[0], r.bc, 10.0);
    r.Record(s[1], r.bc, 20.0);
    r.Record(s[2], r.bc, 30.0);
    r.Record(s[3], -1, 12.0);
    r.Record(s[4], -1, 0.0);
    r.ClosePeriod();
    r.Record(s[3], -1, 0.0);
    r.ClosePeriod();
    r.Record(s[3], -1, 18.0);
    r.ClosePeriod();
    r.manager.BeginWindow(At(kSeven), At(kSeven + 180));
    r.manager.CollectInterval(static_cast<int>(At(kSeven)), static_cast<int>(At(kSeven + 180)));
    std::vector<double> stored;
    for (int p = 0; p < 3; ++p)
      for (const auto& [link, key] : {std::pair{r.ab, r.bc}, {r.bc, -1}, {r.be, -1}}) stored.push_back(r.Stored(p, link, key));
    return stored;
  };
  MoeRoad plain;
  const std::vector<double> expected = collect(plain);
  EXPECT_DOUBLE_EQ(expected[0], 60.0);
  EXPECT_DOUBLE_EQ(expected[2], 10.0);
  for (const std::array<int, 5>& ids : {std::array<int, 5>{0, 1, 2, 100000, 4}, {4'100'000, 7, 3'900'000, 12, 5}}) {
    SCOPED_TRACE(::testing::PrintToString(ids));
    MoeRoad r(ids);
    const std::vector<double> stored = collect(r);
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t k = 0; k < stored.size(); ++k) {
      if (std::isnan(expected[k])) {
        EXPECT_TRUE(std::isnan(stored[k])) << k;
      } else {
        EXPECT_DOUBLE_EQ(stored[k], expected[k]) << k;
      }
    }
    EXPECT_EQ(r.store.GetRecords().GetCarryRow().size(), 5u);
  }
}

TEST(MoeManager, AggregatesAndSums) {
  MoeRoad r;
  CMoeStore& s = r.store;
  s.RecordDensity(0, 0.01);
  s.RecordDensity(0, 0.02);
  s.RecordLinkFlow(0, 1, 1.0, kSeven + 5);
  s.ClosePeriodFlows();
  s.ClosePeriodDensities();
  s.ClosePeriodQueues();
  r.manager.AggregateDensities(At(kSeven), At(kSeven + 60));
  EXPECT_EQ(s.GetDensities().GetElementCount(), r.net.GetSegmentCount());
  EXPECT_DOUBLE_EQ(s.GetDensities().GetValues()[0], 0.015);
  EXPECT_DOUBLE_EQ(r.manager.SumSegmentDensities(CTimeInterval(At(kSeven), At(kSeven + 60))), 0.015);
  // No queue observations: 0.
  EXPECT_EQ(r.manager.SumLaneQueueLengths(CTimeInterval(At(kSeven), At(kSeven + 60))), 0.0);
  EXPECT_EQ(s.GetQueueLengths().GetElementCount(), r.net.GetLaneCount());
  r.manager.AggregateFlows(At(kSeven), At(kSeven + 60));
  EXPECT_EQ(s.GetLinkFlows().GetElementCount(), r.net.GetSensorCount());
  EXPECT_EQ(s.GetLaneGroupFlows().GetElementCount(), r.net.GetLaneGroupCount());
  EXPECT_EQ(r.manager.SumLaneGroupFlows(CTimeInterval(At(kSeven), At(kSeven + 60))), 0.0);
  // A window starting before t0 counts from t0.
  r.manager.SetStartTime(kSeven + 60);
  EXPECT_EQ(r.manager.GetPeriodIndex(At(kSeven)), 0);
  EXPECT_EQ(r.manager.GetPeriodIndex(At(kSeven + 240)), 3);
}

TEST(MoeManager, HistoricalOdReplacesTheWindowsLoadedRecord) {
  MoeRoad r;
  CDtaParams params;
  COdDemand demand;
  demand.SetParams(&params);
  r.odTable.SetDemandStore(&demand);
  r.builder.SetInputs(&r.net, nullptr, nullptr, nullptr, &r.odTable.GetUpdatedOdRecords(), &demand);
  const CTimeInterval window(At(kSeven), At(kSeven + 900));
  // No historical record: nothing changes.
  r.manager.CopyHistoricalOd(window.GetStartSeconds(), window.GetEndSeconds());
  EXPECT_TRUE(r.odTable.Records(COdIntervalTable::kLoaded).empty());

  r.odTable.StoreHistoricalOd(CIntervalRecord(0, window, {5.0, 6.0}));
  r.odTable.SetUpdatedOd(CIntervalRecord(2, window, {1.0, 1.0}));
  r.manager.CopyHistoricalOd(window.GetStartSeconds(), window.GetEndSeconds());
  ASSERT_EQ(r.odTable.Records(COdIntervalTable::kLoaded).size(), 1u);
  EXPECT_EQ(r.odTable.Records(COdIntervalTable::kLoaded).front().Values, (std::vector<double>{5.0, 6.0}));
  EXPECT_EQ(r.odTable.Records(COdIntervalTable::kLoaded).front().Kind, 0);
  // Another window joins the list.
  const CTimeInterval next(At(kSeven + 900), At(kSeven + 1800));
  r.odTable.StoreHistoricalOd(CIntervalRecord(0, next, {7.0, 8.0}));
  r.manager.CopyHistoricalOd(next.GetStartSeconds(), next.GetEndSeconds());
  EXPECT_EQ(r.odTable.Records(COdIntervalTable::kLoaded).size(), 2u);
}
