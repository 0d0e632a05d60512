// OD interval records and table, and the loaded-OD counter.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "supply/LoadedOdCounter.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketStore.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/TempFiles.h"

namespace {

using Values = std::vector<double>;

// [07:00 + startMinute, 07:00 + endMinute] of today.
CTimeInterval At(int startMinute, int endMinute) {
  const CSimTime midnight;
  return CTimeInterval(midnight.value + 7 * 3600 + startMinute * 60, midnight.value + 7 * 3600 + endMinute * 60);
}

// A demand store on an empty input folder (no demand files unless a test writes them), with
// 15-minute OD intervals.
struct DemandFixture {
  DemandFixture() {
    params.InputDirectory = folder.Folder();
    params.OutputDirectory = folder.Folder();
    demand.SetParams(&params);
    table.SetDemandStore(&demand);
  }
  test_files::TempFolder folder;
  CDtaParams params;
  COdDemand demand;
  COdIntervalTable table;
};

TEST(IntervalRecord, ValuesStayInsideTheRecord) {
  CIntervalRecord r(2, At(0, 15), {1.0, 2.0});
  r.SetValue(5, 9.0);
  r.SetValue(-1, 9.0);
  EXPECT_EQ(r.Values, (Values{1.0, 2.0}));
  EXPECT_EQ(r.GetValue(5), 0.0);
  EXPECT_EQ(r.GetValue(-1), 0.0);
  r.Resize(4);
  EXPECT_EQ(r.Values, (Values{1.0, 2.0, 0.0, 0.0}));
  r.Resize(1);
  EXPECT_EQ(r.Values, (Values{1.0}));

  CIntervalRecord copy;
  EXPECT_EQ(copy.Kind, 0);
  EXPECT_EQ(copy.Key, CTimeInterval(0, 0));
  copy.Assign(r);
  copy.Assign(copy);
  EXPECT_EQ(copy.Kind, 2);
  EXPECT_TRUE(copy.MatchesInterval(At(0, 15)));
  EXPECT_FALSE(copy.MatchesInterval(At(1, 15)));  // same end, another start
  EXPECT_EQ(copy.Values, (Values{1.0}));

  r.Values = {3.0, 4.0};
  auto it = r.CreateValueIterator();
  Values walked;
  for (it->First(); !it->IsDone(); it->Next()) walked.push_back(*it->CurrentItem());
  EXPECT_EQ(walked, (Values{3.0, 4.0}));
  EXPECT_EQ(it->CurrentItem(), nullptr);
}

TEST(OdIntervalTable, WindowAndIndexPickOneInterval) {
  DemandFixture f;
  for (int m : {0, 15, 30, 45, 60}) f.demand.SetIntervalVector({double(m)}, At(m, m + 15), COdDemand::kHistorical);
  struct Case {
    int windowStart, windowEnd, index, expectedStart;
  };
  const Case cases[] = {
      {0, 45, 0, 0},   {0, 45, 1, 15},  {0, 45, 2, 30},
      {0, 45, 5, 30},   // past the window: its last interval
      {0, 45, -2, 0},   // negative: the first
      {15, 30, 3, 15},  // one interval long: always that one
      {0, 10, 2, 30},   // shorter than one interval: the index is not limited
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowStart << "-" << c.windowEnd << " #" << c.index);
    // Load every interval first through the one-interval windows, then look up without loading.
    for (int m : {0, 15, 30, 45, 60}) ASSERT_NE(f.table.GetHistoricalOd(At(m, m + 15), 0), nullptr);
    const CIntervalRecord* r = f.table.FindHistoricalOd(At(c.windowStart, c.windowEnd), c.index);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Key, At(c.expectedStart, c.expectedStart + 15));
    EXPECT_EQ(r->Values, (Values{double(c.expectedStart)}));
  }
  EXPECT_EQ(f.table.Records(COdIntervalTable::kHistorical).size(), 5u);
}

