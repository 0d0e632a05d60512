// Link travel-time table: sizing, storing and mirroring, the lookup's fallbacks, window copies,
// and the default file and impedance tables it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/SimTime.h"
#include "core/SpanEdit.h"
#include "dtainput/DtaParams.h"
#include "paths/LinkTimeNames.h"
#include "paths/LinkTimeTable.h"
#include "tests/paths/PathsTestNetwork.h"

namespace {

using paths_test::Crlf;
using paths_test::ReadBytes;
using paths_test::TempFolder;
using paths_test::TestRoads;
using paths_test::WriteBytes;

constexpr int kSeven = 7 * 3600;  // 25200

// Three links of 100, 200 and 300 m at 10 m/s free flow; history from 07:00 in 60 s periods, 10
// periods of history, 6 of simulated and updated times in a window that starts at 07:00.
class LinkTimes : public testing::Test {
 protected:
  LinkTimes() {
    t.SetTimeBase(CSimTime(7, 0, 0), 60);
    t.SetFreeFlowSpeed(10.0);
    t.SetLinkLengths({100.0, 200.0, 300.0});
    t.InitHistoricalTable(3, 10);
    t.InitSimulatedTable(3, 6);
    t.InitUpdatedTable(3, 6);
    t.SetWindowStart(kSeven);
    sim = t.GetSimulatedKind();
    upd = t.GetUpdatedKind();
    hist = t.GetHistoricalKind();
  }
  // History of link `link` keyed by itself, period p -> base + p.
  void History(int link, double base) {
    for (int p = 0; p < 10; ++p) t.AddRecord(hist, link, link, p, base + p);
    t.CountHistoryPeriods();
  }
  double Sim(int link, int key, int period) { return t.GetTravelTime(sim, link, key, period, true); }

