#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "NetfileTestSupport.h"
#include "netfiles/MitsimNetworkBuilder.h"
#include "netfiles/MitsimNetworkImport.h"
#include "netfiles/MitsimNetworkWriter.h"
#include "netfiles/NetworkFileReader.h"
#include "network/NetworkViewObserver.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/TrafficNetwork.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

namespace fs = std::filesystem;

std::vector<int> LaneIds(const CSegment& s) {
  std::vector<int> ids;
  for (const CLaneRef& l : s.lanes) ids.push_back(l->id);
  return ids;
}

std::vector<int> SegmentIds(const CLink& link) {
  std::vector<int> ids;
  for (const CSegmentRef& s : link.segments) ids.push_back(s->id);
  return ids;
}

using netfiles_test::Crlf;

// A small network built through the container's editing operations: nodes A (0, 0), B (600, 0),
// C (1200, 0) and D (600, 600); a two-way road A-B-C and a one-way link B -> D. A -> B has two
// segments, the second an arc; every segment has 3 lanes. A sensor on a lane, a lane-wide one,
// a ramp signal and a prohibited turn.
struct SmallNetwork {
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  CLink* ab = nullptr;
  CLink* bd = nullptr;

  CNode* Node(double x, double y, const char* name) { return test_net::NewNode(net, x, y, name); }
  CLink* Link(CNode* up, CNode* down) { return test_net::NewLink(net, up, down, 5); }
  CSegment* Straight(CLink* link, CDoublePoint a, CDoublePoint b) {
    return test_net::NewStraightSegment(net, link, a, b);
  }

  SmallNetwork() {
    CNode* a = Node(0, 0, "A");
    CNode* b = Node(600, 0, "B");
    CNode* c = Node(1200, 0, "C");
    CNode* d = Node(600, 600, "D");
    ab = Link(a, b);
    CLink* ba = Link(b, a);
    CLink* bc = Link(b, c);
    CLink* cb = Link(c, b);
    bd = Link(b, d);
    Straight(ab, {20, 0}, {300, 0});
    const int arcId = net.FirstFreeSegmentId();
    net.MarkSegmentId(arcId);
    net.CreateArcSegment(ab, arcId, 300, 0, 440, -40, 580, 0, true, 5, 0x808080);
    Straight(ba, {580, 12}, {20, 12});
    Straight(bc, {620, 0}, {1180, 0});
    Straight(cb, {1180, 12}, {620, 12});
    CSegment* toD = Straight(bd, {600, 20}, {600, 580});
    toD->trafficAttr.speedLimit = 59.9;
    toD->grade = -2;

    CSensor sensor;
    sensor.id = 3;
    sensor.segment = toD;
    sensor.lane = toD->lanes[1];
    sensor.position = 0.5;
    sensor.zoneLength = 12.5;
    net.AddSensor(sensor);
    toD->sensors.push_back(&test_net::Writable(net.Sensors().back()));
    sensor.id = 4;
    sensor.lane.Clear();
    net.AddSensor(sensor);
    toD->sensors.push_back(&test_net::Writable(net.Sensors().back()));

    CControlDevice device;
    device.id = 8;
    device.type = CControlDevice::kMultiPeriodSignal;
    device.state = CControlDevice::kStateGreen;
    device.segment = toD;
    device.lane = toD->lanes[0];
    net.AddControlDevice(device);
    toD->devices.push_back(&test_net::Writable(net.ControlDevices().back()));

    CTurnProhibitors turn;
    turn.fromLink = ab;
    turn.toLink = bd;
    net.AddTurnProhibitor(turn);

    net.RebuildTopology(false);
    for (CLink& link : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&link);
    net.RebuildIdPools();
    net.ComputeNetworkExtents();
  }
};

class Mitsim : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }
  static std::string Read(const std::string& path) { return test_files::ReadBytes(path); }

  // Imports into `net`; what went to stderr lands in err_.
  CMitsimImportResult Import(CTrafficNetwork& net, const std::string& path) {
    ::testing::internal::CaptureStderr();
    CMitsimImportResult r = ImportMitsimNetwork(net, path);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  test_settings::ScopedUserSettings settings_;
  test_files::TempFolder folder_{"mitsim"};
  std::string err_;
};

// ---------------------------------------------------------------------------------------------
// Export

