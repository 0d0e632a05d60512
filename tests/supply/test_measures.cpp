// What the simulation leaves in the MOE store: sensor passages and samples, lane-group flows,
// densities and queue lengths per measurement, segment travel times; and the window queries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SimTestbed.h"

namespace {

using supply_test::SimTestbed;

constexpr int kSeven = 25200;

// A road A -> B of one link with a sensor halfway along its segment.
struct SensedRoad {
  explicit SensedRoad(SimTestbed& bed) {
    a = bed.Node(0, 0);
    b = bed.Node(1000, 0);
    ab = bed.Link(a, b);
    CSensor sensor;
    sensor.id = bed.net.FirstFreeSensorId();
    bed.net.MarkSensorId(sensor.id);
    sensor.segment = ab->segments.front();
    sensor.position = 0.5;
    bed.net.AddSensor(sensor);
    ab->segments.front()->sensors.push_back(const_cast<CSensor*>(&bed.net.Sensors().back()));
    bed.Finish({a, b});
  }
  CNode *a, *b;
  CLink* ab;
};

TEST(SupplyMeasures, SensorsCountThePacketsThatPassThem) {
  SimTestbed bed;
  SensedRoad road(bed);
  for (int i = 1; i <= 8; ++i) bed.Trip(i, road.a, road.b, kSeven + 1 + 6.0 * i);  // ids from 1: 0 is a period sample
  bed.RunWindow(kSeven, kSeven + 600);
  ASSERT_EQ(bed.sim.GetArrivedCount(), 8u);
  const int sensor = bed.net.Sensors().front().id;
  // Every packet passed once.
  int passages = 0;
  double speeds = 0.0;
  for (const CFlowPeriod& period : bed.moe.GetLinkFlows().GetClosedPeriods())
    for (const CFlowObservation& o : period.items)
      if (o.element == sensor) ++passages;
  int samples = 0;
  for (const auto& period : bed.moe.GetLinkSpeeds().GetClosedPeriods()) {
    for (const CSpeedObservation& o : period) {
      if (o.element != sensor || o.packet == 0) continue;
      ++samples;
      speeds += o.speed;
    }
  }
  EXPECT_EQ(passages, 8);
  EXPECT_EQ(samples, 8);
  EXPECT_NEAR(speeds / samples, 10.0, 1.0);  // the road's 36 km/h
  // Every period end samples every sensor once more (packet 0).
  int periodSamples = 0;
  for (const auto& period : bed.moe.GetLinkSpeeds().GetClosedPeriods())
    for (const CSpeedObservation& o : period) periodSamples += o.packet == 0 ? 1 : 0;
  EXPECT_EQ(periodSamples, static_cast<int>(bed.moe.GetLinkSpeeds().GetClosedPeriods().size()));
  // Lane-group flows count every packet once per segment it left (the last leaves the network).
  int groupPassages = 0;
  for (const CFlowPeriod& period : bed.moe.GetLaneGroupFlows().GetClosedPeriods()) groupPassages += period.items.size();
  EXPECT_EQ(groupPassages, 0);

  EXPECT_EQ(bed.sim.GetTraversalCount(), 8);
  // The flow series aggregates into a row per sensor.
  bed.moe.GetLinkFlows().SetElementCount(bed.net.GetSensorCount());
  bed.moe.GetLinkFlows().Aggregate(0, 600);
  EXPECT_DOUBLE_EQ(bed.moe.GetLinkFlows().GetValues()[sensor], 8.0);
}

TEST(SupplyMeasures, SegmentTravelTimesEveryCollectionPeriod) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(600, 0);
  CNode* c = bed.Node(1200, 0);
  bed.Link(a, b);
  bed.Link(b, c);
  bed.Finish({a, c});
  for (int i = 0; i < 10; ++i) bed.Trip(i, a, c, kSeven + 1 + 5.0 * i);
  bed.RunWindow(kSeven, kSeven + 180);
  const auto& periods = bed.moe.GetRecords().GetClosedPeriods();
  ASSERT_EQ(periods.size(), 3u);
  for (const auto& period : periods) {
    ASSERT_FALSE(period.empty());
    for (const CTravelRecord& r : period) {
      EXPECT_GE(r.travelTime, 0.0);
      EXPECT_NE(bed.sim.FindSegment(r.segment), nullptr);
    }
  }
  // The first link's segment leads to the second link: its record at free speed is length / speed.
  const CSimSegment& first = bed.sim.Segments()[0];
  bool found = false;
  for (const CTravelRecord& r : periods[0]) {
    if (r.segment != first.Id || r.key < 0) continue;
    found = true;
    EXPECT_NEAR(r.travelTime, first.Length / first.FreeSpeed, first.Length / first.FreeSpeed * 0.5);
  }
  EXPECT_TRUE(found);
  // Densities and queue lengths were measured for every element at every measurement.
  EXPECT_EQ(bed.moe.GetDensities().GetClosedPeriods().size(), 3u);
  EXPECT_EQ(bed.moe.GetDensities().GetClosedPeriods()[1].size(), bed.sim.Segments().Size());
}

