/*
 * Builds small road networks in memory and checks that a network read back from a file matches the
 * one that was saved. The New... helpers each take a free id, add the object to the network and
 * hook it to its segment, link or zone; BuildSampleNetwork strings them together into an arterial
 * with two signals, a freeway with two ramps, detectors, signs and zones. Its steps run from nodes
 * to links, then devices and signals, then topology and lane connections, because each step uses
 * pointers or ids made before it. ExpectSameNetwork then walks two networks in step, comparing ids
 * in place of pointers.
 */
#include "NetfileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "platform/TextCodec.h"

namespace netfiles_test {

// Source literals are UTF-8, while the networks here hold their names in GBK. Wrap any new
// non-ASCII name in this, since names are compared as plain strings.
std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// ---------------------------------------------------------------------------------------------
// Building blocks

namespace {

// Attributes by road class: what a traffic engineer would enter, fixed so that saved files do
// not depend on the user's segment defaults.
void SetTrafficAttributes(CSegment& s, int type) {
  CSegmentTrafficAttr& a = s.trafficAttr;
  a.type = type;
  a.surface = 1;
  // The type picks a whole set of values, so no attribute is left over from the segment defaults.
  // The sample's arterial (5) and cross streets (6) both land in the default branch.
  switch (type) {
    case 0:  // freeway main line
      a.designSpeed = 120;
      a.speedLimit = 120;
      a.truckSpeedLimit = 100;
      a.freeFlowSpeed = 110;
      a.alpha = 0.504;
      a.beta = 1.942;
      a.breakpointDensity = 0.02;
      a.jamDensity = 0.115;
      a.minSpeed = 10;
      break;
    case 1:  // on-ramp
    case 2:  // off-ramp
      a.designSpeed = 60;
      a.speedLimit = 60;
      a.truckSpeedLimit = 50;
      a.freeFlowSpeed = 55;
      a.alpha = 0.5;
      a.beta = 1.8;
      a.breakpointDensity = 0.015;
      a.jamDensity = 0.12;
      a.minSpeed = 5;
      break;
    default:  // urban streets
      a.designSpeed = 60;
      a.speedLimit = 50;
      a.truckSpeedLimit = 40;
      a.freeFlowSpeed = 50;
      a.alpha = 1.1;
      a.beta = 1.5;
      a.breakpointDensity = 0.01;
      a.jamDensity = 0.13;
      a.minSpeed = 5;
      break;
  }
  a.sirLength = 150;
}

}  // namespace

CLink* NewLink(CTrafficNetwork& net, CNode* up, CNode* down, int linkType) {
  return test_net::NewLink(net, up, down, linkType);
}

// The geometry, lanes and lane groups come from test_net; the traffic attributes are then
// overwritten by class. The order matters, as the fixed values have to replace whatever the
// segment was created with.
CSegment* NewSegment(CTrafficNetwork& net, CLink* link, CDoublePoint start, CDoublePoint end, int lanes, int groups,
                     int type) {
  CSegment* s = test_net::NewSegment(net, link, start, end, lanes, groups, type);
  SetTrafficAttributes(*s, type);
  return s;
}

// Adds a single straight segment along the whole link, set back from both nodes by about 20 m to
// leave room for the junctions. The two nodes must lie apart: with a length of 0 the division
// below gives NaN edges.
CSegment* NewLinkSegment(CTrafficNetwork& net, CLink* link, int lanes, int groups, int type) {
  // Whole metres along the node line: edges, and the node positions derived from them, then
  // survive the file's rounding unchanged.
  const CDoublePoint a = link->upstreamNode->GetPosition();
  const CDoublePoint b = link->downstreamNode->GetPosition();
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  // The setback is split by direction and each part rounded. The on-ramp from (600, 400) to (900,
  // 800) has length 500, so sx = 300 / 500 * 20 = 12 and sy = 16, and its segment runs from (612,
  // 416) to (888, 784).
  const double sx = std::round((b.x - a.x) / len * 20.0);
  const double sy = std::round((b.y - a.y) / len * 20.0);
  return NewSegment(net, link, {a.x + sx, a.y + sy}, {b.x - sx, b.y - sy}, lanes, groups, type);
}

// Fills a local sensor, lets the network store it and returns the stored one, so callers can set
// further fields afterwards, as BuildSampleNetwork does for the video and radar sensors. Lane may
// be null for a sensor that is tied to no lane.
CSensor* NewSensor(CTrafficNetwork& net, CSegment* segment, int type, double position, CLane* lane) {
  CSensor sensor;
  sensor.id = net.FirstFreeSensorId();
  net.MarkSensorId(sensor.id);
  sensor.type = type;
  sensor.segment = segment;
  sensor.position = position;
  sensor.lane = lane;
  CSensor* stored = net.AddSensor(sensor);
  // The segment must list the stored object and not the local one, which is gone when the function
  // returns.
  segment->sensors.push_back(stored);
  return stored;
}

// Works like NewSensor, but for control devices, which have an id sequence of their own. The
// returned pointer is the stored device, so state and visibility set through it reach the network.
CControlDevice* NewDevice(CTrafficNetwork& net, CSegment* segment, int type, double position, CLane* lane) {
  CControlDevice device;
  device.id = net.FirstFreeControlDeviceId();
  net.MarkControlDeviceId(device.id);
  device.type = type;
  device.segment = segment;
  device.position = position;
  device.lane = lane;
  CControlDevice* stored = net.AddControlDevice(device);
  segment->devices.push_back(stored);
  return stored;
}

// Makes a rectangular zone from two opposite corners, where low must hold the smaller x and y.
// Call it once the nodes are in place, because nodes are assigned to the zone right here.
CZone* NewZone(CTrafficNetwork& net, const std::string& name, CPoint low, CPoint high) {
  CZone zone;
  zone.id = net.FirstFreeZoneId();
  net.MarkZoneId(zone.id);
  zone.name = name;
  // The corners run counterclockwise from the upper left. For low (-100, -100) and high (100, 900)
  // they are (-100, 900), (-100, -100), (100, -100) and (100, 900). ExpectSameNetwork compares
  // this list exactly, order included.
  zone.boundary = {{low.x, high.y}, {low.x, low.y}, {high.x, low.y}, {high.x, high.y}};
  CZone* stored = net.AddZone(zone);
  net.AssignNodesToZone(stored);
  return stored;
}

// ---------------------------------------------------------------------------------------------
// The sample network

// The title a save of the sample writes (the file's name, as for every saved network): a save of
// the sample as it is changes no byte of it.
std::string SampleTitle() { return "sample.dat"; }

namespace {

// Green, amber, offset and movements vary; the limits of 10 to 60 s and the 3 s extension are the
// same for each intersection phase. The offset defaults to 0, and the signals below pass one for
// their first phase.
CSignalPhase Phase(int number, int green, int amber, std::vector<CLinkMovement> movements, int offset = 0) {
  CSignalPhase p;
  p.phaseID = number;
  p.offset = offset;
  p.greenTime = green;
  p.amberTime = amber;
  p.minGreenTime = 10;
  p.maxGreenTime = 60;
  p.extensionTime = 3;
  p.linkMovements = std::move(movements);
  return p;
}

// A two-phase signal at an intersection of four arms (west, east, north, south): east-west first,
// then north-south (each with its through, right and permitted left turns but prohibited ones),
// with an all-day plan and a longer morning-peak plan from 07:00. A lane group gets the green of
// the phase whose turns of its approach its lanes' reach, or which its lanes' reach holds: every
// turn of an approach in its phase gives the left-turn lane its green.
void AddIntersectionSignal(CTrafficNetwork& net, CNode* node, CLink* in[4], CLink* out[4], int offset) {
  // Same order as the enum in BuildSampleNetwork, which fills the arrays passed in. Changing one
  // without the other would give phases the wrong arms.
  enum { W, E, N, S };
  CSignalController c;
  c.id = net.FirstFreeSignalControllerId();
  net.MarkSignalControllerId(c.id);
  c.typeCode = CSignalController::kNodeController;
  c.node = node;
  // Takes the movement list by value, drops the prohibited turns and hands the rest back. At the
  // second intersection this removes the turn from the south arm to the west arm, so its
  // north-south phase has five movements where the first intersection has six.
  const auto open = [&net](std::vector<CLinkMovement> movements) {
    std::erase_if(movements, [&net](const CLinkMovement& m) { return net.IsTurnProhibited(m.first->id, m.second->id); });
    return movements;
  };
  std::vector<CLinkMovement> eastWest =
      open({{in[W], out[E]}, {in[W], out[S]}, {in[W], out[N]}, {in[E], out[W]}, {in[E], out[N]}, {in[E], out[S]}});
  std::vector<CLinkMovement> northSouth =
      open({{in[N], out[S]}, {in[N], out[W]}, {in[N], out[E]}, {in[S], out[N]}, {in[S], out[E]}, {in[S], out[W]}});
  // Plans are keyed by their start in seconds of the day. With amber the all-day cycle is 35 + 3 +
  // 25 + 3 = 66 s, and the one from 25200 (07:00) is 50 + 3 + 30 + 3 = 86 s.
  c.SetPlan(0, {{1, Phase(1, 35, 3, eastWest, offset)}, {2, Phase(2, 25, 3, northSouth)}});
  c.SetPlan(25200, {{1, Phase(1, 50, 3, eastWest, offset)}, {2, Phase(2, 30, 3, northSouth)}});
  net.AddSignalController(c);
  // The controller points to its node, but the node refers back by id, so both sides have to be
  // set for the signal to be found from either.
  node->signalControllerId = c.id;
  node->controlType = CNode::kFixedTimeSignal;
}

}  // namespace

// Expects an empty network. The order of creation decides the ids, and the Webster tests address
// nodes, lane groups and controllers of the sample by number, so new objects should go after the
// existing ones of their kind.
void BuildSampleNetwork(CTrafficNetwork& net) {
  enum { W, E, N, S };
  // ---- the arterial 人民路 with two intersections and their cross streets ----
  CNode* west = NewNode(net, 0, 0, Gbk("人民路西端"));
  CNode* i1 = NewNode(net, 600, 0, Gbk("人民路与解放路口"));
  CNode* i2 = NewNode(net, 1200, 0, Gbk("人民路与建设路口"));
  CNode* east = NewNode(net, 1800, 0, Gbk("人民路东端"));
  CNode* n1 = NewNode(net, 600, 400, Gbk("解放路北"));
  CNode* s1 = NewNode(net, 600, -400, Gbk("解放路南"));
  CNode* n2 = NewNode(net, 1200, 400, Gbk("建设路北"));
  CNode* s2 = NewNode(net, 1200, -400, Gbk("建设路南"));
  // The northern ends n1 and n2 are left out: the ramps connect there, so those nodes also carry
  // traffic between the streets and the freeway.
  for (CNode* n : {west, east, s1, s2}) n->nodeType = CNode::kOriginDestination;

  // ---- the freeway 京沪高速 eastbound, with an on-ramp from 解放路 and an off-ramp to 建设路 ----
  CNode* f0 = NewNode(net, 0, 800, Gbk("京沪高速西"));
  CNode* f1 = NewNode(net, 900, 800, Gbk("解放路入口汇入点"));
  CNode* f2 = NewNode(net, 1500, 800, Gbk("建设路出口分流点"));
  CNode* f3 = NewNode(net, 2100, 800, Gbk("京沪高速东"));
  f0->nodeType = CNode::kOrigin;
  f3->nodeType = CNode::kDestination;

  const std::string arterial = Gbk("人民路");
  const std::string jiefang = Gbk("解放路");
  const std::string jianshe = Gbk("建设路");
  // Adds a named link with one full-length segment. The type is used for both the link and the
  // segment, so it also selects the traffic attributes.
  auto road = [&](CNode* a, CNode* b, const std::string& name, int type, int lanes, int groups) {
    CLink* l = NewLink(net, a, b, type);
    l->name = name;
    NewLinkSegment(net, l, lanes, groups, type);
    return l;
  };
  CLink* in1[4];
  CLink* out1[4];
  CLink* in2[4];
  CLink* out2[4];
  // Each of these roads has two lane groups, numbered in order of creation: this first call makes
  // groups 0 and 1, in1[S] as the ninth makes 16 and 17, and in2[S] as the thirteenth makes 24 and
  // 25. Moving a call shifts the numbers the Webster tests rely on.
  in1[W] = road(west, i1, arterial, 5, 3, 2);
  out1[W] = road(i1, west, arterial, 5, 3, 2);
  in1[E] = road(i2, i1, arterial, 5, 3, 2);
  out1[E] = road(i1, i2, arterial, 5, 3, 2);
  // The two intersections share the links between them: what leaves the first eastbound arrives at
  // the second from the west, and the reverse holds for the next line. Calling road again here
  // would create duplicate links.
  in2[W] = out1[E];
  out2[W] = in1[E];
  in2[E] = road(east, i2, arterial, 5, 3, 2);
  out2[E] = road(i2, east, arterial, 5, 3, 2);
  in1[N] = road(n1, i1, jiefang, 6, 2, 2);
  out1[N] = road(i1, n1, jiefang, 6, 2, 2);
  in1[S] = road(s1, i1, jiefang, 6, 2, 2);
  out1[S] = road(i1, s1, jiefang, 6, 2, 2);
  in2[N] = road(n2, i2, jianshe, 6, 2, 2);
  out2[N] = road(i2, n2, jianshe, 6, 2, 2);
  in2[S] = road(s2, i2, jianshe, 6, 2, 2);
  out2[S] = road(i2, s2, jianshe, 6, 2, 2);

  const std::string freeway = Gbk("京沪高速");
  CLink* approach = road(f0, f1, freeway, 0, 3, 1);
  // Between the ramps the main line runs in two segments, the first one an acceleration stretch.
  CLink* middle = NewLink(net, f1, f2, 0);
  middle->name = freeway;
  // The ends at x = 920 and 1480 keep the 20 m setback from the nodes at 900 and 1500 that road
  // gives other links, and the two segments meet at 1200 without a gap. The first is kept in a
  // variable because the ramp meter's movement leads into it.
  CSegment* accel = NewSegment(net, middle, {920, 800}, {1200, 800}, 3, 1, 0);
  NewSegment(net, middle, {1200, 800}, {1480, 800}, 3, 1, 0);
  CLink* departure = road(f2, f3, freeway, 0, 3, 1);
  CLink* onRamp = road(n1, f1, Gbk("解放路入口匝道"), 1, 1, 1);
  road(f2, n2, Gbk("建设路出口匝道"), 2, 1, 1);  // off-ramp

  // No left turn from 建设路 northbound into 人民路 westbound.
  CTurnProhibitors noLeft;
  noLeft.fromLink = in2[S];
  noLeft.toLink = in1[E];
  // This has to come before the signals are built, since AddIntersectionSignal asks the network
  // which turns are prohibited and leaves those out of its phases.
  net.AddTurnProhibitor(noLeft);

  // ---- detectors ----
  CSegment* approachSeg = approach->GetFirstSegment();
  // One detector belongs to a lane and the others to none, so a comparison covers both a real lane
  // id and the -1 that IdOf gives for null.
  NewSensor(net, approachSeg, CSensor::kLoop, 0.5, approachSeg->lanes[0].Get());
  NewSensor(net, departure->GetFirstSegment(), CSensor::kLoop, 0.3, nullptr);
  NewSensor(net, onRamp->GetFirstSegment(), CSensor::kLoop, 0.8, nullptr);
  CSensor* video = NewSensor(net, in1[W]->GetFirstSegment(), CSensor::kVideo, 0.2, nullptr);
  video->zoneLength = 30;
  CSensor* radar = NewSensor(net, out1[E]->GetFirstSegment(), CSensor::kRadar, 0.5, nullptr);
  radar->task = CSensor::kTravelTime;
  radar->workProbability = 0.95;

  // ---- control devices: ramp meter, message sign, lane-use sign ----
  CSegment* rampSeg = onRamp->GetFirstSegment();
  CControlDevice* meter = NewDevice(net, rampSeg, CControlDevice::kMultiPeriodSignal, 0.1, nullptr);
  meter->state = CControlDevice::kStateRed;
  CControlDevice* sign = NewDevice(net, approachSeg, CControlDevice::kMessageSign, 0.9, nullptr);
  sign->visibility = 200;
  CSegment* westbound = in1[E]->GetFirstSegment();
  // Index 2 is the last of the westbound arterial's three lanes. Building that road with fewer
  // lanes would make this index run out of range.
  CControlDevice* laneSign = NewDevice(net, westbound, CControlDevice::kLaneUseSign, 0.4, westbound->lanes[2].Get());
  laneSign->visibility = 50;
  laneSign->state = CControlDevice::kStateArrow;

  // ---- signals ----
  AddIntersectionSignal(net, i1, in1, out1, 0);
  // The second signal starts its first phase with a 20 s offset in both plans; the first signal
  // has none.
  AddIntersectionSignal(net, i2, in2, out2, 20);
  CSignalController metering;
  // This id is derived from the meter's device id and not taken from the free ids, so the
  // controller can be worked out from the device. It is still marked as used, to keep it from
  // being handed out again.
  metering.id = meter->id + CControlDevice::kSignalControllerIdOffset;
  net.MarkSignalControllerId(metering.id);
  metering.typeCode = CSignalController::kSegmentController;
  metering.segment = rampSeg;
  CSignalPhase release;
  release.phaseID = 1;
  release.greenTime = 12;
  release.amberTime = 2;
  release.minGreenTime = 5;
  release.maxGreenTime = 20;
  release.extensionTime = 2;
  // A segment controller releases movements between segments, where the intersections use pairs of
  // links. Together they fill both movement lists that ExpectSameNetwork compares.
  release.segmentMovements.push_back({CSegmentRef(rampSeg), CSegmentRef(accel)});
  // The meter has a single plan from 07:00 and no all-day one. Its one phase repeats after 12 + 2
  // = 14 s.
  metering.SetPlan(25200, {{1, release}});
  net.AddSignalController(metering);

  // ---- zones ----
  NewZone(net, Gbk("西城区"), {-100, -100}, {100, 900});
  NewZone(net, Gbk("东城区"), {1700, -100}, {2200, 900});
  NewZone(net, Gbk("南郊"), {500, -500}, {1300, -300});

  // Lane connections are made in three rounds: the default rule for each link in this loop, then
  // the turns it left without a lane, then one U-turn by hand. The later rounds build on the
  // loop's result, so they must stay after it.
  net.RebuildTopology(false);
  for (CLink& link : test_net::Writable(net.Links())) {
    link.UpdateDirection();
    net.RegenerateLaneConnections(&link);
  }
  // The default rule gives the left turns into the two-lane cross streets no lane (the left lane
  // of three has no lane of its index there): every turn but the U-turns gets one, as 网络校正
  // gives it.
  net.AddMissingLaneConnections();
  // With the left turn from 建设路 northbound closed, its traffic for 人民路 westbound turns back at
  // the end of 建设路 north (the off-ramp's junction) and turns right at the intersection.
  net.AddLaneConnection(out2[N]->GetLastSegment()->lanes[1].Get(), in2[N]->GetFirstSegment()->lanes[1].Get());
}

// ---------------------------------------------------------------------------------------------
// Comparison

namespace {

// Objects of two networks have different addresses, so references are compared by id. Null gives
// -1: two nulls match, while a null against an object numbered from 0 fails. Works for plain
// pointers and for reference types that can be tested and dereferenced.
template <class Ref>
int IdOf(const Ref& r) {
  return r ? r->id : -1;
}

// Keeps the order and any duplicates, so comparing two results also checks the order of the lists.
template <class Ref>
std::vector<int> Ids(const std::vector<Ref>& refs) {
  std::vector<int> ids;
  for (const Ref& r : refs) ids.push_back(IdOf(r));
  return ids;
}

// A value written with `decimals` decimals reads back within half a unit of the last one.
void ExpectWritten(double saved, double read, int decimals, const std::string& what) {
  // With two decimals the tolerance is 0.005 plus 1e-9. A value of 10.125 may come back as 10.12
  // or 10.13, both half a unit away, and the small extra keeps floating-point noise from failing
  // such a tie.
  EXPECT_NEAR(saved, read, 0.5 * std::pow(10.0, -decimals) + 1e-9) << what;
}

void ExpectPoint(const CDoublePoint& saved, const CDoublePoint& read, const std::string& what) {
  ExpectWritten(saved.x, read.x, 2, what + ".x");
  ExpectWritten(saved.y, read.y, 2, what + ".y");
}

// Gives access by index whatever container the network uses, so two lists can be walked with one
// counter. The pointers refer to the network's own elements and must not outlive them.
template <class List>
std::vector<const typename List::value_type*> Items(const List& list) {
  std::vector<const typename List::value_type*> items;
  for (const auto& e : list) items.push_back(&e);
  return items;
}

}  // namespace

// The arguments are not interchangeable: saved is the network in memory and read is what came back
// from its file. Node positions are truncated, empty phases skipped and loaders sorted on the
// saved side alone. The sizes are asserted first because the loops below index both lists by the
// saved one's length. A failed ASSERT leaves this function but not the calling test, whereas the
// EXPECT checks go on and report further differences.
void ExpectSameNetwork(const CTrafficNetwork& saved, const CTrafficNetwork& read) {
  ASSERT_EQ(saved.Zones().size(), read.Zones().size());
  ASSERT_EQ(saved.Nodes().size(), read.Nodes().size());
  ASSERT_EQ(saved.Links().size(), read.Links().size());
  ASSERT_EQ(saved.Segments().size(), read.Segments().size());
  ASSERT_EQ(saved.LaneGroups().size(), read.LaneGroups().size());
  ASSERT_EQ(saved.Lanes().size(), read.Lanes().size());
  ASSERT_EQ(saved.Sensors().size(), read.Sensors().size());
  ASSERT_EQ(saved.ControlDevices().size(), read.ControlDevices().size());
  ASSERT_EQ(saved.TurnProhibitors().size(), read.TurnProhibitors().size());
  ASSERT_EQ(saved.SignalControllers().size(), read.SignalControllers().size());
  ASSERT_EQ(saved.Loaders().size(), read.Loaders().size());

  // Checks that the read network's counts agree with its containers; the saved network's counts
  // are not looked at.
  EXPECT_EQ(read.GetZoneCount(), static_cast<int>(read.Zones().size()));
  EXPECT_EQ(read.GetNodeCount(), static_cast<int>(read.Nodes().size()));
  EXPECT_EQ(read.GetLinkCount(), static_cast<int>(read.Links().size()));
  EXPECT_EQ(read.GetSegmentCount(), static_cast<int>(read.Segments().size()));
  EXPECT_EQ(read.GetLaneGroupCount(), static_cast<int>(read.LaneGroups().size()));
  EXPECT_EQ(read.GetLaneCount(), static_cast<int>(read.Lanes().size()));
  EXPECT_EQ(read.GetSensorCount(), static_cast<int>(read.Sensors().size()));
  EXPECT_EQ(read.GetControlDeviceCount(), static_cast<int>(read.ControlDevices().size()));
  EXPECT_EQ(read.GetTurnProhibitorCount(), static_cast<int>(read.TurnProhibitors().size()));
  EXPECT_EQ(read.GetSignalControllerCount(), static_cast<int>(read.SignalControllers().size()));
  EXPECT_EQ(read.GetLoaderCount(), static_cast<int>(read.Loaders().size()));

  // Here and below, elements are paired by position and not looked up by id, so a file that
  // returns them in another order fails even if its contents are the same.
  auto zonesA = Items(saved.Zones());
  auto zonesB = Items(read.Zones());
  for (std::size_t i = 0; i < zonesA.size(); ++i) {
    const CZone& a = *zonesA[i];
    const CZone& b = *zonesB[i];
    const std::string what = "zone " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(a.boundary, b.boundary) << what;
    EXPECT_EQ(Ids(a.nodes), Ids(b.nodes)) << what;
  }

  auto nodesA = Items(saved.Nodes());
  auto nodesB = Items(read.Nodes());
  for (std::size_t i = 0; i < nodesA.size(); ++i) {
    const CNode& a = *nodesA[i];
    const CNode& b = *nodesB[i];
    const std::string what = "node " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.nodeType, b.nodeType) << what;
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(IdOf(a.zone), IdOf(b.zone)) << what;
    // Node coordinates are cut toward zero, not rounded, then compared exactly: 600.9 must read
    // back as 600 and -400.7 as -400.
    EXPECT_EQ(static_cast<double>(static_cast<int>(a.x)), b.x) << what;
    EXPECT_EQ(static_cast<double>(static_cast<int>(a.y)), b.y) << what;
    EXPECT_EQ(a.controlType, b.controlType) << what;
    EXPECT_EQ(a.signalControllerId, b.signalControllerId) << what;
    EXPECT_EQ(Ids(a.inLinks), Ids(b.inLinks)) << what;
    EXPECT_EQ(Ids(a.outLinks), Ids(b.outLinks)) << what;
  }

