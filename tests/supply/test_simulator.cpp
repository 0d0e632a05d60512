// Packet movement on small hand-built networks: a single link, a merge, a signalised cross, an
// incident, a full first segment, a truck on a fast segment, the anisotropic look-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SimTestbed.h"
#include "network/Lane.h"
#include "supply/MoeRecordTable.h"
#include "supply/TurnsWithoutLanes.h"

namespace {

using supply_test::SimTestbed;

constexpr int kSeven = 25200;

std::size_t ArrivedAt(const SimTestbed& bed, const CNode* node) {
  const CSimLoader* loader = bed.sim.FindLoader(node->id);
  return loader != nullptr ? loader->ArrivedPackets().size() : 0;
}

TEST(SupplyMovement, ASingleLinkCarriesAPacketAtItsSpeed) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(1000, 0);
  bed.Link(a, b, 36.0);
  bed.Finish({a, b});
  for (bool ams : {false, true}) {
    SCOPED_TRACE(ams ? "AMS" : "segment speeds");
    bed.sim.UseAmsModel = ams;
    bed.store.Clear();
    CPacket* p = bed.Trip(1, a, b, kSeven + 5);
    bed.RunWindow(kSeven, kSeven + 300);
    ASSERT_EQ(ArrivedAt(bed, b), 1u);
    p = bed.store.FindPacket(1);  // run mode 0 keeps arrived packets
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Size, 5.0);
    EXPECT_EQ(p->CurrentLink, bed.net.Links().front().id);
    // 1000 m at 10 m/s, counted in whole steps of 10 s on the link (the step that enters it and
    // the one that leaves it are not).
    EXPECT_GE(p->LinkTravelTime, 80.0);
    EXPECT_LE(p->LinkTravelTime, 110.0);
    EXPECT_EQ(bed.sim.CountPacketsInNetwork(), 0u);
    EXPECT_EQ(bed.sim.GetTraversalCount(), 1);
    bed.sim.ResetDelayStatistics();
    for (CSimLoader* l : bed.sim.Loaders()) l->Clear();
  }
}

// A packet leaves the last segment of its link for the next only from a lane that reaches that
// link: where no lane connection serves a turn, it would stand at the segment's end for good. So
// no path takes such a turn (FindTurnsWithoutLanes finds none on the paths), a trip without
// another way has no path and stays at its loader, and the turns are named as those its vehicles
// would take (FindTurnsClosedForLanes; not the U-turns at the middle node, which have no lanes
// either). A corridor a - b - c both ways, zones at a and c.
TEST(SupplyMovement, TurnsWithoutLanesAreWhereThePacketsStand) {
  enum class Cut { kNone, kEastbound, kAll };
  struct Case {
    const char* name;
    Cut cut;
    bool east;  // a trip from a arrives at c
    bool west;  // and one from c at a
  };
  const Case cases[] = {
      {"every connection", Cut::kNone, true, true},
      {"none from a - b into b - c", Cut::kEastbound, false, true},
      {"no connection at all", Cut::kAll, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimTestbed bed;
    CNode* a = bed.Node(0, 0);
    CNode* b = bed.Node(1000, 0);
    CNode* z = bed.Node(2000, 0);
    CLink* ab = bed.Link(a, b);
    CLink* ba = bed.Link(b, a);
    CLink* bc = bed.Link(b, z);
    CLink* cb = bed.Link(z, b);
    bed.Finish({a, z});
    for (const CLane& lane : bed.net.Lanes()) {
      const std::vector<CLaneRef> down = lane.downstreamLanes;
      for (const CLaneRef& next : down) {
        const bool eastbound = lane.GetLink().Get() == ab && next->GetLink().Get() == bc;
        if (c.cut == Cut::kAll || (c.cut == Cut::kEastbound && eastbound))
          bed.net.RemoveLaneConnection(bed.net.FindLane(lane.id), next.Get());
      }
    }
    bed.Wire();
    std::vector<CTurnWithoutLanes> expected;
    const auto turn = [](const CLink* from, const CLink* to) {
      return CTurnWithoutLanes{from->downstreamNode->id, from->id, to->id, from->GetLastSegment()->id,
                               to->GetFirstSegment()->id};
    };
    if (c.cut != Cut::kNone) expected.push_back(turn(ab, bc));
    if (c.cut == Cut::kAll) expected.push_back(turn(cb, ba));
    EXPECT_TRUE(FindTurnsWithoutLanes(bed.net, bed.table, false).empty());
    EXPECT_EQ(FindTurnsClosedForLanes(bed.net, bed.table, nullptr).turns, expected);

    bed.Trip(1, a, z, kSeven + 5);
    bed.Trip(2, z, a, kSeven + 5);
    bed.RunWindow(kSeven, kSeven + 900);
    EXPECT_EQ(ArrivedAt(bed, z), c.east ? 1u : 0u);
    EXPECT_EQ(ArrivedAt(bed, a), c.west ? 1u : 0u);
    EXPECT_EQ(bed.sim.CountPacketsInNetwork(), 0u);  // none stands at b
  }
}

TEST(SupplyMovement, AMergeDeliversEveryPacket) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(0, 400);
  CNode* c = bed.Node(400, 200);
  CNode* d = bed.Node(900, 200);
  bed.Link(a, c);
  bed.Link(b, c);
  // Two lanes: the default connections give the left-turning approach the left lane, the other
  // the right one.
  bed.Link(c, d, 36.0, 2);
  bed.Finish({a, b, d});
  for (int i = 0; i < 20; ++i) {
    bed.Trip(2 * i, a, d, kSeven + 1 + 3.0 * i);
    bed.Trip(2 * i + 1, b, d, kSeven + 2.5 + 3.0 * i);
  }
  std::size_t worst = 0;
  bed.StepWindow(kSeven, kSeven + 900, [&] {
    EXPECT_EQ(bed.Accounted(), 40u);
    worst = std::max(worst, bed.sim.CountPacketsInNetwork());
  });
  EXPECT_EQ(ArrivedAt(bed, d), 40u);
  EXPECT_GT(worst, 5u);
  // Every lane's queue is empty again and never went below zero.
  for (const CSimLane* lane : bed.sim.Lanes()) EXPECT_EQ(lane->QueueLength, 0.0);
}