// The layout MITSIMLab reads, byte for byte: CR LF, the links head with three counts, a lane
// connections head without count when there are none, lane ids only where a sensor or device
// has a lane, hexadecimal device states, values cut to whole numbers where the format wants them.
TEST_F(Mitsim, ExportWritesTheFormatByteForByte) {
  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  CNode node;
  node.id = 1;
  node.name = "a";
  net.AddNode(node);
  node.id = 2;
  node.nodeType = CNode::kExit;
  node.name = "b";
  net.AddNode(node);
  CLink link;
  link.id = 7;
  link.linkType = 5;
  link.upstreamNode = net.FindNode(1);
  link.downstreamNode = net.FindNode(2);
  net.AddLink(link);
  CSegment segment;
  segment.id = 3;
  segment.link = net.FindLink(7);
  segment.trafficAttr.speedLimit = 99.9;
  segment.trafficAttr.freeFlowSpeed = 80.5;
  segment.grade = -3;
  segment.leftStart = {0, 0};
  segment.leftEnd = {100.456, -0.004};
  net.InsertSegment(segment, true);
  CSegment* s = net.FindSegment(3);
  net.FindLink(7)->segments.push_back(s);
  for (int id : {10, 11}) {
    CLane lane;
    lane.id = id;
    lane.rule = id == 11 ? CLane::kThroughLeft : CLane::kThrough;
    lane.segment = s;
    net.AddLane(lane);
    s->lanes.push_back(&test_net::Writable(net.Lanes().back()));
  }
  CSensor sensor;
  sensor.id = 4;
  sensor.task = CSensor::kTravelTime;
  sensor.zoneLength = 15.9;
  sensor.segment = s;
  sensor.position = 0.5;
  net.AddSensor(sensor);
  sensor.id = 5;
  sensor.lane = net.FindLane(11);
  sensor.workProbability = 0.75;
  net.AddSensor(sensor);
  CControlDevice device;
  device.id = 6;
  device.type = CControlDevice::kVariableSpeedLimit;
  device.visibility = 30.7;
  device.segment = s;
  device.position = 0.25;
  device.state = CControlDevice::kStateFlashing;
  net.AddControlDevice(device);

  const std::string path = Path("tiny.MITSIMDat");
  ASSERT_TRUE(ExportMitsimNetwork(net, path, "tiny").ok);
  EXPECT_EQ(Read(path), Crlf("[Title] : \"tiny\"\n"
                             "\n"
                             "[Link Labels] : 0\n"
                             "{ # {LabelID\t\"Street Name\"}\n"
                             "} // end of Link Labels\n"
                             "\n"
                             "[Nodes] : 2\n"
                             "{\n"
                             " # {NodeID\tType\tName}\n"
                             "\n"
                             "\t{1\t0\t\"a\"}\n"
                             "\t{2\t2\t\"b\"}\n"
                             "} // end of Nodes\n"
                             "\n"
                             "[Links] : 1 : 1 : 2\n"
                             "{\n"
                             " # Link: // listed in arbitrary order\n"
                             " # {LinkID\tLinkType\tUpNodeID\tDnNodeID\tLinkLabelID\n"
                             " #\n"
                             " # Segment: // listed upstrm to dnstrm within link\n"
                             " #\t{SegmentID\tSpeedLimit\tFreeSpeed\tGrad\tSpeedDensityIndex\n"
                             " #\t\t{StartingPntX\tStartingPntY\tBulge\tEndPntX\tEndPntY}\n"
                             " #\n"
                             " # Lane: // listed from left to right\n"
                             " #\t\t\t{LaneID\tRules}\n"
                             " #\t\t}\n"
                             " #\t}\n"
                             " # }\n"
                             "\n"
                             "\t{7\t5\t1\t2\t0\n"
                             "\t\t{3\t99\t80\t-3\n"
                             "\t\t\t{0.00\t0.00\t0.000000\t100.46\t-0.00}\n"
                             "\t\t\t{10\t0}\n"
                             "\t\t\t{11\t3}\n"
                             "\t\t}\n"
                             "\t}\n"
                             "} // end of Links\n"
                             "\n"
                             "[Lane Connections] : \n"
                             "{\n"
                             "} // end of Lane Connections\n"
                             "\n"
                             "[Turn Prohibitors] : 0\n"
                             "{\n"
                             " # {UpLink\tDnLink}\n"
                             "\n"
                             "} // end of Turn Prohibitions\n"
                             "\n"
                             "[Sensors] : 2\n"
                             "{\n"
                             " # {TypeCode\tTaskCode\tZoneLength\tSegmentID\tPosInSegment\n"
                             " #\t{SensorID\tWorkProbability\tLaneID} // lane specific\n"
                             " #\tor\n"
                             " #\t{SensorID\tWorkProbability} // link specific\n"
                             " # }\n"
                             "\n"
                             "\t{0\t1\t15\t3\t0.500000\n"
                             "\t\t{4\t1.0000\t}\n"
                             "\t  }\n"
                             "\t{0\t1\t15\t3\t0.500000\n"
                             "\t\t{5\t0.7500\t11}\n"
                             "\t  }\n"
                             "} // end of Sensors\n"
                             "\n"
                             "[Control Devices] : 1\n"
                             "{\n"
                             " # {TypeCode\tVisibility_Distance\tSegmentID\tPosInSegment\n"
                             " #\t{deviceID\tInitialState\tLaneID} // LUS and Ramp Meters are lane specific\n"
                             " #\tor\n"
                             " #\t{deviceID\tInitialState} // PS, VSLS and VMS are link specific\n"
                             " # }\n"
                             "\n"
                             "\t{2\t30\t3\t0.250000\n"
                             "\t\t{6\t0x5}\n"
                             "\t  }\n"
                             "} // end of devices\n"
                             "\n"));
}

TEST_F(Mitsim, ExportRecordsOfConnectionsArcsAndLaneBoundDevices) {
  SmallNetwork small;
  CTrafficNetwork& net = small.net;
  std::string text;

  // An arc whose left edge turns counter-clockwise has a negative bulge.
  const CSegment& arc = *small.ab->segments[1];
  ASSERT_TRUE(arc.curved);
  ASSERT_TRUE(CNetworkElement::IsArcCounterclockwise(arc.leftStart, arc.leftMiddle, arc.leftEnd));
  CMitsimNetworkWriter::WriteSegmentRecord(arc, text);
  EXPECT_NE(text.find("\t-0."), std::string::npos) << text;

  const CLane& lane = *small.ab->segments[0]->lanes[0];
  ASSERT_FALSE(lane.downstreamLanes.empty());
  EXPECT_TRUE(CMitsimNetworkWriter::WriteLaneConnectionRecord(lane, text));
  std::string expected;
  for (const CLaneRef& down : lane.downstreamLanes)
    expected += "\t{" + std::to_string(lane.id) + "\t" + std::to_string(down->id) + "}\n";
  EXPECT_EQ(text, expected);
  CLane lonely;
  text = "stale";
  EXPECT_FALSE(CMitsimNetworkWriter::WriteLaneConnectionRecord(lonely, text));
  EXPECT_EQ(text, "");

  const CControlDevice& device = net.ControlDevices().front();
  CMitsimNetworkWriter::WriteControlDeviceRecord(device, text);
  EXPECT_EQ(text, "\t{1\t15\t" + std::to_string(device.segment->id) + "\t0.000000\n\t\t{8\t0x3\t" +
                      std::to_string(device.lane->id) + "}\n\t  }\n");

  // The export changes nothing: no renumbering, no rebuild.
  const std::size_t nodes = net.Nodes().size();
  const int firstLink = net.Links().front().id;
  ASSERT_TRUE(ExportMitsimNetwork(net, Path("small.MITSIMDat"), "small").ok);
  EXPECT_EQ(net.Nodes().size(), nodes);
  EXPECT_EQ(net.Links().front().id, firstLink);
}

