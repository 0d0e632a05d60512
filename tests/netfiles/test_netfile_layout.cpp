// The own network file, signal.txt and GradeLengthPCE.dat as written, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NetfileTestSupport.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/NetworkBuilding.h"

using namespace netfiles_test;

namespace {

// A two-node network put together element by element, so that every value in the files below can
// be checked by hand (straight segments keep no middle points: 0, 0): a road between node 0 (in zone 0) and node 1 in both directions, the first
// link with two lanes in one group, the second with one lane and an empty second group; lane
// connections each way, a lane-specific loop, a message sign, a turn prohibition and the signal
// of node 1 with two plans.
struct TinyNetwork {
  // Members are initialised in declaration order, so holder has to stay above net: the reference
  // binds to the network that holder already owns.
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;

  // Fills a local segment, lets the network store it, then takes the address of the stored one
  // from the back of the segment list and hooks that into the link. This relies on InsertSegment
  // leaving the new segment last. The link must not point at the local s, which is gone when the
  // method returns.
  CSegment* AddSegment(int id, CLink* link, CDoublePoint start, CDoublePoint end) {
    CSegment s;
    s.id = id;
    s.link = link;
    s.leftStart = start;
    s.leftEnd = end;
    // Both segments start with 8.0, but the expected file has 8.00 for the two-lane segment and
    // 4.00 for the one-lane one, that is 4 per lane. The right edge follows the same width: y is
    // -8 for segment 0, which runs toward larger x, and +4 for segment 1, which runs the other
    // way.
    s.width = 8.0;
    s.trafficAttr.type = 5;
    s.trafficAttr.surface = 2;
    s.trafficAttr.designSpeed = 60;
    s.trafficAttr.speedLimit = 50;
    s.trafficAttr.truckSpeedLimit = 40;
    s.trafficAttr.freeFlowSpeed = 55.5;
    s.trafficAttr.alpha = 1.1;
    s.trafficAttr.beta = 1.5;
    s.trafficAttr.breakpointDensity = 0.01;
    s.trafficAttr.jamDensity = 0.13;
    s.trafficAttr.minSpeed = 5;
    s.trafficAttr.sirLength = 0;  // saved as 150.0
    s.grade = 2;
    s.RecomputeMiddlePoints(true);
    s.UpdateStraightGeometry();
    net.InsertSegment(s, true);
    CSegment* stored = &test_net::Writable(net.Segments().back());
    link->segments.push_back(stored);
    return stored;
  }
  // Builds a lane group on a stored segment, using the same back-of-the-list step as AddSegment.
  // No phase is set here: the PhaseID column in the expected file (1, 2 and 0 for groups 0, 1 and
  // 2) comes from the signal plans and from the links the group's lanes reach.
  CLaneGroup* AddGroup(int id, CSegment* s) {
    CLaneGroup g;
    g.id = id;
    g.segment = s;
    g.saturationFlow = 0.5;
    g.minGreen = 10;
    g.maxGreen = 45;
    g.unitExtension = 2.5;
    net.AddLaneGroup(g);
    CLaneGroup* stored = &test_net::Writable(net.LaneGroups().back());
    s->laneGroups.push_back(stored);
    return stored;
  }
  // The lane takes its segment from the group, so the two cannot disagree. The stored lane is
  // listed in both the group and the segment, and the order of the calls is the order in the file,
  // which its header describes as left to right.
  CLane* AddLane(int id, CLaneGroup* g, int rule) {
    CLane lane;
    lane.id = id;
    lane.rule = rule;
    lane.segment = g->segment;
    lane.laneGroup = g;
    CLane* stored = net.AddLane(lane);
    g->lanes.push_back(stored);
    g->segment->lanes.push_back(stored);
    return stored;
  }