TEST(SupplyMeasures, WaitingPacketsCanBeRemoved) {
  SimTestbed bed;
  SensedRoad road(bed);
  for (int i = 0; i < 5; ++i) bed.Trip(i, road.a, road.b, kSeven + 100 + i);
  bed.Trip(9, road.a, road.b, kSeven + 5000);  // outside the window: stays
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 600), true);
  EXPECT_EQ(bed.sim.CountWaitingPackets(), 5u);
  bed.sim.RemoveWaitingPackets();
  EXPECT_EQ(bed.sim.CountWaitingPackets(), 0u);
  EXPECT_EQ(bed.store.GetPacketCount(), 1u);
  EXPECT_NE(bed.store.FindPacket(9), nullptr);
}

TEST(SupplyMeasures, IncidentCapacityFollowsThePeriodLength) {
  SimTestbed bed;
  SensedRoad road(bed);
  bed.sim.StartWindow(supply_test::Window(kSeven, kSeven + 600), true);
  CIncident incident;
  incident.SegmentId = road.ab->segments.front()->id;
  incident.Position = 1.0;
  incident.CapacityFactor = 0.5;
  incident.EndTime = kSeven + 600;
  bed.sim.InsertIncident(incident);  // before the first update: the period length is not known yet
  bed.sim.Run(kSeven, 20, 20, 10, 1e-4);
  const CSimLaneGroup& group = *bed.sim.FindSegment(incident.SegmentId)->laneGroups.front();
  EXPECT_TRUE(group.IncidentFlag);
  EXPECT_DOUBLE_EQ(group.Capacity, group.SaturationFlow * 20 * 0.5 * group.NetworkLaneCount);
}

TEST(SupplyMeasures, RouteRatiosAndSpeedsOverTheLegs) {
  SimTestbed bed;
  CNode* a = bed.Node(0, 0);
  CNode* b = bed.Node(500, 0);
  CNode* c = bed.Node(1000, 0);
  CLink* ab = bed.Link(a, b);
  CLink* bc = bed.Link(b, c);
  bed.Finish({a, b, c});
  CLinkTimeTable times;
  bed.table.SetInputs(&bed.params, &times, &bed.graph, nullptr);
  EXPECT_TRUE(bed.sim.ColourRouteByTravelTimeRatio({a->id, b->id}, {}).empty());
  EXPECT_TRUE(bed.sim.ColourRouteByTravelTimeRatio({a->id, b->id, c->id}, {60.0}).empty());
  const auto ratios = bed.sim.ColourRouteByTravelTimeRatio({a->id, b->id, c->id}, {60.0, 0.0});
  ASSERT_EQ(ratios.count(ab->id), 1u);
  EXPECT_EQ(ratios.at(bc->id), 0.0);  // an observation below 1e-6

  // The speeds over the legs (m/s), for the colours of the speed scale: each leg's length over its
  // observed time, on every link of the leg.
  EXPECT_TRUE(bed.sim.RouteSpeeds({a->id, b->id, c->id}, {60.0}).empty());
  const auto legs = bed.sim.RouteSpeeds({a->id, b->id, c->id}, {60.0, 0.0});
  ASSERT_EQ(legs.size(), 2u);
  EXPECT_NEAR(legs.at(ab->id), ab->length / 60.0, 1e-9);
  EXPECT_EQ(legs.at(bc->id), 0.0);
  const auto whole = bed.sim.RouteSpeeds({a->id, c->id}, {100.0});
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_NEAR(whole.at(ab->id), (ab->length + bc->length) / 100.0, 1e-9);
  EXPECT_EQ(whole.at(bc->id), whole.at(ab->id));
}

}  // namespace
