#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/OdDemandAccess.h"
#include "network/TrafficNetwork.h"

namespace {

using Flows = std::map<std::pair<int, int>, double>;
using Table = COdDemand::Table;

// [hh:00 + startMinute, hh:00 + endMinute] of today.
CTimeInterval At(int startMinute, int endMinute) {
  const CSimTime midnight;
  return CTimeInterval(midnight.value + 7 * 3600 + startMinute * 60,
                       midnight.value + 7 * 3600 + endMinute * 60);
}

TEST(OdDemand, TablesAreFoundByTheirEnd) {
  COdDemand d;
  d.SetIntervalVector({1, 2}, At(0, 15), COdDemand::kUpdated);
  // Another start, the same end: the same table.
  const Table* t = d.GetTable(At(5, 15), COdDemand::kUpdated);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, (Table{1, 2}));
  EXPECT_EQ(d.GetTable(At(0, 16), COdDemand::kUpdated), nullptr);

  // Replacing by end keeps one table, with the new values.
  d.SetIntervalVector({3}, At(10, 15), COdDemand::kUpdated);
  ASSERT_EQ(d.GetTableSet(COdDemand::kUpdated)->size(), 1u);
  EXPECT_EQ(*d.GetTable(At(0, 15), COdDemand::kUpdated), (Table{3}));

  // An empty vector, or a kind without tables, stores nothing.
  d.SetIntervalVector({}, At(0, 15), COdDemand::kUpdated);
  EXPECT_EQ(*d.GetTable(At(0, 15), COdDemand::kUpdated), (Table{3}));
  d.SetIntervalVector({9}, At(0, 15), 7);
  d.SetIntervalVector({9}, At(0, 15), -1);
  EXPECT_EQ(d.GetTableSet(7), nullptr);
  EXPECT_EQ(d.GetTable(At(0, 15), 7), nullptr);
}

TEST(OdDemand, KindsAndTheirTableSets) {
  COdDemand d;
  const CTimeInterval i = At(0, 15);
  for (int kind : {0, 1, 2, 5, 6}) d.SetIntervalVector({double(kind)}, i, kind);
  d.SetKind4Table({3.5}, i);
  for (int kind : {0, 1, 2, 5, 6}) {
    SCOPED_TRACE(kind);
    ASSERT_NE(d.GetTable(i, kind), nullptr);
    EXPECT_EQ(*d.GetTable(i, kind), (Table{double(kind)}));
  }
  // Kinds 3 and 4 share their tables: stored as 4, found as 3 ...
  EXPECT_EQ(*d.GetTable(i, COdDemand::kEstimated), (Table{3.5}));
  EXPECT_EQ(d.GetTableSet(COdDemand::kEstimated), d.GetTableSet(COdDemand::kEstimatedRead));
  // ... but GetTable never gives kind 4's own: only the first base table, here none.
  EXPECT_EQ(d.GetTable(i, COdDemand::kEstimatedRead), nullptr);

  // The getters find what was stored; a missing interval is null.
  EXPECT_EQ(*d.GetBaseTable(i), (Table{0}));
  EXPECT_EQ(*d.GetTruckTable(i), (Table{1}));
  EXPECT_EQ(*d.GetEstimatedTable(i), (Table{3.5}));
  EXPECT_EQ(d.GetBaseTable(At(15, 30)), nullptr);
  EXPECT_EQ(d.GetTruckTable(At(15, 30)), nullptr);
  EXPECT_EQ(d.GetEstimatedTable(At(15, 30)), nullptr);
}

TEST(OdDemand, TableSetsIterateByIntervalEnd) {
  COdDemand d;
  d.SetIntervalVector({3}, At(30, 45), COdDemand::kPredicted);
  d.SetIntervalVector({1}, At(0, 15), COdDemand::kPredicted);
  d.SetIntervalVector({2}, At(15, 30), COdDemand::kPredicted);
  std::vector<double> order;
  for (const auto& [interval, table] : *d.GetTableSet(COdDemand::kPredicted)) {
    order.push_back(table[0]);
  }
  EXPECT_EQ(order, (std::vector<double>{1, 2, 3}));
}

TEST(OdDemand, OdPairIndex) {
  COdDemand d;
  d.SetOdPairCount(2);
  d.AddOdPair(3, 7, 0);
  d.AddOdPair(3, 8, 1);
  EXPECT_EQ(d.FindOdPair(1), std::make_pair(3, 8));
  EXPECT_EQ(d.GetOdPairIndex(3, 7), 0);
  EXPECT_EQ(d.GetOdPairIndex(3, 8), 1);

  // Overwriting: index 1 names another pair; the old pair keeps its (now stale) index.
  d.AddOdPair(4, 9, 1);
  EXPECT_EQ(d.FindOdPair(1), std::make_pair(4, 9));
  EXPECT_EQ(d.GetOdPairIndex(4, 9), 1);
  EXPECT_EQ(d.GetOdPairIndex(3, 8), 1);

  // Unknown entries are entered: an index as (0, 0), a pair with index 0.
  EXPECT_EQ(d.FindOdPair(5), std::make_pair(0, 0));
  EXPECT_EQ(d.GetIndexToPair().count(5), 1u);
  EXPECT_EQ(d.GetOdPairIndex(11, 12), 0);
  EXPECT_EQ(d.GetPairToIndex().at({11, 12}), 0);

  d.ClearOdPairs();
  EXPECT_TRUE(d.GetIndexToPair().empty());
  EXPECT_TRUE(d.GetPairToIndex().empty());
  EXPECT_EQ(d.GetOdPairCount(), 2u);
}

