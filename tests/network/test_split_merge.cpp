// Segment split and merge: what moves to the new segment, what comes back after a merge, the
// refused merges and the degenerate cases, and merging the short segments of a link.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/NetworkViewObserver.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/support/MemoryRefusal.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

void ExpectPoint(const CDoublePoint& p, double x, double y, double tol = 1e-6) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
}

std::vector<int> Ids(const auto& refs) {
  std::vector<int> ids;
  for (const auto& r : refs) ids.push_back(r ? r->id : -1);
  return ids;
}

class RemovalView : public INetworkViewObserver {
 public:
  explicit RemovalView(const CTrafficNetwork& net) : net_(net) {}
  void OnSegmentRemoved(int segmentId) override {
    removed.push_back(segmentId);
    stillStored.push_back(net_.FindSegment(segmentId) != nullptr);
  }
  void OnHighlightIntersections(bool, const CIntersectionPreview*) override {}
  std::vector<int> removed;
  std::vector<bool> stillStored;

 private:
  const CTrafficNetwork& net_;
};

// A straight approach L1 from (0, 0) to (300, 0), three lanes in two lane groups, into node N1,
// from which L2 leads on east and L3 turns south, so that every lane of L1 has default
// connections. L1's segment S carries two sensors, a device and a toll station.
struct SplitBench {
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  platform::ScriptedUserDialogs dialogs;  // any question would throw
  platform::ScopedUserDialogs installed{dialogs};
  RemovalView view{net};
  CLink* l1;
  CSegment* s;
  CSensor* nearStart;  // 30 m from the start, across the whole segment
  CSensor* farOn;      // 210 m from the start, on lane 1
  CControlDevice* device;  // 210 m from the start, on lane 2

  SplitBench() {
    net.SetHighlightView(&view);
    CNode* n0 = test_net::NewNode(net, -20, 0);
    CNode* n1 = test_net::NewNode(net, 320, 0);
    CNode* n2 = test_net::NewNode(net, 640, 0);
    CNode* n3 = test_net::NewNode(net, 320, -320);
    l1 = test_net::NewLink(net, n0, n1);
    CLink* l2 = test_net::NewLink(net, n1, n2);
    CLink* l3 = test_net::NewLink(net, n1, n3);
    s = test_net::NewSegment(net, l1, {0, 0}, {300, 0}, 3, 2);
    test_net::NewSegment(net, l2, {340, 0}, {620, 0}, 3, 2);
    test_net::NewSegment(net, l3, {332, -20}, {332, -300}, 3, 2);
    for (CLink& link : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&link);
    // Lane groups by position: {0, 1} and {2}.
    for (int p = 0; p < 3; ++p) {
      CLane* lane = s->lanes[p].Get();
      CLaneGroup* group = s->laneGroups[p < 2 ? 0 : 1].Get();
      lane->laneGroup = group;
      group->lanes.push_back(lane);
    }
    CLaneGroup* g0 = s->laneGroups[0].Get();
    g0->saturationFlow = 0.6;
    g0->signalPhase = 2;
    g0->minGreen = 5;
    g0->maxGreen = 40;
    g0->unitExtension = 3;
    g0->windowCapacity = 1.5;
    s->hasToll = 1;
    nearStart = AddSensor(0.9, -1);
    farOn = AddSensor(0.3, 1);
    CControlDevice d;
    d.id = net.FirstFreeControlDeviceId();
    net.MarkControlDeviceId(d.id);
    d.segment = s;
    d.lane = s->lanes[2];
    d.position = 0.3;
    device = net.AddControlDevice(d);
    s->devices.push_back(device);
  }

  CSensor* AddSensor(double position, int lane) {
    CSensor sensor;
    sensor.id = net.FirstFreeSensorId();
    net.MarkSensorId(sensor.id);
    sensor.segment = s;
    sensor.position = position;
    if (lane >= 0) sensor.lane = s->lanes[lane];
    CSensor* stored = net.AddSensor(sensor);
    s->sensors.push_back(stored);
    return stored;
  }
};

// What a merge must give back of the segment a split started from.
struct SegmentSnapshot {
  std::vector<CDoublePoint> outline;
  std::vector<int> laneIds, groupIds, sensorIds, deviceIds;
  std::vector<std::vector<int>> downstream, reachable, groupMembers;
  std::vector<double> sensorPositions, devicePositions;
  std::vector<int> sensorLanes, deviceLanes;
  int hasToll;
  int counts[4];

