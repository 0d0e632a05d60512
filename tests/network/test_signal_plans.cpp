// Signal timing through the network: phase numbers after load/save, the window step that gives
// lane groups their green ratios and window capacities, green movements, and the optimisation
// parameter vectors (timing, green ratio, saturation flows, segment-type defaults).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

CSignalPhase Phase(int id, int green, int amber, int offset = 0) {
  CSignalPhase p;
  p.phaseID = id;
  p.greenTime = green;
  p.amberTime = amber;
  p.offset = offset;
  return p;
}

CPhaseMap Plan(std::initializer_list<CSignalPhase> phases) {
  CPhaseMap m;
  for (const CSignalPhase& p : phases) m[p.phaseID] = p;
  return m;
}

// A network assembled through the container's add operations, the way the file reader does it:
// segments are stored as they are and get their lanes and lane groups by hand, so that each test
// decides which links a lane group reaches and which lanes connect.
class SignalNet {
 public:
  SignalNet() : holder_(std::make_unique<CTrafficNetwork>()), net(*holder_) {}

  CNode* Node(int id) {
    CNode n;
    n.id = id;
    net.AddNode(n);
    return &net.nodes.back();
  }

  CLink* Link(int id, CNode* up, CNode* down) {
    CLink l;
    l.id = id;
    return test_net::AddLinkBetween(net, l, up, down);
  }

  // Appended at the downstream end of the link, with `lanes` lanes and no lane groups.
  CSegment* Segment(CLink* link, int lanes, int type = 0) {
    CSegment s;
    s.id = nextSegmentId_++;
    s.link = link;
    s.laneCount = static_cast<std::int16_t>(lanes);
    s.laneGroupCount = 0;
    s.trafficAttr.type = type;
    net.InsertSegment(s, true);
    CSegment* stored = &net.segments.back();
    link->segments.push_back(stored);
    for (int i = 0; i < lanes; ++i) {
      CLane lane;
      lane.id = nextLaneId_++;
      lane.segment = stored;
      lane.position = static_cast<std::int16_t>(i);
      net.AddLane(lane);
      stored->lanes.push_back(&net.lanes.back());
    }
    return stored;
  }

  // A lane group of the segment's lanes at the given positions; every member lane reaches `reach`.
  CLaneGroup* Group(CSegment* s, std::vector<int> positions, std::vector<CLink*> reach = {},
                    double saturationFlow = 0.5) {
    CLaneGroup g;
    g.id = nextGroupId_++;
    g.segment = s;
    g.saturationFlow = saturationFlow;
    net.AddLaneGroup(g);
    CLaneGroup* stored = &net.laneGroups.back();
    for (int p : positions) {
      CLane* lane = s->lanes.at(static_cast<std::size_t>(p)).Get();
      lane->laneGroup = stored;
      for (CLink* l : reach) lane->reachableLinks.push_back(l);
      stored->lanes.push_back(lane);
    }
    s->laneGroups.push_back(stored);
    return stored;
  }

  static void Connect(CSegment* from, int fromLane, CSegment* to, int toLane) {
    from->lanes.at(static_cast<std::size_t>(fromLane))->downstreamLanes.push_back(to->lanes.at(static_cast<std::size_t>(toLane)));
  }

  CSignalController* NodeController(int id, CNode* node) {
    CSignalController c;
    c.id = id;
    c.typeCode = CSignalController::kNodeController;
    c.SetNode(node);
    node->signalControllerId = id;
    node->controlType = CNode::kFixedTimeSignal;
    net.AddSignalController(c);
    return &net.signalControllers.back();
  }

  CSignalController* SegmentController(int id, CSegment* segment) {
    CSignalController c;
    c.id = id;
    c.typeCode = CSignalController::kSegmentController;
    c.SetSegment(segment);
    net.AddSignalController(c);
    return &net.signalControllers.back();
  }

  CControlDevice* Device(int id, CSegment* segment) {
    CControlDevice d;
    d.id = id;
    d.type = CControlDevice::kMultiPeriodSignal;
    d.segment = segment;
    net.AddControlDevice(d);
    CControlDevice* stored = &net.controlDevices.back();
    segment->devices.push_back(stored);
    return stored;
  }

 private:
  std::unique_ptr<CTrafficNetwork> holder_;
  int nextSegmentId_ = 0;
  int nextLaneId_ = 0;
  int nextGroupId_ = 0;

 public:
  CTrafficNetwork& net;
};

// A signalised node N with two approaches and three exits:
//   A (1): W -> N, two segments; its last segment carries g1 (lanes 0, 1; reaches C) and gx
//          (lane 2; reaches E, served by nobody). Its first segment carries ga (reaches C).
//   B (2): S -> N, one segment with g2 (1 lane, saturation 0.6; reaches D).
//   C (3), D (4), E (5): exits; C has two segments, and one lane group gc of its own.
// Phase 1 gives A -> C, phase 2 gives B -> D.
struct Intersection : SignalNet {
  CNode *n, *w, *s, *e, *north, *east2;
  CLink *a, *b, *c, *d, *x;
  CSegment *aFirst, *aLast, *bSeg, *cFirst, *cLast, *dSeg, *xSeg;
  CLaneGroup *g1, *gx, *ga, *g2, *gc;
  CSignalController* k = nullptr;

