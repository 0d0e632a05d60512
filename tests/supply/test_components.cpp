/*
 * Checks the supply components on hand-built objects, without reading a network or running the
 * simulator: a test sets the fields of a lane, lane group, segment, link, loader or node, calls
 * its methods and compares the result with figures worked out from those fields. Packets belong to
 * a CPacketStore and the components refer to the stored ones, so tests reach them through
 * FindPacket, change them in place and see them leave queues and lists when the store removes
 * them. Two scales recur: size 5 counts as one unit, and a queued unit takes 5.5 m of lane.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "core/RandomStream.h"
#include "network/Lane.h"
#include "network/Link.h"
#include "supply/PacketStore.h"
#include "supply/SimLane.h"
#include "supply/SimLaneGroup.h"
#include "supply/SimLink.h"
#include "supply/SimLoader.h"
#include "supply/SimNode.h"
#include "supply/SimSegment.h"

namespace {

// Position is a fraction of the segment, 0 at the entry and 1 at the end, so 0.04 of a 110 m
// segment is 4.4 m in.
CPacket Car(int id, double position = 0.0) {
  CPacket p;
  p.Id = id;
  p.Size = 5.0;
  p.Position = position;
  return p;
}

// One segment's components without a network: lane groups of the given lane counts, lanes
// numbered across the segment.
struct SegmentFixture {
  // Each number in the list makes one group: {2} is one group of two lanes, {1, 2} two groups over
  // three lanes. The objects hold each other's addresses, hence the deques: emplace_back on a
  // deque leaves earlier elements where they are, while a growing vector would move them. A copied
  // fixture would still point into its source.
  explicit SegmentFixture(std::vector<int> lanesPerGroup, double length = 100.0) {
    int laneIndex = 0;
    for (std::size_t g = 0; g < lanesPerGroup.size(); ++g) {
      groups.emplace_back();
      groups.back().Id = 100 + static_cast<int>(g);
      groups.back().LaneCount = static_cast<std::int16_t>(lanesPerGroup[g]);
      for (int i = 0; i < lanesPerGroup[g]; ++i) {
        lanes.emplace_back();
        lanes.back().Id = 200 + laneIndex;
        lanes.back().segment = &segment;
        lanes.back().LaneIndex = static_cast<std::uint8_t>(laneIndex++);
        groups.back().lanes.push_back(&lanes.back());
      }
      segment.laneGroups.push_back(&groups.back());
    }
    segment.Id = 7;
    segment.Length = length;
    segment.PrepareLaneSets();
    segment.Reset(5.5);
  }
  // Lanes and groups are declared before the segment so that they are destroyed after it, and its
  // pointers to them hold until it is gone.
  std::deque<CSimLane> lanes;
  std::deque<CSimLaneGroup> groups;
  CSimSegment segment;
};

TEST(SimComponents, KindsAndCopies) {
  CSimLane lane;
  CSimLink link;
  EXPECT_EQ(lane.GetId(), SIM_ID_UNSET);
  EXPECT_EQ(CSimLoader().GetKind(), SIM_LOADER);
  EXPECT_EQ(CSimNode().GetKind(), SIM_NODE);
  EXPECT_EQ(CSimSensor().GetKind(), SIM_SENSOR);
  EXPECT_EQ(CSimSegment().GetKind(), SIM_SEGMENT);
  EXPECT_EQ(CSimLaneGroup().GetKind(), SIM_LANE_GROUP);
  lane.SetId(4);
  link.SetId(4);
  // Only the numbers are compared, so a lane and a link that both have id 4 match.
  EXPECT_TRUE(lane.IsSameId(link));
  // The kind is copied data and not bound to the C++ type: the CSimLane reports SIM_LINK
  // afterwards.
  lane.CopyFrom(link);
  EXPECT_EQ(lane.GetKind(), SIM_LINK);
}

TEST(SimLane, QueueMeasuresNeverGoNegative) {
  CPacketStore store;
  for (int i = 1; i <= 4; ++i) store.AppendPacket(Car(i));
  // Set before the packets are queued, so the four count 1 + 1 + 2 + 1 = 5 units, or 27.5 m of
  // queue.
  store.FindPacket(3)->Size = 10.0;
  CSimLane lane;
  EXPECT_EQ(lane.GetQueueUnitsUpTo(store.FindPacket(1)), 0.0);
  for (int i = 1; i <= 4; ++i) lane.Enqueue(store.FindPacket(i));
  EXPECT_DOUBLE_EQ(lane.QueueLength, 5.5 * 5);
  EXPECT_EQ(lane.GetQueuedUnits(), 5.0);
  // The packet itself is included: 1 + 1 for the two before it and 2 of its own.
  EXPECT_EQ(lane.GetQueueUnitsUpTo(store.FindPacket(3)), 4.0);
  lane.Dequeue(store.FindPacket(1));  // the head
  EXPECT_EQ(lane.GetQueueUnitsUpTo(store.FindPacket(3)), 3.0);
  lane.Dequeue(store.FindPacket(3));  // from inside: later packets are counted again
  EXPECT_EQ(lane.GetQueueUnitsUpTo(store.FindPacket(4)), 2.0);
  CPacket stranger = Car(99);
  // A packet that is not in the queue gets the units of the whole queue.
  EXPECT_EQ(lane.GetQueueUnitsUpTo(&stranger), 2.0);
  auto [index, last] = lane.GetLastPacket();
  EXPECT_EQ(last.Get(), store.FindPacket(4));
  // A packet removed from the store leaves the queue with it.
  store.RemovePacket(4);
  EXPECT_EQ(lane.Queue().size(), 1u);
  EXPECT_DOUBLE_EQ(lane.QueueLength, 5.5);
  // Shorter than the 5.5 m the last packet takes off, so the subtraction would give -2.5 and the
  // length has to stop at 0.
  lane.QueueLength = 3.0;
  lane.Dequeue(store.FindPacket(2));
  EXPECT_EQ(lane.QueueLength, 0.0);
  EXPECT_TRUE(lane.Queue().empty());
  EXPECT_EQ(lane.GetLastPacket().second.Get(), nullptr);
}

// Only whole units are released in an update and the remainder moves on: 2.5 gives 2 and carries
// 0.5, then 2.5 + 0.5 gives 3 and carries nothing.
TEST(SimLaneGroup, StepCapacityCarriesFractions) {
  CSimLaneGroup group;
  group.Capacity = 2.5;
  group.LaneCount = 3;
  std::vector<double> steps;
  for (int i = 0; i < 4; ++i) {
    group.StartUpdate();
    steps.push_back(group.StepCapacity);
  }
  EXPECT_EQ(steps, (std::vector<double>{2, 3, 2, 3}));
  group.BlockedLanes = 1;
  group.Capacity = 3.0;
  // The carry is cleared so that only the blocked lane shows: two of three lanes are open, and 3.0
  // * 2 / 3 = 2.
  group.CapacityCarry = 0.0;
  group.StartUpdate();
  EXPECT_EQ(group.StepCapacity, 2.0);
  group.LaneCount = 0;
  group.StartUpdate();  // no lanes: nothing leaves, nothing fails
  EXPECT_EQ(group.StepCapacity, 0.0);
}

TEST(SimLaneGroup, DischargeSchedulingWithAndWithoutIncident) {
  CSimLaneGroup group;
  group.DischargeRate = 0.5;
  group.ScheduleDischarge(100.0, 1.0);
  // One unit at 0.5 units per second takes 2 s, counted from the time passed in.
  EXPECT_DOUBLE_EQ(group.NextDischargeTime, 102.0);
  group.IncidentFlag = true;
  group.ScheduleDischarge(101.0, 1.0);  // earlier than the next discharge: unchanged
  EXPECT_DOUBLE_EQ(group.NextDischargeTime, 102.0);
  group.ScheduleDischarge(102.0, 1.0);
  EXPECT_DOUBLE_EQ(group.NextDischargeTime, 104.0);
  // The bound is inclusive: a packet may leave exactly at the next discharge time.
  EXPECT_TRUE(group.CanDischarge(104.0));
  EXPECT_FALSE(group.CanDischarge(103.9));
  group.SetDischargeSpeed(-3.0);
  // A negative speed is raised to a tiny positive one, so the stored speed stays above zero.
  EXPECT_EQ(group.DischargeSpeed, 1e-6);
}

TEST(SimLaneGroup, LaneChoice) {
  CLink towards;
  towards.id = 9;
  CLane reaching;
  reaching.reachableLinks.push_back(&towards);
  CLane other;
  CSimLane a, b, c;
  a.networkLane = &other;
  b.networkLane = &reaching;
  c.networkLane = &reaching;
  CSimLaneGroup group;
  group.lanes = {&a, &b, &c};
  CPacket p;
  p.NextLink = 9;
  // Only the reaching lanes compete; equal values: the earlier one.
  a.QueueLength = 0.0;
  b.QueueLength = 11.0;
  c.QueueLength = 5.5;
  // One pending unit adds 5.5 m to the 5.5 m queue, so c ties with b at 11 m. Lane a is empty but
  // does not reach link 9 and is left out.
  c.PendingUnits = 1.0;
  EXPECT_EQ(group.ChooseLane(&p), &b);
  EXPECT_DOUBLE_EQ(group.GetShortestExpectedQueueTo(9), 11.0);
  EXPECT_DOUBLE_EQ(group.GetShortestExpectedQueue(), 0.0);
  EXPECT_TRUE(group.CanReachLink(9));
  // No lane reaches the link: the overall shortest.
  p.NextLink = 4;
  EXPECT_EQ(group.ChooseLane(&p), &a);
  // 1e8 is the answer when no lane qualifies, which is why queues of that length or more count as
  // no candidate below.
  EXPECT_EQ(group.GetShortestExpectedQueueTo(4), 1e8);
  // Every value at 1e8 or more: the first lane.
  a.QueueLength = b.QueueLength = c.QueueLength = 2e8;
  EXPECT_EQ(group.ChooseLane(&p), &a);
  EXPECT_EQ(CSimLaneGroup().ChooseLane(&p), nullptr);
  EXPECT_EQ(CSimLaneGroup().GetShortestExpectedQueue(), 1e8);
}

TEST(SimSegment, SpeedDensityAndExitSpacing) {
  CSimSegment s;
  EXPECT_DOUBLE_EQ(s.SpeedAtDensity(0.0), 27.4);
  // At 0.115 the curve itself falls to 0 and the floor of 0.9 takes over. Any higher density would
  // make the base of the power negative, so it gets the floor as well.
  EXPECT_DOUBLE_EQ(s.SpeedAtDensity(0.115), 0.9);
  EXPECT_DOUBLE_EQ(s.SpeedAtDensity(1.0), 0.9);
  const double k = 0.05;
  EXPECT_DOUBLE_EQ(s.SpeedAtDensity(k), std::max(27.4 * std::pow(1.0 - std::pow(k / 0.115, 1.942), 0.504), 0.9));

  SegmentFixture f({2});
  f.segment.Speed = 10.0;
  f.segment.RoomAtUpdateStart = 1.0;
  f.segment.ScheduleNextExit(100.0, 5.0, 20.0);
  // With room for one unit the rate is not 1 / 20 but a floor of 1e-6 units per second, which puts
  // the next exit a million seconds away and in effect closes the segment.
  EXPECT_DOUBLE_EQ(f.segment.NextExitTime, 100.0 + 5.0 / (5.0 * 1e-6));
  f.segment.RoomAtUpdateStart = 40.0;  // 2 units per second: 0.5 s; lanes 2 at 10 m/s: 0.375 s
  f.segment.ScheduleNextExit(100.0, 5.0, 20.0);
  // The longer of the two spacings decides, here 0.5 s from the room over 0.375 s from the speed.
  EXPECT_DOUBLE_EQ(f.segment.NextExitTime, 100.5);
}

TEST(SimSegment, StateRoomAndDownstreamFlags) {
  CPacketStore store;
  for (int i = 1; i <= 3; ++i) store.AppendPacket(Car(i, 0.2 * i));
  SegmentFixture f({1, 1}, 110.0);
  EXPECT_DOUBLE_EQ(f.segment.GetStorageCapacity(), 2 * 110.0 / 5.5);
  f.segment.AddMovingPacket(store.FindPacket(1));
  f.segment.AddMovingPacket(store.FindPacket(2));
  f.lanes[1].Enqueue(store.FindPacket(3));
  f.segment.UpdateState(5.5, 3.0);
  // The lanes lead nowhere: one flag, -1.
  ASSERT_EQ(f.segment.DownstreamLinkFlags().size(), 1u);
  EXPECT_EQ(f.segment.DownstreamLinkFlags()[0].first, -1);
  EXPECT_DOUBLE_EQ(f.segment.GetTotalUnits(), 3.0);
  // The second argument of UpdateState is added to the free room: 40 units of storage, less 3
  // present, plus 3.
  EXPECT_DOUBLE_EQ(f.segment.RoomAtUpdateStart, 40.0 - 3.0 + 3.0);
  EXPECT_DOUBLE_EQ(f.segment.Density, 3.0 / (110.0 * 2));
  // Moving density over the free lane length drives the speed.
  EXPECT_DOUBLE_EQ(f.segment.Speed, f.segment.SpeedAtDensity(2.0 / (110.0 + 110.0 - 5.5)));
  std::vector<int> unserved;
  // Returns false while a flagged link is still unserved, and true once the only flag, -1, has
  // been marked.
  EXPECT_FALSE(f.segment.CollectUnservedLinks(unserved));
  f.segment.MarkLinkServed(-1);
  EXPECT_TRUE(f.segment.CollectUnservedLinks(unserved));
  f.segment.UpdateState(5.5, 0.0);  // flags cleared, not rebuilt
  EXPECT_FALSE(f.segment.CollectUnservedLinks(unserved));
  // A copy takes the fields, not the packets.
  const CSimSegment copy = f.segment;
  EXPECT_EQ(copy.MovingPackets().size(), 0u);
  EXPECT_DOUBLE_EQ(copy.RoomAtUpdateStart, f.segment.RoomAtUpdateStart);
  // Packets removed from the store leave the segment.
  store.RemovePacket(1);
  EXPECT_DOUBLE_EQ(f.segment.GetMovingUnits(), 1.0);
}

TEST(SimSegment, EmptySegmentDensityAndFreeLengths) {
  CPacketStore store;
  for (int i = 1; i <= 40; ++i) store.AppendPacket(Car(i, 0.9));
  SegmentFixture f({1}, 11.0);
  f.segment.UpdateState(5.5, 0.0);
  EXPECT_EQ(f.segment.Density, 0.0);
  EXPECT_EQ(f.segment.Speed, f.segment.FreeSpeed);
  // A full lane and no moving packet: jam density and the floor speed.
  f.lanes[0].Enqueue(store.FindPacket(1));
  f.lanes[0].Enqueue(store.FindPacket(2));
  f.segment.UpdateState(5.5, 0.0);
  EXPECT_DOUBLE_EQ(f.segment.Speed, 0.9);

  SegmentFixture g({1, 2}, 100.0);
  store.FindPacket(3)->Position = 0.6;
  g.lanes[0].Enqueue(store.FindPacket(3));
  // Lane 0 free up to 0.6, lanes 1 and 2 free over the whole span; group 101 skipped.
  EXPECT_DOUBLE_EQ(g.segment.SumFreeLaneLength(0.8, 0.4, 0, {}), 100.0 * 0.2 + 2 * 100.0 * 0.4);
  EXPECT_DOUBLE_EQ(g.segment.SumFreeLaneLength(0.8, 0.4, 0, &g.groups[1]), 20.0);
  EXPECT_DOUBLE_EQ(g.segment.SumFreeLaneLength(0.5, 0.1, 0, &g.groups[1]), 40.0);
  EXPECT_DOUBLE_EQ(g.segment.SumFreeLaneLength(0.9, 0.7, 0, &g.groups[1]), 0.0);
  // Here the queue counts by its length and not by where its packet stands: 94.5 m in lane 0 plus
  // two whole lanes.
  EXPECT_DOUBLE_EQ(g.segment.GetFreeLaneLength(), 100.0 - 5.5 + 200.0);
}

TEST(SimSegment, EntryClearance) {
  CPacketStore store;
  for (int i = 1; i <= 3; ++i) store.AppendPacket(Car(i));
  SegmentFixture f({2}, 110.0);
  EXPECT_TRUE(f.segment.IsEntryClear(1.0));
  store.FindPacket(1)->Position = 0.5;
  f.lanes[0].Enqueue(store.FindPacket(1));
  EXPECT_TRUE(f.segment.IsEntryClear(1.0));   // the queue's tail is half a segment away
  store.FindPacket(2)->Position = 0.04;       // 4.4 m in: within 5.5 m of the entry
  f.segment.AddMovingPacket(store.FindPacket(2));
  EXPECT_FALSE(f.segment.IsEntryClear(1.0));
  // 6.6 m in, which clears the 5.5 m of a one-unit packet but not the 11 m of a two-unit one.
  store.FindPacket(2)->Position = 0.06;
  EXPECT_TRUE(f.segment.IsEntryClear(1.0));
  EXPECT_FALSE(f.segment.IsEntryClear(2.0));  // 11 m for a truck
}

TEST(SimSegment, PacketsAheadInALane) {
  CPacketStore store;
  for (int i = 1; i <= 5; ++i) store.AppendPacket(Car(i, 0.1 * i));
  SegmentFixture f({2});
  const signed char lanes[] = {0, 1, 0, 1, 0};
  for (int i = 1; i <= 5; ++i) {
    store.FindPacket(i)->LaneIndex = lanes[i - 1];
    f.segment.AddMovingPacket(store.FindPacket(i));
  }
  std::vector<CPacket*> ahead;
  f.segment.CollectAheadInLane(store.FindPacket(5), ahead);
  // Ahead means earlier in the order of the moving packets, not nearer to the end: packets 1 and 3
  // are listed although packet 5 has the largest Position. Each call replaces the contents of the
  // vector.
  EXPECT_EQ(ahead, (std::vector<CPacket*>{store.FindPacket(1), store.FindPacket(3)}));
  // Lane changes go through AssignLane so that the per-lane view follows: packet 1 now shows up
  // ahead of packet 2 in lane 1 and no longer ahead of packet 5.
  f.segment.AssignLane(store.FindPacket(1), 1);
  f.segment.AssignLane(store.FindPacket(4), 0);
  f.segment.CollectAheadInLane(store.FindPacket(5), ahead);
  EXPECT_EQ(ahead, (std::vector<CPacket*>{store.FindPacket(3), store.FindPacket(4)}));
  f.segment.CollectAheadInLane(store.FindPacket(2), ahead);
  EXPECT_EQ(ahead, (std::vector<CPacket*>{store.FindPacket(1)}));
  f.segment.RemoveMovingPacket(store.FindPacket(3));
  f.segment.CollectAheadInLane(store.FindPacket(5), ahead);
  EXPECT_EQ(ahead, (std::vector<CPacket*>{store.FindPacket(4)}));
  // Nearest to the end first.
  f.segment.CollectMovingPacketsByDistance(ahead);
  EXPECT_EQ(ahead.front(), store.FindPacket(5));
  // The key is the distance to the end in metres, (1 - 0.5) * 100.
  EXPECT_DOUBLE_EQ(ahead.front()->SortKey, 100.0 * 0.5);
}

TEST(SimLink, EnteringPacketsAndBlockedMovements) {
  CPacketStore store;
  const double stepTimes[] = {4.0, 1.0, 4.0, 2.0};
  for (int i = 1; i <= 4; ++i) {
    store.AppendPacket(Car(i));
    store.FindPacket(i)->StepTime = stepTimes[i - 1];
  }
  CSimLink link;
  link.EntryRoom = 10.0;
  for (int i = 1; i <= 4; ++i) link.AddEnteringPacket(store.FindPacket(i));
  EXPECT_DOUBLE_EQ(link.EntryRoom, 6.0);
  EXPECT_DOUBLE_EQ(link.GetEnteringUnits(), 4.0);
  store.RemovePacket(4);
  EXPECT_DOUBLE_EQ(link.GetEnteringUnits(), 3.0);
  std::vector<CPacket*> taken;
  link.TakeEnteringPackets(taken);
  std::vector<int> ids;
  for (CPacket* p : taken) ids.push_back(p->Id);
  // Sorted by StepTime, so packet 2 with 1.0 comes first, and the tie at 4.0 between packets 1 and
  // 3 keeps them in that order.
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(link.EnteringPackets().empty());

  // Two segments, one lane each, reaching link 9; the downstream lane's queue fills its segment.
  CLink towards;
  towards.id = 9;
  CLane reaching;
  reaching.reachableLinks.push_back(&towards);
  SegmentFixture up({1}, 50.0), down({1}, 50.0);
  up.segment.Id = 1;
  down.segment.Id = 2;
  up.lanes[0].networkLane = &reaching;
  down.lanes[0].networkLane = &reaching;
  for (int i = 0; i < 20; ++i) store.AppendPacket(Car(100 + i));
  for (int i = 0; i < 9; ++i) down.lanes[0].Enqueue(store.FindPacket(100 + i));  // 49.5 m: not yet full
  // Segments are listed from upstream to downstream, and IsBlockedAt below names them by Id.
  link.segments = {&up.segment, &down.segment};
  link.FindBlockedMovements({9});
  EXPECT_FALSE(link.IsBlocked(9));
  // The tenth unit makes the queue 55 m, longer than the 50 m segment.
  down.lanes[0].Enqueue(store.FindPacket(109));
  link.FindBlockedMovements({9, 4});
  EXPECT_TRUE(link.IsBlocked(9));
  EXPECT_TRUE(link.IsBlockedAt(9, 2));
  EXPECT_FALSE(link.IsBlocked(4));  // no lane serves it
  // Fills the upstream segment as well, so the movement is now blocked in both.
  for (int i = 10; i < 20; ++i) up.lanes[0].Enqueue(store.FindPacket(100 + i));
  link.ClearBlockedMovements();
  link.FindBlockedMovements({9});
  EXPECT_TRUE(link.IsBlockedAt(9, 1));  // the most upstream segment where it is blocked
  link.StartUpdate();
  EXPECT_FALSE(link.IsBlocked(9));
  // StartUpdate takes the entry room afresh from the first segment.
  EXPECT_DOUBLE_EQ(link.EntryRoom, up.segment.RoomAtUpdateStart);
}

TEST(SimLoader, EntrySpacingAndStepCapacities) {
  CSimLoader loader;
  loader.RecordEntry(3, 10.0, 100.0, 5.0, 10.0);  // rate 1.667/s: 0.6 s; 1.5 * 5 / 10 = 0.75 s
  // The longer spacing counts, so 0.75 s wins over 0.6 s. Times are kept per link, and link 4,
  // which had no entry, answers 0.
  EXPECT_DOUBLE_EQ(loader.GetNextEntryTime(3), 100.75);
  EXPECT_EQ(loader.GetNextEntryTime(4), 0.0);
  loader.EntryCapacity = 0.0;
  loader.RecordEntry(3, 10.0, 100.0, 5.0, 10.0);
  // A zero capacity is replaced by 1e-4 units over the 10 s, so one unit needs 100000 s and the
  // division stays defined.
  EXPECT_DOUBLE_EQ(loader.GetNextEntryTime(3), 100.0 + 5.0 / (5.0 * 1e-4 / 10.0));
  loader.Reset();
  EXPECT_EQ(loader.GetNextEntryTime(3), 0.0);
  loader.EntryCapacity = 1.5;
  loader.ExitCapacity = 0.5;
  std::vector<double> entry, exit;
  for (int i = 0; i < 4; ++i) {
    loader.StartStep();
    entry.push_back(loader.StepEntryCapacity);
    exit.push_back(loader.StepExitCapacity);
  }
  // Entry and exit each carry their own fraction: 1.5 gives 1 then 2, and 0.5 gives 0 then 1.
  EXPECT_EQ(entry, (std::vector<double>{1, 2, 1, 2}));
  EXPECT_EQ(exit, (std::vector<double>{0, 1, 0, 1}));
}

// The waiting groups against a plain model of the loader's ordered set: whatever a walk does to
// the packets, the group gives them back in packet order with the departures they were given.
TEST(SimLoader, WaitingGroupKeepsPacketOrderThroughWalks) {
  // The seed and the plain remainders make the run repeatable: the standard fixes the output of
  // mt19937, but not that of the library's distributions.
  std::mt19937 rng(7);
  CPacketStore store;
  CSimLoader loader;
  std::vector<CPacket*> model;
  int nextId = 1;
  const auto add = [&](double departure) {
    CPacket p = Car(nextId * 7919 % 1000);  // ids out of departure order
    // The id given here is replaced on the next line. 7919 and 100003 share no factor, so the ids
    // stay distinct while they jump about: the twelfth packet gets 95028 and the thirteenth 2944.
    p.Id = nextId++ * 7919 % 100003;
    p.DepartureTime = departure;
    p.FirstLink = 5;
    store.AppendPacket(p);
    CPacket* stored = store.FindPacket(p.Id);
    loader.AddWaitingPacket(stored);
    model.push_back(stored);
  };
  // Whole-second departures make ties likely, so the order among equal departures is tested too.
  // All packets share first link 5 and therefore one group.
  for (int i = 0; i < 40; ++i) add(std::floor(rng() % 50));
  ASSERT_EQ(loader.WaitingGroups().size(), 1u);
  CWaitingGroup& group = *loader.WaitingGroups()[0];
  double t = 0.0;
  for (int step = 0; step < 60; ++step, t += 10.0) {
    const double horizon = t + 10.0;
    // A departure may fall exactly on the horizon, and such a packet is due in this very step.
    for (int i = 0; i < 3; ++i) add(horizon + std::floor(rng() % 40));
    // The model: the due packets in packet order.
    std::vector<CPacket*> due;
    for (CPacket* p : model)
      if (p->DepartureTime <= horizon) due.push_back(p);
    std::sort(due.begin(), due.end(), [](const CPacket* a, const CPacket* b) { return PacketPrecedes(*a, *b); });
    std::size_t k = 0;
    std::vector<std::pair<CPacket*, double>> expected;  // packet, departure afterwards (-1 released)
    // The departure given to packets that fail. It grows by 0.5 with each release and is capped at
    // the horizon, so a failed packet is due again in the next step.
    double e = t + (rng() % 5);
    for (;;) {
      CWaitingGroup::Next next = group.NextDue(horizon);
      if (next.packet == nullptr) break;
      ASSERT_LT(k, due.size());
      // Also shows that a failed packet is not handed out twice in one walk, since k only moves
      // forward through the due list.
      ASSERT_EQ(next.packet, due[k]) << "step " << step << " packet " << k;
      const int action = static_cast<int>(rng() % 10);
      if (action < 2) {
        group.Release(next);
        model.erase(std::find(model.begin(), model.end(), next.packet));
        ++k;
        e += 0.5;
      } else if (action < 6 || next.bucket == nullptr) {
        group.Fail(next, std::min(e, horizon));
        expected.emplace_back(next.packet, std::min(e, horizon));
        ++k;
      } else if (action < 9) {
        // The members are recorded before FailBucket, so the model does not depend on what the
        // call leaves in the bucket. Moving k by their number asserts that a bucket holds
        // consecutive due packets.
        for (const CPacket& p : next.bucket->members) expected.emplace_back(const_cast<CPacket*>(&p), std::min(e, horizon));
        k += next.bucket->members.size();
        group.FailBucket(next.bucket, std::min(e, horizon));
      } else {
        for (; k < due.size(); ++k) expected.emplace_back(due[k], std::min(e, horizon));
        group.FailAllDue(horizon, std::min(e, horizon));
      }
    }
    EXPECT_EQ(k, due.size());
    group.EndWalk();
    // Departures are compared only after the walk has ended and been settled, and the next step's
    // due list is built from these same fields.
    group.SettleDepartures([](CPacket&) {});
    for (const auto& [p, departure] : expected) EXPECT_EQ(p->DepartureTime, departure);
  }
  EXPECT_EQ(loader.GetWaitingCount(), model.size());
  // Removing waiting packets from the store takes them out of their buckets.
  for (CPacket* p : model) store.RemovePacket(p->Id);
  EXPECT_EQ(loader.GetWaitingCount(), 0u);
}

TEST(SimNode, CrossingOrderDefersSlowQueues) {
  CPacketStore store;
  for (int i = 1; i <= 4; ++i) store.AppendPacket(Car(i));
  CSimLink link;  // outlives the segment, which counts its moving packets off the link when it goes
  SegmentFixture f({1}, 100.0);
  f.segment.DistanceFromLinkStart = 0.0;
  link.Length = 100.0;
  link.segments = {&f.segment};
  f.segment.link = &link;
  CSimNode node;
  node.inLinks = {&link};
  CRandomStream random;
  random.SetSeed(12345);
  // Capacity 0: v = 0.0005, a queued packet 11 m from the end gets 11 / 0.00275 = 4000 s.
  f.groups[0].Capacity = 0.0;
  store.FindPacket(1)->Position = 0.89;
  store.FindPacket(2)->Position = 1.2;  // clipped to 1
  f.lanes[0].Enqueue(store.FindPacket(1));
  f.lanes[0].Enqueue(store.FindPacket(2));
  std::vector<CPacket*> out;
  node.OrderCrossings(out, 10.0, random);
  ASSERT_EQ(out.size(), 2u);
  // 4000 s is far beyond the 10 s step. The deferred packets keep their queue order, and packet 2
  // keeps its 1.2 because the clipping is not reached.
  EXPECT_EQ(out[0]->Id, 1);  // deferred, and so the one behind it, untouched
  EXPECT_EQ(store.FindPacket(2)->Position, 1.2);
  // A working group: the moving packets sort by their distance to the end.
  f.groups[0].Capacity = 22.0;
  store.FindPacket(3)->Position = 0.5;
  store.FindPacket(4)->Position = 0.7;
  f.segment.AddMovingPacket(store.FindPacket(3));
  f.segment.AddMovingPacket(store.FindPacket(4));
  node.OrderCrossings(out, 10.0, random);
  std::vector<int> ids;
  for (CPacket* p : out) ids.push_back(p->Id);
  // Packet 2 stands behind packet 1 in the queue but is clipped to the end, so its key is 0 and it
  // goes first. Moving packets 4 and 3 follow with 30 m and 50 m to go.
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 4, 3}));
  EXPECT_EQ(store.FindPacket(2)->Position, 1.0);
  EXPECT_DOUBLE_EQ(out[0]->SortKey, 0.0);
  // Packet 1 gets a random extra of 0.001 to 0.002 s, hence a range. The keys of packet 2 at the
  // end and of moving packet 4 carry none and are compared directly.
  EXPECT_GE(out[1]->SortKey, 11.0 / (5.5 * 22.0) + 0.001);
  EXPECT_LE(out[1]->SortKey, 11.0 / (5.5 * 22.0) + 0.002);
  EXPECT_DOUBLE_EQ(out[2]->SortKey, 30.0 / (5.5 * 22.0));
}

}  // namespace