TEST_F(Mitsim, ExportToAnUnwritablePlaceFailsAndLeavesNothing) {
  SmallNetwork small;
  EXPECT_FALSE(ExportMitsimNetwork(small.net, Path("no/such/folder/x.MITSIMDat"), "x").ok);
  EXPECT_FALSE(fs::exists(Path("no")));
}

// ---------------------------------------------------------------------------------------------
// Round trip

TEST_F(Mitsim, RoundTripKeepsCountsAndConvertsUnits) {
  SmallNetwork small;
  const CTrafficNetwork& before = small.net;
  const std::string path = Path("small.MITSIMDat");
  ASSERT_TRUE(ExportMitsimNetwork(before, path, "small").ok);

  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& after = *holder;
  const CMitsimImportResult r = Import(after, path);
  ASSERT_TRUE(r.replaced);
  EXPECT_TRUE(r.read.IsWhole()) << err_;
  EXPECT_EQ(err_, "");

  EXPECT_EQ(after.Nodes().size(), before.Nodes().size());
  EXPECT_EQ(after.Links().size(), before.Links().size());
  EXPECT_EQ(after.Segments().size(), before.Segments().size());
  EXPECT_EQ(after.Lanes().size(), before.Lanes().size());
  EXPECT_EQ(after.Sensors().size(), before.Sensors().size());
  EXPECT_EQ(after.ControlDevices().size(), before.ControlDevices().size());
  EXPECT_EQ(after.TurnProhibitors().size(), before.TurnProhibitors().size());
  EXPECT_EQ(after.GetNodeCount(), static_cast<int>(before.Nodes().size()));
  EXPECT_EQ(after.GetLaneCount(), static_cast<int>(before.Lanes().size()));

  // Not the same network: MITSIMLab's units and lane order are applied to what was written.
  for (const CSegment& old : before.Segments()) {
    SCOPED_TRACE(old.id);
    const CSegment* now = after.FindSegment(old.id);
    ASSERT_NE(now, nullptr);
    EXPECT_DOUBLE_EQ(now->trafficAttr.speedLimit, std::trunc(old.trafficAttr.speedLimit) * 1.609);
    // Written with two decimals.
    EXPECT_NEAR(now->leftStart.x, old.leftStart.x * 0.3048, 0.005 * 0.3048);
    EXPECT_NEAR(now->leftEnd.y, old.leftEnd.y * 0.3048, 0.005 * 0.3048);
    std::vector<int> reversed = LaneIds(old);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(LaneIds(*now), reversed);
    EXPECT_EQ(now->grade, old.grade);
    EXPECT_EQ(now->curved, old.curved);
  }
  // The arc comes back on the other side of its chord.
  const CSegment& arc = *small.ab->segments[1];
  const CSegment* arcNow = after.FindSegment(arc.id);
  EXPECT_NE(CNetworkElement::IsArcCounterclockwise(arcNow->leftStart, arcNow->leftMiddle, arcNow->leftEnd),
            CNetworkElement::IsArcCounterclockwise(arc.leftStart, arc.leftMiddle, arc.leftEnd));

  const CSensor* onLane = after.FindSensor(3);
  ASSERT_NE(onLane, nullptr);
  EXPECT_EQ(onLane->lane->id, before.FindSensor(3)->lane->id);
  EXPECT_TRUE(after.FindSensor(4)->lane.IsEmpty());
  EXPECT_DOUBLE_EQ(after.FindSensor(4)->zoneLength, 12.0);
  EXPECT_EQ(after.FindControlDevice(8)->state, CControlDevice::kStateGreen);
  EXPECT_EQ(after.TurnProhibitors().front().fromLink->id, small.ab->id);
  EXPECT_EQ(after.TurnProhibitors().front().toLink->id, small.bd->id);
  EXPECT_EQ(after.FindNode(0)->name, "A");
}

// ---------------------------------------------------------------------------------------------
// Import of a hand-written file

const char* const kHandWritten = R"([Title] : "hand written"

[Link Labels] : 1
{
  {1 "Main Street"}
}

[Nodes] : 5
{
  {1 0 "west"}
  {2 0 "middle"}
  {3 2 "east"}
  {4 2 "far"}
  {9 0 "lonely"}
}

[Links] : 3 : 6 : 17
{
  {10 5 1 2 0
    {100 60 55.9 -3
      {0 0 0.2 1000 0}
      {1000 0}
      {1001 3}
      {1002 4}
    }
  }
  {11 6 2 3 0
    {101 45 45 0
      {1000 0 0 2000 0}
      {1010 0}
      {1011 0}
    }
    {102 45 45 0
      {2000 0 -0.1 3000 0}
      {1020 0}
      {1021 0}
    }
  }
  {12 0 3 4 0
    {103 65 65 2
      {3000 0 0 3500 0}
      {1030 0} {1031 0} {1032 0} {1033 0} {1034 0}
    }
    {104 65 65 2
      {3500 0 0 3530 0}
      {1040 0} {1041 0} {1042 0} {1043 0} {1044 0}
    }
    {105 65 65 2
      {3530 0 0 4000 0}
      {1050 0} {1051 0} {1052 0} {1053 0} {1054 0}
    }
  }
}