  CLinkTimeTable t;
  int sim = 0;
  int upd = 0;
  int hist = 0;
};

TEST_F(LinkTimes, KindsRolesAndSizing) {
  EXPECT_EQ(t.GetTableCount(), 3);
  EXPECT_EQ(t.FindTable(hist)->Role, 5);
  EXPECT_EQ(t.FindTable(sim)->Role, 7);
  EXPECT_EQ(t.FindTable(upd)->Role, 1);
  EXPECT_EQ(t.GetActiveKind(), hist);  // made by InitHistoricalTable
  EXPECT_EQ(t.GetCurrentValues().size(), 3u);
  EXPECT_FALSE(t.HasUniformShape());  // 10 periods of history, 6 of the others

  t.SetPeriodValue(sim, 1, 2, 3, 42.0);
  t.InitSimulatedTable(3, 4);  // fewer periods: unchanged
  EXPECT_EQ(Sim(1, 2, 3), 42.0);
  EXPECT_EQ(t.FindTable(sim)->Periods.size(), 6u);
  t.InitSimulatedTable(3, 8);  // more: every period emptied
  EXPECT_EQ(t.FindTable(sim)->Periods.size(), 8u);
  EXPECT_EQ(t.FindTable(sim)->FindMap(3, 1)->Find(2), nullptr);

  t.InitTable(9, 2, 3);
  EXPECT_EQ(t.FindTable(9)->Role, 4);
  CLinkTimeTable empty;
  EXPECT_FALSE(empty.HasUniformShape());
  empty.InitTable3(2, 2);
  empty.InitTable6(2, 2);
  EXPECT_TRUE(empty.HasUniformShape());
  EXPECT_EQ(empty.FindTable(3)->Role, 0);
  EXPECT_EQ(empty.FindTable(6)->Role, 2);
}

TEST_F(LinkTimes, SimulatedValuesReachTheUpdatedTableUnlessItHasOne) {
  // SetPeriodValue fills only missing updated entries; AddRecord also those below 1e-6.
  t.SetPeriodValue(upd, 0, 1, 0, 0.0);
  t.SetPeriodValue(upd, 0, 2, 0, 5.0);
  t.SetPeriodValue(sim, 0, 1, 0, 9.0);
  t.SetPeriodValue(sim, 0, 2, 0, 9.0);
  t.SetPeriodValue(sim, 0, 3, 0, 9.0);
  const CLinkTimeMap& u = *t.FindTable(upd)->FindMap(0, 0);
  EXPECT_EQ(*u.Find(1), 0.0);
  EXPECT_EQ(*u.Find(2), 5.0);
  EXPECT_EQ(*u.Find(3), 9.0);

  t.AddRecord(sim, 0, 1, 0, 7.0);
  t.AddRecord(sim, 0, 2, 0, 7.0);
  EXPECT_EQ(*u.Find(1), 7.0);
  EXPECT_EQ(*u.Find(2), 5.0);

  // Out of the table: nothing happens.
  t.SetPeriodValue(sim, 3, 1, 0, 1.0);
  t.SetPeriodValue(sim, 0, 1, 6, 1.0);
  t.AddRecord(77, 0, 1, 0, 1.0);
  EXPECT_EQ(t.FindTable(sim)->FindMap(0, 3), nullptr);
}

struct LookupCase {
  const char* name;
  double expected;
};

TEST_F(LinkTimes, GapsAreInterpolatedFromNeighbouringPeriods) {
  t.SetPeriodValue(sim, 0, 5, 1, 10.0);
  t.SetPeriodValue(sim, 0, 5, 4, 40.0);
  // Period 3: two before, one after: w = 2/3.
  EXPECT_DOUBLE_EQ(Sim(0, 5, 3), (1.0 - 2.0 / 3.0) * 10.0 + (2.0 / 3.0) * 40.0);
  // Period 5 (the last): only the earlier side, within three periods.
  EXPECT_EQ(Sim(0, 5, 5), 40.0);
  // Period 0: only the later side, within two periods.
  EXPECT_EQ(Sim(0, 5, 0), 10.0);
}

TEST_F(LinkTimes, TimesOfDayInterpolateBetweenPeriods) {
  for (int p = 0; p < 6; ++p) t.SetPeriodValue(sim, 0, 5, p, 10.0 * (p + 1));
  const LookupCase cases[] = {
      {"start of period 2", 30.0},
      {"halfway through period 2", 35.0},
      {"in the last period", 60.0},
      {"after the last period", 60.0},
  };
  const int times[] = {kSeven + 120, kSeven + 150, kSeven + 330, kSeven + 3600};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(t.GetTravelTime(sim, 0, 5, times[i], false), cases[i].expected) << cases[i].name;
}

TEST_F(LinkTimes, TimesBeforeTheStartTakePeriodZero) {
  History(0, 100.0);
  // The history's own lookup before 07:00 and the simulated kind's (answered by the history): period
  // 0, not the last period as an unsigned difference would give.
  EXPECT_EQ(t.GetTravelTime(hist, 0, 0, kSeven - 600, false), 100.0);
  EXPECT_EQ(t.GetTravelTime(sim, 0, 0, kSeven - 600, false), 100.0);
  // A window that starts later than the history: before the window, its period 0.
  t.SetWindowStart(kSeven + 600);
  t.SetPeriodValue(sim, 0, 0, 0, 55.0);
  t.SetPeriodValue(sim, 0, 0, 5, 66.0);
  EXPECT_EQ(t.GetTravelTime(sim, 0, 0, kSeven + 60, false), 55.0);
  EXPECT_EQ(t.GetTravelTime(hist, 0, 0, kSeven + 150, false), 102.5);
}

TEST_F(LinkTimes, MissingValuesFallBackToCurrentValuesHistoryAndFreeFlow) {
  // Nothing for link 1 anywhere: no history either -> its free-flow time, 200 m / 10 m/s.
  EXPECT_EQ(Sim(1, 2, 2), 20.0);
  // History keyed by the link itself answers the simulated kind's gap.
  History(1, 30.0);
  EXPECT_EQ(Sim(1, 2, 2), 32.0);
  // A value in the last period answers any earlier gap.
  t.SetPeriodValue(sim, 1, 2, 5, 77.0);
  EXPECT_EQ(Sim(1, 2, 1), 77.0);
  // A current value (from LoadPeriod) comes before the history: the last period is then replaced
  // by history, keyed by the link itself.
  t.SetPeriodValue(sim, 1, 2, 5, 12.0);
  t.LoadPeriod(5);
  const CSimTime seven(7, 0, 0);
  t.SeedWindowFromHistory(seven.value + 300, seven.value + 360);
  EXPECT_EQ(Sim(1, 2, 1), 12.0);
  // Below 1e-6 a current value counts as missing.
  t.SetPeriodValue(sim, 1, 2, 4, 0.0);
  t.LoadPeriod(4);
  EXPECT_EQ(Sim(1, 2, 1), 31.0);
}

TEST_F(LinkTimes, AnyDownstreamLinkTakesTheNearestNonEmptyPeriod) {
  t.SetPeriodValue(sim, 2, 8, 1, 18.0);
  t.SetPeriodValue(sim, 2, 4, 1, 14.0);  // smaller key first
  t.SetPeriodValue(sim, 2, 9, 4, 49.0);
  EXPECT_EQ(Sim(2, -1, 3), 14.0);  // earlier period first
  EXPECT_EQ(Sim(2, -1, 0), 14.0);  // then later ones
  EXPECT_EQ(Sim(2, -1, 5), 49.0);
  EXPECT_EQ(Sim(0, -1, 2), 10.0);  // nothing at all: free flow
}

TEST_F(LinkTimes, HistoryAnswersATurnWithTheLinksOwnTime) {
  History(0, 100.0);
  // The path table asks with the downstream link as key; the history is kept per link.
  EXPECT_EQ(t.GetTravelTime(hist, 0, 2, 3, true), 103.0);
  EXPECT_EQ(t.GetActiveTravelTime(0, 2, kSeven + 180, false), 103.0);
  EXPECT_EQ(t.GetTravelTime(hist, 0, -1, 4, true), 104.0);
  // Beyond the counted history: its last period.
  EXPECT_EQ(t.GetTravelTime(hist, 0, 0, 25, true), 109.0);
  EXPECT_EQ(t.GetHistoryPeriodCount(), 10);
}

TEST_F(LinkTimes, OutOfRangeLookupsGiveTheFreeFlowTime) {
  History(0, 100.0);
  EXPECT_EQ(t.GetTravelTime(hist, 5, 5, 2, true), 0.0);  // no length known, no network
  EXPECT_EQ(t.GetTravelTime(hist, -1, 0, 2, true), 0.0);
  EXPECT_EQ(t.GetTravelTime(sim, 2, 0, -3, true), 30.0);
  EXPECT_EQ(t.GetTravelTime(42, 1, 0, kSeven, false), 20.0);  // no such kind

  // No history counted yet: a time lookup has no period to read.
  CLinkTimeTable fresh;
  fresh.SetTimeBase(CSimTime(7, 0, 0), 60);
  fresh.SetFreeFlowSpeed(10.0);
  fresh.SetLinkLengths({50.0});
  fresh.InitHistoricalTable(1, 4);
  EXPECT_EQ(fresh.GetTravelTime(fresh.GetHistoricalKind(), 0, 0, kSeven + 90, false), 5.0);
  CLinkTimeTable noPeriods;
  noPeriods.SetFreeFlowSpeed(10.0);
  noPeriods.SetLinkLengths({50.0});
  noPeriods.AddTable(1);
  EXPECT_EQ(noPeriods.GetTravelTime(1, 0, 0, 0, true), 5.0);
}

TEST_F(LinkTimes, WindowCopies) {
  History(0, 100.0);
  History(1, 200.0);
  const CSimTime seven(7, 0, 0);
  // Window 07:02 - 07:05 (periods 2..4 of a window starting at 07:00).
  const std::time_t from = seven.value + 120;
  const std::time_t to = seven.value + 300;
  t.SeedWindowFromHistory(from, to);
  EXPECT_EQ(Sim(0, 0, 2), 102.0);
  EXPECT_EQ(Sim(1, 1, 4), 204.0);
  EXPECT_EQ(t.FindTable(sim)->FindMap(1, 0)->size(), 0u);

  const auto values = t.ExtractWindow(sim, from, to);
  std::vector<double> seen;
  for (values->First(); !values->IsDone(); values->Next()) seen.push_back(*values->CurrentItem());
  EXPECT_EQ(seen, (std::vector<double>{102, 202, 103, 203, 104, 204}));
  EXPECT_TRUE(t.StoreWindow(sim, from, to, {1, 2, 3}));
  EXPECT_EQ(Sim(0, 0, 2), 1.0);
  EXPECT_EQ(Sim(0, 0, 3), 3.0);
  EXPECT_EQ(Sim(1, 1, 3), 203.0);  // the values ran out
  EXPECT_FALSE(t.StoreWindow(42, from, to, {1}));

  // The updated table takes the window and is extended to its end.
  t.SetPeriodValue(sim, 0, 0, 5, 55.0);
  t.InitUpdatedTable(3, 1);
  t.CopyPeriods(seven.value + 240, seven.value + 600);  // periods 4..9; simulated has 6
  const CNamedItemList& u = *t.FindTable(upd);
  ASSERT_EQ(u.Periods.size(), 10u);
  EXPECT_EQ(*u.FindMap(4, 1)->Find(1), 204.0);
  EXPECT_EQ(*u.FindMap(9, 0)->Find(0), 55.0);  // beyond the simulated table: its last period
  EXPECT_TRUE(u.FindMap(2, 0)->empty());

  t.LoadPeriod(2);
  EXPECT_EQ(*t.GetCurrentValues()[0].Find(0), 1.0);
  t.LoadPeriod(99);  // beyond: the last period
  EXPECT_EQ(*t.GetCurrentValues()[0].Find(0), 55.0);
}

TEST_F(LinkTimes, CombineWeighsTwoKindsIntoAThird) {
  t.InitTable3(3, 6);     // A
  t.InitTable6(3, 6);     // B
  t.InitTable(4, 3, 6);   // the destination
  t.SetPeriodValue(3, 0, 1, 0, 10.0);
  t.SetPeriodValue(6, 0, 1, 0, 20.0);
  t.SetPeriodValue(6, 0, 2, 0, 40.0);
  t.CombineTables(4, 0.25, 3, 0.75, 6);
  EXPECT_EQ(*t.FindTable(4)->FindMap(0, 0)->Find(1), 0.25 * 10.0 + 0.75 * 20.0);
  // A lacked key 2: entered with its first value (10) first.
  EXPECT_EQ(*t.FindTable(4)->FindMap(0, 0)->Find(2), 0.25 * 10.0 + 0.75 * 40.0);
  EXPECT_EQ(*t.FindTable(3)->FindMap(0, 0)->Find(2), 10.0);
  t.CombineTables(77, 1.0, 3, 1.0, 6);  // a missing table: nothing
}

TEST_F(LinkTimes, RevisionMovesWithEveryChange) {
  const auto before = t.GetRevision();
  t.SetPeriodValue(sim, 0, 1, 0, 1.0);
  EXPECT_NE(t.GetRevision(), before);
  const auto after = t.GetRevision();
  t.SetActiveTable(sim);
  EXPECT_NE(t.GetRevision(), after);
}

// Lookups that cannot change with the time of day: the periods the active table is read at all
// alike (the history by time reads its counted periods only), the history alike as the filler of
// the other tables' gaps, and no lookup before the history starts (it answers there).
TEST_F(LinkTimes, TimeInvariantLookups) {
  const struct {
    const char* name;
    int active;
    int counted;                                     // leading history periods with link 0 at 5 s
    std::vector<std::pair<int, double>> history;     // (period, time) of link 1
    std::vector<std::pair<int, double>> simulated;   // (period, time) of link 1 towards 2
    int from;
    bool invariant;
  } cases[] = {
      {"nothing stored: free flow", 0, 0, {}, {}, kSeven, true},
      {"history alike in every period", 0, 10, {}, {}, kSeven, true},
      {"history alike in its counted periods", 0, 6, {}, {}, kSeven, true},
      {"history changing", 0, 10, {{3, 7}}, {}, kSeven, false},
      {"history changing after its counted periods only", 0, 6, {{8, 7}}, {}, kSeven, true},
      {"simulated alike, empty history", 1, 0, {}, {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}}, kSeven, true},
      {"simulated alike, but asked before the history starts", 1, 0, {}, {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}}, kSeven - 1, false},
      {"simulated changing", 1, 0, {}, {{2, 8}}, kSeven, false},
      {"simulated alike, history changing after its counted periods", 1, 6, {{8, 7}}, {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}}, kSeven, false},
  };
  for (const auto& c : cases) {
    CLinkTimeTable table;
    table.SetTimeBase(CSimTime(7, 0, 0), 60);
    table.SetFreeFlowSpeed(10.0);
    table.SetLinkLengths({100.0, 200.0, 300.0});
    table.InitHistoricalTable(3, 10);
    table.InitSimulatedTable(3, 6);
    table.SetWindowStart(kSeven);
    for (int p = 0; p < c.counted; ++p) table.AddRecord(hist, 0, 0, p, 5.0);
    for (const auto& [period, time] : c.history) table.AddRecord(hist, 1, 1, period, time);
    table.CountHistoryPeriods();
    for (const auto& [period, time] : c.simulated) table.SetPeriodValue(sim, 1, 2, period, time);
    table.SetActiveTable(c.active == 0 ? hist : sim);
    EXPECT_EQ(table.HasTimeInvariantLookups(c.from), c.invariant) << c.name;
    if (!c.invariant) continue;
    // What it promises: the same value at any time from `from` on.
    for (const auto& [link, key] : {std::pair{1, 2}, std::pair{1, -1}, std::pair{0, 1}, std::pair{0, -1}})
      for (int t : {c.from, c.from + 59, c.from + 61, c.from + 3000})
        EXPECT_EQ(table.GetActiveTravelTime(link, key, t, false), table.GetActiveTravelTime(link, key, c.from, false)) << c.name;
  }
  // A change moves the answer.
  History(0, 5.0);
  EXPECT_FALSE(t.HasTimeInvariantLookups(kSeven));  // base + p
  for (int p = 0; p < 10; ++p) t.AddRecord(hist, 0, 0, p, 5.0);
  EXPECT_TRUE(t.HasTimeInvariantLookups(kSeven));
}