  // Goes from the outside in, because each element needs pointers to stored ones made before it:
  // zone, nodes, links, segments, groups and lanes, then the devices and the signal that refer to
  // them. A changed value or a changed order of calls has to be matched in the two expected texts
  // below.
  TinyNetwork() {
    CZone zone;
    zone.id = 0;
    zone.name = "Z one";
    zone.boundary = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    CZone* z = net.AddZone(zone);

    CNode a;
    a.id = 0;
    a.nodeType = CNode::kOriginDestination;
    // Node names are expected as signed byte values rather than text. In GBK these two characters
    // are the bytes C2 B7 CD F8, which gives -62,-73,-51,-8. The link name "A" becomes 65 in the
    // same way, while the zone name is written as plain quoted text.
    a.name = Gbk("路网");
    a.zone = z;
    CNode* n0 = net.AddNode(a);
    // The node already points to its zone; the reverse list is filled by hand so that both
    // directions agree.
    z->nodes.push_back(n0);
    // Node 1 gets no name, zone or y, so its record shows the defaults: an empty name, -1 for the
    // zone and 0 for y.
    CNode b;
    b.id = 1;
    b.x = 100;
    b.controlType = CNode::kFixedTimeSignal;
    CNode* n1 = net.AddNode(b);

    CLink forward;
    forward.id = 0;
    forward.linkType = 5;
    forward.name = "A";
    forward.direction = 2;
    CLink* l0 = test_net::AddLinkBetween(net, forward, n0, n1);
    CLink backward;
    backward.id = 1;
    backward.linkType = 5;
    backward.direction = 1;
    CLink* l1 = test_net::AddLinkBetween(net, backward, n1, n0);

    CSegment* s0 = AddSegment(0, l0, {10, 0}, {90, 0});
    CSegment* s1 = AddSegment(1, l1, {90, 0}, {10, 0});
    // A length other than zero is written as it is, here 80.0, whereas segment 0 keeps the zero
    // that saving replaces.
    s1->trafficAttr.sirLength = 80;
    s1->hasToll = 1;
    CLaneGroup* g0 = AddGroup(0, s0);
    // The three rules used here appear in the file as numbers: through-right as 4, through-left as
    // 3 and plain through as 0.
    CLane* lane0 = AddLane(0, g0, CLane::kThroughRight);
    CLane* lane1 = AddLane(1, g0, CLane::kThroughLeft);
    CLaneGroup* g1 = AddGroup(1, s1);
    CLane* lane2 = AddLane(2, g1, CLane::kThrough);
    // The returned pointer is dropped because this group gets no lanes. It still counts among the
    // 3 groups in the [Links] heading, has phase 0 since no lane of it reaches a link, and its
    // lane line holds nothing but tabs.
    AddGroup(2, s1);
    // One connection each from lanes 0 and 1 and two from lane 2 make the count of 4 in [Lane
    // Connections]. The records are grouped by upstream lane, so the two of lane 2 share a line.
    lane0->downstreamLanes = {lane2};
    lane1->downstreamLanes = {lane2};
    lane2->downstreamLanes = {lane0, lane1};
    // Set apart from the lane connections because signal movements are matched with these links.
    // Lanes 0 and 1 reach link 1, so the movement from link 0 to link 1 puts group 0 in phase 1;
    // lane 2 reaches link 0, which puts group 1 in phase 2.
    lane0->reachableLinks = {l1};
    lane1->reachableLinks = {l1};
    lane2->reachableLinks = {l0};

    CSensor sensor;
    sensor.id = 0;
    sensor.segment = s0;
    // Having a lane makes this sensor lane specific: its record ends with lane 1. The message sign
    // below sets no lane, and its record ends with -1.
    sensor.lane = lane1;
    sensor.position = 0.25;
    net.AddSensor(sensor);
    s0->sensors.push_back(&test_net::Writable(net.Sensors().back()));

    CControlDevice device;
    device.id = 3;
    device.type = CControlDevice::kMessageSign;
    device.segment = s1;
    device.position = 0.5;
    device.visibility = 120;
    net.AddControlDevice(device);
    s1->devices.push_back(&test_net::Writable(net.ControlDevices().back()));

    CTurnProhibitors uTurn;
    uTurn.fromLink = l0;
    uTurn.toLink = l1;
    net.AddTurnProhibitor(uTurn);

    CSignalController signal;
    signal.id = 7;
    signal.typeCode = CSignalController::kNodeController;
    signal.node = n1;
    CSignalPhase go;
    go.phaseID = 1;
    go.greenTime = 30;
    go.amberTime = 3;
    go.minGreenTime = 10;
    go.maxGreenTime = 40;
    go.extensionTime = 2;
    go.linkMovements = {{l0, l1}};
    // Neither green nor amber nor offset: not written, though it still serves lane group 1 in
    // memory (its movement is what that group's lanes reach).
    CSignalPhase idle;
    idle.phaseID = 2;
    idle.linkMovements = {{l1, l0}};
    // The key is the start of the plan in seconds from midnight, and the inner keys repeat the
    // phaseID of each phase. Group 1 gets its phase 2 from this plan, since the plan at 3600 has
    // no phase 2.
    signal.SetPlan(0, {{1, go}, {2, idle}});
    CSignalPhase peak = go;
    peak.greenTime = 20;
    peak.offset = 5;
    peak.linkMovements = {{l0, l1}, {l1, l0}};
    // Amber alone is enough for a phase to be written, unlike idle above, which has no times. With
    // no movements its list comes out as a pair of braces with two spaces between them.
    CSignalPhase empty;
    empty.phaseID = 3;
    empty.amberTime = 4;
    signal.SetPlan(3600, {{1, peak}, {3, empty}});
    net.AddSignalController(signal);
    // Must equal signal.id, since the node refers to its controller by number and not by pointer.
    n1->signalControllerId = 7;
  }
};

// The nodes are written where they were put, 10 m short of their segments' ends.
const char* const kTinyNetworkFile =
    "[Title] : \"tiny \"\"net\"\"\"\n"
    "\n"
    "[Zones] : 1\n"
    "{\n"
    " # { ZoneID\tName\t{{X_Coord Y_Coord} ... {X_Coord Y_Coord}} }\n"
    "\n"
    "\t{ 0\t\"Z one\"\t{{-50\t-50}\t{50\t-50}\t{50\t50}\t{-50\t50}} }\n"
    "} // end of Zones\n"
    "\n"
    "[Nodes] : 2\n"
    "{\n"
    " # {NodeID\tType\tName\tZoneID\tX_Coord\tY_Coord\tControlType}\n"
    "\n"
    "\t{0\t6\t\"-62,-73,-51,-8\"\t0\t0\t0\t0}\n"
    "\t{1\t0\t\"\"\t-1\t100\t0\t2}\n"
    "} // end of Nodes\n"
    "\n"
    "[Links] : 2 : 2 : 3 : 3\n"
    "{\n"
    " # Link: // listed in arbitrary order\n"
    " # {LinkID\tLinkType\tUpNodeID\tDnNodeID\tLinkLabel\tupSortNum\tdownSortNum\tdrawIndicator\n"
    " #\n"
    " # Segment: // listed upstrm to dnstrm within link\n"
    " #\t{SegmentID\tSeg_type\tPavement_type\tDesign_speed\tSpeed_limit\tTruck_speed_limit\tFree_speed\tAlpha\tBeta"
    "\tK0\tKj\tVmin\tGrad\tWidth\tCurvature\tbHasToll\tSIRLength\n"
    " #\t\t{LStartingPntX\tLStartingPntY\tLMidPntX\tLMidPntY\tLEndPntX\tLEndPntY\n"
    " #\t\t RStartingPntX\tRStartingPntY\tRMidPntX\tRMidPntY\tREndPntX\tREndPntY}\n"
    " #\n"
    " # Lane Group:\n"
    " #\t\t{LaneGroupID\tSaturationFlowRate\tPhaseID\tMinGreen\tMaxGreen\tUnitExtension\n"
    " # Lane: // listed from left to right\n"
    " #\t\t\t{LaneID\tRules}\n"
    " #\t\t}\n"
    " #\t}\n"
    " # }\n"
    "\n"
    "\t{0\t5\t0\t1\t\"65\"\t0\t0\t2\n"
    "\t\t{0\t5\t2\t60.00\t50.00\t40.00\t55.50\t1.1000\t1.5000\t0.0100\t0.1300\t5.00\t2\t8.00\t0\t0\t150.0\n"
    "\t\t\t{10.00\t0.00\t0.00\t0.00\t90.00\t0.00\n"
    "\t\t\t 10.00\t-8.00\t0.00\t0.00\t90.00\t-8.00}\n"
    "\t\t\t{0\t0.50000\t1\t10.00\t45.00\t2.50\n"
    "\t\t\t\t{0\t4}\t{1\t3}\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\t{1\t5\t1\t0\t\"\"\t0\t0\t1\n"
    "\t\t{1\t5\t2\t60.00\t50.00\t40.00\t55.50\t1.1000\t1.5000\t0.0100\t0.1300\t5.00\t2\t4.00\t0\t1\t80.0\n"
    "\t\t\t{90.00\t0.00\t0.00\t0.00\t10.00\t0.00\n"
    "\t\t\t 90.00\t4.00\t0.00\t0.00\t10.00\t4.00}\n"
    "\t\t\t{1\t0.50000\t2\t10.00\t45.00\t2.50\n"
    "\t\t\t\t{2\t0}\n"
    "\t\t\t}\n"
    "\t\t\t{2\t0.50000\t0\t10.00\t45.00\t2.50\n"
    "\t\t\t\t\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "} // end of Links\n"
    "\n"
    "[Lane Connections] : 4\n"
    "{\n"
    " # {UpLane\tDnLane}\n"
    "\n"
    "\t{0\t2}\n"
    "\t{1\t2}\n"
    "\t{2\t0}\t{2\t1}\n"
    "} // end of Lane Connections\n"
    "\n"
    "[Sensors] : 1\n"
    "{\n"
    " # {TypeCode\tTaskCode\tZoneLength\tSegmentID\tPosInSegment\n"
    " #\t{SensorID\tWorkProbability\tLaneID} // lane specific\n"
    " #\tor\n"
    " #\t{SensorID\tWorkProbability} // link specific\n"
    " # }\n"
    "\n"
    "\t{0\t0\t15.00\t0\t0.250000\n"
    "\t\t{0\t1.0000\t1}\n"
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
    "\t{0\t120.00\t1\t0.500000\n"
    "\t\t{3\t0\t-1}\n"
    "\t  }\n"
    "} // end of devices\n"
    "\n"
    "[Turn Prohibitors] : 1\n"
    "{\n"
    " # {UpLink\tDnLink}\n"
    "\n"
    "\t{0\t1}\n"
    "} // end of Turn Prohibitions\n"
    "\n";

