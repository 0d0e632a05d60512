// Windows, traffic state, incidents, split and merge, the time loop's periods, conservation on
// random scenarios and repeatable runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "bench/SupplyGridRun.h"
#include "core/RunFeedback.h"
#include "network/Node.h"
#include "network/SignalController.h"
#include "SimTestbed.h"

namespace {

using supply_test::SimTestbed;

constexpr int kSeven = 25200;

// A straight road A -> B -> C of two links, loaders at both ends and the middle.
struct Road {
  explicit Road(SimTestbed& bed, int segments = 1) {
    a = bed.Node(0, 0);
    b = bed.Node(600, 0);
    c = bed.Node(1200, 0);
    ab = bed.Link(a, b, 36.0, 2, segments);
    bc = bed.Link(b, c, 36.0, 2, segments);
    bed.Finish({a, b, c});
  }
  CNode *a, *b, *c;
  CLink *ab, *bc;
};

CIncident Incident(int segmentId, double factor, double start, double end, double position = 1.0) {
  CIncident i;
  i.SegmentId = segmentId;
  i.CapacityFactor = factor;
  i.StartTime = start;
  i.EndTime = end;
  i.Position = position;
  return i;
}

std::size_t ArrivedAt(const SimTestbed& bed, const CNode* node) {
  const CSimLoader* loader = bed.sim.FindLoader(node->id);
  return loader != nullptr ? loader->ArrivedPackets().size() : 0;
}

TEST(SupplyLoop, UpdatePeriodsAdvanceStepsAndMeasurementTimes) {
  SimTestbed bed;
  Road road(bed);
  // U = 90, A = 20: four steps of 20 s per period (the remaining 10 s are not simulated); a
  // measurement at every period end.
  bed.params.UpdateInterval = 90;
  bed.params.AdvanceInterval = 20;
  bed.RunWindow(kSeven, kSeven + 400);  // 4 periods; the last 40 s are not simulated
  EXPECT_DOUBLE_EQ(bed.sim.CurrentTime, kSeven + 4 * 80.0);
  EXPECT_EQ(bed.moe.GetDensities().GetClosedPeriods().size(), 0u);  // 320 s is not a multiple of 90
  // U = 20: the periods close every 60 s, at every third period end.
  bed.params.UpdateInterval = 20;
  bed.params.AdvanceInterval = 10;
  bed.RunWindow(kSeven, kSeven + 200);
  EXPECT_DOUBLE_EQ(bed.sim.CurrentTime, kSeven + 200.0);
  EXPECT_EQ(bed.moe.GetDensities().GetClosedPeriods().size(), 3u);
  EXPECT_EQ(bed.moe.GetLinkFlows().GetClosedPeriods().size(), 3u);
  // Densities are measured at period starts that are multiples of 60 s from the clock.
  EXPECT_EQ(bed.moe.GetDensities().GetClosedPeriods()[0].size(), bed.sim.Segments().Size());
  EXPECT_EQ(bed.moe.GetQueueLengths().GetClosedPeriods()[0].size(), bed.sim.Lanes().Size());
}

// A window that ends before it starts (a negative horizon), or steps that cannot advance, simulate
// nothing and say so: read as unsigned numbers they once ran for billions of updates.
TEST(SupplyLoop, WindowsAndStepsThatCannotRunSimulateNothing) {
  SimTestbed bed;
  Road road(bed);
  CRunFeedback feedback;
  bed.sim.SetRunFeedback(&feedback);
  bed.Trip(1, road.a, road.c, kSeven + 5);
  const struct {
    int end;
    int update;
    int advance;
    const char* told;
  } cases[] = {
      {kSeven - 1800, 20, 10, "it lasts -1800 s, with updates of 20 s and advance steps of 10 s"},
      {kSeven, 20, 10, "it lasts 0 s"},
      {kSeven + 900, 0, 10, "with updates of 0 s"},
      {kSeven + 900, 20, -10, "advance steps of -10 s"},
      {kSeven + 900, 20, 30, "with updates of 20 s and advance steps of 30 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    bed.params.UpdateInterval = c.update;
    bed.params.AdvanceInterval = c.advance;
    bed.RunWindow(kSeven, c.end);
    EXPECT_DOUBLE_EQ(bed.sim.CurrentTime, kSeven);
    EXPECT_EQ(bed.sim.CountPacketsInNetwork(), 0u);
    EXPECT_EQ(bed.moe.GetLinkFlows().GetClosedPeriods().size(), 0u);
    const std::vector<CRunFeedback::Message> told = feedback.TakeMessages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text.rfind("the simulation from 07:00:00 is not run: ", 0), 0u) << told[0].text;
    EXPECT_NE(told[0].text.find(c.told), std::string::npos) << told[0].text;
  }
}

TEST(SupplyWindows, CursorResumesWhereTheLastWindowBegan) {
  SimTestbed bed;
  Road road(bed);
  for (int i = 0; i < 6; ++i) bed.Trip(i, road.a, road.c, kSeven + 100.0 * i + 50.0);  // one per 100 s
  const auto waiting = [&] { return bed.sim.CountWaitingPackets(); };
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 200), true);
  EXPECT_EQ(waiting(), 2u);
  bed.sim.StartWindow(supply_test::Window(kSeven + 200, kSeven + 400), true);
  EXPECT_EQ(waiting(), 2u);
  bed.sim.ResetPacketCursor();
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 600), true);
  EXPECT_EQ(waiting(), 6u);
  bed.sim.StartWindow(supply_test::Window(kSeven + 600, kSeven + 600), true);  // length 0: nothing
  EXPECT_EQ(waiting(), 0u);
}