// A signalised cross: north-south has all the green, east-west a phase without any.
TEST(SupplyMovement, ASignalHoldsTheRedApproach) {
  SimTestbed bed;
  SimTestbed::SignalisedCross cross = bed.BuildSignalisedCross(60, 0, kSeven + 1);
  CNode* s = cross.s;
  CNode* e = cross.e;
  CLink* wc = cross.wc;
  bed.RunWindow(kSeven, kSeven + 600);
  EXPECT_EQ(ArrivedAt(bed, s), 5u);
  EXPECT_EQ(ArrivedAt(bed, e), 0u);
  const CSimLink* approach = bed.sim.FindLink(wc->id);
  ASSERT_NE(approach, nullptr);
  double queued = 0.0;
  approach->segments.back()->ForEachLane([&](const CSimLane& lane) { queued += lane.GetQueuedUnits(); });
  EXPECT_EQ(queued, 5.0);
  // No record of the held queue's time: a queue over a discharge of nothing would take millions of
  // seconds, and every path over the approach as long for the route choices after the window. The
  // green approach has its records.
  const int held = approach->segments.back()->Id;
  std::size_t records = 0;
  for (const auto& period : bed.moe.GetRecords().GetClosedPeriods())
    for (const CTravelRecord& r : period) {
      EXPECT_LT(r.travelTime, 3600.0) << "segment " << r.segment;
      if (r.segment != held) ++records;
    }
  EXPECT_GT(records, 0u);

  // Retimed in place between windows (the network's revision does not see a plan set): the next
  // window gives the held approach its green at once, not the timing it had.
  std::swap(cross.green.greenTime, cross.red.greenTime);
  bed.net.FindSignalController(cross.controllerId)->SetPlan(0, CPhaseMap{{1, cross.green}, {2, cross.red}});
  bed.RunWindow(kSeven + 600, kSeven + 1200, false);
  EXPECT_EQ(ArrivedAt(bed, e), 5u);
}

