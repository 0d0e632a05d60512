/*
 * Checks the measurement series on their own, with hand-made observations instead of a simulation
 * run. Observations enter an open period, ClosePeriod moves that period to the closed ones,
 * Aggregate reduces a window of them to one value per element, and the writers put these values
 * out as text. So the element count and the aggregation have to come before values are read or
 * written. The record table's cells and interpolation are tested apart from this path, and the
 * last test drives the series together through the store that owns them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supply/MoeStore.h"
#include "tests/support/TempFiles.h"

namespace {

using test_files::Crlf;
using test_files::ReadBytes;

// Closes n periods of the series, adding the given observations to the first.
template <class Series, class Observation>
void Fill(Series& series, const std::vector<Observation>& first, int periods) {
  // The observations all land in the period open now; with more than one period the later ones
  // close empty, which lets a test see whether empty periods affect a mean.
  for (const Observation& o : first) series.AddObservation(o);
  for (int i = 0; i < periods; ++i) series.ClosePeriod();
}

TEST(MoeSeries, FlowSumsRowAndBlock) {
  test_files::TempFolder folder;
  CFlowSeries flows;
  flows.SetPeriodLength(60);
  flows.AddObservation({0, 11, 1.0, 10});
  flows.AddObservation({2, 12, 0.4, 70});
  // The observation at 70 s puts the open period at 70 / 60 = 1. Closing keeps that key on the
  // closed period and sets the current period back to 0.
  EXPECT_EQ(flows.GetCurrentPeriod(), 1);
  EXPECT_EQ(flows.GetCurrent().key, 1);
  flows.ClosePeriod();
  EXPECT_EQ(flows.GetClosedPeriods().back().key, 1);
  EXPECT_EQ(flows.GetCurrentPeriod(), 0);
  flows.AddObservation({0, 13, 0.6, 130});
  flows.AddObservation({7, 14, 5.0, 130});  // beyond the element count: ignored
  flows.ClosePeriod();
  flows.SetElementCount(3);
  // Element 0 sums over both closed periods, 1.0 + 0.6 = 1.6, and element 1, never observed, still
  // gets a 0.
  flows.Aggregate(0, 120);
  ASSERT_EQ(flows.GetValues().size(), 3u);
  EXPECT_DOUBLE_EQ(flows.GetValues()[0], 1.6);
  EXPECT_DOUBLE_EQ(flows.GetValues()[1], 0.0);
  EXPECT_DOUBLE_EQ(flows.GetValues()[2], 0.4);
  const std::string row = folder.Path("flow_row.dat");
  flows.WriteRow(row);
  flows.WriteRow(row);
  // A second write appends to the file, and each value is followed by a tab, the last one too.
  EXPECT_EQ(ReadBytes(row), Crlf("1.6\t0\t0.4\t\n1.6\t0\t0.4\t\n"));
  const std::string block = folder.Path("flow.dat");
  flows.WriteBlock(block, 25200);
  flows.WriteBlock(block, 25260);
  // Block values are cut to whole numbers, not rounded: 1.6 gives 1 and 0.4 gives 0.
  EXPECT_EQ(ReadBytes(block), Crlf("25200\n{\n\t0\t1\t1\n\t1\t1\t0\n\t2\t1\t0\n}\n25260\n{\n\t0\t1\t1\n\t1\t1\t0\n\t2\t1\t0\n}\n"));
  auto it = flows.CreateValueIterator();
  ASSERT_NE(it, nullptr);
  EXPECT_DOUBLE_EQ(*it->CurrentItem(), 1.6);
  // Reset drops the element count along with the periods, so it must be set again before the
  // series is next aggregated.
  flows.Reset();
  EXPECT_TRUE(flows.GetClosedPeriods().empty());
  EXPECT_EQ(flows.GetElementCount(), 0);
  EXPECT_EQ(flows.CreateValueIterator(), nullptr);
}

TEST(MoeSeries, WindowsCoverWholeClosedPeriodsOnly) {
  CFlowSeries flows;
  flows.SetPeriodLength(60);
  flows.SetElementCount(1);
  for (int k = 0; k < 3; ++k) {
    flows.AddObservation({0, k, 1.0, 60 * k});
    flows.ClosePeriod();
  }
  // Both window ends are divided by the period length and rounded down, the end being exclusive:
  // 60..119 gives periods 1 to 1, which is none, while 59..180 starts at period 0 and takes all
  // three. An end past the last closed period is limited to it.
  const struct {
    unsigned start, end;
    double sum;
  } cases[] = {{0, 180, 3.0}, {60, 119, 0.0}, {60, 120, 1.0}, {59, 180, 3.0}, {120, 600, 1.0}, {600, 900, 0.0}};
  for (const auto& c : cases) {
    // Each call replaces the values of the one before; sums left over from 0..180 would spoil the
    // 0 expected next.
    flows.Aggregate(c.start, c.end);
    EXPECT_DOUBLE_EQ(flows.GetValues()[0], c.sum) << c.start << ".." << c.end;
  }
}

TEST(MoeSeries, MeansAndTheirRowFormats) {
  test_files::TempFolder folder;
  CDensitySeries densities;
  densities.SetPeriodLength(60);
  // The mean divides by the number of observations, not periods: 0.03 / 2 = 0.015, though a
  // second, empty period lies in the window.
  Fill(densities, std::vector<CPointObservation>{{0, 0, 0.01}, {0, 0, 0.02}}, 2);
  densities.SetElementCount(2);
  densities.Aggregate(0, 120);
  densities.WriteRow(folder.Path("density.dat"));
  EXPECT_EQ(ReadBytes(folder.Path("density.dat")), Crlf("0.01500\t0.00000\t\n"));

  CQueueLengthSeries queues;
  queues.SetPeriodLength(60);
  // The mean is 11.25, exact in binary, so one decimal is a tie and goes to the even digit, 11.2.
  Fill(queues, std::vector<CPointObservation>{{1, 4, 10.0}, {1, 4, 12.5}}, 1);
  queues.SetElementCount(2);
  queues.Aggregate(0, 60);
  queues.WriteRow(folder.Path("queue.dat"));
  EXPECT_EQ(ReadBytes(folder.Path("queue.dat")), Crlf("0.0\t11.2\t\n"));

  CSpeedSeries speeds;
  speeds.SetPeriodLength(60);
  // Weighting by the third field would give (2 * 10 + 13.5) / 3, about 11.17, instead of 11.75.
  // The sample with packet 0 counts like the others.
  Fill(speeds, std::vector<CSpeedObservation>{{0, 1, 2.0, 10.0}, {0, 2, 1.0, 13.5}, {1, 0, 1.0, 7.126}}, 1);
  speeds.SetElementCount(2);
  speeds.Aggregate(0, 60);
  EXPECT_DOUBLE_EQ(speeds.GetValues()[0], 11.75);  // unweighted
  speeds.WriteRow(folder.Path("speed_row.dat"));
  speeds.WriteBlock(folder.Path("speed.dat"), 7);
  EXPECT_EQ(ReadBytes(folder.Path("speed_row.dat")), Crlf("11.75\t7.13\t\n"));
  EXPECT_EQ(ReadBytes(folder.Path("speed.dat")), Crlf("7\n{\n\t0\t2\t11.75\n\t1\t2\t7.13\n}\n"));

  CSpeedSeries empty;
  empty.WriteRow(folder.Path("empty.dat"));
  EXPECT_EQ(ReadBytes(folder.Path("empty.dat")), Crlf("\n"));
  CFlowSeries nowhere;
  nowhere.WriteRow(folder.Path("missing/row.dat"));  // cannot be opened: nothing happens
}

TEST(MoeRecordTable, CellsAndInterpolation) {
  CMoeRecordTable table;
  // Eight periods and three rows: period 8 and row 3 are the first indices out of range, and
  // SetValue refuses them.
  table.InitTable(8, 3);
  EXPECT_FALSE(table.SetValue(0, 5, 8, 1.0));
  EXPECT_FALSE(table.SetValue(3, 5, 0, 1.0));
  EXPECT_TRUE(table.SetValue(1, 5, 3, 10.0));
  EXPECT_TRUE(table.SetValue(1, 5, 7, 30.0));
  // Period 5 lies halfway between 3 and 7, so the result is 10 + (30 - 10) * 2 / 4 = 20, stored in
  // the cell itself.
  EXPECT_TRUE(table.Interpolate(1, 5, 5));
  CMoeRecordTable::Cell cell;
  ASSERT_TRUE(table.GetCell(1, 5, cell));
  EXPECT_DOUBLE_EQ(cell.at(5), 20.0);
  EXPECT_TRUE(table.Interpolate(1, 5, 2));  // only the later value, at 3
  ASSERT_TRUE(table.GetCell(1, 2, cell));
  EXPECT_DOUBLE_EQ(cell.at(5), 10.0);
  EXPECT_FALSE(table.Interpolate(0, 5, 4));  // found nowhere
  // A failed interpolation leaves the cell empty, yet GetCell succeeds; it returns false for a
  // period outside the table, such as 9.
  ASSERT_TRUE(table.GetCell(0, 4, cell));
  EXPECT_TRUE(cell.empty());
  EXPECT_FALSE(table.GetCell(0, 9, cell));

  // Period 0 is never looked at; the carry-over row stands in for it.
  CMoeRecordTable carry;
  carry.InitTable(3, 1);
  carry.SetValue(0, 1, 0, 99.0);
  EXPECT_FALSE(carry.Interpolate(0, 1, 1));
  carry.SetValue(0, 1, 2, 4.0);
  // This has to come before period 2 is overwritten, since it saves the 4 that the interpolation
  // below starts from.
  carry.CarryLastPeriod();
  carry.SetValue(0, 1, 2, 8.0);
  EXPECT_TRUE(carry.Interpolate(0, 1, 1));
  ASSERT_TRUE(carry.GetCell(0, 1, cell));
  EXPECT_DOUBLE_EQ(cell.at(1), 6.0);  // between carry (4, period 0) and period 2 (8)
  // Growing keeps what the cells hold.
  carry.InitTable(5, 2);
  ASSERT_TRUE(carry.GetCell(0, 2, cell));
  EXPECT_DOUBLE_EQ(cell.at(1), 8.0);
}

TEST(MoeRecordTable, PeriodsOfRecords) {
  CMoeRecordTable table;
  table.AddRecord({1, 2, 3, 60, 12.5});
  table.ClosePeriod();
  table.ClosePeriod();
  auto it = table.CreatePeriodIterator(0);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->CurrentItem()->key, 3);
  // A closed period without records and a period that was never closed both give a null iterator,
  // so callers must test for it.
  EXPECT_EQ(table.CreatePeriodIterator(1), nullptr);
  EXPECT_EQ(table.CreatePeriodIterator(2), nullptr);
  table.Reset();
  EXPECT_TRUE(table.GetClosedPeriods().empty());
}

TEST(MoeStore, CollectionIntervalAndReset) {
  CMoeStore store;
  EXPECT_EQ(store.GetKind(), SIM_MOE_STORE);
  EXPECT_EQ(store.GetId(), SIM_ID_UNSET);
  store.SetCollectionInterval(30.0);
  EXPECT_EQ(store.GetCollectionInterval(), 30.0);
  // Period lengths are at least 60 s and whole seconds, so 30 becomes 60 and 90.7 becomes 90,
  // while the store still returns the interval as it was set.
  EXPECT_EQ(store.GetLinkFlows().GetPeriodLength(), 60);
  EXPECT_EQ(store.GetQueueLengths().GetPeriodLength(), 60);
  store.SetCollectionInterval(90.7);
  EXPECT_EQ(store.GetDensities().GetPeriodLength(), 90);
  EXPECT_EQ(store.GetLaneGroupFlows().GetPeriodLength(), 90);
  EXPECT_EQ(store.GetSecondSpeeds().GetPeriodLength(), 0);

  store.RecordLinkFlow(1, 2, 1.0, 95.9);
  // Times are cut to whole seconds, not rounded: 95.9 is kept as 95.
  EXPECT_EQ(store.GetLinkFlows().GetCurrent().items.back().time, 95);
  store.RecordLaneGroupFlow(1, 2, 2.0, 10.0);
  store.RecordLinkSpeed(1, 2, 1.0, 10.0);
  store.RecordSecondSpeed(1, 2, 1.0, 10.0);
  store.RecordSegmentTravelTime(4, 5, 6, 100.7, 20.0, 0);
  EXPECT_EQ(store.GetRecords().GetCurrent().back().time, 100);
  store.RecordDensity(4, 0.02);
  store.RecordDensity(5, 0.03);
  store.RecordQueueLength(8, 3, 11.0);
  store.GetAux().AddObservation({8, 0, 1.0});
  store.ClosePeriodFlows();
  store.ClosePeriodSpeeds();
  store.ClosePeriodDensities();
  store.ClosePeriodRecords();
  store.ClosePeriodQueues();
  store.ClosePeriodAux();
  EXPECT_EQ(store.GetLaneGroupFlows().GetClosedPeriods().size(), 1u);
  // Forgetting an element also removes its observations from periods already closed; only element
  // 5 is left here.
  store.ForgetDensityElement(4);
  EXPECT_EQ(store.GetDensities().GetClosedPeriods()[0].size(), 1u);
  // The auxiliary series is cleaned by the same call, as its observation belongs to element 8 too.
  store.ForgetQueueElement(8);
  EXPECT_TRUE(store.GetQueueLengths().GetClosedPeriods()[0].empty());
  EXPECT_TRUE(store.GetAux().GetClosedPeriods()[0].empty());

  store.Reset();
  EXPECT_TRUE(store.GetLinkFlows().GetClosedPeriods().empty());
  EXPECT_TRUE(store.GetSecondSpeeds().GetCurrent().empty());
  EXPECT_TRUE(store.GetDensities().GetClosedPeriods().empty());
  EXPECT_TRUE(store.GetRecords().GetClosedPeriods().empty());
  EXPECT_TRUE(store.GetAux().GetClosedPeriods().empty());
}

}  // namespace