TEST(SupplyWindows, SaveAndRestoreTrafficState) {
  SimTestbed bed;
  Road road(bed);
  for (int i = 0; i < 10; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 5.0 * i);
  bed.RunWindow(kSeven, kSeven + 60);
  const std::size_t inNetwork = bed.sim.CountPacketsInNetwork();
  ASSERT_GT(inNetwork, 0u);
  bed.sim.SaveTrafficState();
  bed.sim.CollectSnapshot();
  EXPECT_EQ(bed.store.GetSnapshot().size(), inNetwork);
  const std::vector<CPacket> snapshot = bed.store.GetSnapshot();
  bed.RunWindow(kSeven + 60, kSeven + 400, false);
  bed.sim.StartWindow(supply_test::Window(kSeven + 60, kSeven + 60), true);
  bed.sim.RestoreTrafficState();
  EXPECT_EQ(bed.sim.CountPacketsInNetwork(), inNetwork);
  for (const CPacket& saved : snapshot) {
    const CPacket* p = bed.store.FindPacket(saved.Id);
    EXPECT_EQ(p->Position, saved.Position);
    EXPECT_EQ(p->HolderId, saved.HolderId);
  }
  // Restoring after the store was cleared puts nothing back.
  bed.sim.ClearTraffic();
  bed.store.Clear();
  bed.sim.RestoreTrafficState();
  EXPECT_EQ(bed.sim.CountPacketsInNetwork(), 0u);
}

// An output run goes window by window, clearing the traffic and putting the saved state back:
// packets that still waited to enter at the end of a window enter in the next one.
TEST(SupplyWindows, WaitingPacketsAreCarriedIntoTheNextWindow) {
  SimTestbed bed;
  Road road(bed);
  bed.sim.RunMode = CSupplySimulator::kRunOutput;
  for (int i = 0; i < 60; ++i) bed.Trip(i, road.a, road.c, kSeven + 80 + 0.15 * i);
  bed.RunWindow(kSeven, kSeven + 100);
  bed.sim.SaveTrafficState();
  const std::size_t waiting = bed.sim.CountWaitingPackets();
  EXPECT_GT(waiting, 0u);  // entries from a loader are spaced
  bed.sim.StartWindow(supply_test::Window(kSeven + 100, kSeven + 700), true);
  bed.sim.RestoreTrafficState();
  EXPECT_EQ(bed.sim.CountWaitingPackets(), waiting);
  bed.sim.Run(kSeven + 100, 600, 20, 10, 1e-4);
  EXPECT_EQ(bed.sim.GetArrivedCount(), 60u);
  EXPECT_EQ(bed.store.GetPacketCount(), 0u);
}

TEST(SupplyWindows, DelaysWithNothingCountedAreZero) {
  SimTestbed bed;
  Road road(bed);
  EXPECT_EQ(bed.sim.GetAverageDelay(), 0.0);
  EXPECT_EQ(bed.sim.GetResidualDelay(), 0.0);
  for (int i = 0; i < 30; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 2.0 * i);
  bed.RunWindow(kSeven, kSeven + 100);
  EXPECT_GT(bed.sim.GetTraversalCount(), 0);
  EXPECT_GE(bed.sim.GetAverageDelay(), 0.0);
  EXPECT_GE(bed.sim.GetResidualDelay(), 0.0);
  EXPECT_GT(bed.sim.CountVehicles(), 0);
}

TEST(SupplyIncidents, BlockUntilTheyEndAndWaitForTheirStart) {
  SimTestbed bed;
  Road road(bed);
  const int last = road.bc->segments.back()->id;
  for (int i = 0; i < 10; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 3.0 * i);
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 900), true);
  bed.sim.InsertIncident(Incident(last, 0.0, 0.0, kSeven + 400));
  EXPECT_EQ(bed.sim.IncidentsInForce().size(), 1u);
  bed.sim.Run(kSeven, 380, 20, 10, 1e-4);
  EXPECT_EQ(bed.sim.FindLoader(road.c->id)->ArrivedPackets().size(), 0u);
  bed.sim.Run(kSeven + 380, 520, 20, 10, 1e-4);
  EXPECT_EQ(bed.sim.GetIncidentCount(), 0u);
  EXPECT_EQ(bed.sim.FindLoader(road.c->id)->ArrivedPackets().size(), 10u);

  // An incident that begins later lets the packets before its start through.
  SimTestbed later;
  Road road2(later);
  for (int i = 0; i < 5; ++i) later.Trip(i, road2.a, road2.c, kSeven + 1 + 2.0 * i);
  later.sim.StartWindow(supply_test::Window(kSeven, kSeven + 900), true);
  later.sim.InsertIncident(Incident(road2.bc->segments.back()->id, 0.0, kSeven + 600, kSeven + 900));
  EXPECT_TRUE(later.sim.IncidentsInForce().empty());
  later.sim.Run(kSeven, 580, 20, 10, 1e-4);
  EXPECT_EQ(later.sim.FindLoader(road2.c->id)->ArrivedPackets().size(), 5u);
  later.sim.Run(kSeven + 580, 40, 20, 10, 1e-4);
  EXPECT_EQ(later.sim.IncidentsInForce().size(), 1u);
}

TEST(SupplyIncidents, ASecondIncidentMovesOnOrReplaces) {
  SimTestbed bed;
  Road road(bed, 2);
  const int first = road.ab->segments.front()->id;
  const int second = road.ab->segments.back()->id;
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 100), true);
  bed.sim.InsertIncident(Incident(first, 0.5, 0, kSeven + 100));
  bed.sim.InsertIncident(Incident(first, 0.2, 0, kSeven + 100));
  // The older one moved to the following segment; the new one holds the first.
  ASSERT_NE(bed.sim.FindIncident(*bed.sim.FindSegment(first)), nullptr);
  EXPECT_EQ(bed.sim.FindIncident(*bed.sim.FindSegment(first))->CapacityFactor, 0.2);
  ASSERT_NE(bed.sim.FindIncident(*bed.sim.FindSegment(second)), nullptr);
  EXPECT_EQ(bed.sim.FindIncident(*bed.sim.FindSegment(second))->CapacityFactor, 0.5);
  // On the link's last segment there is no following segment: the new one replaces the old.
  bed.sim.InsertIncident(Incident(second, 0.7, 0, kSeven + 100));
  EXPECT_EQ(bed.sim.GetIncidentCount(), 2u);
  EXPECT_EQ(bed.sim.FindIncident(*bed.sim.FindSegment(second))->CapacityFactor, 0.7);
  bed.sim.CancelIncident(second);
  bed.sim.CancelIncident(second);  // nothing left there: nothing happens
  EXPECT_EQ(bed.sim.GetIncidentCount(), 1u);
  for (const CSimRef<CSimLaneGroup>& g : bed.sim.FindSegment(second)->laneGroups) EXPECT_FALSE(g->IncidentFlag);
}