// ---- files -----------------------------------------------------------------------------------

struct TwoLinks : TestRoads {
  TwoLinks() {
    CNode* a = Node(0, 0);
    CNode* b = Node(523.4, 0);
    Link(a, b, 36.0);        // 523.4 m, 52.34 s
    Link(b, a, 72.0);        // 26.17 s
    Finish();
  }
};

TEST(LinkTimeFiles, TheDefaultFileCarriesFreeFlowTimesForEveryPeriod) {
  TwoLinks roads;
  CDtaParams params;
  params.StartSimulation = CSimTime(7, 0, 0);
  params.StopSimulation = CSimTime(7, 3, 0);
  CLinkTimeTable t;
  t.SetParams(&params);
  t.SetNetwork(&roads.net);
  const std::string expected =
      "# Default link travel times\n"
      "# time(seconds since midnight) number_of_periods seconds_per_period\n"
      "# {\n"
      "# \tID type length T-0 T-1 ... (till T_periods-1)\n"
      "# }\n"
      "25200 3 60 \n"
      "{\n"
      "\t0 1 523.40 52.34 52.34 52.34\n"
      "\t1 1 523.40 26.17 26.17 26.17\n"
      "}\n";
  EXPECT_EQ(t.FormatDefaultLinkTimeFile(), expected);
  EXPECT_EQ(t.GetLinkLengths(), (std::vector<double>{523.4, 523.4}));

  // The default run period: 120 values a line.
  CDtaParams defaults;
  t.SetParams(&defaults);
  const std::string text = t.FormatDefaultLinkTimeFile();
  EXPECT_NE(text.find("\n25200 120 60 \n{\n"), std::string::npos);
  const std::size_t line = text.find("\t0 1 523.40 ");
  const std::size_t end = text.find('\n', line);
  EXPECT_EQ(std::count(text.begin() + static_cast<std::ptrdiff_t>(line), text.begin() + static_cast<std::ptrdiff_t>(end), ' '), 3 + 119);

  // No periods: each line stops after the length, without a line end.
  defaults.StopSimulation = defaults.StartSimulation;
  EXPECT_NE(t.FormatDefaultLinkTimeFile().find("{\n\t0 1 523.40 \t1 1 523.40 }\n"), std::string::npos);
}