[Lane Connections] : 3
{
  {1000 1010}
  {1010 1020}
  {1011 1021}
}

[Turn Prohibitors] : 1
{
  {10 11}
}

[Sensors] : 2
{
  {0 1 15.7 100 0.5
    {7 0.95 1001}
    {8 1 -1}
  }
  {2 0 10 101 0.25
    {9 0.5}
  }
}

[Control Devices] : 2
{
  {1 30.9 101 0.75
    {4 0x3 1010}
  }
  {0 10 102 0.5
    {5 10}
  }
}
)";

TEST_F(Mitsim, HandWrittenFileImportsWithUnitConversions) {
  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  const CMitsimImportResult r = Import(net, Write("hand.MITSIMDat", kHandWritten));
  ASSERT_TRUE(r.replaced);
  EXPECT_TRUE(r.read.IsWhole()) << err_;

  // The node no link touches is gone; the others sit at their links' ends (feet to metres).
  EXPECT_EQ(net.Nodes().size(), 4u);
  EXPECT_EQ(net.FindNode(9), nullptr);
  EXPECT_EQ(net.FindNode(3)->nodeType, CNode::kExit);
  EXPECT_EQ(net.FindNode(2)->name, "middle");
  EXPECT_NEAR(net.FindNode(1)->x, 0.0, 1e-9);
  EXPECT_NEAR(net.FindNode(4)->x, 4000 * 0.3048, 1e-9);

  const CSegment* s100 = net.FindSegment(100);
  ASSERT_NE(s100, nullptr);
  EXPECT_DOUBLE_EQ(s100->trafficAttr.speedLimit, 60 * 1.609);
  EXPECT_DOUBLE_EQ(s100->trafficAttr.freeFlowSpeed, 55 * 1.609);  // whole miles per hour
  EXPECT_EQ(s100->grade, -3);
  EXPECT_NEAR(s100->leftEnd.x, 304.8, 1e-9);
  EXPECT_DOUBLE_EQ(s100->width, 12.0);
  // A positive bulge turns counter-clockwise, a negative one clockwise.
  ASSERT_TRUE(s100->curved);
  EXPECT_TRUE(CNetworkElement::IsArcCounterclockwise(s100->leftStart, s100->leftMiddle, s100->leftEnd));
  const CSegment* s102 = net.FindSegment(102);
  ASSERT_TRUE(s102->curved);
  EXPECT_FALSE(CNetworkElement::IsArcCounterclockwise(s102->leftStart, s102->leftMiddle, s102->leftEnd));
  EXPECT_FALSE(net.FindSegment(101)->curved);

  // Lanes come from the left in the file and from the right edge in the segment.
  EXPECT_EQ(LaneIds(*s100), (std::vector<int>{1002, 1001, 1000}));
  EXPECT_EQ(net.FindLane(1001)->rule, CLane::kThroughLeft);
  EXPECT_EQ(net.FindLane(1002)->position, 0);

  // Lane groups: 2 on a last segment of 3 lanes, 3 on one of 5, 1 elsewhere.
  EXPECT_EQ(s100->laneGroups.size(), 2u);
  EXPECT_EQ(net.FindSegment(101)->laneGroups.size(), 1u);
  EXPECT_EQ(s102->laneGroups.size(), 1u);
  EXPECT_EQ(net.FindSegment(105)->laneGroups.size(), 3u);
  EXPECT_EQ(net.FindSegment(103)->laneGroups.size(), 1u);
  for (const CLane& lane : net.Lanes()) EXPECT_TRUE(lane.laneGroup) << lane.id;

  // The 9 m segment went into the one before it; the first and the long last stay.
  EXPECT_EQ(SegmentIds(*net.FindLink(12)), (std::vector<int>{103, 105}));
  EXPECT_EQ(net.FindSegment(104), nullptr);
  EXPECT_EQ(net.FindLane(1040), nullptr);

  // The file's connections stay where the last segment has fewer than 3 lanes.
  ASSERT_EQ(net.FindLane(1010)->downstreamLanes.size(), 1u);
  EXPECT_EQ(net.FindLane(1010)->downstreamLanes[0]->id, 1020);
  EXPECT_EQ(net.FindLane(1011)->downstreamLanes[0]->id, 1021);

  ASSERT_EQ(net.TurnProhibitors().size(), 1u);
  EXPECT_EQ(net.TurnProhibitors().front().fromLink->id, 10);
  EXPECT_EQ(net.TurnProhibitors().front().toLink->id, 11);
  EXPECT_EQ(net.FindLink(11)->linkType, 6);

  // One sensor group, two sensors on the same spot.
  ASSERT_EQ(net.Sensors().size(), 3u);
  const CSensor* s7 = net.FindSensor(7);
  const CSensor* s8 = net.FindSensor(8);
  EXPECT_EQ(s7->lane->id, 1001);
  EXPECT_TRUE(s8->lane.IsEmpty());
  EXPECT_EQ(s7->task, CSensor::kTravelTime);
  EXPECT_DOUBLE_EQ(s8->zoneLength, 15.7);  // not converted
  EXPECT_DOUBLE_EQ(s8->position, 0.5);
  EXPECT_DOUBLE_EQ(s7->workProbability, 0.95);
  EXPECT_EQ(s100->sensors.size(), 2u);
  EXPECT_EQ(net.FindSensor(9)->type, CSensor::kVideo);

  const CControlDevice* d4 = net.FindControlDevice(4);
  EXPECT_EQ(d4->state, 3);
  EXPECT_EQ(d4->lane->id, 1010);
  EXPECT_DOUBLE_EQ(d4->visibility, 30.9);
  EXPECT_EQ(net.FindSegment(101)->devices.size(), 1u);
  EXPECT_EQ(net.FindControlDevice(5)->state, 16);  // hexadecimal digits even without 0x
  EXPECT_TRUE(net.FindControlDevice(5)->lane.IsEmpty());

  // Ids read are taken in the pools.
  EXPECT_EQ(net.FirstFreeNodeId(), 0);
  net.MarkNodeId(0);
  EXPECT_EQ(net.FirstFreeNodeId(), 5);
}