TEST(SupplySplitMerge, PiecesTakeTheirPacketsAndTheLinkSeesTheNewPiece) {
  SimTestbed bed;
  Road road(bed, 3);
  CSupplySimulator& sim = bed.sim;
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven), true);
  CSimSegment* c = sim.FindSegment(road.ab->segments[1]->id);  // a middle segment: no node area
  for (int i = 1; i <= 2; ++i) {
    CPacket p;
    p.Id = i;
    p.Size = 5.0;
    p.Position = i == 1 ? 0.75 : 0.25;
    bed.store.AppendPacket(p);
    c->AddMovingPacket(bed.store.FindPacket(i));
  }
  const int segmentsBefore = static_cast<int>(sim.Segments().Size());
  sim.OnSegmentSplit(c->Id, -1, 1e-7);  // too close to an end: nothing changes
  sim.OnSegmentSplit(c->Id, -1, 0.9999999);
  EXPECT_EQ(static_cast<int>(sim.Segments().Size()), segmentsBefore);
  sim.OnSegmentSplit(c->Id, -1, 0.5);
  ASSERT_EQ(static_cast<int>(sim.Segments().Size()), segmentsBefore + 1);
  const CSimLink* link = sim.FindLink(road.ab->id);
  ASSERT_EQ(link->segments.size(), 4u);
  CSimSegment* n = link->segments[2].Get();
  EXPECT_TRUE(n->IsSplitPiece);
  EXPECT_EQ(bed.store.FindPacket(1)->place.holder, static_cast<IPacketHolder*>(n));
  EXPECT_EQ(c->MovingPackets().size(), 1u);  // the new piece starts with none of the old one's packets
  EXPECT_EQ(n->MovingPackets().size(), 1u);
  EXPECT_DOUBLE_EQ(bed.store.FindPacket(1)->Position, 0.5);
  EXPECT_DOUBLE_EQ(bed.store.FindPacket(2)->Position, 0.5);
  EXPECT_NEAR(bed.store.FindPacket(1)->Position * n->Length, 0.25 * (c->Length + n->Length), 1e-9);
  EXPECT_DOUBLE_EQ(n->DistanceFromLinkStart, c->DistanceFromLinkStart + c->Length);
  // Merged again: positions keep their distance to the downstream end.
  sim.OnSegmentsMerged(c->Id, n->Id);
  ASSERT_EQ(link->segments.size(), 3u);
  EXPECT_EQ(static_cast<int>(sim.Segments().Size()), segmentsBefore);
  EXPECT_NEAR(bed.store.FindPacket(1)->Position, 0.75, 1e-9);
  EXPECT_NEAR(bed.store.FindPacket(2)->Position, 0.25, 1e-9);
  EXPECT_EQ(c->MovingPackets().size(), 2u);
}

// An incident inside a segment splits it where it stands; once the incident has ended and the
// upstream piece is empty, an update joins the pieces again.
TEST(SupplySplitMerge, AnIncidentSplitsItsSegmentUntilItEnds) {
  SimTestbed bed;
  Road road(bed);
  const std::size_t segments = bed.sim.Segments().Size();
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 300), true);
  bed.sim.InsertIncident(Incident(road.ab->segments.front()->id, 0.5, 0, kSeven + 100, 0.4));
  EXPECT_EQ(bed.sim.Segments().Size(), segments + 1);
  EXPECT_EQ(bed.sim.FindLink(road.ab->id)->segments.size(), 2u);
  EXPECT_EQ(bed.net.FindLink(road.ab->id)->segments.size(), 2u);
  bed.sim.Run(kSeven, 300, 20, 10, 1e-4);
  EXPECT_EQ(bed.sim.GetIncidentCount(), 0u);
  EXPECT_EQ(bed.sim.Segments().Size(), segments);
  EXPECT_EQ(bed.sim.FindLink(road.ab->id)->segments.size(), 1u);
  EXPECT_EQ(bed.net.FindLink(road.ab->id)->segments.size(), 1u);
}

// The segments, lane groups, lanes and lane connections of a network, every coordinate to the last
// bit: what a save of it writes follows from these. A lane group's id stays taken when it is
// deleted, until a save numbers them afresh: `groupIds` false leaves them out.
std::string Shape(const CTrafficNetwork& net, bool groupIds = true) {
  std::string out;
  char buffer[256];
  for (const CLink& link : net.Links()) {
    for (const CSegmentRef& s : link.segments) {
      std::snprintf(buffer, sizeof buffer, "%d/%d: %a %a %a %a %a %a %a %a |", link.id, s->id, s->leftStart.x,
                    s->leftStart.y, s->leftEnd.x, s->leftEnd.y, s->rightStart.x, s->rightStart.y, s->rightEnd.x,
                    s->rightEnd.y);
      out += buffer;
      for (const CLaneGroupRef& g : s->laneGroups) out += " g" + (groupIds ? std::to_string(g->id) : std::string());
      for (const CLaneRef& lane : s->lanes) {
        out += " l" + std::to_string(lane->id) + ">";
        for (const CLaneRef& next : lane->downstreamLanes) out += std::to_string(next->id) + ",";
      }
      out += "\n";
    }
  }
  return out;
}