// The plan at 0 lists phase 1 alone because idle is left out. The tabs at the ends of the
// controller and time lines belong to the format. The empty-network test cuts its expected header
// from this text at the first "7\t4", so that sequence must not turn up earlier.
const char* const kTinySignalFile =
    "# signalID\ttypeCode\tnodeID/segmentID\n"
    "# {\n"
    "# \ttimeInterval  // seconds from midnight\n"
    "# \t{\n"
    "# \t\tphaseID\toffset\tgreenTime\tamberTime\tminGreenTime\tmaxGreenTime\textensionTime\t"
    "{ {upstreamLinkID downstreamLinkID} ... }\n"
    "# \t}\n"
    "# }\n"
    "\n"
    "7\t4\t1\t\n"
    "{\n"
    "\t0\t\n"
    "\t{\n"
    "\t\t1\t0\t30\t3\t10\t40\t2\t{ {0\t1} }\n"
    "\t}\n"
    "\t3600\t\n"
    "\t{\n"
    "\t\t1\t5\t20\t3\t10\t40\t2\t{ {0\t1}\t{1\t0} }\n"
    "\t\t3\t0\t0\t4\t0\t0\t0\t{  }\n"
    "\t}\n"
    "}\n"
    "\n";

// GoogleTest builds a new fixture object for each test, so every test has a TempFolder object of
// its own.
class NetworkFileLayout : public ::testing::Test {
 protected:
  TempFolder dir_;
};