TEST(LinkTimeFiles, ImpedanceBlocksPerPeriodAppended) {
  TempFolder dir;
  CLinkTimeTable t;
  t.InitSimulatedTable(2, 3);
  t.InitUpdatedTable(2, 3);
  const int sim = t.GetSimulatedKind();
  t.SetPeriodValue(sim, 0, 1, 0, 12.5);
  t.SetPeriodValue(sim, 0, -1, 0, 1000000.0);
  t.SetPeriodValue(sim, 1, 0, 1, 7.0);
  const std::string path = dir.Path("est_impedance.dat");
  t.WriteImpedances(sim, 0, 2, path);
  const std::string rule = "// -------------------------------------------------------------------\n\n";
  const std::string group =
      "// Impedances in 0 min in the est/pre horizon\n"
      "0\t\t\t\t0\t\t\t\t1e+06\n"
      "0\t\t\t\t1\t\t\t\t12.5\n" +
      rule +
      "// Impedances in 1 min in the est/pre horizon\n"
      "1\t\t\t\t0\t\t\t\t7\n" +
      rule + "\n";
  EXPECT_EQ(ReadBytes(path), Crlf(group));
  t.WriteImpedances(sim, 0, 2, path);
  EXPECT_EQ(ReadBytes(path), Crlf(group + group));
  // Periods the table lacks are left out; a missing kind writes nothing.
  t.WriteImpedances(sim, 2, 9, dir.Path("tail.dat"));
  EXPECT_EQ(ReadBytes(dir.Path("tail.dat")), Crlf("// Impedances in 2 min in the est/pre horizon\n" + rule + "\n"));
  t.WriteImpedances(42, 0, 2, dir.Path("none.dat"));
  EXPECT_EQ(ReadBytes(dir.Path("none.dat")), "");
}

}  // namespace