// An incident's pieces are the simulation's: whatever ends their split (the incident cancelled,
// a new window without the incident, the simulation cleared) leaves the network bit for bit as it
// was, and (but in a new window, which starts empty) the traffic on them.
TEST(SupplySplitMerge, AnIncidentsPiecesGoBackWhateverEndsTheirSplit) {
  const struct {
    const char* name;
    std::function<void(CSupplySimulator&, int segment)> end;
    bool keepsTraffic;
  } endings[] = {
      {"cancelled", [](CSupplySimulator& sim, int segment) { sim.CancelIncident(segment); }, true},
      {"a new window's first update",
       [](CSupplySimulator& sim, int) {
         sim.StartWindow(supply_test::Window(kSeven + 100, kSeven + 400), true);
         sim.BeginUpdate();
       },
       false},
      {"cleared", [](CSupplySimulator& sim, int) { sim.Clear(); }, false},
  };
  for (const auto& e : endings) {
    SimTestbed bed;
    Road road(bed);
    for (int i = 0; i < 6; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 5.0 * i);
    const std::string shape = Shape(bed.net);
    const int segment = road.ab->segments.front()->id;
    CSupplySimulator& sim = bed.sim;
    sim.StartWindow(supply_test::Window(kSeven, kSeven + 400), true);
    sim.UpdateInterval = 20;
    sim.AdvanceInterval = 10;
    sim.InsertIncident(Incident(segment, 0.2, kSeven, kSeven + 400, 0.5));
    for (int n = 0; n < 4; ++n) {
      sim.BeginUpdate();
      sim.Advance();
      sim.Advance();
      sim.EndUpdate();
    }
    ASSERT_EQ(bed.net.FindLink(road.ab->id)->segments.size(), 2u) << e.name;
    const std::size_t traffic = sim.CountPacketsInNetwork();
    ASSERT_GT(traffic, 0u) << e.name;
    e.end(sim, segment);
    EXPECT_EQ(Shape(bed.net), shape) << e.name;
    EXPECT_FALSE(sim.HasIncidentPieces()) << e.name;
    if (e.keepsTraffic) {
      EXPECT_EQ(sim.CountPacketsInNetwork(), traffic) << e.name;
    }
    EXPECT_TRUE(sim.IncidentsInForce().empty()) << e.name;
    // The simulation goes on over the network it left.
    if (sim.Segments().Size() != 0) sim.Run(kSeven + 100, 100, 20, 10, 1e-4);
  }
}

// What the simulation is, for comparing it with itself: the network's segments, the incidents
// and where each stands, each segment component with its length and the packets on it and in its
// lanes' queues (ids, holders and positions to the last bit), the time and what has arrived.
std::string SimulationState(const SimTestbed& bed) {
  const CSupplySimulator& sim = bed.sim;
  std::string out = Shape(bed.net);
  char buffer[160];
  for (const CIncident* incident : sim.IncidentsInForce()) {
    std::snprintf(buffer, sizeof buffer, "incident %d at %a x%a\n", incident->SegmentId, incident->Position,
                  incident->CapacityFactor);
    out += buffer;
  }
  out += "pieces " + std::to_string(sim.HasIncidentPieces()) + "\n";
  for (const CSimSegment* s : sim.Segments()) {
    const bool own = s->networkSegment == bed.net.FindSegment(s->Id);
    std::snprintf(buffer, sizeof buffer, "segment %d %a %s:", s->Id, s->Length, own ? "" : "(not the network's)");
    out += buffer;
    for (const CPacket& p : s->MovingPackets()) {
      std::snprintf(buffer, sizeof buffer, " %d@%d:%a", p.Id, p.HolderId, p.Position);
      out += buffer;
    }
    for (const CSimRef<CSimLaneGroup>& g : s->laneGroups) {
      for (const CSimRef<CSimLane>& lane : g->lanes) {
        std::vector<CPacket*> queue;
        lane->CollectQueue(queue);
        for (const CPacket* p : queue) {
          std::snprintf(buffer, sizeof buffer, " q%d@%d:%a", p->Id, p->HolderId, p->Position);
          out += buffer;
        }
      }
    }
    out += "\n";
  }
  std::snprintf(buffer, sizeof buffer, "t %a arrived %zu in %zu\n", sim.CurrentTime, bed.Arrived(),
                sim.CountPacketsInNetwork());
  return out + buffer;
}