// One SaveNetwork call produces both files, with signal.txt in the same folder as the network
// file. The expected texts are kept with plain line feeds and turned into CRLF for the comparison,
// as the files are read back as raw bytes.
TEST_F(NetworkFileLayout, WholeNetworkFileAndSignalFile) {
  TinyNetwork tiny;
  const CWriteResult result = test_net::SaveNetwork(tiny.net, dir_.Path("tiny.dat"), "tiny \"net\"");
  ASSERT_TRUE(result.ok) << result.ErrorText();
  EXPECT_TRUE(result.problems.empty());
  EXPECT_EQ(ReadBytes(dir_.Path("tiny.dat")), Crlf(kTinyNetworkFile));
  EXPECT_EQ(ReadBytes(dir_.Path("signal.txt")), Crlf(kTinySignalFile));
  // Without run inputs there is no PCE file.
  EXPECT_EQ(GradeLengthPceFilePath(tiny.net), "");
  // The zero SIR length was replaced in the segment too.
  EXPECT_EQ(tiny.net.FindSegment(0)->trafficAttr.sirLength, 150.0);
}

TEST_F(NetworkFileLayout, EmptyNetworkHasEverySectionWithCountZero) {
  auto net = std::make_unique<CTrafficNetwork>();
  ASSERT_TRUE(test_net::SaveNetwork(*net, dir_.Path("empty.dat"), "").ok);
  const std::string text = ReadBytes(dir_.Path("empty.dat"));
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the title and the zones heading.
  EXPECT_EQ(text.rfind(Crlf("[Title] : \"\"\n\n[Zones] : 0\n{\n # { ZoneID\t"), 0), 0u);
  // The four zeros of [Links] count links, segments, lane groups and lanes, the same order as 2 :
  // 2 : 3 : 3 in the tiny network.
  for (const char* piece :
       {"\n[Nodes] : 0\n{\n", "} // end of Nodes\n\n[Links] : 0 : 0 : 0 : 0\n{\n",
        " # }\n\n} // end of Links\n\n[Lane Connections] : 0\n{\n # {UpLane\tDnLane}\n\n} // end of Lane Connections\n",
        "[Sensors] : 0\n", "} // end of Sensors\n\n[Control Devices] : 0\n", "} // end of devices\n\n",
        "[Turn Prohibitors] : 0\n{\n # {UpLink\tDnLink}\n\n} // end of Turn Prohibitions\n\n"}) {
    EXPECT_NE(text.find(Crlf(piece)), std::string::npos) << piece;
  }
  // The distance from the last closing line to the end of the text must equal the length of that
  // line plus the empty one, so nothing may follow it.
  EXPECT_EQ(text.size() - text.rfind(Crlf("} // end of Turn Prohibitions")),
            Crlf("} // end of Turn Prohibitions\n\n").size());
  // signal.txt holds only its header: seven comment lines and an empty one.
  const std::string header = std::string(kTinySignalFile).substr(0, std::string(kTinySignalFile).find("7\t4"));
  EXPECT_EQ(ReadBytes(dir_.Path("signal.txt")), Crlf(header));
}