  Intersection() {
    n = Node(0);
    w = Node(1);
    s = Node(2);
    e = Node(3);
    north = Node(4);
    east2 = Node(5);
    a = Link(1, w, n);
    b = Link(2, s, n);
    c = Link(3, n, e);
    d = Link(4, n, north);
    x = Link(5, n, east2);
    aFirst = Segment(a, 3);
    aLast = Segment(a, 3);
    bSeg = Segment(b, 1);
    cFirst = Segment(c, 2);
    cLast = Segment(c, 2);
    dSeg = Segment(d, 2);
    xSeg = Segment(x, 1);
    ga = Group(aFirst, {0, 1, 2}, {c});
    g1 = Group(aLast, {0, 1}, {c}, 0.5);
    gx = Group(aLast, {2}, {x});
    g2 = Group(bSeg, {0}, {d}, 0.6);
    gc = Group(cFirst, {0, 1}, {});
  }

  // The node controller with one plan at `start`: phase 1 (A -> C) and phase 2 (B -> D).
  CSignalController* AddController(int start = 0, int g1Green = 30, int g2Green = 20, int offset = 0) {
    k = NodeController(0, n);
    CSignalPhase p1 = Phase(1, g1Green, 3, offset);
    p1.linkMovements = {{a, c}};
    CSignalPhase p2 = Phase(2, g2Green, 3);
    p2.linkMovements = {{b, d}};
    k->SetPlan(start, Plan({p1, p2}));
    return k;
  }
};