// A save or an export writes the user's network while the simulation holds incident pieces:
// meanwhile the network holds the segments as the user made them, and afterwards the simulation
// is exactly as it was (two incidents on one segment stay two, on the same pieces, with the same
// packets) and steps on as a twin never held does, a signal's answers worked out afresh included.
// Released meanwhile (a save past its gate), it leaves the user's network in the elements the
// network held before.
TEST(SupplySplitMerge, TheUsersNetworkForAWhileLeavesTheSimulationAsItWas) {
  const struct {
    const char* name;
    bool signalised;                // the incidents stand on the red approach of a signalised cross
    std::vector<double> positions;  // incidents inserted on one segment, in order
  } cases[] = {
      {"one incident", false, {0.5}},
      {"two incidents on one segment", false, {0.5, 0.3}},
      {"two incidents on a signalised approach", true, {0.5, 0.3}},
  };
  for (const auto& c : cases) {
    SimTestbed held;
    SimTestbed twin;
    // The incidents' segment and link, the same in both.
    int segment = -1;
    int link = -1;
    for (SimTestbed* bed : {&held, &twin}) {
      if (c.signalised) {
        const SimTestbed::SignalisedCross cross = bed->BuildSignalisedCross(55, 5, kSeven + 1);
        link = cross.wc->id;
      } else {
        const Road road(*bed);
        link = road.ab->id;
        for (int i = 0; i < 12; ++i) bed->Trip(i, road.a, road.c, kSeven + 1 + 4.0 * i);
      }
      segment = bed->net.FindLink(link)->segments.back()->id;
    }
    const std::string users = Shape(held.net);
    const CSegment* usersSegment = held.net.FindSegment(segment);
    for (SimTestbed* bed : {&held, &twin}) {
      CSupplySimulator& sim = bed->sim;
      sim.StartWindow(supply_test::Window(kSeven, kSeven + 600), true);
      sim.UpdateInterval = 20;
      sim.AdvanceInterval = 10;
      for (const double position : c.positions) sim.InsertIncident(Incident(segment, 0.2, kSeven, kSeven + 300, position));
    }
    const auto update = [](SimTestbed& bed) {
      bed.sim.BeginUpdate();
      bed.sim.Advance();
      bed.sim.Advance();
      bed.sim.EndUpdate();
    };
    for (int n = 0; n < 4; ++n) {
      update(held);
      update(twin);
    }
    const std::string before = SimulationState(held);
    ASSERT_EQ(before, SimulationState(twin)) << c.name;
    ASSERT_EQ(held.sim.IncidentsInForce().size(), c.positions.size()) << c.name;
    ASSERT_EQ(held.net.FindLink(link)->segments.size(), 1 + c.positions.size()) << c.name;
    ASSERT_GT(held.sim.CountPacketsInNetwork(), 0u) << c.name;

    ASSERT_TRUE(held.sim.SetNetworkAside()) << c.name;
    EXPECT_EQ(Shape(held.net), users) << c.name;
    EXPECT_FALSE(held.sim.SetNetworkAside()) << c.name;  // aside already
    held.sim.TakeNetworkBack();
    EXPECT_EQ(SimulationState(held), before) << c.name;
    for (int n = 0; n < 20; ++n) {
      update(held);
      update(twin);
      ASSERT_EQ(SimulationState(held), SimulationState(twin)) << c.name << ", update " << n;
    }

    // Released while aside: the user's network, in the elements it had.
    held.sim.InsertIncident(Incident(segment, 0.2, held.sim.CurrentTime, kSeven + 600, 0.5));
    ASSERT_TRUE(held.sim.SetNetworkAside()) << c.name;
    held.sim.Clear();
    EXPECT_EQ(Shape(held.net), users) << c.name;
    EXPECT_EQ(held.net.FindSegment(segment), usersSegment) << c.name;
  }
}

// The rejoin's conditions: an incident's pieces wait, once it has ended, until the segment before
// them has no traffic left (the queue the incident held discharges first); cancelled, they rejoin
// at once with the traffic on them; and the release of the simulation rejoins them wherever an
// edit moved the end of the segment before them (where they meet is the simulation's, not the
// user's).
TEST(SupplySplitMerge, PiecesRejoinOnlyWhenTheirConditionsHold) {
  // A blocking incident in the middle of the first link, with a queue behind it when it ends.
  struct Blocked {
    SimTestbed bed;
    Road road{bed};
    int segment = road.ab->segments.front()->id;
    Blocked() {
      for (int i = 0; i < 30; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 2.0 * i);
      bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 900), true);
      bed.sim.UpdateInterval = 20;
      bed.sim.AdvanceInterval = 10;
      bed.sim.InsertIncident(Incident(segment, 0.0, kSeven, kSeven + 120, 0.5));
    }
    void Update() {
      bed.sim.BeginUpdate();
      bed.sim.Advance();
      bed.sim.Advance();
      bed.sim.EndUpdate();
    }
    std::size_t Pieces() const { return bed.net.FindLink(road.ab->id)->segments.size(); }
    double UnitsBefore() const { return bed.sim.FindSegment(segment)->GetTotalUnits(); }
  };

  {
    // Ended: the pieces stand while the segment before them holds traffic, and rejoin at the
    // first update that finds it empty.
    Blocked b;
    while (b.bed.sim.CurrentTime < kSeven + 120) b.Update();
    ASSERT_EQ(b.Pieces(), 2u);
    ASSERT_GT(b.UnitsBefore(), CSupplySimulator::kFloor);
    int waited = 0;
    while (b.Pieces() == 2 && b.bed.sim.CurrentTime < kSeven + 900) {
      const bool traffic = b.UnitsBefore() >= CSupplySimulator::kFloor;
      b.bed.sim.BeginUpdate();
      if (b.Pieces() == 1) {
        EXPECT_FALSE(traffic);
        break;
      }
      EXPECT_TRUE(traffic);
      ++waited;
      b.bed.sim.Advance();
      b.bed.sim.Advance();
      b.bed.sim.EndUpdate();
    }
    EXPECT_EQ(b.Pieces(), 1u);
    EXPECT_GT(waited, 0);
  }
  {
    // Cancelled with a queue before it: rejoined at once, the queue along.
    Blocked b;
    for (int n = 0; n < 4; ++n) b.Update();
    ASSERT_GT(b.UnitsBefore(), CSupplySimulator::kFloor);
    const std::size_t traffic = b.bed.sim.CountPacketsInNetwork();
    b.bed.sim.CancelIncident(b.segment);
    EXPECT_EQ(b.Pieces(), 1u);
    EXPECT_FALSE(b.bed.sim.HasIncidentPieces());
    EXPECT_EQ(b.bed.sim.CountPacketsInNetwork(), traffic);
  }
  {
    // Released after the end of the segment before the piece was moved: the piece rejoins, and the
    // segment ends where the user's did.
    Blocked b;
    b.Update();
    ASSERT_EQ(b.Pieces(), 2u);
    const CDoublePoint usersEnd = b.bed.net.FindLink(b.road.ab->id)->segments.back()->leftEnd;
    CSegment* before = b.bed.net.FindSegment(b.segment);
    b.bed.net.MoveOutlinePoint(before, CSegment::kLeftEnd, {before->leftEnd.x, before->leftEnd.y + 2.0});
    b.bed.sim.Clear();
    EXPECT_EQ(b.Pieces(), 1u);
    EXPECT_EQ(b.bed.net.FindSegment(b.segment)->leftEnd, usersEnd);
  }
}