// linktime.dat names a link by its record's ID: each record the reader begins (its type and length
// read) names one, a record after the reader stopped none; a renaming changes those IDs and nothing
// else of the text.
TEST(LinkTimeFiles, TheLinksNamedAreTheRecordsTheReaderBegins) {
  const std::string text =
      "# times\r\n25200 2 60\r\n{\r\n\t0 1 560.00 40.32 40.32\r\n\t-4 1 580.00 41.76\t41.76 // far\r\n"
      "\t4 1 1.0\r\n\t7 1 20 3.0\r\n\t8 1 1.0 1.0\r\n}\r\n";
  std::vector<int> ids;
  const std::vector<CIdName> names = LinkTimeLinkNames(text);
  for (const CIdName& name : names) ids.push_back(name.id);
  EXPECT_EQ(ids, (std::vector<int>{0, -4, 4}));
  CIdRenaming renaming;
  renaming.Add(-4, 4);
  renaming.Add(4, -1);
  renaming.Add(8, 0);
  CSpanEdit edit(text);
  RenameIds(names, renaming, edit);
  std::string renamed = text;
  renamed.replace(renamed.find("\t4 1 1.0"), 2, "\t-1");
  renamed.replace(renamed.find("\t-4 1"), 3, "\t4");
  EXPECT_EQ(edit.Text(), renamed);
  EXPECT_TRUE(LinkTimeLinkNames("25200 2 60 x { 0 1 1.0 }").empty());
}