// A blocked segment downstream fills the first segment; the loader keeps its packets with their
// departures moved, and lets them in once the block is gone.
TEST(SupplyMovement, AFullFirstSegmentHoldsTheLoadersPackets) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(60, 0);
  CNode* c = bed.Node(120, 0);
  bed.Link(a, b, 36.0, 1);
  CLink* bc = bed.Link(b, c, 36.0, 1);
  bed.Finish({a, c});
  for (int i = 0; i < 60; ++i) bed.Trip(i, a, c, kSeven + 1.0 + i);
  CIncident block;
  block.SegmentId = bc->segments.front()->id;
  block.Position = 1.0;
  block.CapacityFactor = 0.0;
  block.StartTime = 0.0;
  block.EndTime = kSeven + 400;
  bool sawBacklog = false;
  bool inserted = false;
  bed.StepWindow(kSeven, kSeven + 1800, [&] {
    if (!inserted) {
      bed.sim.InsertIncident(block);
      inserted = true;
    }
    EXPECT_EQ(bed.Accounted(), 60u);
    if (bed.sim.CurrentTime < kSeven + 380 && bed.sim.CountWaitingPackets() > 20) {
      sawBacklog = true;
      bed.sim.SettleWaitingDepartures();
      bed.store.EnsureDepartureOrder();
      // The loader moved the departures of the packets it holds back, and the store keeps them in
      // order: no later packet hides behind an earlier one.
      double last = -1.0;
      for (const CPacket& p : bed.store.Packets()) {
        EXPECT_GE(p.DepartureTime, last);
        last = p.DepartureTime;
      }
    }
  });
  EXPECT_TRUE(sawBacklog);
  EXPECT_EQ(ArrivedAt(bed, c), 60u);
}

TEST(SupplyMovement, ATruckKeepsToItsSpeedLimitOnAFastSegment) {
  SimTestbed bed;
  bed.params.UseAmsModel = false;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(3000, 0);
  bed.Link(a, b, 150.0);
  bed.Finish({a, b});
  bed.Trip(1, a, b, kSeven + 1);
  bed.Trip(2, a, b, kSeven + 2, true);
  bed.RunWindow(kSeven, kSeven + 20);  // released in the first step, moved through the second
  const CPacket* car = bed.store.FindPacket(1);
  const CPacket* truck = bed.store.FindPacket(2);
  const double length = bed.sim.Segments()[0].Length;
  EXPECT_EQ(truck->Size, 10.0);
  EXPECT_NEAR(truck->Position * length, 10.0 * 100.0 / 3.6, 1e-6);
  EXPECT_GT(car->Position * length, 10.0 * 27.8);
}

// The anisotropic window: 300 m before the segment end a packet sees only its own segment; 100 m
// before it, the first 50 m of the next segment too.
TEST(SupplyMovement, AnisotropicWindowLooksIntoTheNextSegment) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(810, 0);
  bed.Link(a, b, 36.0, 2, 2);
  bed.Finish({a, b});
  CSupplySimulator& sim = bed.sim;
  bed.RunWindow(kSeven, kSeven);  // a window of length 0: components reset, nothing simulated
  sim.UpdateInterval = 20;
  sim.AdvanceInterval = 10;
  CSimSegment& first = sim.Segments()[0];
  CSimSegment& second = sim.Segments()[1];
  ASSERT_EQ(first.link.Get(), second.link.Get());
  ASSERT_NEAR(first.SirLength, 150.0, 1e-9);
  const CNode* node = a;
  const auto place = [&](int id, CSimSegment& s, double metresFromStart) {
    CPacket p;
    p.Id = id;
    p.Size = 5.0;
    p.OriginNode = node->id;
    p.DestinationNode = b->id;
    p.CurrentLink = s.LinkId;
    p.CurrentPath = 1;
    p.Position = metresFromStart / s.Length;
    bed.store.AppendPacket(p);
    s.AddMovingPacket(bed.store.FindPacket(id));
    return bed.store.FindPacket(id);
  };
  CPacket* p = place(1, first, first.Length - 300.0);
  CPacket* ahead = place(2, second, 20.0);
  sim.AmsStep();
  EXPECT_DOUBLE_EQ(p->Speed, first.FreeSpeed);
  p->Position = (first.Length - 100.0) / first.Length;
  sim.AmsStep();
  const double window = 2 * 100.0 + 2 * 50.0;  // own lanes over 100 m, the next segment's over 50 m
  EXPECT_DOUBLE_EQ(p->Speed, first.SpeedAtDensity(1.0 / window));
  EXPECT_LT(p->Speed, first.FreeSpeed);
  ahead->Position = 60.0 / second.Length;  // beyond the window
  sim.AmsStep();
  EXPECT_DOUBLE_EQ(p->Speed, first.FreeSpeed);
  // Alone on the last segment of its path: the free speed.
  EXPECT_DOUBLE_EQ(ahead->Speed, second.FreeSpeed);
}

}  // namespace