TEST(MitsimHexState, ReadsAsStrtoulInBase16) {
  struct Case {
    const char* text;
    int state;
  };
  for (const Case& c : {Case{"0x3", 3}, Case{"3", 3}, Case{"10", 16}, Case{"0X1", 1}, Case{"-1", -1},
                        Case{"0x1.5", 1}, Case{"+7", 7}, Case{"", 0}, Case{"99999999999", -1}}) {
    EXPECT_EQ(CMitsimNetworkBuilder::ParseHexState(c.text), c.state) << c.text;
  }
}

// A link whose last segment gets lane groups takes the default lane connections, and the defaults
// give none to some lanes: six lanes or more, or a lane beyond the lanes it would lead into. Those
// lanes keep the connections the file lists, or a six-lane approach would end with no way out.
TEST_F(Mitsim, LanesTheDefaultsLeaveUnconnectedKeepTheFilesConnections) {
  const std::string path = Write("junction.MITSIMDat",
                                 "[Title] : \"junction\"\n"
                                 "[Link Labels] : 0 { }\n"
                                 "[Nodes] : 5 { {1 0 \"w\"} {2 0 \"j\"} {3 0 \"e\"} {4 0 \"s\"} {5 0 \"nw\"} }\n"
                                 "[Links] : {\n"
                                 "  {10 0 1 2 0 {100 50 50 0 {0 0 0 1000 0} {101 0} {102 0} {103 0} {104 0} {105 0} {106 0}} }\n"
                                 "  {11 0 2 3 0 {110 50 50 0 {1000 0 0 2000 0} {111 0} {112 0}} }\n"
                                 "  {12 0 2 4 0 {120 50 50 0 {1000 0 0 1000 -1000} {121 0} {122 0}} }\n"
                                 "  {13 0 5 2 0 {130 50 50 0 {0 200 0 1000 200} {131 0} {132 0} {133 0}} }\n"
                                 "}\n"
                                 "[Lane Connections] : { {101 111} {102 112} {105 121} {106 122} {131 112} {133 121} }\n"
                                 "[Turn Prohibitors] : { }\n"
                                 "[Sensors] : { }\n"
                                 "[Control Devices] : { }\n");
  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  const CMitsimImportResult r = Import(net, path);
  ASSERT_TRUE(r.replaced);
  ASSERT_TRUE(r.read.IsWhole()) << err_;
  ASSERT_EQ(net.FindSegment(100)->laneGroups.size(), 3u);  // regrouped: its link's defaults were made
  const auto downstream = [&](int lane) {
    std::vector<int> ids;
    for (const CLaneRef& d : net.FindLane(lane)->downstreamLanes) ids.push_back(d->id);
    return ids;
  };
  const auto reachable = [&](int lane) {
    std::vector<int> ids;
    for (const CLinkRef& l : net.FindLane(lane)->reachableLinks) ids.push_back(l->id);
    return ids;
  };
  // The six lanes: the defaults give none, the file's stay, each once.
  EXPECT_EQ(downstream(101), std::vector<int>{111});
  EXPECT_EQ(downstream(102), std::vector<int>{112});
  EXPECT_EQ(downstream(105), std::vector<int>{121});
  EXPECT_EQ(downstream(106), std::vector<int>{122});
  EXPECT_EQ(reachable(102), std::vector<int>{11});
  EXPECT_EQ(reachable(106), std::vector<int>{12});
  EXPECT_TRUE(downstream(103).empty());  // the file gave none either
  // Three lanes into two straight on: the right two take the defaults instead of the file's, the
  // left one has no default lane to go straight into and keeps the file's.
  const std::vector<int> right = downstream(133);
  EXPECT_NE(std::find(right.begin(), right.end(), 112), right.end());
  EXPECT_EQ(std::find(right.begin(), right.end(), 121), right.end());
  EXPECT_EQ(downstream(132), std::vector<int>{111});
  EXPECT_EQ(downstream(131), std::vector<int>{112});
}