// Whatever an edit the simulation does not follow did around an incident's piece (a node of its
// link moved, which rebuilds the moved segment's right edge from its left one in whole metres, so
// that the piece and the segment before it no longer meet to the metre; the segment before it
// made narrower), the release rejoins the piece, and the segment is the user's segment with the
// same edit made without the incident.
TEST(SupplySplitMerge, APieceRejoinsWhateverAnEditDidAroundIt) {
  const struct {
    const char* name;
    std::function<void(SimTestbed&, Road&)> edit;
  } edits[] = {
      {"the link's end node moved", [](SimTestbed& bed, Road& road) { bed.net.MoveNode(road.b, {650.0, 30.0}); }},
      {"the link's start node moved", [](SimTestbed& bed, Road& road) { bed.net.MoveNode(road.a, {-40.0, 25.0}); }},
      {"the segment before the piece made narrower",
       [](SimTestbed&, Road& road) {
         CSegment* s = road.ab->segments.front().Get();
         s->width = 5.0;
         s->UpdateStraightGeometry();
       }},
  };
  for (const auto& e : edits) {
    SimTestbed twin;
    Road twinRoad(twin);
    e.edit(twin, twinRoad);
    SimTestbed bed;
    Road road(bed);
    for (int i = 0; i < 6; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 5.0 * i);
    bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 400), true);
    bed.sim.InsertIncident(Incident(road.ab->segments.front()->id, 0.2, kSeven, kSeven + 400, 0.5));
    bed.sim.Run(kSeven, 60, 20, 10, 1e-4);
    ASSERT_EQ(road.ab->segments.size(), 2u) << e.name;
    e.edit(bed, road);
    bed.sim.Clear();
    EXPECT_EQ(Shape(bed.net), Shape(twin.net)) << e.name;
  }
}

// The DTA set releases the simulation after an edit it does not follow has been made: its
// components may point at what the edit removed. Cleared then, it reaches its pieces through the
// network by id, touches nothing the edit removed, and rejoins a piece only where the segment
// before it is still the one the simulation had there.
TEST(SupplySplitMerge, ClearedAfterAnEditItDoesNotFollowItTouchesNothingTheEditRemoved) {
  const struct {
    const char* name;
    std::function<void(SimTestbed&, Road&)> edit;
    bool rejoins;
  } edits[] = {
      {"a node added elsewhere", [](SimTestbed& bed, Road&) { bed.Node(300, 300); }, true},
      {"the incident's link deleted", [](SimTestbed& bed, Road& road) { bed.net.DeleteLink(road.ab); }, false},
      {"the segment before the piece deleted",
       [](SimTestbed& bed, Road& road) { bed.net.DeleteSegment(road.ab->segments.front()); }, false},
  };
  for (const auto& e : edits) {
    SimTestbed bed;
    Road road(bed);
    for (int i = 0; i < 6; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 5.0 * i);
    const std::string shape = Shape(bed.net);
    const int link = road.ab->id;
    bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 400), true);
    bed.sim.InsertIncident(Incident(road.ab->segments.front()->id, 0.2, kSeven, kSeven + 400, 0.5));
    bed.sim.Run(kSeven, 60, 20, 10, 1e-4);
    ASSERT_EQ(bed.net.FindLink(link)->segments.size(), 2u) << e.name;
    e.edit(bed, road);
    const std::size_t segments = bed.net.Segments().size();
    bed.sim.Clear();
    if (e.rejoins) {
      EXPECT_EQ(Shape(bed.net), shape) << e.name;
    } else {
      EXPECT_EQ(bed.net.Segments().size(), segments) << e.name;
    }
  }
}

// A split the view asks for (切分节段) is the user's edit: however long the simulation runs on,
// with its pieces empty, and when it is cleared, the split stays.
TEST(SupplySplitMerge, TheUsersSplitStays) {
  SimTestbed bed;
  Road road(bed);
  for (int i = 0; i < 6; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 5.0 * i);
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 600), true);
  bed.sim.OnSegmentSplit(road.ab->segments.front()->id, -1, 0.5);
  EXPECT_FALSE(bed.sim.HasIncidentPieces());
  const std::string split = Shape(bed.net);
  bed.sim.Run(kSeven, 600, 20, 10, 1e-4);
  EXPECT_EQ(ArrivedAt(bed, road.c), 6u);
  EXPECT_EQ(Shape(bed.net), split);
  bed.sim.Clear();
  EXPECT_EQ(Shape(bed.net), split);
}

// A caller that lets another thread read the network asks before each update whether it will
// split or join segments: never wrong when it does, and quiet while nothing is due.
TEST(SupplySplitMerge, UpdatesThatChangeTheNetworkAreForeseen) {
  SimTestbed bed;
  Road road(bed);
  for (int i = 0; i < 6; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 5.0 * i);
  CSupplySimulator& sim = bed.sim;
  sim.StartWindow(supply_test::Window(kSeven, kSeven + 400), true);
  sim.InsertIncident(Incident(road.ab->segments.front()->id, 0.5, kSeven + 60, kSeven + 160, 0.4));
  sim.UpdateInterval = 20;
  sim.AdvanceInterval = 10;
  int changes = 0, foreseen = 0;
  for (int n = 0; n < 20; ++n) {
    const std::uint64_t revision = bed.net.GetRevision();
    const bool due = sim.NetworkChangeDue();
    sim.BeginUpdate();
    const bool changed = bed.net.GetRevision() != revision;
    EXPECT_TRUE(due || !changed) << "update " << n;
    changes += changed;
    foreseen += due;
    sim.Advance();
    sim.Advance();
    sim.EndUpdate();
  }
  EXPECT_EQ(changes, 2);  // the split at the incident's start, the rejoin after its end
  EXPECT_LE(foreseen, 4);
  EXPECT_EQ(bed.net.FindLink(road.ab->id)->segments.size(), 1u);
}

TEST(SupplySplitMerge, SegmentsOfDifferentLaneCountsDoNotMerge) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(800, 0);
  CLink* ab = bed.Link(a, b, 36.0, 2, 2);
  ab->segments.back()->laneCount = 3;
  bed.net.UpdateSegmentLanes(ab->segments.back());
  bed.Finish({a, b});
  const std::size_t before = bed.sim.Segments().Size();
  bed.sim.OnSegmentsMerged(ab->segments.front()->id, ab->segments.back()->id);
  EXPECT_EQ(bed.sim.Segments().Size(), before);
}