// Record writers on their own: the cases a whole file does not show.
TEST(NetworkFileRecords, EdgeCasesOfRecords) {
  CNode node;
  node.id = 4;
  node.x = 12.9;
  node.y = -3.7;
  std::string out;
  CNetworkFileWriter::WriteNodeRecord(node, out);
  EXPECT_EQ(out, "\t{4\t0\t\"\"\t-1\t12\t-3\t0}\n");  // truncated toward zero, no zone

  CSensor sensor;
  sensor.id = 9;
  sensor.type = CSensor::kRadar;
  sensor.task = CSensor::kOccupancy;
  // Positions keep six decimals, giving 0.333333, and the work probability four, giving 0.9877.
  // Without a segment or lane both numbers are -1.
  sensor.position = 1.0 / 3.0;
  sensor.workProbability = 0.98765;
  out.clear();
  CNetworkFileWriter::WriteSensorRecord(sensor, out);
  EXPECT_EQ(out, "\t{3\t2\t15.00\t-1\t0.333333\n\t\t{9\t0.9877\t-1}\n\t  }\n");

  CControlDevice device;
  device.id = 2;
  device.type = CControlDevice::kLaneUseSign;
  device.state = CControlDevice::kStateFlashing;
  out.clear();
  CNetworkFileWriter::WriteControlDeviceRecord(device, out);
  EXPECT_EQ(out, "\t{3\t15.00\t-1\t0.000000\n\t\t{2\t5\t-1}\n\t  }\n");

  CTurnProhibitors half;
  CLink link;
  link.id = 6;
  // Only the upstream link is set; the absent downstream link is written as -1 and the record is
  // not dropped.
  half.fromLink = &link;
  out.clear();
  CNetworkFileWriter::WriteTurnProhibitorRecord(half, out);
  EXPECT_EQ(out, "\t{6\t-1}\n");

  // A lane without downstream lanes has no record: the writer returns false and leaves the text
  // alone. The text is filled beforehand so that clearing or adding to it would show.
  CLane lone;
  out = "kept";
  EXPECT_FALSE(CNetworkFileWriter::WriteLaneConnectionRecord(lone, out));
  EXPECT_EQ(out, "kept");

  CZone zone;
  zone.id = 12;
  // The quote is doubled, and the carriage return and the line feed each become one space, hence
  // two spaces between b and c. The name therefore cannot break the record's line. A zone without
  // a boundary gets empty braces.
  zone.name = "a\"b\r\nc";
  out.clear();
  CNetworkFileWriter::WriteZoneRecord(zone, out);
  EXPECT_EQ(out, "\t{ 12\t\"a\"\"b  c\"\t{} }\n");
}