  auto linksA = Items(saved.Links());
  auto linksB = Items(read.Links());
  for (std::size_t i = 0; i < linksA.size(); ++i) {
    const CLink& a = *linksA[i];
    const CLink& b = *linksB[i];
    const std::string what = "link " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.linkType, b.linkType) << what;
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_EQ(IdOf(a.upstreamNode), IdOf(b.upstreamNode)) << what;
    EXPECT_EQ(IdOf(a.downstreamNode), IdOf(b.downstreamNode)) << what;
    EXPECT_EQ(a.upstreamOrder, b.upstreamOrder) << what;
    EXPECT_EQ(a.downstreamOrder, b.downstreamOrder) << what;
    EXPECT_EQ(a.direction, b.direction) << what;
    EXPECT_EQ(Ids(a.segments), Ids(b.segments)) << what;
    EXPECT_EQ(IdOf(a.reverseLink), IdOf(b.reverseLink)) << what;
    // Lengths reach into the nodes, whose positions the file keeps in whole metres.
    EXPECT_NEAR(a.length, b.length, 2.0) << what;
  }

  auto segmentsA = Items(saved.Segments());
  auto segmentsB = Items(read.Segments());
  for (std::size_t i = 0; i < segmentsA.size(); ++i) {
    const CSegment& a = *segmentsA[i];
    const CSegment& b = *segmentsB[i];
    const std::string what = "segment " + std::to_string(a.id);
    const CSegmentTrafficAttr& x = a.trafficAttr;
    const CSegmentTrafficAttr& y = b.trafficAttr;
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(IdOf(a.link), IdOf(b.link)) << what;
    EXPECT_EQ(x.type, y.type) << what;
    EXPECT_EQ(x.surface, y.surface) << what;
    // The number of decimals passed for each field sets how much rounding is accepted, so a change
    // in the precision of the saved file has to be repeated here. The values from
    // SetTrafficAttributes have at most three decimals and fit the four allowed for alpha, beta
    // and the densities.
    ExpectWritten(x.designSpeed, y.designSpeed, 2, what + " design speed");
    ExpectWritten(x.speedLimit, y.speedLimit, 2, what + " speed limit");
    ExpectWritten(x.truckSpeedLimit, y.truckSpeedLimit, 2, what + " truck speed limit");
    ExpectWritten(x.freeFlowSpeed, y.freeFlowSpeed, 2, what + " free-flow speed");
    ExpectWritten(x.alpha, y.alpha, 4, what + " alpha");
    ExpectWritten(x.beta, y.beta, 4, what + " beta");
    ExpectWritten(x.breakpointDensity, y.breakpointDensity, 4, what + " k0");
    ExpectWritten(x.jamDensity, y.jamDensity, 4, what + " kj");
    ExpectWritten(x.minSpeed, y.minSpeed, 2, what + " vmin");
    ExpectWritten(x.sirLength, y.sirLength, 1, what + " SIR length");
    EXPECT_EQ(a.grade, b.grade) << what;
    ExpectWritten(a.width, b.width, 2, what + " width");
    EXPECT_EQ(a.curved, b.curved) << what;
    EXPECT_EQ(a.hasToll, b.hasToll) << what;
    ExpectPoint(a.leftStart, b.leftStart, what + " leftStart");
    ExpectPoint(a.leftMiddle, b.leftMiddle, what + " leftMiddle");
    ExpectPoint(a.leftEnd, b.leftEnd, what + " leftEnd");
    ExpectPoint(a.rightStart, b.rightStart, what + " rightStart");
    ExpectPoint(a.rightMiddle, b.rightMiddle, what + " rightMiddle");
    ExpectPoint(a.rightEnd, b.rightEnd, what + " rightEnd");
    EXPECT_EQ(Ids(a.laneGroups), Ids(b.laneGroups)) << what;
    EXPECT_EQ(Ids(a.lanes), Ids(b.lanes)) << what;
    EXPECT_EQ(a.laneCount, b.laneCount) << what;
    EXPECT_EQ(a.laneGroupCount, b.laneGroupCount) << what;
    EXPECT_EQ(a.orderInLink, b.orderInLink) << what;
    EXPECT_EQ(Ids(a.sensors), Ids(b.sensors)) << what;
    EXPECT_EQ(Ids(a.devices), Ids(b.devices)) << what;
  }

  auto groupsA = Items(saved.LaneGroups());
  auto groupsB = Items(read.LaneGroups());
  for (std::size_t i = 0; i < groupsA.size(); ++i) {
    const CLaneGroup& a = *groupsA[i];
    const CLaneGroup& b = *groupsB[i];
    const std::string what = "lane group " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(IdOf(a.segment), IdOf(b.segment)) << what;
    // Saturation flow is in vehicles per second, a small number: 495 vehicles per lane in 900 s is
    // 0.55. Half a unit of the fifth decimal is 0.000005, or 0.018 vehicles an hour.
    ExpectWritten(a.saturationFlow, b.saturationFlow, 5, what + " saturation flow");
    EXPECT_EQ(a.signalPhase, b.signalPhase) << what;
    ExpectWritten(a.minGreen, b.minGreen, 2, what + " min green");
    ExpectWritten(a.maxGreen, b.maxGreen, 2, what + " max green");
    ExpectWritten(a.unitExtension, b.unitExtension, 2, what + " unit extension");
    EXPECT_EQ(Ids(a.lanes), Ids(b.lanes)) << what;
  }

  auto lanesA = Items(saved.Lanes());
  auto lanesB = Items(read.Lanes());
  for (std::size_t i = 0; i < lanesA.size(); ++i) {
    const CLane& a = *lanesA[i];
    const CLane& b = *lanesB[i];
    const std::string what = "lane " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.rule, b.rule) << what;
    EXPECT_EQ(IdOf(a.segment), IdOf(b.segment)) << what;
    EXPECT_EQ(IdOf(a.laneGroup), IdOf(b.laneGroup)) << what;
    EXPECT_EQ(a.position, b.position) << what;
    EXPECT_EQ(Ids(a.downstreamLanes), Ids(b.downstreamLanes)) << what;
    EXPECT_EQ(Ids(a.reachableLinks), Ids(b.reachableLinks)) << what;
  }

  auto sensorsA = Items(saved.Sensors());
  auto sensorsB = Items(read.Sensors());
  for (std::size_t i = 0; i < sensorsA.size(); ++i) {
    const CSensor& a = *sensorsA[i];
    const CSensor& b = *sensorsB[i];
    const std::string what = "sensor " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.type, b.type) << what;
    EXPECT_EQ(a.task, b.task) << what;
    ExpectWritten(a.zoneLength, b.zoneLength, 2, what + " zone length");
    EXPECT_EQ(IdOf(a.segment), IdOf(b.segment)) << what;
    ExpectWritten(a.position, b.position, 6, what + " position");
    ExpectWritten(a.workProbability, b.workProbability, 4, what + " work probability");
    EXPECT_EQ(IdOf(a.lane), IdOf(b.lane)) << what;
  }

  auto devicesA = Items(saved.ControlDevices());
  auto devicesB = Items(read.ControlDevices());
  for (std::size_t i = 0; i < devicesA.size(); ++i) {
    const CControlDevice& a = *devicesA[i];
    const CControlDevice& b = *devicesB[i];
    const std::string what = "device " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.type, b.type) << what;
    ExpectWritten(a.visibility, b.visibility, 2, what + " visibility");
    EXPECT_EQ(IdOf(a.segment), IdOf(b.segment)) << what;
    ExpectWritten(a.position, b.position, 6, what + " position");
    EXPECT_EQ(a.state, b.state) << what;
    EXPECT_EQ(IdOf(a.lane), IdOf(b.lane)) << what;
  }

  auto turnsA = Items(saved.TurnProhibitors());
  auto turnsB = Items(read.TurnProhibitors());
  for (std::size_t i = 0; i < turnsA.size(); ++i) {
    EXPECT_EQ(IdOf(turnsA[i]->fromLink), IdOf(turnsB[i]->fromLink));
    EXPECT_EQ(IdOf(turnsA[i]->toLink), IdOf(turnsB[i]->toLink));
  }

  auto controllersA = Items(saved.SignalControllers());
  auto controllersB = Items(read.SignalControllers());
  for (std::size_t i = 0; i < controllersA.size(); ++i) {
    const CSignalController& a = *controllersA[i];
    const CSignalController& b = *controllersB[i];
    const std::string what = "signal controller " + std::to_string(a.id);
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.typeCode, b.typeCode) << what;
    EXPECT_EQ(IdOf(a.node), IdOf(b.node)) << what;
    EXPECT_EQ(IdOf(a.segment), IdOf(b.segment)) << what;
    // The loop below tests the end of the saved plans alone while moving through both maps, so
    // unequal sizes would run past the end of the other.
    ASSERT_EQ(a.plans.size(), b.plans.size()) << what;
    for (auto pa = a.plans.begin(), pb = b.plans.begin(); pa != a.plans.end(); ++pa, ++pb) {
      EXPECT_EQ(pa->first, pb->first) << what;
      // Phases without green, amber or offset are not saved.
      std::vector<const CSignalPhase*> phasesA;
      // Any one of the three values keeps a phase, so one with amber alone still counts. A phase
      // that has just a minimum green or movements is dropped, and the read network must not
      // contain it.
      for (const auto& [n, p] : pa->second)
        if (p.offset > 0 || p.greenTime > 0 || p.amberTime > 0) phasesA.push_back(&p);
      ASSERT_EQ(phasesA.size(), pb->second.size()) << what;
      auto qb = pb->second.begin();
      for (const CSignalPhase* p : phasesA) {
        // Steps through the read phases alongside the kept saved ones; the size check above keeps
        // it within range. The map key is not compared, but the phaseID is.
        const CSignalPhase& q = (qb++)->second;
        EXPECT_EQ(p->phaseID, q.phaseID) << what;
        EXPECT_EQ(p->offset, q.offset) << what;
        EXPECT_EQ(p->greenTime, q.greenTime) << what;
        EXPECT_EQ(p->amberTime, q.amberTime) << what;
        EXPECT_EQ(p->minGreenTime, q.minGreenTime) << what;
        EXPECT_EQ(p->maxGreenTime, q.maxGreenTime) << what;
        EXPECT_EQ(p->extensionTime, q.extensionTime) << what;
        // The movements are indexed on both sides, so the lengths must agree first. A mismatch
        // ends the whole comparison, leaving later controllers and the loaders unchecked.
        ASSERT_EQ(p->linkMovements.size(), q.linkMovements.size()) << what;
        for (std::size_t m = 0; m < p->linkMovements.size(); ++m) {
          EXPECT_EQ(IdOf(p->linkMovements[m].first), IdOf(q.linkMovements[m].first)) << what;
          EXPECT_EQ(IdOf(p->linkMovements[m].second), IdOf(q.linkMovements[m].second)) << what;
        }
        ASSERT_EQ(p->segmentMovements.size(), q.segmentMovements.size()) << what;
        for (std::size_t m = 0; m < p->segmentMovements.size(); ++m) {
          EXPECT_EQ(IdOf(p->segmentMovements[m].first), IdOf(q.segmentMovements[m].first)) << what;
          EXPECT_EQ(IdOf(p->segmentMovements[m].second), IdOf(q.segmentMovements[m].second)) << what;
        }
      }
    }
  }

  // Loaders are rebuilt from the zones in ascending id order on reading.
  std::vector<std::pair<int, int>> loadersA;
  std::vector<std::pair<int, int>> loadersB;
  for (const CLoader& l : saved.Loaders()) loadersA.emplace_back(l.id, IdOf(l.node));
  for (const CLoader& l : read.Loaders()) loadersB.emplace_back(l.id, IdOf(l.node));
  // Pairs sort by loader id first and then by node id. The read side is left as it came, so the
  // comparison also checks that reading produced ascending order.
  std::sort(loadersA.begin(), loadersA.end());
  EXPECT_EQ(loadersA, loadersB);
}

}  // namespace netfiles_test