// Records that name elements the file does not define are reported and skipped; the records
// around them are read as usual.
TEST_F(Mitsim, RecordsNamingMissingElementsAreSkippedAndReported) {
  const std::string path = Write("missing.MITSIMDat",
                                 "[Title] : \"x\"\n"
                                 "[Link Labels] : 0 { }\n"
                                 "[Nodes] : 2 { {1 0 \"a\"} {2 0 \"b\"} }\n"
                                 "[Links] : {\n"
                                 "  {10 0 1 5 0 {100 50 50 0 {0 0 0 1000 0} {1 0}} }\n"
                                 "  {11 0 1 2 0 {101 50 50 0 {0 0 0 1000 0} {2 0} {3 0}} }\n"
                                 "}\n"
                                 "[Lane Connections] : { {2 99} {2 3} }\n"
                                 "[Turn Prohibitors] : { {11 10} {11 11} }\n"
                                 "[Sensors] : { {0 0 10 100 0.5 {1 1 1}} {0 0 10 101 0.5 {2 1}} }\n"
                                 "[Control Devices] : { {0 10 77 0.5 {1 0x1}} {0 10 101 0.5 {2 0x2}} }\n");
  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  const CMitsimImportResult r = Import(net, path);
  ASSERT_TRUE(r.replaced);
  EXPECT_EQ(r.read.status, ReadStatus::Recovered);
  ASSERT_EQ(r.read.problems.size(), 5u) << err_;
  EXPECT_EQ(r.read.problems[0].line, 5);
  EXPECT_EQ(r.read.problems[0].column, 3);
  EXPECT_EQ(r.read.problems[0].file, path);
  EXPECT_NE(r.read.problems[0].message.find("link 10"), std::string::npos);
  EXPECT_EQ(r.read.problems[1].line, 8);
  EXPECT_EQ(r.read.problems[2].line, 9);
  EXPECT_EQ(r.read.problems[3].line, 10);
  EXPECT_EQ(r.read.problems[4].line, 11);
  EXPECT_NE(err_.find(path + ":5:3:"), std::string::npos) << err_;

  EXPECT_EQ(net.Links().size(), 1u);
  EXPECT_EQ(net.FindSegment(100), nullptr);
  EXPECT_EQ(net.Lanes().size(), 2u);
  ASSERT_EQ(net.FindLane(2)->downstreamLanes.size(), 1u);
  EXPECT_EQ(net.FindLane(2)->downstreamLanes[0]->id, 3);
  ASSERT_EQ(net.TurnProhibitors().size(), 1u);
  EXPECT_EQ(net.TurnProhibitors().front().toLink->id, 11);
  ASSERT_EQ(net.Sensors().size(), 1u);
  EXPECT_EQ(net.Sensors().front().id, 2);
  ASSERT_EQ(net.ControlDevices().size(), 1u);
  EXPECT_EQ(net.ControlDevices().front().id, 2);
}

// A section keyword the format does not know ends the read where it stands; what came before is
// kept and completed like a whole file.
TEST_F(Mitsim, UnknownSectionKeepsWhatWasReadBeforeIt) {
  const std::string path = Write("extra.MITSIMDat",
                                 "[Title] : \"x\"\n"
                                 "[Link Labels] : 0 { }\n"
                                 "[Nodes] : 2 { {1 0 \"a\"} {2 0 \"b\"} }\n"
                                 "[Links] : 1 : 1 : 2 {\n"
                                 "  {10 0 1 2 0 {100 50 50 0 {0 0 0 1000 0} {1 0} {2 0}} }\n"
                                 "}\n"
                                 "[Signals] : 1 { {1 2 3} }\n"
                                 "[Lane Connections] : { {1 2} }\n"
                                 "[Turn Prohibitors] : { }\n"
                                 "[Sensors] : { {0 0 10 100 0.5 {2 1}} }\n"
                                 "[Control Devices] : { }\n");
  SmallNetwork small;
  CTrafficNetwork& net = small.net;
  const CMitsimImportResult r = Import(net, path);
  ASSERT_TRUE(r.replaced);
  EXPECT_EQ(r.read.status, ReadStatus::Stopped);
  ASSERT_EQ(r.read.problems.size(), 1u);
  EXPECT_EQ(r.read.problems[0].line, 7);
  EXPECT_NE(err_.find("Parse exception: "), std::string::npos) << err_;
  EXPECT_EQ(net.Nodes().size(), 2u);
  EXPECT_EQ(net.Links().size(), 1u);
  EXPECT_EQ(net.Lanes().size(), 2u);
  EXPECT_TRUE(net.Sensors().empty());
  EXPECT_TRUE(net.FindLane(1)->downstreamLanes.empty());
  EXPECT_NE(net.FindNode(2)->x, 0.0);  // completed: nodes placed at their links' ends
}

// Sections are required: one that is missing costs every section after it.
TEST_F(Mitsim, MissingSectionLosesTheSectionsAfterIt) {
  const std::string path = Write("nolabels.MITSIMDat",
                                 "[Title] : \"x\"\n"
                                 "[Nodes] : 2 { {1 0 \"a\"} {2 0 \"b\"} }\n"
                                 "[Links] : { {10 0 1 2 0 {100 50 50 0 {0 0 0 1000 0} {1 0}}} }\n"
                                 "[Lane Connections] : { }\n"
                                 "[Turn Prohibitors] : { }\n"
                                 "[Sensors] : { }\n"
                                 "[Control Devices] : { }\n");
  SmallNetwork small;
  const std::size_t oldNodes = small.net.Nodes().size();
  const CMitsimImportResult r = Import(small.net, path);
  EXPECT_EQ(r.read.status, ReadStatus::Recovered);
  EXPECT_GE(r.read.problems.size(), 2u);
  // Nothing but the title was read: the user's network stays.
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(small.net.Nodes().size(), oldNodes);
}

class RecordingView : public INetworkViewObserver {
 public:
  void OnSegmentRemoved(int) override { ++removed; }
  void OnHighlightIntersections(bool, const CIntersectionPreview*) override {}
  int removed = 0;
};