// An incident inside the last segment of a signalised approach splits it: the signal serves the
// downstream piece from then on, and once the incident has ended the pieces rejoin, the piece's
// lane groups going with it. The signal's answers of the window are worked out anew each time:
// the red approach stays held, before, during and after the split, and nothing is written into
// a lane group the rejoin removed.
TEST(SupplySplitMerge, ASignalFollowsTheSplitAndRejoinOfItsApproach) {
  SimTestbed bed;
  // A cycle of 60 s over updates of 20 s: the answers at its three points are reused in the window.
  const SimTestbed::SignalisedCross cross = bed.BuildSignalisedCross(55, 5, kSeven + 1);
  CNode* s = cross.s;
  CNode* e = cross.e;
  CLink* wc = cross.wc;
  const int approach = wc->segments.back()->id;
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 600), true);
  bed.sim.InsertIncident(Incident(approach, 0.5, kSeven + 40, kSeven + 200, 0.5));
  std::size_t pieces = 0;
  bed.sim.UpdateInterval = 20;
  bed.sim.AdvanceInterval = 10;
  for (int t = kSeven; t < kSeven + 600; t += 20) {
    bed.sim.BeginUpdate();
    pieces = std::max(pieces, bed.net.FindLink(wc->id)->segments.size());
    bed.sim.Advance();
    bed.sim.Advance();
    bed.sim.EndUpdate();
  }
  EXPECT_EQ(pieces, 2u);
  EXPECT_EQ(bed.net.FindLink(wc->id)->segments.size(), 1u);
  EXPECT_EQ(bed.sim.GetIncidentCount(), 0u);
  EXPECT_EQ(ArrivedAt(bed, s), 5u);
  EXPECT_EQ(ArrivedAt(bed, e), 0u);
}

// Packets that arrive in an animation are destroyed; window removals destroy packets that loaders
// and lanes hold. Nothing keeps a handle to a packet that is gone.
TEST(SupplyPackets, DestroyedPacketsLeaveEveryList) {
  SimTestbed bed;
  Road road(bed);
  bed.sim.RunMode = CSupplySimulator::kRunOutput;
  for (int i = 0; i < 20; ++i) bed.Trip(i, road.a, road.c, kSeven + 1 + 10.0 * i);
  bed.RunWindow(kSeven, kSeven + 150);
  EXPECT_GT(bed.sim.CountWaitingPackets(), 0u);
  EXPECT_GT(bed.sim.CountPacketsInNetwork(), 0u);
  // The window of every packet still waiting or driving goes.
  bed.store.RemovePacketsInWindow(kSeven, kSeven + 400);
  EXPECT_EQ(bed.sim.CountWaitingPackets(), 0u);
  EXPECT_EQ(bed.sim.CountPacketsInNetwork(), 0u);
  for (const CSimLane* lane : bed.sim.Lanes()) EXPECT_GE(lane->QueueLength, 0.0);
  bed.RunWindow(kSeven + 150, kSeven + 600, false);  // the loop runs on without them
  EXPECT_EQ(bed.store.GetPacketCount(), 0u);
  for (const CSimLoader* l : bed.sim.Loaders()) EXPECT_TRUE(l->ArrivedPackets().empty());
}

TEST(SupplyRandomDemand, PacketsGoBetweenLoadersAndStayInRange) {
  SimTestbed single;
  CNode* only = single.Node(0, 0);
  CNode* other = single.Node(500, 0);
  single.Link(only, other);
  single.Finish({only});
  single.sim.GenerateRandomPackets(30000);
  EXPECT_EQ(single.store.GetPacketCount(), 0u);  // every draw hits the origin

  SimTestbed bed;
  Road road(bed);
  bed.sim.RunMode = CSupplySimulator::kRunRandomAnimation;
  bed.sim.StartRandomDemand(600);
  ASSERT_GT(bed.store.GetPacketCount(), 0u);
  const std::size_t created = bed.store.GetPacketCount();
  EXPECT_LE(created, 3u * 3500u);
  for (const CPacket& p : bed.store.Packets()) {
    EXPECT_NE(p.OriginNode, p.DestinationNode);
    EXPECT_NE(bed.sim.FindLoader(p.DestinationNode), nullptr);
    EXPECT_LE(p.DepartureTime, 600.0);
  }
  EXPECT_EQ(bed.sim.CountWaitingPackets(), created);
  bed.sim.CurrentTime = 0;
  bed.sim.UpdateInterval = 20;
  bed.sim.AdvanceInterval = 10;
  for (int i = 0; i < 10; ++i) {
    bed.sim.BeginUpdate();
    bed.sim.Advance();
    bed.sim.Advance();
    bed.sim.EndUpdate();
    // Arrived and undeliverable packets are destroyed: the store holds exactly the rest.
    EXPECT_EQ(bed.store.GetPacketCount(), bed.sim.CountPacketsInNetwork() + bed.sim.CountWaitingPackets());
  }
  EXPECT_GT(bed.sim.CountPacketsInNetwork() + bed.sim.GetArrivedCount(), 0u);
}