  SegmentSnapshot(const CTrafficNetwork& net, const CSegment& s) {
    s.GetOutlinePoints(outline);
    laneIds = Ids(s.lanes);
    groupIds = Ids(s.laneGroups);
    sensorIds = Ids(s.sensors);
    deviceIds = Ids(s.devices);
    for (const CLaneRef& l : s.lanes) {
      downstream.push_back(Ids(l->downstreamLanes));
      reachable.push_back(Ids(l->reachableLinks));
    }
    for (const CLaneGroupRef& g : s.laneGroups) groupMembers.push_back(Ids(g->lanes));
    for (const CSensorRef& x : s.sensors) {
      sensorPositions.push_back(x->position);
      sensorLanes.push_back(x->GetLaneId());
    }
    for (const CControlDeviceRef& x : s.devices) {
      devicePositions.push_back(x->position);
      deviceLanes.push_back(x->lane ? x->lane->id : -1);
    }
    hasToll = s.hasToll;
    counts[0] = net.GetSegmentCount();
    counts[1] = net.GetLaneCount();
    counts[2] = net.GetLaneGroupCount();
    counts[3] = static_cast<int>(net.Segments().size());
  }

  void ExpectSame(const SegmentSnapshot& o) const {
    ASSERT_EQ(outline.size(), o.outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i) ExpectPoint(outline[i], o.outline[i].x, o.outline[i].y, 1e-6);
    EXPECT_EQ(laneIds, o.laneIds);
    EXPECT_EQ(groupIds, o.groupIds);
    EXPECT_EQ(groupMembers, o.groupMembers);
    EXPECT_EQ(downstream, o.downstream);
    EXPECT_EQ(reachable, o.reachable);
    EXPECT_EQ(sensorIds, o.sensorIds);
    EXPECT_EQ(sensorLanes, o.sensorLanes);
    EXPECT_EQ(deviceIds, o.deviceIds);
    EXPECT_EQ(deviceLanes, o.deviceLanes);
    ASSERT_EQ(sensorPositions.size(), o.sensorPositions.size());
    for (std::size_t i = 0; i < sensorPositions.size(); ++i) EXPECT_NEAR(sensorPositions[i], o.sensorPositions[i], 1e-9);
    ASSERT_EQ(devicePositions.size(), o.devicePositions.size());
    for (std::size_t i = 0; i < devicePositions.size(); ++i) EXPECT_NEAR(devicePositions[i], o.devicePositions[i], 1e-9);
    EXPECT_EQ(hasToll, o.hasToll);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(counts[i], o.counts[i]) << "count " << i;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Split

TEST(SegmentSplit, UpstreamPartStaysDownstreamPartIsNew) {
  SplitBench b;
  const std::vector<std::vector<int>> connections = [&] {
    std::vector<std::vector<int>> c;
    for (const CLaneRef& l : b.s->lanes) c.push_back(Ids(l->downstreamLanes));
    return c;
  }();
  ASSERT_FALSE(connections[0].empty()) << "the fixture gives lane 0 a default connection";
  const int expectedId = b.net.FirstFreeSegmentId();

  EXPECT_EQ(b.net.SplitSegment(b.s, 1.0 / 3.0).Get(), b.s);

  ASSERT_EQ(b.l1->segments.size(), 2u);
  CSegment* e = b.l1->segments[1].Get();
  EXPECT_EQ(b.l1->segments[0].Get(), b.s);
  EXPECT_EQ(e->id, expectedId);
  EXPECT_EQ(b.net.FindSegment(expectedId), e);
  EXPECT_EQ(b.s->orderInLink, 0);
  EXPECT_EQ(e->orderInLink, 1);
  ExpectPoint(b.s->leftStart, 0, 0);
  ExpectPoint(b.s->leftEnd, 100, 0);
  ExpectPoint(b.s->rightEnd, 100, -12);
  ExpectPoint(e->leftStart, 100, 0);
  ExpectPoint(e->leftEnd, 300, 0);
  ExpectPoint(e->rightStart, 100, -12);
  ExpectPoint(e->rightEnd, 300, -12);
  EXPECT_EQ(e->trafficAttr.type, b.s->trafficAttr.type);
  EXPECT_EQ(e->trafficAttr.freeFlowSpeed, b.s->trafficAttr.freeFlowSpeed);
  EXPECT_EQ(e->trafficAttr.speedLimit, b.s->trafficAttr.speedLimit);
  EXPECT_EQ(e->laneCount, 3);
  EXPECT_EQ(e->laneGroupCount, 2);
  EXPECT_NEAR(b.l1->length, b.s->GetLength(true) + e->GetLength(true), 1e-9);

  // The toll station stays with the downstream part.
  EXPECT_EQ(b.s->hasToll, 0);
  EXPECT_EQ(e->hasToll, 1);

  // Lane i leads straight on into lane i of the new part, which takes the onward connections.
  ASSERT_EQ(e->lanes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const CLane* a = b.s->lanes[i].Get();
    const CLane* n = e->lanes[i].Get();
    EXPECT_EQ(a->downstreamLanes.size(), 1u);
    EXPECT_EQ(a->downstreamLanes.at(0).Get(), n);
    EXPECT_TRUE(a->reachableLinks.empty());
    EXPECT_EQ(Ids(n->downstreamLanes), connections[i]) << "lane " << i;
    EXPECT_EQ(n->segment.Get(), e);
    EXPECT_EQ(n->position, static_cast<int>(i));
  }

  // Lane groups mirror the upstream part's membership and signal values.
  ASSERT_EQ(e->laneGroups.size(), 2u);
  const CLaneGroup* h0 = e->laneGroups[0].Get();
  EXPECT_EQ(Ids(h0->lanes), (std::vector<int>{e->lanes[0]->id, e->lanes[1]->id}));
  EXPECT_EQ(Ids(e->laneGroups[1]->lanes), (std::vector<int>{e->lanes[2]->id}));
  EXPECT_EQ(e->lanes[2]->laneGroup.Get(), e->laneGroups[1].Get());
  EXPECT_EQ(h0->saturationFlow, 0.6);
  EXPECT_EQ(h0->signalPhase, 2);
  EXPECT_EQ(h0->minGreen, 5);
  EXPECT_EQ(h0->maxGreen, 40);
  EXPECT_EQ(h0->unitExtension, 3);
  EXPECT_EQ(h0->windowCapacity, 1.5);
  EXPECT_EQ(h0->greenRatio, CLaneGroup().greenRatio);

  // 30 m from the start stays at 30 m of 100; 210 m goes to 110 m of 200 on the new lane 1.
  EXPECT_EQ(Ids(b.s->sensors), (std::vector<int>{b.nearStart->id}));
  EXPECT_NEAR(b.nearStart->position, 0.7, 1e-12);
  EXPECT_EQ(Ids(e->sensors), (std::vector<int>{b.farOn->id}));
  EXPECT_NEAR(b.farOn->position, 0.45, 1e-12);
  EXPECT_EQ(b.farOn->segment.Get(), e);
  EXPECT_EQ(b.farOn->lane.Get(), e->lanes[1].Get());
  EXPECT_EQ(Ids(e->devices), (std::vector<int>{b.device->id}));
  EXPECT_EQ(b.device->lane.Get(), e->lanes[2].Get());
  EXPECT_NEAR(b.device->position, 0.45, 1e-12);
  EXPECT_TRUE(b.view.removed.empty());
}

// Connections the default rule does not make (drawn with the lane connector, or read from a file)
// go on with the downstream part: no default takes their place. The routing closes a turn no lane
// serves, so a split that put the defaults back would open and close turns behind the user's back.
TEST(SegmentSplit, ConnectionsDrawnByHandGoOnWithTheDownstreamPart) {
  SplitBench b;
  const CLink* right = nullptr;  // l1 -> l3, the right turn, which the defaults serve from lane 0
  for (const CLinkRef& out : b.l1->downstreamNode->outLinks)
    if (out->downstreamNode->y < -100) right = out.Get();
  ASSERT_NE(right, nullptr);
  CLane* rightmost = b.s->lanes[0].Get();
  CLane* middle = b.s->lanes[1].Get();
  const CSegment* exit = right->GetFirstSegment();
  b.net.RemoveLaneConnection(rightmost, exit->lanes[0].Get());
  b.net.AddLaneConnection(middle, exit->lanes[1].Get());
  const auto into = [exit](const CLane* lane) {
    std::vector<int> lanes;
    for (const CLaneRef& d : lane->downstreamLanes)
      if (d->segment.Get() == exit) lanes.push_back(d->id);
    return lanes;
  };

  b.net.SplitSegment(b.s, 1.0 / 3.0);

  const CSegment* e = b.l1->GetLastSegment();
  ASSERT_NE(e, b.s);
  EXPECT_TRUE(into(e->lanes[0].Get()).empty());
  EXPECT_EQ(into(e->lanes[1].Get()), std::vector<int>{exit->lanes[1]->id});
  EXPECT_TRUE(b.l1->HasLaneInto(right->id));
}

TEST(SegmentSplit, SensorAtTheSplitPointStaysUpstreamAtItsEnd) {
  SplitBench b;
  CSensor* atPoint = b.AddSensor(0.75, -1);  // 75 m from the start
  b.net.SplitSegment(b.s, 0.25);
  EXPECT_EQ(atPoint->segment.Get(), b.s);
  EXPECT_EQ(atPoint->position, 0.0);
}

TEST(SegmentSplit, FractionsAtOrBeyondTheEndsChangeNothing) {
  for (const double f : {0.0, 1e-7, 1.0 - 1e-7, 1.0, 1.5, -0.2, std::numeric_limits<double>::quiet_NaN()}) {
    SplitBench b;
    const SegmentSnapshot before(b.net, *b.s);
    const int freeId = b.net.FirstFreeSegmentId();
    EXPECT_EQ(b.net.SplitSegment(b.s, f).Get(), b.s) << f;
    EXPECT_EQ(b.l1->segments.size(), 1u) << f;
    EXPECT_EQ(b.net.FirstFreeSegmentId(), freeId) << f;
    SegmentSnapshot(b.net, *b.s).ExpectSame(before);
  }
}

// ---------------------------------------------------------------------------------------------
// Merge

TEST(SegmentMerge, MergeAfterSplitGivesBackTheOriginalSegment) {
  for (const double f : {1.0 / 3.0, 0.5, 0.9}) {
    SCOPED_TRACE(f);
    SplitBench b;
    const SegmentSnapshot original(b.net, *b.s);
    b.net.SplitSegment(b.s, f);
    CSegment* e = b.l1->segments.at(1).Get();
    const int eId = e->id;

    EXPECT_EQ(b.net.MergeDownstreamSegment(b.s, e).Get(), b.s);

    EXPECT_EQ(b.l1->segments.size(), 1u);
    EXPECT_EQ(b.net.FindSegment(eId), nullptr);
    EXPECT_EQ(b.net.FirstFreeSegmentId(), eId) << "the merged-away id is free again";
    EXPECT_EQ(b.view.removed, (std::vector<int>{eId}));
    EXPECT_EQ(b.view.stillStored, (std::vector<bool>{true})) << "the view hears of it before the delete";
    SegmentSnapshot(b.net, *b.s).ExpectSame(original);
    EXPECT_EQ(b.farOn->segment.Get(), b.s);
    EXPECT_EQ(b.device->segment.Get(), b.s);
  }
}

TEST(SegmentMerge, ArcSplitAndMergedKeepsItsGeometry) {
  test_settings::ScopedUserSettings settings;
  auto net = std::make_unique<CTrafficNetwork>();
  CNode* a = test_net::NewNode(*net, 50, -20);
  CNode* z = test_net::NewNode(*net, -20, 50);
  CLink* link = test_net::NewLink(*net, a, z);
  const int id = net->FirstFreeSegmentId();
  net->MarkSegmentId(id);
  const double m = 50.0 / std::sqrt(2.0);
  net->CreateArcSegment(link, id, 50, 0, m, m, 0, 50, true, 5, 0x808080);
  CSegment* s = link->GetFirstSegment();
  ASSERT_TRUE(s->curved);
  std::vector<CDoublePoint> before;
  s->GetOutlinePoints(before);

  net->SplitSegment(s, 0.5);
  ASSERT_EQ(link->segments.size(), 2u);
  ExpectPoint(s->leftEnd, m, m, 1e-6);  // half the quarter circle
  EXPECT_TRUE(s->curved && link->segments[1]->curved);
  net->MergeDownstreamSegment(s, link->segments[1]);

  std::vector<CDoublePoint> after;
  s->GetOutlinePoints(after);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) ExpectPoint(after[i], before[i].x, before[i].y, 0.5);
}

TEST(SegmentMerge, ItemsKeepTheirDistanceFromTheirEnd) {
  test_settings::ScopedUserSettings settings;
  auto net = std::make_unique<CTrafficNetwork>();
  CNode* a = test_net::NewNode(*net, -20, 0);
  CNode* z = test_net::NewNode(*net, 320, 0);
  CLink* link = test_net::NewLink(*net, a, z);
  CSegment* s = test_net::NewSegment(*net, link, {0, 0}, {100, 0});
  CSegment* d = test_net::NewSegment(*net, link, {100, 0}, {300, 0});
  d->hasToll = 1;
  auto sensorOn = [&](CSegment* seg, double position) {
    CSensor x;
    x.id = net->FirstFreeSensorId();
    net->MarkSensorId(x.id);
    x.segment = seg;
    x.position = position;
    x.lane = seg->lanes[2];
    CSensor* stored = net->AddSensor(x);
    seg->sensors.push_back(stored);
    return stored;
  };
  CSensor* onS = sensorOn(s, 0.5);  // 50 m from the start
  CSensor* onD = sensorOn(d, 0.5);  // 100 m before the end
  const std::vector<int> dDownstream = Ids(d->lanes[1]->downstreamLanes);

  ASSERT_EQ(net->MergeDownstreamSegment(s, d).Get(), s);
  EXPECT_NEAR(onS->position, 1.0 - 50.0 / 300.0, 1e-12);
  EXPECT_NEAR(onD->position, 100.0 / 300.0, 1e-12);
  EXPECT_EQ(Ids(s->sensors), (std::vector<int>{onS->id, onD->id}));
  EXPECT_EQ(onD->lane.Get(), s->lanes[2].Get());
  EXPECT_EQ(s->hasToll, 1);
  EXPECT_EQ(Ids(s->lanes[1]->downstreamLanes), dDownstream);
  EXPECT_NEAR(link->length, s->GetLength(true), 1e-9);
}

TEST(SegmentMerge, RefusedMergesChangeNothing) {
  test_settings::ScopedUserSettings settings;
  auto net = std::make_unique<CTrafficNetwork>();
  RemovalView view(*net);
  net->SetHighlightView(&view);
  CNode* a = test_net::NewNode(*net, -20, 0);
  CNode* z = test_net::NewNode(*net, 520, 0);
  CLink* link = test_net::NewLink(*net, a, z);
  CLink* other = test_net::NewLink(*net, z, a);
  CSegment* s3 = test_net::NewSegment(*net, link, {0, 0}, {100, 0}, 3, 2);
  CSegment* s2 = test_net::NewSegment(*net, link, {100, 0}, {200, 0}, 2, 2);
  CSegment* s3g1 = test_net::NewSegment(*net, link, {200, 0}, {300, 0}, 2, 1);
  CSegment* last = test_net::NewSegment(*net, link, {300, 0}, {500, 0}, 2, 1);
  CSegment* elsewhere = test_net::NewSegment(*net, other, {500, 20}, {0, 20}, 2, 1);

  struct Case {
    const char* what;
    CSegment* s;
    CSegment* d;
  };
  const std::vector<Case> cases = {
      {"lane counts differ", s3, s2},
      {"lane-group counts differ", s2, s3g1},
      {"not the next segment", s2, last},
      {"wrong order", last, s3g1},
      {"another link", last, elsewhere},
      {"the segment itself", last, last},
      {"no downstream segment", last, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<CDoublePoint> before;
    c.s->GetOutlinePoints(before);
    EXPECT_FALSE(net->MergeDownstreamSegment(c.s, c.d)) << c.what;
    std::vector<CDoublePoint> after;
    c.s->GetOutlinePoints(after);
    EXPECT_EQ(after, before) << c.what;
    EXPECT_EQ(link->segments.size(), 4u) << c.what;
    EXPECT_EQ(net->Segments().size(), 5u) << c.what;
  }
  EXPECT_TRUE(view.removed.empty());
}

TEST(SegmentMerge, SegmentsOfNoLengthMergeWithoutNaN) {
  test_settings::ScopedUserSettings settings;
  auto net = std::make_unique<CTrafficNetwork>();
  CNode* a = test_net::NewNode(*net, -20, 0);
  CNode* z = test_net::NewNode(*net, 20, 0);
  CLink* link = test_net::NewLink(*net, a, z);
  CSegment* s = test_net::NewSegment(*net, link, {0, 0}, {0, 0});
  CSegment* d = test_net::NewSegment(*net, link, {0, 0}, {0, 0});
  CSensor x;
  x.id = net->FirstFreeSensorId();
  net->MarkSensorId(x.id);
  x.segment = d;
  x.position = 0.4;
  CSensor* sensor = net->AddSensor(x);
  d->sensors.push_back(sensor);

  ASSERT_EQ(net->MergeDownstreamSegment(s, d).Get(), s);
  EXPECT_TRUE(std::isfinite(sensor->position));
  EXPECT_EQ(sensor->position, 0.4);
  EXPECT_EQ(sensor->segment.Get(), s);
  EXPECT_TRUE(std::isfinite(link->length));
}

// ---------------------------------------------------------------------------------------------
// Signal controllers of a split or merged segment

namespace {

std::vector<std::pair<int, int>> MovementIds(const CSignalController& c) {
  std::vector<std::pair<int, int>> ids;
  for (const auto& [start, phases] : c.plans)
    for (const auto& [number, phase] : phases)
      for (const CSegmentMovement& m : phase.segmentMovements) ids.emplace_back(RefId(m.first), RefId(m.second));
  return ids;
}

}  // namespace

// The ramp meter of the cross network stands on the ramp's one segment R and lets the ramp into
// the main line's first segment M. A split keeps the meter's controller with the meter and its
// movements on the part the controller now stands on, so the ramp's lane group keeps its phase;
// a merge gives back the controller as it was.
TEST(SegmentSplitSignals, TheMeterKeepsItsPlanAcrossSplitAndMerge) {
  struct Case {
    const char* what;
    double devicePosition;  // from the downstream end
    double f;               // split point from the upstream start
    bool meterMoves;        // the meter lies beyond the split point
  };
  const std::vector<Case> cases = {
      {"meter at the stop line", 0.0, 0.5, true},
      {"meter beyond the split point", 0.2, 0.3, true},
      {"meter before the split point", 0.8, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CrossNetwork x;
    CSegment* r = x.ramp->GetLastSegment();
    const int m = x.mainDown->GetFirstSegment()->id;
    x.rampSignal->position = c.devicePosition;
    x.net.ProcessSignalPlans();
    ASSERT_EQ(r->laneGroups.at(0)->signalPhase, 1) << "the fixture's meter serves the ramp";

    x.net.SplitSegment(r, c.f);
    ASSERT_EQ(x.ramp->segments.size(), 2u);
    CSegment* e = x.ramp->GetLastSegment();
    CSegment* home = c.meterMoves ? e : r;
    ASSERT_EQ(x.rampSignal->segment.Get(), home);
    EXPECT_EQ(x.rampController->segment.Get(), home);
    const std::vector<std::pair<int, int>> split = {{home->id, c.meterMoves ? m : e->id}};
    EXPECT_EQ(MovementIds(*x.rampController), split);
    x.net.ProcessSignalPlans();
    EXPECT_EQ(home->laneGroups.at(0)->signalPhase, 1) << "the metered lane group keeps its phase";
    EXPECT_EQ(x.net.FindSignalController(x.rampController->id), x.rampController);

    ASSERT_EQ(x.net.MergeDownstreamSegment(r, e).Get(), r);
    EXPECT_EQ(x.rampSignal->segment.Get(), r);
    EXPECT_EQ(x.rampController->segment.Get(), r);
    EXPECT_EQ(MovementIds(*x.rampController), (std::vector<std::pair<int, int>>{{r->id, m}}));
    x.net.ProcessSignalPlans();
    EXPECT_EQ(r->laneGroups.at(0)->signalPhase, 1);
  }
}

// A segment controller without a device (a mid-block signal) works at its segment's downstream
// end, which a split hands to the new segment.
TEST(SegmentSplitSignals, AControllerWithoutADeviceGoesWithTheDownstreamEnd) {
  CrossNetwork x;
  CSegment* r = x.ramp->GetLastSegment();
  const int m = x.mainDown->GetFirstSegment()->id;
  CSignalController midBlock;
  midBlock.id = x.net.FirstFreeSignalControllerId();
  x.net.MarkSignalControllerId(midBlock.id);
  midBlock.typeCode = CSignalController::kSegmentController;
  midBlock.segment = r;
  CSignalPhase phase;
  phase.phaseID = 1;
  phase.greenTime = 20;
  phase.segmentMovements = {{CSegmentRef(r), x.mainDown->GetFirstSegment()}};
  midBlock.SetPlan(0, {{1, phase}});
  CSignalController* stored = x.net.AddSignalController(midBlock);

  x.net.SplitSegment(r, 0.5);
  CSegment* e = x.ramp->GetLastSegment();
  EXPECT_EQ(stored->segment.Get(), e);
  EXPECT_EQ(MovementIds(*stored), (std::vector<std::pair<int, int>>{{e->id, m}}));

  x.net.MergeDownstreamSegment(r, e);
  EXPECT_EQ(stored->segment.Get(), r);
  EXPECT_EQ(MovementIds(*stored), (std::vector<std::pair<int, int>>{{r->id, m}}));
}

// ---------------------------------------------------------------------------------------------
// Merging the short segments of a link

namespace {

struct PieceSpec {
  double length;
  int lanes;
  int groups;
};

// A link of consecutive straight segments along the x axis; gives the link.
CLink* LinkOfPieces(CTrafficNetwork& net, const std::vector<PieceSpec>& pieces) {
  double total = 0;
  for (const PieceSpec& p : pieces) total += p.length;
  CNode* a = test_net::NewNode(net, -20, 0);
  CNode* z = test_net::NewNode(net, total + 20, 0);
  CLink* link = test_net::NewLink(net, a, z);
  double x = 0;
  for (const PieceSpec& p : pieces) {
    test_net::NewSegment(net, link, {x, 0}, {x + p.length, 0}, p.lanes, p.groups);
    x += p.length;
  }
  return link;
}

std::vector<double> PieceEnds(const CLink& link) {
  std::vector<double> ends;
  for (const CSegmentRef& s : link.segments) ends.push_back(s ? s->leftEnd.x : -1);
  return ends;
}

}  // namespace

TEST(MergeShortSegments, ShortPiecesJoinTheSegmentBeforeThemWhereTheCountsAllow) {
  struct Case {
    const char* what;
    std::vector<PieceSpec> pieces;
    std::vector<double> ends;  // left-edge end x of the remaining segments
  };
  const std::vector<Case> cases = {
      {"one short piece in the middle", {{100, 3, 2}, {10, 3, 2}, {100, 3, 2}}, {110, 210}},
      {"a run of short pieces", {{100, 3, 2}, {10, 3, 2}, {10, 3, 2}, {100, 3, 2}}, {120, 220}},
      {"a short last piece", {{100, 3, 2}, {15, 3, 2}}, {115}},
      {"a short first piece stays", {{5, 3, 2}, {100, 3, 2}}, {5, 105}},
      {"refused pairs are passed over", {{100, 3, 2}, {10, 2, 2}, {10, 3, 2}, {100, 3, 2}}, {100, 110, 120, 220}},
      {"lane groups differ", {{100, 3, 1}, {10, 3, 2}, {100, 3, 2}}, {100, 110, 210}},
      {"nothing short", {{100, 3, 2}, {20, 3, 2}, {100, 3, 2}}, {100, 120, 220}},
  };
  for (const Case& c : cases) {
    test_settings::ScopedUserSettings settings;
    auto net = std::make_unique<CTrafficNetwork>();
    CLink* link = LinkOfPieces(*net, c.pieces);
    net->MergeShortSegmentsOfLink(link, 20.0);
    EXPECT_EQ(PieceEnds(*link), c.ends) << c.what;
    EXPECT_EQ(net->Segments().size(), c.ends.size()) << c.what;
  }
}

TEST(MergeShortSegments, EmptyEntriesAndEmptyLinksAreWalkedPast) {
  test_settings::ScopedUserSettings settings;
  auto net = std::make_unique<CTrafficNetwork>();
  CLink* link = LinkOfPieces(*net, {{100, 3, 2}, {10, 3, 2}, {10, 3, 2}});
  link->segments.insert(link->segments.begin() + 1, CSegmentRef{});
  net->MergeShortSegmentsOfLink(link, 20.0);
  // The empty entry separates the first segment from the short pieces, which still merge with
  // each other.
  EXPECT_EQ(PieceEnds(*link), (std::vector<double>{100, -1, 120}));

  CLink* bare = test_net::NewLink(*net, net->FindNode(0), net->FindNode(1));
  net->MergeShortSegmentsOfLink(bare, 20.0);
  net->MergeShortSegmentsOfLink(CLinkRef{}, 20.0);
  EXPECT_TRUE(bare->segments.empty());
}

// ---------------------------------------------------------------------------------------------
// A split the system refuses memory in the middle of (an incident's split during a run, under an
// address-space limit): the split throws and the network is as it was, whichever of the split's
// allocations is refused; past its last one it completes.

TEST(SegmentSplit, ASplitRefusedMemoryAnywhereLeavesTheNetworkAsItWas) {
  bool completed = false;
  long long given = 0;
  for (; !completed && given < 100000; ++given) {
    SCOPED_TRACE(given);
    SplitBench b;
    CrossNetwork x;
    CSegment* r = x.ramp->GetLastSegment();
    const SegmentSnapshot bench(b.net, *b.s);
    const SegmentSnapshot ramp(x.net, *r);
    const std::vector<std::pair<int, int>> movements = MovementIds(*x.rampController);
    const int freeId = b.net.FirstFreeSegmentId();
    const int refused = test_memory::RefusedWhile(given, [&] {
      b.net.SplitSegment(b.s, 0.5);
      x.net.SplitSegment(r, 0.5);
    });
    if (refused == 0) {
      completed = true;
      EXPECT_EQ(b.l1->segments.size(), 2u);
      EXPECT_EQ(x.ramp->segments.size(), 2u);
      continue;
    }
    // The split that met the limit is undone; one before it stands, as it should.
    if (b.l1->segments.size() == 1) {
      SegmentSnapshot(b.net, *b.s).ExpectSame(bench);
      EXPECT_EQ(b.net.FirstFreeSegmentId(), freeId);
      EXPECT_EQ(b.nearStart->segment.Get(), b.s);
      EXPECT_EQ(b.farOn->segment.Get(), b.s);
      EXPECT_EQ(b.device->segment.Get(), b.s);
      EXPECT_EQ(b.s->orderInLink, 0);
    }
    ASSERT_EQ(x.ramp->segments.size(), 1u);
    SegmentSnapshot(x.net, *r).ExpectSame(ramp);
    EXPECT_EQ(x.rampController->segment.Get(), r);
    EXPECT_EQ(MovementIds(*x.rampController), movements);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(completed) << "every split met the limit";
  EXPECT_GT(given, 1) << "no allocation was refused";
}

// The same for the merge that rejoins an incident's piece (during a run, or as its simulation is
// let go after a failure): whichever allocation is refused, the two segments stay as they were.
TEST(SegmentMerge, AMergeRefusedMemoryAnywhereLeavesTheSegmentsAsTheyWere) {
  bool completed = false;
  long long given = 0;
  for (; !completed && given < 100000; ++given) {
    SCOPED_TRACE(given);
    SplitBench b;
    CrossNetwork x;
    CSegment* r = x.ramp->GetLastSegment();
    b.net.SplitSegment(b.s, 0.5);
    x.net.SplitSegment(r, 0.5);
    CSegment* be = b.l1->segments.at(1).Get();
    CSegment* re = x.ramp->GetLastSegment();
    const SegmentSnapshot benchS(b.net, *b.s), benchE(b.net, *be), rampR(x.net, *r), rampE(x.net, *re);
    const std::vector<std::pair<int, int>> movements = MovementIds(*x.rampController);
    CSegment* const meterOn = x.rampController->segment.Get();
    const int refused = test_memory::RefusedWhile(given, [&] {
      b.net.MergeDownstreamSegment(b.s, be);
      x.net.MergeDownstreamSegment(r, re);
    });
    if (refused == 0) {
      completed = true;
      EXPECT_EQ(b.l1->segments.size(), 1u);
      EXPECT_EQ(x.ramp->segments.size(), 1u);
      continue;
    }
    if (b.l1->segments.size() == 2) {
      SegmentSnapshot(b.net, *b.s).ExpectSame(benchS);
      SegmentSnapshot(b.net, *be).ExpectSame(benchE);
    }
    ASSERT_EQ(x.ramp->segments.size(), 2u);
    SegmentSnapshot(x.net, *r).ExpectSame(rampR);
    SegmentSnapshot(x.net, *re).ExpectSame(rampE);
    EXPECT_EQ(x.rampController->segment.Get(), meterOn);
    EXPECT_EQ(MovementIds(*x.rampController), movements);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(completed) << "every merge met the limit";
  EXPECT_GT(given, 1) << "no allocation was refused";
}