// A file that cannot be read must not cost the user the network on screen.
TEST_F(Mitsim, UnreadableFileLeavesTheNetworkUntouched) {
  SmallNetwork small;
  CTrafficNetwork& net = small.net;
  const CNode* firstNode = &test_net::Writable(net.Nodes().front());
  const CSegment* arc = small.ab->segments[1].Get();
  const std::size_t nodes = net.Nodes().size();
  const std::size_t lanes = net.Lanes().size();
  const CDoubleRect extents = net.GetExtents();

  const std::string garbage = Write("picture.MITSIMDat", "GIF89a\x01\x02\x80\xff[Nodes]");
  const std::string directory = Path("folder.MITSIMDat");
  fs::create_directories(directory);
  for (const std::string& path : {Path("missing.MITSIMDat"), garbage, directory}) {
    SCOPED_TRACE(path);
    const CMitsimImportResult r = Import(net, path);
    EXPECT_FALSE(r.replaced);
    EXPECT_FALSE(r.read.problems.empty());
    EXPECT_EQ(net.Nodes().size(), nodes);
    EXPECT_EQ(net.Lanes().size(), lanes);
    EXPECT_EQ(&test_net::Writable(net.Nodes().front()), firstNode);
    EXPECT_EQ(net.FindSegment(arc->id), arc);
    EXPECT_EQ(net.GetExtents(), extents);
  }
  EXPECT_FALSE(Import(net, Path("missing.MITSIMDat")).read.opened);
}

// The network the file gave replaces the whole network; the view stays registered, and the OD
// demand pointer goes as with a reset.
TEST_F(Mitsim, ImportReplacesTheWholeNetworkButKeepsTheView) {
  SmallNetwork small;
  CTrafficNetwork& net = small.net;
  RecordingView view;
  net.SetHighlightView(&view);
  net.SetGisPolylines({{{1, 1}, {2, 2}}});
  net.SetPeriodCycleUnits({{0, 1.5}});
  ASSERT_NE(net.PickSegment({604, 300}), nullptr);  // the picking index now knows the old elements
  const int replacedLinkId = small.bd->id;  // small's element pointers die with the import

  const CMitsimImportResult r = Import(net, Write("hand.MITSIMDat", kHandWritten));
  ASSERT_TRUE(r.replaced);
  EXPECT_EQ(net.GetHighlightView(), &view);
  EXPECT_EQ(view.removed, 0);  // the merges of the import happen before the view sees the network
  EXPECT_EQ(net.GetOdDemand(), nullptr);
  EXPECT_TRUE(net.GisPolylines().empty());
  EXPECT_EQ(net.GetPeriodCycleUnits().at(0), 1.5);
  EXPECT_EQ(net.Nodes().size(), 4u);
  EXPECT_EQ(net.FindLink(replacedLinkId), nullptr);
  EXPECT_EQ(net.GetNodeCount(), 4);
  EXPECT_EQ(net.FindSegment(100)->link->id, 10);
  // The swapped-in elements are fully usable: picked, and edited through the network.
  EXPECT_EQ(net.PickSegment({450, -4}), net.FindSegment(101));
  EXPECT_EQ(net.PickSegment({604, 300}), nullptr);
  net.DeleteLink(net.FindLink(12));
  EXPECT_EQ(net.FindSegment(103), nullptr);
  EXPECT_EQ(net.FindLane(1050), nullptr);
}

// The sample network of examples/sample (signalised arterial, freeway with ramps, Chinese names)
// survives the trip through MITSIMLab's format in its counts and names.
TEST_F(Mitsim, SampleNetworkRoundTrip) {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& sample = *holder;
  ::testing::internal::CaptureStderr();
  const CReadResult opened = ReadNetworkFile(sample, std::string(source ? source : ".") + "/examples/sample/sample.dat");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened.IsWhole());
  ASSERT_GT(sample.Nodes().size(), 10u);
  const std::string path = Path("sample.MITSIMDat");
  ASSERT_TRUE(ExportMitsimNetwork(sample, path, netfiles_test::SampleTitle()).ok);

  auto imported = std::make_unique<CTrafficNetwork>();
  const CMitsimImportResult r = Import(*imported, path);
  ASSERT_TRUE(r.replaced);
  EXPECT_TRUE(r.read.IsWhole()) << err_;
  EXPECT_EQ(imported->Nodes().size(), sample.Nodes().size());
  EXPECT_EQ(imported->Links().size(), sample.Links().size());
  EXPECT_EQ(imported->Lanes().size(), sample.Lanes().size());
  EXPECT_EQ(imported->Sensors().size(), sample.Sensors().size());
  EXPECT_EQ(imported->ControlDevices().size(), sample.ControlDevices().size());
  EXPECT_EQ(imported->TurnProhibitors().size(), sample.TurnProhibitors().size());
  for (const CNode& node : sample.Nodes()) {
    const CNode* back = imported->FindNode(node.id);
    ASSERT_NE(back, nullptr) << node.id;
    EXPECT_EQ(back->name, node.name);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Faults found importing real files

namespace {

// Downstream lane ids of every lane of the link, in lane order.
std::vector<std::vector<int>> ConnectionsOf(const CLink& link) {
  std::vector<std::vector<int>> out;
  for (const CSegmentRef& s : link.segments)
    for (const CLaneRef& lane : s->lanes) {
      std::vector<int> ids;
      for (const CLaneRef& d : lane->downstreamLanes) ids.push_back(d->id);
      out.push_back(ids);
    }
  return out;
}

// Two-way roads of three lanes through node 2, each link one straight segment (feet).
const char* const kTwoWayRoads = R"([Title] : "two way"

[Link Labels] : 0
{
}

[Nodes] : 3
{
  {1 0 "west"}
  {2 0 "middle"}
  {3 0 "east"}
}

[Links] : 4 : 4 : 12
{
  {10 0 1 2 0
    {100 45 45 0
      {0 0 0 3000 0}
      {1000 0} {1001 0} {1002 0}
    }
  }
  {11 0 2 1 0
    {101 45 45 0
      {3000 40 0 0 40}
      {1010 0} {1011 0} {1012 0}
    }
  }
  {12 0 2 3 0
    {102 45 45 0
      {3000 0 0 6000 0}
      {1020 0} {1021 0} {1022 0}
    }
  }
  {13 0 3 2 0
    {103 45 45 0
      {6000 40 0 3000 40}
      {1030 0} {1031 0} {1032 0}
    }
  }
}

[Lane Connections] : 2
{
  {1000 1020}
  {1001 1010}
}
)";

}  // namespace