// Random trips on a grid with several seeds: at every update end each packet handed to a loader
// has arrived, is in the network or waits, through incidents, splits and merges and a restore.
TEST(SupplyConservation, RandomScenariosKeepEveryPacket) {
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    SimTestbed bed;
    dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(4, 1);
    bed.net.SwapContents(*grid.network);
    bed.Wire();
    bed.sim.SetRandomSeed(seed);
    std::mt19937 rng(static_cast<unsigned>(seed));
    const auto& zones = grid.zoneNodes;
    const int trips = 300;
    for (int i = 0; i < trips; ++i) {
      const int o = zones[rng() % zones.size()];
      int d = zones[rng() % zones.size()];
      if (d == o) d = zones[(std::find(zones.begin(), zones.end(), o) - zones.begin() + 1) % zones.size()];
      bed.Trip(i, bed.net.FindNode(o), bed.net.FindNode(d), kSeven + 1 + static_cast<double>(rng() % 900));
    }
    std::vector<int> segmentIds;
    for (const CSegment& s : bed.net.Segments()) segmentIds.push_back(s.id);
    int update = 0;
    bool saved = false;
    bed.StepWindow(kSeven, kSeven + 2400, [&] {
      ++update;
      ASSERT_EQ(bed.Accounted(), static_cast<std::size_t>(trips)) << "update " << update;
      const int segment = segmentIds[rng() % segmentIds.size()];
      if (update % 7 == 0) {
        bed.sim.InsertIncident(Incident(segment, 0.1 * (rng() % 5), 0, bed.sim.CurrentTime + 120,
                                        0.3 + 0.4 * (rng() % 2)));
      }
      if (update % 11 == 0) bed.sim.CancelIncident(segment);
      if (update == 30) {
        bed.sim.SaveTrafficState();
        saved = true;
      }
      if (update == 45 && saved) bed.sim.RestoreTrafficState();
      for (const CSimLane* lane : bed.sim.Lanes()) ASSERT_GE(lane->QueueLength, 0.0);
      for (const CSimSegment* s : bed.sim.Segments())
        for (const CPacket& p : s->MovingPackets()) ASSERT_TRUE(p.Position >= 0.0 && p.Position <= 1.0);
    });
    EXPECT_GT(bed.Arrived(), static_cast<std::size_t>(trips) / 2);
  }
}

// The benchmark's grid runs, small and congested (with signals, trucks, queues reaching back and
// blocked turns), keep the figures they had: arrivals, entry and exit sums, the last exit and the
// delay statistics, bit for bit. A change meant to make the loop faster must not change them.
TEST(SupplyDeterminism, GridRunsKeepTheirFigures) {
  struct Case {
    bool signals;
    supply_grid::CGridRunFigures expected;
  };
  const Case cases[] = {
      {false, {8000, 0x1.8920260dbeb6ep+27, 0x1.89f43eefe5688p+27, 0x1.9fbb5650a66e6p+14, 0x1.40a6ac6b40fdbp+15, 27046}},
      {true, {8000, 0x1.885a081fa62c3p+27, 0x1.8a561a798ada7p+27, 0x1.a27bd70a3d70ap+14, 0x1.3b79e12ed8743p+19, 27046}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signals ? "signals" : "plain");
    SingletonPtr<UserDefinedSettings> settings;
    test_files::TempFolder folder;
    supply_grid::CGridRunSetup setup;
    setup.size = 5;
    setup.trips = 8000;
    setup.span = 900.0;
    setup.truckEvery = 7;
    setup.signals = c.signals;
    setup.inputFolder = folder.Folder();
    supply_grid::CSupplyGridRun run(setup);
    run.RunUntilEmpty();
    const supply_grid::CGridRunFigures f = run.Figures();
    EXPECT_EQ(f.arrived, c.expected.arrived);
    EXPECT_EQ(f.entrySum, c.expected.entrySum);
    EXPECT_EQ(f.exitSum, c.expected.exitSum);
    EXPECT_EQ(f.lastExit, c.expected.lastExit);
    EXPECT_EQ(f.totalDelay, c.expected.totalDelay);
    EXPECT_EQ(f.traversals, c.expected.traversals);
  }
}

// The same seed gives the same run bit for bit: the MOE series and the snapshot file.
TEST(SupplyDeterminism, TheSameSeedRepeatsTheRun) {
  std::string snapshots[2];
  std::vector<CChunkList<CPointObservation>> densities[2];
  std::vector<CFlowPeriod> flows[2];
  for (int run = 0; run < 2; ++run) {
    SimTestbed bed;
    dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(4, 1);
    bed.net.SwapContents(*grid.network);
    bed.Wire();
    bed.sim.SetRandomSeed(77);
    std::mt19937 rng(5);
    const auto& zones = grid.zoneNodes;
    for (int i = 0; i < 200; ++i) {
      const int o = zones[rng() % zones.size()];
      const int d = zones[(rng() % (zones.size() - 1) + 1 + (std::find(zones.begin(), zones.end(), o) - zones.begin())) %
                          zones.size()];
      bed.Trip(i, bed.net.FindNode(o), bed.net.FindNode(d), kSeven + 1 + static_cast<double>(rng() % 600));
    }
    bed.RunWindow(kSeven, kSeven + 420);
    bed.sim.CollectSnapshot();
    const std::string path = bed.folder.Path("est_packets.dat");
    bed.store.WriteSnapshot(kSeven + 420, path);
    snapshots[run] = test_files::ReadBytes(path);
    densities[run] = bed.moe.GetDensities().GetClosedPeriods();
    flows[run] = bed.moe.GetLaneGroupFlows().GetClosedPeriods();
  }
  EXPECT_GT(snapshots[0].size(), 1000u);
  EXPECT_EQ(snapshots[0], snapshots[1]);
  ASSERT_EQ(densities[0].size(), densities[1].size());
  for (std::size_t k = 0; k < densities[0].size(); ++k) {
    ASSERT_EQ(densities[0][k].size(), densities[1][k].size());
    for (std::size_t i = 0; i < densities[0][k].size(); ++i) {
      EXPECT_EQ(densities[0][k][i].element, densities[1][k][i].element);
      EXPECT_EQ(densities[0][k][i].value, densities[1][k][i].value);
    }
  }
  ASSERT_EQ(flows[0].size(), flows[1].size());
  for (std::size_t k = 0; k < flows[0].size(); ++k) {
    ASSERT_EQ(flows[0][k].items.size(), flows[1][k].items.size());
    for (std::size_t i = 0; i < flows[0][k].items.size(); ++i) {
      EXPECT_EQ(flows[0][k].items[i].element, flows[1][k].items[i].element);
      EXPECT_EQ(flows[0][k].items[i].packet, flows[1][k].items[i].packet);
    }
  }
}

}  // namespace