// The default table: 5 grades of 6 rows and 9 column keys make 37 lines.
TEST(GradeLengthPceLayout, DefaultTable) {
  const std::string text =
      FormatGradeLengthPce(CTrafficNetwork::DefaultPceColumnKeys(), CTrafficNetwork::DefaultGradeLengthPceTable());
  // Counts, column keys and grades are right-aligned in 4 characters and row lengths in 9. Values
  // take 5 each, with three more spaces before the first one.
  const std::string expectedStart =
      "   5   6   9\n"
      "   2   4   5   6   8  10  15  20  25\n"
      "   2\n"
      "        0     1.5  1.5  1.5  1.5  1.5  1.5  1.5  1.5  1.5\n"
      "     0.25     1.5  1.5  1.5  1.5  1.5  1.5  1.5  1.5  1.5\n";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  // One line of counts, one of column keys, and for each of the 5 grades its own line plus 6 rows:
  // 2 + 5 * 7 = 37.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 37);
  EXPECT_NE(text.find("   6\n        0       4    3  2.5  2.5  2.5  2.5  2.5    2    2\n"), std::string::npos);
  EXPECT_NE(text.find("        1     7.6    6  5.5  5.5    5  4.5    4    4    4\n"), std::string::npos);

  // A value longer than its field is written whole.
  EXPECT_EQ(FormatGradeLengthPce({1}, {{3, {{0.5, {12.345678}}}}}), "   1   1   1\n   1\n   3\n      0.5   12.3457\n");
  // Set apart from the number before it, it reads back as itself.
  const std::vector<int> keys = {25, 10000};
  // Grade -12345 is given second but written first, because the table is ordered by grade. 10000
  // and 12.25 fill or exceed their fields, so a space is put before them; without it they would
  // run into the number on their left.
  const CGradeLengthPceTable table = {{3, {{0.5, {1.5, 12.25}}}}, {-12345, {{1e-7, {100000, 2}}}}};
  const std::string written = FormatGradeLengthPce(keys, table);
  EXPECT_EQ(written,
            "   2   1   2\n  25 10000\n-12345\n    1e-07   100000    2\n   3\n      0.5     1.5 12.25\n");
  std::vector<int> keysRead;
  CGradeLengthPceTable tableRead;
  std::string error;
  // The round trip holds because each value here fits in six significant digits. One like
  // 12.345678 above would come back as 12.3457.
  ASSERT_TRUE(ParseGradeLengthPce(written, keysRead, tableRead, error)) << error;
  EXPECT_EQ(keysRead, keys);
  EXPECT_EQ(tableRead, table);
}