// Values the window step must not touch.
void Preset(CLaneGroup* g) {
  g->greenRatio = 0.77;
  g->windowCapacity = 0.33;
  g->signalPhase = 9;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Phase numbers after loading and saving

TEST(SignalPlans, NodePhaseServesLaneGroupsWhoseReachableLinksNestWithTheMovements) {
  // One lane group on the approach's last segment; the phase gives the approach the listed exits.
  struct Case {
    const char* what;
    std::vector<int> reach;       // link ids the group reaches (3 = C, 4 = D, 5 = E)
    std::vector<int> movements;   // downstream link ids of A's movements in phase 1
    int expectedPhase;
  };
  const Case cases[] = {
      {"same set", {3}, {3}, 1},
      {"group reaches more", {3, 4}, {3}, 1},
      {"group reaches fewer", {3}, {3, 4}, 1},
      {"disjoint", {4}, {3}, 0},
      {"overlapping, neither contains", {3, 5}, {3, 4}, 0},
      {"reaches nothing", {}, {3}, 0},
      {"movement listed twice", {3, 4}, {3, 3}, 1},
  };
  for (const Case& k : cases) {
    SignalNet t;
    CNode* n = t.Node(0);
    CLink* a = t.Link(1, t.Node(1), n);
    std::vector<CLink*> exits;
    for (int id = 3; id <= 5; ++id) {
      exits.push_back(t.Link(id, n, t.Node(id + 10)));
      t.Segment(exits.back(), 1);
    }
    CSegment* first = t.Segment(a, 1);
    CSegment* last = t.Segment(a, 1);
    std::vector<CLink*> reach;
    for (int id : k.reach) reach.push_back(exits[static_cast<std::size_t>(id - 3)]);
    CLaneGroup* upstreamGroup = t.Group(first, {0}, reach);
    CLaneGroup* g = t.Group(last, {0}, reach);
    g->signalPhase = 7;
    upstreamGroup->signalPhase = 7;
    CSignalPhase p = Phase(1, 30, 3);
    for (int id : k.movements) p.linkMovements.emplace_back(a, exits[static_cast<std::size_t>(id - 3)]);
    t.NodeController(0, n)->SetPlan(0, Plan({p}));

    t.net.ProcessSignalPlans();
    EXPECT_EQ(g->signalPhase, k.expectedPhase) << k.what;
    EXPECT_EQ(upstreamGroup->signalPhase, 0) << k.what << ": only the last segment faces the node";
  }
}

TEST(SignalPlans, ProcessSignalPlansUsesEachControllersEarliestPlan) {
  Intersection t;
  CSignalController* k = t.AddController(25200);
  // A later plan that would give g1 phase 5 and g2 phase 6 is not looked at.
  CSignalPhase late5 = Phase(5, 10, 3);
  late5.linkMovements = {{t.a, t.c}};
  CSignalPhase late6 = Phase(6, 10, 3);
  late6.linkMovements = {{t.b, t.d}};
  k->SetPlan(61200, Plan({late5, late6}));
  for (CLaneGroup* g : {t.g1, t.gx, t.ga, t.g2, t.gc}) {
    g->signalPhase = 9;
    g->greenRatio = 0.4;
    g->windowCapacity = 0.2;
  }

  t.net.ProcessSignalPlans();
  EXPECT_EQ(t.g1->signalPhase, 1);
  EXPECT_EQ(t.g2->signalPhase, 2);
  for (CLaneGroup* g : {t.gx, t.ga, t.gc}) EXPECT_EQ(g->signalPhase, 0) << g->id;
  for (CLaneGroup* g : {t.g1, t.gx, t.ga, t.g2, t.gc}) {
    EXPECT_EQ(g->greenRatio, 0.4);
    EXPECT_EQ(g->windowCapacity, 0.2);
  }

  // Within a plan the higher phase number wins; across controllers the later one in the list.
  CSignalPhase alsoG1 = Phase(3, 10, 3);
  alsoG1.linkMovements = {{t.a, t.c}};
  k->SetPlan(25200, Plan({k->plans.at(25200).at(1), k->plans.at(25200).at(2), alsoG1}));
  t.net.ProcessSignalPlans();
  EXPECT_EQ(t.g1->signalPhase, 3);

  CSignalController* later = t.NodeController(4, t.n);
  CSignalPhase p8 = Phase(8, 10, 3);
  p8.linkMovements = {{t.b, t.d}};
  later->SetPlan(70000, Plan({p8}));
  t.NodeController(6, t.n);  // no plans: changes nothing
  t.net.ProcessSignalPlans();
  EXPECT_EQ(t.g1->signalPhase, 3);
  EXPECT_EQ(t.g2->signalPhase, 8);
}

TEST(SignalPlans, SegmentPhaseServesLaneGroupsConnectedIntoTheDownstreamSegment) {
  SignalNet t;
  CLink* l = t.Link(1, t.Node(0), t.Node(1));
  CSegment* u = t.Segment(l, 2);
  CSegment* v = t.Segment(l, 2);
  CSegment* other = t.Segment(t.Link(2, t.Node(2), t.Node(3)), 1);
  SignalNet::Connect(u, 0, v, 0);
  SignalNet::Connect(u, 1, other, 0);
  CLaneGroup* toV = t.Group(u, {0});
  CLaneGroup* toOther = t.Group(u, {1});
  CSignalPhase p = Phase(4, 30, 3);
  p.segmentMovements = {{u, v}, {u, v}};
  t.SegmentController(0, u)->SetPlan(0, Plan({p}));

  t.net.ProcessSignalPlans();
  EXPECT_EQ(toV->signalPhase, 4);
  EXPECT_EQ(toOther->signalPhase, 0);
}

// ---------------------------------------------------------------------------------------------
// The window step

TEST(SignalPlans, WindowStepGreenRatiosAndCapacities) {
  // Plan at 0: phase 1 green 30 amber 3 (g1: 2 lanes x 0.5), phase 2 green 20 amber 3 (g2: 1 lane x
  // 0.6); cycle 56. Greens of phase 1: [0,30] [56,86] [112,142] ...; of phase 2: [33,53] [89,109] ...
  struct Case {
    int t, b;
    double green1, green2;  // green seconds inside [t, t + b]
  };
  const Case cases[] = {
      {0, 60, 34, 20},     // the second cycle's green of phase 1 starts at 56
      {40, 10, 0, 10},     // phase 1 red throughout
      {60, 30, 26, 1},
      {56, 56, 30, 20},    // exactly the second cycle
      {53, 3, 0, 0},       // only touches the end of phase 2's green
      {100, 200, 110, 69}, // several cycles
  };
  for (const Case& k : cases) {
    Intersection t;
    t.AddController();
    Preset(t.gc);
    std::set<int> out{42};
    t.net.UpdateSignalControllerForWindow(0, k.t, k.b, out);
    const std::string where = "t=" + std::to_string(k.t) + " b=" + std::to_string(k.b);
    EXPECT_DOUBLE_EQ(t.g1->greenRatio, 30.0 / 56) << where;
    EXPECT_DOUBLE_EQ(t.g2->greenRatio, 20.0 / 56) << where;
    EXPECT_DOUBLE_EQ(t.g1->windowCapacity, 2 * 0.5 * k.green1 / k.b) << where;
    EXPECT_DOUBLE_EQ(t.g2->windowCapacity, 1 * 0.6 * k.green2 / k.b) << where;
    EXPECT_EQ(t.g1->signalPhase, 1) << where;
    EXPECT_EQ(t.g2->signalPhase, 2) << where;
    EXPECT_EQ(out, (std::set<int>{t.g1->id, t.g2->id})) << where;
    // Under the controller but served by no phase: both values 0.
    EXPECT_EQ(t.gx->greenRatio, 0.0) << where;
    EXPECT_EQ(t.gx->windowCapacity, 0.0) << where;
    // Under no controller: untouched.
    EXPECT_EQ(t.gc->greenRatio, 0.77) << where;
    EXPECT_EQ(t.gc->windowCapacity, 0.33) << where;
  }
}

TEST(SignalPlans, WindowStepHonoursTheOffsetOfThePlansFirstPhase) {
  // Offset 10: the first cycle starts at 10, phase 1 green [10,40], phase 2 green [43,63], cycle 56.
  struct Case {
    int t, b;
    double green1, green2;
    bool walked;  // false: the window lies before the first cycle
  };
  const Case cases[] = {
      {5, 30, 0, 0, false},
      {10, 30, 30, 0, true},
      {70, 10, 10, 0, true},  // second cycle starts at 66
      {40, 30, 4, 20, true},  // [10,40] just ends; [43,63]; next cycle's green from 66
  };
  for (const Case& k : cases) {
    Intersection t;
    t.AddController(0, 30, 20, 10);
    std::set<int> out{42};
    t.net.UpdateSignalControllerForWindow(0, k.t, k.b, out);
    const std::string where = "t=" + std::to_string(k.t);
    EXPECT_DOUBLE_EQ(t.g1->greenRatio, 30.0 / 56) << where;
    EXPECT_DOUBLE_EQ(t.g1->windowCapacity, k.green1 / k.b) << where;
    EXPECT_DOUBLE_EQ(t.g2->windowCapacity, 0.6 * k.green2 / k.b) << where;
    EXPECT_EQ(out.size(), k.walked ? 2u : 0u) << where;
  }
}

TEST(SignalPlans, WindowStepTakesThePlanInForce) {
  Intersection t;
  CSignalController* k = t.AddController(61200, 10, 40);  // phases 1 (10, 3), 2 (40, 3): cycle 56
  CSignalPhase p1 = Phase(1, 30, 3);
  p1.linkMovements = {{t.a, t.c}};
  CSignalPhase p2 = Phase(2, 20, 3);
  p2.linkMovements = {{t.b, t.d}};
  k->SetPlan(25200, Plan({p1, p2}));  // added after the later plan

  struct Case {
    int t;
    double ratio1, ratio2;
  };
  const Case cases[] = {{30000, 30.0 / 56, 20.0 / 56}, {61199, 30.0 / 56, 20.0 / 56},
                        {61200, 10.0 / 56, 40.0 / 56}, {70000, 10.0 / 56, 40.0 / 56}};
  for (const Case& c : cases) {
    std::set<int> out;
    t.net.UpdateSignalControllerForWindow(0, c.t, 5, out);
    EXPECT_DOUBLE_EQ(t.g1->greenRatio, c.ratio1) << c.t;
    EXPECT_DOUBLE_EQ(t.g2->greenRatio, c.ratio2) << c.t;
  }

  // Before the earliest plan, or for an id without a controller: nothing changes.
  for (int id : {0, 99}) {
    Preset(t.g1);
    std::set<int> out{42};
    t.net.UpdateSignalControllerForWindow(id, id == 0 ? 100 : 30000, 5, out);
    EXPECT_EQ(out, std::set<int>{42}) << id;
    EXPECT_EQ(t.g1->greenRatio, 0.77) << id;
    EXPECT_EQ(t.g1->windowCapacity, 0.33) << id;
    EXPECT_EQ(t.g1->signalPhase, 9) << id;
  }
}

TEST(SignalPlans, WindowStepWithoutCycleOrWindowStaysFinite) {
  // A zero cycle: every group under the controller ends with 0 and nothing is in the out set.
  {
    Intersection t;
    t.AddController(0, 0, 0);
    for (CSignalPhase* p : {&t.k->plans[0][1], &t.k->plans[0][2]}) p->amberTime = 0;
    Preset(t.g1);
    std::set<int> out{42};
    t.net.UpdateSignalControllerForWindow(0, 100, 10, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(t.g1->greenRatio, 0.0);
    EXPECT_EQ(t.g1->windowCapacity, 0.0);
    EXPECT_EQ(t.g1->signalPhase, 9);
  }
  // A plan without phases behaves the same.
  {
    Intersection t;
    t.NodeController(0, t.n)->SetPlan(0, CPhaseMap{});
    Preset(t.g1);
    std::set<int> out{42};
    t.net.UpdateSignalControllerForWindow(0, 100, 10, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(t.g1->greenRatio, 0.0);
  }
  // An empty window: green ratios as usual, no capacity, no division by its length.
  for (int b : {0, -5}) {
    Intersection t;
    t.AddController();
    std::set<int> out{42};
    t.net.UpdateSignalControllerForWindow(0, 10, b, out);
    EXPECT_TRUE(out.empty()) << b;
    EXPECT_DOUBLE_EQ(t.g1->greenRatio, 30.0 / 56) << b;
    EXPECT_EQ(t.g1->windowCapacity, 0.0) << b;
  }
}

TEST(SignalPlans, WindowStepOfASegmentController) {
  SignalNet t;
  CLink* l = t.Link(1, t.Node(0), t.Node(1));
  CSegment* u = t.Segment(l, 2);
  CSegment* v = t.Segment(l, 2);
  SignalNet::Connect(u, 0, v, 0);
  CLaneGroup* metered = t.Group(u, {0}, {}, 0.5);
  CLaneGroup* unconnected = t.Group(u, {1}, {}, 0.5);
  CSignalPhase p = Phase(1, 40, 5);
  p.segmentMovements = {{u, v}};
  CSignalPhase red = Phase(2, 10, 5);  // serves nobody
  red.segmentMovements = {{u, u}};
  t.SegmentController(3, u)->SetPlan(0, Plan({p, red}));
  Preset(unconnected);

  std::set<int> out;
  t.net.UpdateSignalControllerForWindow(3, 50, 30, out);  // cycle 60: green [60, 100] -> 20 s inside
  EXPECT_EQ(out, std::set<int>{metered->id});
  EXPECT_DOUBLE_EQ(metered->greenRatio, 40.0 / 60);
  EXPECT_DOUBLE_EQ(metered->windowCapacity, 0.5 * 20 / 30);
  EXPECT_EQ(unconnected->greenRatio, 0.0);
  EXPECT_EQ(unconnected->windowCapacity, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Controller ids and green movements

TEST(SignalPlans, ControllerIdsAndGreenMovementsAsSegmentPairs) {
  Intersection t;
  t.AddController();
  CSignalController* meter = t.SegmentController(80001, t.dSeg);
  CSignalPhase m = Phase(1, 50, 6);
  m.segmentMovements = {{t.dSeg, t.xSeg}};
  meter->SetPlan(0, Plan({m}));
  t.NodeController(2, t.e);  // no plans

  std::vector<int> ids{77};
  t.net.GetSignalControllerIds(ids);
  EXPECT_EQ(ids, (std::vector<int>{0, 80001, 2}));

  using Pairs = std::vector<CSegmentMovement>;
  const CSegmentMovement aToC{t.aLast, t.cFirst};  // last segment of A, first segment of C
  const CSegmentMovement bToD{t.bSeg, t.dSeg};
  const CSegmentMovement meterMove{t.dSeg, t.xSeg};
  struct Case {
    int t, length;
    Pairs expected;
  };
  const Case cases[] = {
      {10, 1, {aToC, meterMove}},
      {45, 1, {bToD, meterMove}},
      {25, 10, {aToC, bToD, meterMove}},
      {40, 5, {bToD, meterMove}},  // phase 1's green ended at 30
      {52, 3, {bToD}},             // phase 2 green until 53; the meter's green [0, 50] is over
      {54, 1, {}},                 // amber of phase 2
  };
  for (const Case& k : cases) {
    Pairs out{meterMove};
    t.net.GetGreenMovements(k.t, k.length, out);
    EXPECT_EQ(out, k.expected) << k.t;
  }
}

// ---------------------------------------------------------------------------------------------
// Signal timing vector

namespace {
// Intersection with a second, multi-plan controller and the device controller 80003 on A.
struct TimingNet : Intersection {
  CSignalController* k7 = nullptr;
  CSignalController* device = nullptr;

  TimingNet() {
    k = NodeController(0, n);
    CSignalPhase p1 = Phase(1, 30, 3, 0);
    p1.minGreenTime = 10;
    p1.maxGreenTime = 60;
    p1.linkMovements = {{a, c}};
    CSignalPhase p2 = Phase(2, 20, 3);
    p2.minGreenTime = 10;
    p2.maxGreenTime = 50;
    p2.linkMovements = {{b, d}};
    k->SetPlan(0, Plan({p1, p2}));

    Device(3, aFirst);
    device = SegmentController(80003, aFirst);
    device->SetPlan(0, Plan({Phase(1, 1, 3, 1), Phase(2, 1, 3, 1)}));

    k7 = NodeController(7, e);
    CSignalPhase q1 = Phase(1, 25, 4, 12);
    q1.minGreenTime = 5;
    q1.maxGreenTime = 40;
    CSignalPhase q2 = Phase(3, 35, 4, 0);
    q2.maxGreenTime = 45;
    k7->SetPlan(25200, Plan({q1, q2}));
    k7->SetPlan(0, Plan({Phase(2, 15, 2, 3), Phase(1, 17, 2, 0)}));
  }
};

std::vector<std::pair<int, int>> Entries(const CTrafficNetwork& net, std::size_t n) {
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto it = net.signalParameterIndex.find(static_cast<int>(i));
    out.push_back(it == net.signalParameterIndex.end() ? std::pair{-99, -99} : it->second);
  }
  return out;
}

std::vector<int> Greens(const CSignalController& c) {
  std::vector<int> out;
  for (const auto& [start, phases] : c.plans)
    for (const auto& [id, p] : phases) out.push_back(p.greenTime);
  return out;
}
std::vector<int> Offsets(const CSignalController& c) {
  std::vector<int> out;
  for (const auto& [start, phases] : c.plans)
    for (const auto& [id, p] : phases) out.push_back(p.offset);
  return out;
}
}  // namespace

TEST(SignalVectors, TimingVectorLayoutAndBounds) {
  TimingNet t;
  std::vector<double> theta{1, 2}, upper{3}, lower{4};
  t.net.CollectSignalTimingVector(theta, upper, lower);
  // Controller 0: greens 30, 20; offsets max(0, 5) and 0. Controller 7 (plans 0 then 25200, phases
  // ascending): greens 17, 15, 25, 35; offsets of first phases max(offset, 5), others 0.
  // The device controller 80003 contributes nothing.
  EXPECT_EQ(theta, (std::vector<double>{30, 20, 5, 0, 17, 15, 25, 35, 5, 0, 12, 0}));
  EXPECT_EQ(upper, (std::vector<double>{60, 50, 80, 80, 0, 0, 40, 45, 80, 80, 80, 80}));
  EXPECT_EQ(lower, (std::vector<double>{10, 10, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
  using E = std::pair<int, int>;
  EXPECT_EQ(Entries(t.net, theta.size()), (std::vector<E>{{0, 3}, {0, 3}, {0, 8}, {0, 8}, {7, 3}, {7, 3}, {7, 3},
                                                          {7, 3}, {7, 8}, {7, 8}, {7, 8}, {7, 8}}));
  EXPECT_EQ(t.net.signalParameterIndex.size(), theta.size());
}

TEST(SignalVectors, TimingVectorRoundTripAndApply) {
  TimingNet t;
  std::vector<double> theta, upper, lower;
  t.net.CollectSignalTimingVector(theta, upper, lower);
  t.net.ApplySignalTimingVector(theta);
  // Unchanged greens; first-phase offsets of 5 s or less come back as 5.
  EXPECT_EQ(Greens(*t.k), (std::vector<int>{30, 20}));
  EXPECT_EQ(Offsets(*t.k), (std::vector<int>{5, 0}));
  EXPECT_EQ(Greens(*t.k7), (std::vector<int>{17, 15, 25, 35}));
  EXPECT_EQ(Offsets(*t.k7), (std::vector<int>{5, 0, 12, 0}));

  // Truncation toward zero; an offset given for a later phase has no effect.
  theta = {4.9, 25.99, 12.7, 33, 18, 16, 26, 36, 7.5, 9, 14.2, 11};
  t.net.ApplySignalTimingVector(theta);
  EXPECT_EQ(Greens(*t.k), (std::vector<int>{4, 25}));
  EXPECT_EQ(Offsets(*t.k), (std::vector<int>{12, 0}));
  EXPECT_EQ(Greens(*t.k7), (std::vector<int>{18, 16, 26, 36}));
  EXPECT_EQ(Offsets(*t.k7), (std::vector<int>{7, 0, 14, 0}));
  // The device controller on A's approach follows controller 0 on every application.
  EXPECT_EQ(Greens(*t.device), (std::vector<int>{4, 25}));
  EXPECT_EQ(Offsets(*t.device), (std::vector<int>{12, 0}));

  // Entries beyond the collected layout read as (0, 0) and are ignored.
  theta.push_back(99);
  t.net.ApplySignalTimingVector(theta);
  EXPECT_EQ(Greens(*t.k), (std::vector<int>{4, 25}));
}

TEST(SignalVectors, DeviceSignalControllersOfANode) {
  TimingNet t;
  CControlDevice* onB = t.Device(9, t.bSeg);
  t.Device(11, t.bSeg);  // no controller 80011
  CSignalController* k9 = t.SegmentController(80009, t.bSeg);
  t.Device(12, t.cFirst);  // on an exit, not an approach
  t.SegmentController(80012, t.cFirst);
  (void)onB;

  std::vector<CSignalController*> out{nullptr};
  t.net.GetDeviceSignalControllers(t.n, out);
  EXPECT_EQ(out, (std::vector<CSignalController*>{t.device, k9}));
  t.net.GetDeviceSignalControllers(nullptr, out);
  EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------------------------------------
// Green-ratio vector (common cycle)

TEST(SignalVectors, GreenRatioVectorLayoutAndBounds) {
  TimingNet t;
  t.k->SetPlan(25200, Plan({Phase(1, 40, 4, 12), Phase(2, 50, 4)}));
  t.net.PrepareSignalCycleParameters(80, 200);
  EXPECT_DOUBLE_EQ(t.net.cycleUnitLowerBound, 80.0 / 300);
  EXPECT_DOUBLE_EQ(t.net.cycleUnitUpperBound, 200.0 / 300);
  ASSERT_EQ(t.net.periodCycleUnits.size(), 2u);  // starts 0 and 25200
  for (const auto& [start, units] : t.net.periodCycleUnits) EXPECT_DOUBLE_EQ(units, 140.0 / 300) << start;
  EXPECT_EQ(t.k->amberTotals, (std::map<int, int>{{0, 6}, {25200, 8}}));
  EXPECT_EQ(t.device->cycleUnits, t.net.periodCycleUnits);  // every controller gets the periods

  std::vector<double> theta{9}, upper{9}, lower{9};
  t.net.CollectSignalGreenRatioVector(theta, upper, lower);
  const std::vector<double> expectTheta{
      140.0 / 300, 140.0 / 300,
      // controller 0: ratios green / (140 - amber total), then offsets x 0.0125
      30.0 / 134, 20.0 / 134, 40.0 / 132, 50.0 / 132, 5 * 0.0125, 0, 12 * 0.0125, 0,
      // controller 7 (plans 0: amber 4; 25200: amber 8)
      17.0 / 136, 15.0 / 136, 25.0 / 132, 35.0 / 132, 5 * 0.0125, 0, 12 * 0.0125, 0};
  ASSERT_EQ(theta.size(), expectTheta.size());
  for (std::size_t i = 0; i < theta.size(); ++i) EXPECT_NEAR(theta[i], expectTheta[i], 1e-12) << i;
  const double ub = 200.0 / 300, lb = 80.0 / 300;
  std::vector<double> expectUpper{ub, ub}, expectLower{lb, lb};
  for (int c = 0; c < 2; ++c) {
    expectUpper.insert(expectUpper.end(), {0.8, 0.8, 0.8, 0.8, 1, 1, 1, 1});
    expectLower.insert(expectLower.end(), {0.1, 0.1, 0.1, 0.1, 0, 0, 0, 0});
  }
  EXPECT_EQ(upper, expectUpper);
  EXPECT_EQ(lower, expectLower);
  using E = std::pair<int, int>;
  const std::vector<E> entries = Entries(t.net, theta.size());
  EXPECT_EQ(entries[0], E(-1, 0));
  EXPECT_EQ(entries[1], E(-1, 0));
  EXPECT_EQ(entries[2], E(0, 3));
  EXPECT_EQ(entries[6], E(0, 8));
  EXPECT_EQ(entries[10], E(7, 3));
  EXPECT_EQ(entries[17], E(7, 8));
}

TEST(SignalVectors, GreenRatioVectorApplication) {
  // One plan at 0 with phases of amber 3 (amber total 6); theta = [cycle units, r1, r2, o1, o2].
  struct Case {
    const char* what;
    double units, r1, r2;
    int min1, max2;
    int green1, green2;
  };
  const Case cases[] = {
      {"shares of G = 84", 0.3, 0.25, 0.75, 5, 100, 21, 63},
      {"ratios are normalised", 0.3, 0.5, 0.5, 5, 100, 42, 42},
      {"longer cycle, truncated", 0.4, 0.25, 0.75, 5, 100, 28, 85},
      {"limited to min and max", 0.3, 0.2, 0.6, 25, 50, 25, 50},
      {"all ratios 0: minimum greens", 0.3, 0.0, 0.0, 7, 100, 7, 5},
  };
  for (const Case& k : cases) {
    Intersection t;
    t.k = t.NodeController(0, t.n);
    t.Device(3, t.aFirst);
    CSignalController* device = t.SegmentController(80003, t.aFirst);
    CSignalPhase p1 = Phase(1, 21, 3);
    p1.minGreenTime = k.min1;
    p1.maxGreenTime = 100;
    CSignalPhase p2 = Phase(2, 63, 3);
    p2.minGreenTime = 5;
    p2.maxGreenTime = k.max2;
    t.k->SetPlan(0, Plan({p1, p2}));
    device->SetPlan(0, Plan({p1, p2}));
    t.net.PrepareSignalCycleParameters(90, 90);
    std::vector<double> theta, upper, lower;
    t.net.CollectSignalGreenRatioVector(theta, upper, lower);
    ASSERT_EQ(theta.size(), 5u) << k.what;
    EXPECT_DOUBLE_EQ(theta[1], 0.25) << k.what;  // 21 / 84
    EXPECT_DOUBLE_EQ(theta[2], 0.75) << k.what;

    theta = {k.units, k.r1, k.r2, 0.15, 0.5};
    t.net.ApplySignalGreenRatioVector(theta);
    EXPECT_DOUBLE_EQ(t.net.periodCycleUnits.at(0), k.units) << k.what;
    EXPECT_EQ(t.k->cycleUnits, t.net.periodCycleUnits) << k.what;
    EXPECT_EQ(Greens(*t.k), (std::vector<int>{k.green1, k.green2})) << k.what;
    EXPECT_EQ(Offsets(*t.k), (std::vector<int>{12, 0})) << k.what;  // 0.15 x 80; later phase 0
    EXPECT_EQ(Greens(*device), Greens(*t.k)) << k.what;  // the device on A follows
  }
}

TEST(SignalVectors, GreenRatioVectorRoundTrip) {
  TimingNet t;
  CSignalPhase p1 = Phase(1, 21, 3, 8);
  p1.maxGreenTime = 100;
  CSignalPhase p2 = Phase(2, 63, 3);
  p2.maxGreenTime = 100;
  t.k->SetPlan(0, Plan({p1, p2}));
  t.net.PrepareSignalCycleParameters(60, 120);  // 90 s: G = 84 for controller 0
  std::vector<double> theta, upper, lower;
  t.net.CollectSignalGreenRatioVector(theta, upper, lower);
  t.net.ApplySignalGreenRatioVector(theta);
  EXPECT_EQ(Greens(*t.k), (std::vector<int>{21, 63}));
  EXPECT_EQ(Offsets(*t.k), (std::vector<int>{8, 0}));
  EXPECT_DOUBLE_EQ(t.net.periodCycleUnits.at(0), 0.3);

  // Collecting again gives the same vector.
  std::vector<double> again, u2, l2;
  t.net.CollectSignalGreenRatioVector(again, u2, l2);
  ASSERT_EQ(again.size(), theta.size());
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(again[i], theta[i], 1e-12) << i;
  EXPECT_EQ(u2, upper);
  EXPECT_EQ(l2, lower);
}

TEST(SignalVectors, ZeroCycleUnitsGiveFiniteRatiosAndGreens) {
  // Cycle bounds of 0 leave no green time in the cycle (G = 0 with no amber, negative with amber):
  // the collected ratios must stay finite and the applied greens within their limits.
  for (int amber : {0, 3}) {
    TimingNet t;
    CSignalPhase p1 = Phase(1, 30, amber);
    p1.minGreenTime = 10;
    p1.maxGreenTime = 60;
    CSignalPhase p2 = Phase(2, 20, amber);
    p2.minGreenTime = 8;
    p2.maxGreenTime = 50;
    t.k->SetPlan(0, Plan({p1, p2}));
    t.net.PrepareSignalCycleParameters(0, 0);
    std::vector<double> theta, upper, lower;
    t.net.CollectSignalGreenRatioVector(theta, upper, lower);
    ASSERT_FALSE(theta.empty());
    for (double v : theta) EXPECT_TRUE(std::isfinite(v)) << "amber " << amber;
    if (amber == 0) {
      EXPECT_EQ(theta[1], 0.0);  // [0] is the period's cycle
      EXPECT_EQ(theta[2], 0.0);
    }

    t.net.ApplySignalGreenRatioVector(theta);
    for (const CSignalController* c : {t.k, t.k7, t.device})
      for (const auto& [start, phases] : c->plans)
        for (const auto& [id, p] : phases) {
          EXPECT_GE(p.greenTime, std::min(p.minGreenTime, p.maxGreenTime)) << c->id << "/" << id;
          EXPECT_LE(p.greenTime, std::max(p.minGreenTime, p.maxGreenTime)) << c->id << "/" << id;
        }
    EXPECT_EQ(Greens(*t.k), (std::vector<int>{10, 8})) << "amber " << amber;
  }
}

// ---------------------------------------------------------------------------------------------
// Calibration support

TEST(SignalVectors, SaturationFlowsInLaneGroupOrder) {
  Intersection t;
  std::vector<double> flows{9};
  t.net.GetSaturationFlows(flows);
  EXPECT_EQ(flows, (std::vector<double>{0.5, 0.5, 0.5, 0.6, 0.5}));  // ga, g1, gx, g2, gc
  t.net.SetSaturationFlows({0.1, 0.2, 0.3, 0.4, 0.45, 0.9});  // more values than groups
  EXPECT_EQ(t.ga->saturationFlow, 0.1);
  EXPECT_EQ(t.g1->saturationFlow, 0.2);
  EXPECT_EQ(t.gc->saturationFlow, 0.45);
  t.net.GetSaturationFlows(flows);
  EXPECT_EQ(flows, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.45}));
}

TEST(SignalVectors, SegmentTypeDefaultsReachEverySegment) {
  if (SingletonPtr<UserDefinedSettings>::HolderCount() != 0) GTEST_SKIP() << "settings held elsewhere";
  SignalNet t;
  CLink* l = t.Link(1, t.Node(0), t.Node(1));
  CSegment* corridor = t.Segment(l, 1, 5);
  CSegment* freeway = t.Segment(l, 1, 0);
  EXPECT_THROW(t.net.ApplySegmentTypeDefaults(), AccessError);

  test_settings::ScopedUserSettings settings;
  (*settings).SegmentTypeRecords[6].freeFlowSpeed = 60;  // type 5 uses record 6
  (*settings).SegmentTypeRecords[6].jamDensity = 0.2;
  (*settings).SegmentTypeRecords[1].freeFlowSpeed = 110;
  t.net.ApplySegmentTypeDefaults();
  EXPECT_EQ(corridor->trafficAttr.freeFlowSpeed, 60);
  EXPECT_EQ(corridor->trafficAttr.jamDensity, 0.2);
  EXPECT_EQ(freeway->trafficAttr.freeFlowSpeed, 110);
}