// The last segments' new lane groups give their links the default lane connections of the
// finished network: worked out once every segment has its geometry and every link its reverse
// link, never a turn into the link's own reverse link.
TEST_F(Mitsim, RegroupedLinksGetTheDefaultConnectionsOfTheFinishedNetwork) {
  auto net = std::make_unique<CTrafficNetwork>();
  ASSERT_TRUE(Import(*net, Write("two-way.MITSIMDat", kTwoWayRoads)).replaced) << err_;
  for (const CLink& link : net->Links()) {
    SCOPED_TRACE(link.id);
    ASSERT_TRUE(link.GetReverseLink());
    EXPECT_EQ(link.GetLastSegment()->laneGroups.size(), 2u);
    const std::vector<std::vector<int>> imported = ConnectionsOf(link);
    for (const CSegmentRef& s : link.segments)
      for (const CLaneRef& lane : s->lanes)
        for (const CLinkRef& reached : lane->reachableLinks) EXPECT_NE(reached->id, link.GetReverseLink()->id);
    net->RegenerateLaneConnections(net->FindLink(link.id));
    EXPECT_EQ(imported, ConnectionsOf(link));
  }
  // Straight on from 10 into 12, lane by lane; the file's U-turn 1001 -> 1010 is gone.
  for (const std::vector<int>& down : ConnectionsOf(*net->FindLink(10))) {
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(net->FindLane(down[0])->GetLink()->id, 12);
  }
}

// A file may connect any two lanes: a lane the short-segment merge deletes takes every connection
// into it along, also one from a lane of another link, so that nothing points at it afterwards.
TEST_F(Mitsim, MergedAwayLaneLeavesNoConnectionBehind) {
  const std::string text = R"([Title] : "dangling"

[Link Labels] : 0
{
}

[Nodes] : 3
{
  {1 0 "a"}
  {2 0 "b"}
  {3 0 "c"}
}

[Links] : 2 : 3 : 3
{
  {10 0 1 2 0
    {100 45 45 0
      {0 0 0 1000 0}
      {1000 0}
    }
  }
  {11 0 2 3 0
    {101 45 45 0
      {1000 0 0 4281 0}
      {1010 0}
    }
    {102 45 45 0
      {4281 0 0 4311 0}
      {1020 0}
    }
  }
}

[Lane Connections] : 1
{
  {1000 1020}
}
)";
  auto net = std::make_unique<CTrafficNetwork>();
  ASSERT_TRUE(Import(*net, Write("dangling.MITSIMDat", text)).replaced) << err_;
  ASSERT_EQ(net->FindSegment(102), nullptr);  // 30 ft: merged into segment 101
  ASSERT_EQ(net->FindLane(1020), nullptr);
  std::set<const CLane*> alive;
  for (const CLane& lane : net->Lanes()) alive.insert(&lane);
  for (const CLane& lane : net->Lanes())
    for (const CLaneRef& d : lane.downstreamLanes) EXPECT_TRUE(alive.count(d.Get())) << lane.id;
  EXPECT_TRUE(net->FindLane(1000)->downstreamLanes.empty());
  const std::string path = Path("exported.MITSIMDat");
  ASSERT_TRUE(ExportMitsimNetwork(*net, path, "dangling").ok);
  EXPECT_EQ(Read(path).find("1020"), std::string::npos);
}

// An imported link is given the side it is drawn on as a loaded one is, so that saving and
// loading it again keeps it.
TEST_F(Mitsim, ImportedLinksGetTheirDirection) {
  auto net = std::make_unique<CTrafficNetwork>();
  ASSERT_TRUE(Import(*net, Write("two-way.MITSIMDat", kTwoWayRoads)).replaced) << err_;
  std::vector<int> directions;
  for (const CLink& link : net->Links()) {
    CLink worked = link;
    worked.UpdateDirection();
    EXPECT_NE(link.direction, 0) << link.id;
    EXPECT_EQ(link.direction, worked.direction) << link.id;
    directions.push_back(link.direction);
  }
  const std::string saved = Path("saved.dat");
  ASSERT_TRUE(test_net::SaveNetwork(*net, saved, "t").ok);
  auto loaded = std::make_unique<CTrafficNetwork>();
  ::testing::internal::CaptureStderr();
  ReadNetworkFile(*loaded, saved);
  ::testing::internal::GetCapturedStderr();
  std::vector<int> reloaded;
  for (const CLink& link : loaded->Links()) reloaded.push_back(link.direction);
  EXPECT_EQ(reloaded, directions);
}

// A node with a negative id is reported where it is read and not added: no link could name it.
TEST_F(Mitsim, NegativeNodeIdIsReported) {
  std::string text = kTwoWayRoads;
  text.replace(text.find("[Nodes] : 3\n{\n"), 14, "[Nodes] : 4\n{\n  {-4 0 \"negative\"}\n");
  auto net = std::make_unique<CTrafficNetwork>();
  const CMitsimImportResult r = Import(*net, Write("negative.MITSIMDat", text));
  ASSERT_TRUE(r.replaced);
  ASSERT_FALSE(r.read.problems.empty());  // the file's missing later sections come after it
  EXPECT_EQ(r.read.problems[0].message, "node -4: a node id may not be negative; the node is skipped");
  EXPECT_EQ(r.read.problems[0].line, 9);
  EXPECT_EQ(net->GetNodeCount(), 3);
}