// The file has always been read with the stream's number extraction: a token that is not one
// number is read as far as it goes, and the next number starts where that stopped.
TEST(GradeLengthPceLayout, NumbersReadAsTheStreamReadsThem) {
  struct Case {
    const char* text;
    bool read;
    CGradeLengthPceTable table;  // when read (column keys {5})
  };
  // Each text starts with the counts of grades, rows and columns, then the column key, the grade,
  // the row length and the value. A value too small for a double, 1e-400, is accepted as 0, but a
  // count too large for an int is refused.
  const Case cases[] = {
      {"1 1 1\n5\n2.5 1.5\n", true, {{2, {{0.5, {1.5}}}}}},  // grade 2, then ".5" is the length
      {"1 1 1 +5 -2 .25 1.", true, {{-2, {{0.25, {1}}}}}},
      {"1 1 1 5 2 5.e1 1e-400", true, {{2, {{50, {0}}}}}},
      {"1 1 1 5 2 0x1 1", false, {}},  // "0", then "x1" is no number
      {"1 1 1 5 2 1e 1", false, {}},
      {"1 1 1 5 2 inf 1", false, {}},
      {"1 1 1 5e0 2 0 1", false, {}},  // key 5, then "e0" is no grade
      {"1 1 1 5 2 0 1.5x", false, {}},  // "x" follows the last grade
      {"99999999999 1 1", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> keys;
    CGradeLengthPceTable table;
    std::string error;
    EXPECT_EQ(ParseGradeLengthPce(c.text, keys, table, error), c.read) << c.text << ": " << error;
    if (!c.read) continue;
    EXPECT_EQ(keys, std::vector<int>{5}) << c.text;
    EXPECT_EQ(table, c.table) << c.text;
  }
}

// An edit in the PCE sheet changes in the file exactly the numbers it changed; every other byte
// stays, values another program changed elsewhere included.
TEST(GradeLengthPceEdit, ReplacesOnlyTheNumbersTheEditChanged) {
  // Must describe the same numbers as the text below, since the editor is handed these as the
  // state before the edit. t[3][1] in the cases is the second row of grade 3, the one with length
  // 0.25.
  const std::vector<int> keys = {5, 10};
  const CGradeLengthPceTable table = {{-2, {{0, {1, 1}}, {1.5, {1.2, 1.1}}}}, {3, {{0, {1.5, 2}}, {0.25, {2.25, 3}}}}};
  // Its own spacing and mixed line ends.
  const std::string text = "2 2 2\r\n 5\t10\r\n-2\r\n0   1  1\r\n1.5 1.2 1.1 \r\n3\n0 1.5 2\n0.25 2.25 3\n";
  using Edit = std::function<void(std::vector<int>&, CGradeLengthPceTable&)>;
  struct Case {
    const char* name;
    std::string text;
    Edit edit;
    std::string expected;
    Edit readAs = nullptr;  // the table as read, when it is not `table`
  };
  const Case cases[] = {
      {"a value", text, [](auto&, auto& t) { t[3][1].values[0] = 2.5; },
       "2 2 2\r\n 5\t10\r\n-2\r\n0   1  1\r\n1.5 1.2 1.1 \r\n3\n0 1.5 2\n0.25 2.5 3\n"},
      {"a column key", text, [](auto& k, auto&) { k[1] = 12; },
       "2 2 2\r\n 5\t12\r\n-2\r\n0   1  1\r\n1.5 1.2 1.1 \r\n3\n0 1.5 2\n0.25 2.25 3\n"},
      {"a row's length", text, [](auto&, auto& t) { t[-2][1].lengthKey = 1.75; },
       "2 2 2\r\n 5\t10\r\n-2\r\n0   1  1\r\n1.75 1.2 1.1 \r\n3\n0 1.5 2\n0.25 2.25 3\n"},
      {"the fewest digits when six are not the value, the usual ones otherwise", text,
       [](auto&, auto& t) {
         // Six digits would turn 12.345678 into 12.3457, a different value, so it is written with
         // as many digits as it needs. 1e-7 and 100000 survive six digits and keep the usual form.
         // The space after the last value of the row stays.
         t[-2][1].values = {12.345678, 1e-7};
         t[3][0].values[1] = 100000;
       },
       "2 2 2\r\n 5\t10\r\n-2\r\n0   1  1\r\n1.5 12.345678 1e-07 \r\n3\n0 1.5 100000\n0.25 2.25 3\n"},
      {"another program's value elsewhere stays", "2 2 2 5 10 -2 0 1 1 1.5 1.2 1.1 3 0 1.5 7 0.25 2.25 3",
       [](auto&, auto& t) { t[-2][0].values[0] = 4; }, "2 2 2 5 10 -2 0 4 1 1.5 1.2 1.1 3 0 1.5 7 0.25 2.25 3"},
      {"a number that already reads as the value stays as written", "2 2 2 5 10 -2 0 1 1 1.5 1.2 1.1 3 0 1.50 2 0.25 2.25 3",
       [](auto&, auto& t) { t[3][0].values[0] = 1.5; }, "2 2 2 5 10 -2 0 1 1 1.5 1.2 1.1 3 0 1.50 2 0.25 2.25 3",
       [](auto&, auto& t) { t[3][0].values[0] = 1.4; }},
      {"grades where the file lists them", "2 2 2 5 10 3 0 1.5 2 0.25 2.25 3 -2 0 1 1 1.5 1.2 1.1",
       [](auto&, auto& t) {
         // Grade 3 comes first in this text although the table has -2 first, so a place has to be
         // found by the grade number in the file and not by the position in the table.
         t[-2][1].values[1] = 9;
         t[3][0].lengthKey = 0.125;
       },
       "2 2 2 5 10 3 0.125 1.5 2 0.25 2.25 3 -2 0 1 1 1.5 1.2 9"},
      {"what is no number after the place does not matter", "2 2 2 5 10 -2 0 1 1 1.5 1.2 1.1 3 0 1.5 2 0.25 x 3",
       [](auto& k, auto&) { k[0] = 6; }, "2 2 2 6 10 -2 0 1 1 1.5 1.2 1.1 3 0 1.5 2 0.25 x 3"},
      {"nothing changed: a text of any shape stays", "garbage", [](auto&, auto&) {}, "garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> keysBefore = keys;
    CGradeLengthPceTable before = table;
    // Has to run before the copies below are taken. The differences between before and after are
    // then exactly what edit did, and a mismatch between the table and the file is not taken for
    // an edit.
    if (c.readAs) c.readAs(keysBefore, before);
    std::vector<int> keysAfter = keysBefore;
    CGradeLengthPceTable after = before;
    c.edit(keysAfter, after);
    std::string edited;
    std::string problem;
    ASSERT_TRUE(EditGradeLengthPceText(c.text, keysBefore, before, keysAfter, after, edited, problem)) << problem;
    EXPECT_EQ(edited, c.expected);
  }
}

// What cannot be located in the text, or an edit that changed the table's shape, is refused and
// said where: the caller decides.
TEST(GradeLengthPceEdit, RefusesWhatItCannotLocate) {
  const std::vector<int> keys = {5, 10};
  const CGradeLengthPceTable table = {{-2, {{0, {1, 1}}, {1.5, {1.2, 1.1}}}}, {3, {{0, {1.5, 2}}, {0.25, {2.25, 3}}}}};
  // Plain line feeds make the line numbers in the cases easy to count: 1 has the counts, 2 the
  // keys, 3 grade -2 with its rows on 4 and 5, and 6 grade 3 with its rows on 7 and 8.
  const std::string text = "2 2 2\n5 10\n-2\n0 1 1\n1.5 1.2 1.1\n3\n0 1.5 2\n0.25 2.25 3\n";
  const auto valueIn3 = [](std::vector<int>&, CGradeLengthPceTable& t) { t[3][1].values[1] = 4; };
  struct Case {
    const char* name;
    std::string text;
    std::function<void(std::vector<int>&, CGradeLengthPceTable&)> edit;
    int line;  // named in the problem; 0: none
  };
  const Case cases[] = {
      {"a grade added", text, [](auto&, auto& t) { t[4] = t[3]; }, 0},
      {"a row added", text, [](auto&, auto& t) { t[3].push_back({1, {1, 1}}); }, 0},
      {"a column added", text,
       [](auto& k, auto& t) {
         // The new key comes with a value in every row, so the table stays consistent in itself
         // and is refused for its changed number of columns alone.
         k.push_back(15);
         for (auto& [grade, rows] : t)
           for (CPceTableRow& row : rows) row.values.push_back(1);
       },
       0},
      {"other counts in the file", "2 2 3\n5 10 15\n-2\n0 1 1 1\n1.5 1.2 1.1 1\n3\n0 1.5 2 1\n0.25 2.25 3 1\n",
       valueIn3, 1},
      {"a grade the file lacks", "2 2 2\n5 10\n-2\n0 1 1\n1.5 1.2 1.1\n4\n0 1.5 2\n0.25 2.25 3\n", valueIn3, 6},
      {"no number before the place", "2 2 2\n5 10\n-2\n0 1 1\n1.5 1.2x 1.1\n3\n0 1.5 2\n0.25 2.25 3\n", valueIn3, 5},
      {"the text ends before it", "2 2 2\n5 10\n-2\n0 1 1\n1.5 1.2 1.1\n3\n0 1.5 2\n0.25", valueIn3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> keysAfter = keys;
    CGradeLengthPceTable after = table;
    c.edit(keysAfter, after);
    std::string edited;
    std::string problem;
    EXPECT_FALSE(EditGradeLengthPceText(c.text, keys, table, keysAfter, after, edited, problem));
    EXPECT_FALSE(problem.empty());
    if (c.line > 0) {
      // The message has to begin with the Chinese for "line N: " in GBK; finding it further on is
      // not enough.
      EXPECT_EQ(problem.rfind(Gbk("第 ") + std::to_string(c.line) + Gbk(" 行: "), 0), 0u) << problem;
    }
  }
}

// With run inputs set, the path is their folder plus the fixed file name, in contrast to the empty
// path of the tiny network. The bytes are the network's own keys and table as formatted text with
// CRLF line ends; this test compares them in memory and does not save the network.
TEST_F(NetworkFileLayout, PceFileGoesToTheRunInputFolder) {
  auto net = std::make_unique<CTrafficNetwork>();
  FakeRunInputs run(dir_.Path("run"));
  net->SetOdDemand(&run);
  EXPECT_EQ(GradeLengthPceFilePath(*net), dir_.Path("run") + "/GradeLengthPCE.dat");
  EXPECT_EQ(GradeLengthPceBytes(*net), Crlf(FormatGradeLengthPce(net->GetPceColumnKeys(), net->GetGradeLengthPceTable())));
}

}  // namespace