TEST(OdIntervalTable, OneIntervalLoadsOnceAndLongerWindowsReload) {
  DemandFixture f;
  f.demand.SetIntervalVector({1, 2}, At(0, 15), COdDemand::kHistorical);
  f.demand.SetIntervalVector({3, 4}, At(15, 30), COdDemand::kHistorical);

  CIntervalRecord* first = f.table.GetHistoricalOd(At(0, 15), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Kind, 0);
  EXPECT_EQ(first->Values, (Values{1, 2}));
  // The store's table changes; a window of one interval finds its record and does not ask again.
  f.demand.SetIntervalVector({7, 7}, At(0, 15), COdDemand::kHistorical);
  EXPECT_EQ(f.table.GetHistoricalOd(At(0, 15), 0), first);
  EXPECT_EQ(first->Values, (Values{1, 2}));

  // A window of two intervals has no record of its own key, so every call loads its intervals
  // again: the values are replaced in place, and no record is added twice.
  CIntervalRecord* second = f.table.GetHistoricalOd(At(0, 30), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Values, (Values{3, 4}));
  EXPECT_EQ(first->Values, (Values{7, 7}));
  EXPECT_EQ(f.table.GetHistoricalOd(At(0, 30), 0), first);
  EXPECT_EQ(f.table.Records(COdIntervalTable::kHistorical).size(), 2u);

  // No table in the store: no record, nothing added.
  EXPECT_EQ(f.table.GetHistoricalOd(At(30, 45), 0), nullptr);
  EXPECT_EQ(f.table.GetHistoricalTruckOd(At(0, 15), 0), nullptr);
  EXPECT_EQ(f.table.Records(COdIntervalTable::kHistorical).size(), 2u);
  EXPECT_TRUE(f.table.Records(COdIntervalTable::kHistoricalTruck).empty());
  // Nothing is loaded for a window shorter than one interval.
  EXPECT_EQ(f.table.GetHistoricalOd(At(30, 40), 0), nullptr);

  // Truck records carry kind code 1.
  f.demand.SetIntervalVector({5}, At(0, 15), COdDemand::kTruck);
  ASSERT_NE(f.table.GetHistoricalTruckOd(At(0, 15), 0), nullptr);
  EXPECT_EQ(f.table.GetHistoricalTruckOd(At(0, 15), 0)->Kind, 1);
}

TEST(OdIntervalTable, StoringReplacesValuesOnly) {
  DemandFixture f;
  f.table.SetUpdatedOd(CIntervalRecord(2, At(0, 15), {1, 1}));
  CIntervalRecord* r = f.table.GetUpdatedOd(At(0, 15), 0);
  ASSERT_NE(r, nullptr);
  // Another record of the same interval: the values move over, kind code and key stay.
  f.table.SetUpdatedOd(CIntervalRecord(0, At(0, 15), {5}));
  EXPECT_EQ(f.table.GetUpdatedOd(At(0, 15), 0), r);
  EXPECT_EQ(r->Kind, 2);
  EXPECT_EQ(r->Values, (Values{5}));
  // Storing the record itself changes nothing; the pointer survives later insertions.
  f.table.SetUpdatedOd(*r);
  for (int m = 15; m < 300; m += 15) f.table.SetUpdatedOd(CIntervalRecord(2, At(m, m + 15), {double(m)}));
  EXPECT_EQ(f.table.GetUpdatedOd(At(0, 15), 0), r);
  EXPECT_EQ(r->Values, (Values{5}));
  EXPECT_EQ(f.table.GetUpdatedOdRecords().size(), 20u);

  // The loaded kind never loads from the store; the spare kinds never answer.
  f.demand.SetIntervalVector({1}, At(300, 315), COdDemand::kHistorical);
  EXPECT_EQ(f.table.GetUpdatedOd(At(300, 315), 0), nullptr);
  EXPECT_EQ(f.table.GetOdRecordsKind4(At(0, 15), 0), nullptr);
  EXPECT_EQ(f.table.GetOdRecordsKind5(At(0, 15), 0), nullptr);

  // Without a positive interval length nothing is found.
  f.params.OdInterval = 0;
  EXPECT_EQ(f.table.GetUpdatedOd(At(0, 15), 0), nullptr);
}

TEST(OdIntervalTable, EstimatedDemandGoesBackToTheStoreAndIsReadAgain) {
  DemandFixture f;
  // No estimated records: the file is written all the same, with its header alone.
  EXPECT_TRUE(f.table.WriteEstimatedDemand(false).ok);
  const std::string header =
      "# time(seconds since midnight) vehicle_type_code scaling_factor\n# {\n"
      "# \torigin_node destination_node current_interval_demand\n# }\n";
  EXPECT_EQ(f.folder.Read("Est_demand.dat"), test_files::Crlf(header));

  f.demand.AddOdPair(4, 7, 0);
  f.demand.SetOdPairCount(1);
  f.table.SetEstimatedOd(CIntervalRecord(3, At(0, 15), {12.6}));
  EXPECT_TRUE(f.table.WriteEstimatedDemand(true).ok);
  EXPECT_EQ(f.folder.Read("Est_demand_SPSA.dat"),
            test_files::Crlf(header + "25200 3 1.0\n{\n\t{4 7 12}\n}\n"));

  // Loading reads Est_demand.dat of the input folder (here the same folder) once...
  f.folder.Write("Est_demand.dat", "25200 0 1.0 { {4 7 20} }\n");
  f.table.ClearEstimatedOd();
  EXPECT_TRUE(f.table.Records(COdIntervalTable::kEstimated).empty());
  const CIntervalRecord* r = f.table.GetEstimatedOdWithLoad(At(0, 15), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Kind, 4);
  EXPECT_EQ(r->Values, (Values{20}));
  // ... and again after the table was cleared.
  f.folder.Write("Est_demand.dat", "25200 0 1.0 { {4 7 30} }\n");
  f.table.ClearEstimatedOd();
  ASSERT_NE(f.table.GetEstimatedOdWithLoad(At(0, 15), 0), nullptr);
  EXPECT_EQ(f.table.GetEstimatedOdWithLoad(At(0, 15), 0)->Values, (Values{30}));
}