TEST(OdDemand, NormalisedFlows) {
  COdDemand d;
  d.AddOdPair(1, 2, 0);
  d.AddOdPair(1, 3, 1);
  d.AddOdPair(2, 3, 2);
  const CTimeInterval i = At(0, 15);
  d.SetIntervalVector({10, 40, 20}, i, COdDemand::kHistorical);

  Flows flows{{{9, 9}, 5.0}};
  d.GetNormalisedOdFlows(i, COdDemand::kHistorical, flows);
  EXPECT_EQ(flows, (Flows{{{1, 2}, 0.25}, {{1, 3}, 1.0}, {{2, 3}, 0.5}}));

  // The network asks through its interface, for the historical demand.
  const IOdDemandAccess& access = d;
  Flows viaNetwork{{{9, 9}, 5.0}};
  access.GetNormalisedOdFlows(At(5, 15), viaNetwork);
  EXPECT_EQ(viaNetwork, flows);

  // An index without a pair counts as (0, 0); a pair under two indexes keeps the later value.
  d.AddOdPair(1, 2, 3);
  d.SetIntervalVector({10, 40, 20, 8, 4}, At(15, 30), COdDemand::kUpdated);
  d.GetNormalisedOdFlows(At(15, 30), COdDemand::kUpdated, flows);
  EXPECT_EQ(flows, (Flows{{{1, 2}, 0.2}, {{1, 3}, 1.0}, {{2, 3}, 0.5}, {{0, 0}, 0.1}}));
}

// No table, an empty table and a table of zeros all give no flows (a zero largest demand would
// divide by zero).
TEST(OdDemand, NormalisedFlowsWithoutDemandAreEmpty) {
  COdDemand d;
  d.AddOdPair(1, 2, 0);
  d.AddOdPair(1, 3, 1);
  Flows flows{{{9, 9}, 5.0}};
  d.GetNormalisedOdFlows(At(0, 15), COdDemand::kHistorical, flows);
  EXPECT_TRUE(flows.empty());

  d.SetIntervalVector({0, 0}, At(0, 15), COdDemand::kHistorical);
  flows = {{{9, 9}, 5.0}};
  d.GetNormalisedOdFlows(At(0, 15), COdDemand::kHistorical, flows);
  EXPECT_TRUE(flows.empty());

  d.SetIntervalVector({-4, 0}, At(15, 30), COdDemand::kHistorical);
  d.GetNormalisedOdFlows(At(15, 30), COdDemand::kHistorical, flows);
  EXPECT_TRUE(flows.empty());
}

// Zone 1 holds nodes 10 (links 100, 101) and 11 (link 102); zone 2 holds node 12 (link 103);
// zone 3 holds node 10 too.
TEST(OdDemand, OtherZoneLinks) {
  CTrafficNetwork network;
  for (int id : {0, 1, 2}) {
    CNode node;
    node.id = id;
    network.MarkNodeId(id);
    network.AddNode(node);
  }
  for (int id : {100, 101, 102, 103}) {
    CLink link;
    link.id = id;
    network.MarkLinkId(id);
    network.AddLink(link);
  }
  network.FindNode(0)->outLinks = {network.FindLink(100), network.FindLink(101)};
  network.FindNode(1)->outLinks = {network.FindLink(102)};
  network.FindNode(2)->outLinks = {network.FindLink(103)};
  auto addZone = [&](int id, std::vector<int> nodes) {
    CZone zone;
    zone.id = id;
    for (int n : nodes) zone.nodes.push_back(network.FindNode(n));
    network.MarkZoneId(id);
    network.AddZone(zone);
  };
  addZone(1, {0, 1});
  addZone(2, {2});
  addZone(3, {0});

  COdDemand d;
  std::set<int> got{7};
  d.CollectOtherZoneLinks(2, got);
  EXPECT_TRUE(got.empty());  // no network yet

  d.SetNetwork(&network);
  EXPECT_EQ(d.GetNetwork(), &network);
  d.CollectOtherZoneLinks(2, got);
  EXPECT_EQ(got, (std::set<int>{100, 101, 102}));
  d.CollectOtherZoneLinks(1, got);
  EXPECT_EQ(got, (std::set<int>{100, 101, 103}));
  d.CollectOtherZoneLinks(42, got);  // no such zone: every zone counts
  EXPECT_EQ(got, (std::set<int>{100, 101, 102, 103}));
}

TEST(OdDemand, FoldersForTheNetwork) {
  COdDemand d;
  const IOdDemandAccess& access = d;
  EXPECT_EQ(access.InputDirectory(), "");
  EXPECT_EQ(access.TmpDirectory(), "");

  CDtaParams params;
  params.SetDirectories("C:\\run\\net.dat");
  params.TmpDirectory = "C:\\tmp";
  d.SetParams(&params);
  EXPECT_EQ(d.GetParams(), &params);
  EXPECT_EQ(access.InputDirectory(), "C:\\run");
  EXPECT_EQ(access.TmpDirectory(), "C:\\tmp");

  d.SetZoneCounts(4, 5);
  EXPECT_EQ(d.GetOriginZoneCount(), 4);
  EXPECT_EQ(d.GetDestinationZoneCount(), 5);
}

}  // namespace