// ---- loaded-OD counter ----------------------------------------------------------------------

// Nodes 0 .. 5; zones around nodes 2, 3 and 5 (zone ids 0, 1, 2: not their nodes' ids). The OD
// pairs are between zones: (0, 1) index 0, (1, 2) index 1, (2, 0) index 3.
struct CounterFixture : DemandFixture {
  CounterFixture() {
    for (int i = 0; i < 6; ++i) test_net::NewNode(net, 100.0 * i, 0.0);
    net.CreateZonesForDemand({2, 3, 5});
    demand.AddOdPair(0, 1, 0);
    demand.AddOdPair(1, 2, 1);
    demand.AddOdPair(2, 0, 3);
    demand.SetOdPairCount(4);
    counter.Init(&table, &store, &net);
    counter.SetIntervalMinutes(15);
  }
  void Packet(int id, int origin, int destination, double departure) {
    CPacket p;
    p.Id = id;
    p.OriginNode = origin;
    p.DestinationNode = destination;
    p.DepartureTime = departure;
    store.AppendPacket(p);
  }
  const CIntervalRecord* Loaded(int startMinute) { return table.GetUpdatedOd(At(startMinute, startMinute + 15), 0); }

  SingletonPtr<UserDefinedSettings> settings;
  CTrafficNetwork net;
  CPacketStore store;
  CLoadedOdCounter counter;
};

constexpr int k7 = 7 * 3600;

TEST(LoadedOdCounter, CountsEachIntervalOfTheWindowPerZonePair) {
  CounterFixture f;
  f.Packet(1, 2, 3, k7);          // exactly at the window start: the interval before
  f.Packet(2, 2, 3, k7 + 0.5);    // zone 0 -> zone 1
  f.Packet(3, 2, 3, k7 + 899);
  f.Packet(4, 3, 5, k7 + 900);    // the end belongs to the first interval
  f.Packet(5, 5, 2, k7 + 900.5);  // zone 2 -> zone 0, second interval
  f.Packet(6, 5, 2, k7 + 1800);
  f.Packet(7, 2, 3, k7 + 1801);   // past the window
  f.counter.CountLoadedOdForWindow(k7, k7 + 1800);

  const CIntervalRecord* first = f.Loaded(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Kind, COdIntervalTable::kLoaded);
  EXPECT_EQ(first->Values, (Values{2, 1}));  // sized to the largest counted index
  const CIntervalRecord* second = f.Loaded(15);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Values, (Values{0, 0, 0, 2}));
  EXPECT_EQ(f.Loaded(30), nullptr);

  // A window shorter than one interval counts nothing.
  f.counter.CountLoadedOdForWindow(k7 + 1800, k7 + 2000);
  EXPECT_EQ(f.Loaded(30), nullptr);
}

TEST(LoadedOdCounter, KeepsEarlierValuesAndGrowsShortRecords) {
  CounterFixture f;
  // An earlier record of the interval, shorter than the largest index counted now.
  f.table.SetUpdatedOd(CIntervalRecord(2, At(0, 15), {9, 9}));
  f.Packet(1, 5, 2, k7 + 10);  // index 3
  f.Packet(2, 2, 3, k7 + 20);  // index 0
  f.counter.CountLoadedOd(At(0, 15));
  const CIntervalRecord* r = f.Loaded(0);
  ASSERT_NE(r, nullptr);
  // Pair 1 had no packet and keeps its value; the record grew to hold index 3.
  EXPECT_EQ(r->Values, (Values{1, 9, 0, 1}));

  // No departure in the interval: nothing is written.
  f.counter.CountLoadedOd(At(15, 30));
  EXPECT_EQ(f.Loaded(15), nullptr);
}

TEST(LoadedOdCounter, PacketsOutsideRegisteredPairsCountForNoPair) {
  CounterFixture f;
  f.Packet(1, 2, 5, k7 + 10);  // zones 0 -> 2: no registered pair
  f.Packet(2, 0, 3, k7 + 20);  // node 0 lies in no zone
  f.Packet(3, 1, 1, k7 + 30);  // node 1 neither (and zone id 1 is not node 1's)
  f.counter.CountLoadedOd(At(0, 15));
  EXPECT_EQ(f.Loaded(0), nullptr);
  // Nothing was entered into the demand store's pairs.
  EXPECT_EQ(f.demand.GetPairToIndex().size(), 3u);

  f.Packet(4, 3, 5, k7 + 40);
  f.counter.CountLoadedOd(At(0, 15));
  ASSERT_NE(f.Loaded(0), nullptr);
  EXPECT_EQ(f.Loaded(0)->Values, (Values{0, 1}));

  // Without an interval length the window counts nothing.
  CounterFixture g;
  g.Packet(1, 2, 3, k7 + 10);
  g.counter.SetIntervalMinutes(0);
  g.counter.CountLoadedOdForWindow(k7, k7 + 900);
  EXPECT_EQ(g.Loaded(0), nullptr);
}

}  // namespace
