// Hit tests and picking: hand-placed elements, the chooser when several overlap, and the spatial
// index against a plain scan of the lists on random networks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/PolygonRegion.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

const CPoint kOrigin(0, 0);
// Every ordered comparison with NaN is false, so a hit test has to be written so that a failed
// comparison ends as a miss and not as a hit.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a segment that belongs to no link and no network. The right edge lies to the right of the
// direction of travel: from (0, 0) to (100, 0) with width 12 it runs along y = -12, and reversing
// the two points puts it on the other side.
CSegment Straight(CDoublePoint start, CDoublePoint end, double width, int id = 1) {
  CSegment s;
  s.id = id;
  s.leftStart = start;
  s.leftEnd = end;
  s.width = width;
  // This has to come after the points and the width are set, because the geometry is derived from
  // them.
  s.UpdateStraightGeometry();
  return s;
}

// ---- element hit tests ---------------------------------------------------------------------

TEST(HitTests, NodeToleranceIsTheCircleRadiusInMetres) {
  CNode n;
  n.x = 1000;
  n.y = 1000;
  struct Case {
    double scale;
    bool wide;
    double reach;  // hit at this distance, missed a metre further
  };
  // In pixels the reach is 120 / 10 = 12 and 6 / 0.5 = 12, but 200 / 100 = 2 and 1000 / 1000 = 1,
  // so the circle shrinks on the screen as the scale gets coarser without falling below one pixel
  // in these cases. The wide flag doubles it, 24 pixels at scale 10.
  for (const Case& c : {Case{10.0, false, 120.0}, Case{10.0, true, 240.0}, Case{100.0, false, 200.0},
                        Case{1000.0, false, 1000.0}, Case{0.5, false, 6.0}, Case{0.0, false, 0.0}}) {
    // The distance equal to the reach still counts as a hit; that is also why scale 0, with reach
    // 0, hits the node's own position.
    EXPECT_TRUE(n.IsHit({1000 + c.reach, 1000}, c.scale, c.wide)) << c.scale << " " << c.wide;
    EXPECT_FALSE(n.IsHit({1000 + c.reach + 1, 1000}, c.scale, c.wide)) << c.scale << " " << c.wide;
  }
  // Both points are the node's exact position, so it is the NaN or negative scale alone that makes
  // these a miss.
  EXPECT_FALSE(n.IsHit({1000, 1000}, kNaN, false));
  EXPECT_FALSE(n.IsHit({1000, 1000}, -3.0, false));
}

TEST(HitTests, LaneStripsOfAStraightSegment) {
  CSegment s = Straight({0, 0}, {100, 0}, 12);  // right edge at y = -12, three lanes of 4 m
  CLane lanes[3];
  // Positions count from the right edge: lane 0 covers y from -12 to -8, lane 1 from -8 to -4 and
  // lane 2 from -4 to 0.
  for (short i = 0; i < 3; ++i) {
    lanes[i].position = i;
    lanes[i].segment = &s;
  }
  // A point on the right edge itself belongs to lane 0. On the line shared by two lanes, y = -8,
  // only the lane further left is hit, so neighbouring strips do not both claim a point.
  EXPECT_TRUE(lanes[0].HitTest({50, -12}));
  EXPECT_TRUE(lanes[0].HitTest({50, -8.6}));
  EXPECT_FALSE(lanes[0].HitTest({50, -8}));  // the next lane's
  EXPECT_TRUE(lanes[1].HitTest({50, -8}));
  EXPECT_TRUE(lanes[2].HitTest({50, -3}));
  EXPECT_FALSE(lanes[2].HitTest({50, 1}));
  // The segment has positions 0 to 2, so position 3 has no strip and the point that was in lane 2
  // is no longer hit.
  lanes[2].position = 3;  // a lane the segment does not have
  EXPECT_FALSE(lanes[2].HitTest({50, -3}));
}

TEST(HitTests, LaneStripOfAnArc) {
  CSegment s;
  s.curved = true;
  s.leftStart = {50, 0};
  // The angle is a quarter of pi, so the three points lie in order on a quarter circle of radius
  // 50 around (0, 0). Their order gives the turning sense, and with it the side on which the right
  // edge falls.
  s.leftMiddle = {50 * std::cos(0.78539816), 50 * std::sin(0.78539816)};
  s.leftEnd = {0, 50};
  s.width = 12;
  s.laneCount = 3;
  // The centre is worked out from the three points first, since the arc geometry rests on it.
  s.UpdateArcCentre();
  s.UpdateArcGeometry();  // counterclockwise: the right edge is the outer one, radius 62
  CLane outer, inner;
  outer.segment = inner.segment = &s;
  outer.position = 0;
  inner.position = 2;
  // Half a radian lies inside the quarter circle. With lanes of 4 m, lane 0 is the ring from
  // radius 58 to 62 and lane 2 the ring from 50 to 54, so radius 60 falls in the first and radius
  // 52 in the second.
  const double a = 0.5;
  EXPECT_TRUE(outer.HitTest({60 * std::cos(a), 60 * std::sin(a)}));
  EXPECT_FALSE(inner.HitTest({60 * std::cos(a), 60 * std::sin(a)}));
  EXPECT_TRUE(inner.HitTest({52 * std::cos(a), 52 * std::sin(a)}));
}

TEST(HitTests, SensorPickAreaHalfAZoneDownstreamToTwoAndAHalfUpstream) {
  CSegment s = Straight({0, 0}, {150, 0}, 12);
  CSensor sensor;
  sensor.segment = &s;
  // The limits come from a zone of 15 m: 75 - 0.5 * 15 = 67.5 and 75 + 2.5 * 15 = 112.5. The four
  // points below lie about a metre on either side of them.
  sensor.position = 0.5;  // 75 m before the end; picked from 67.5 m to 112.5 m before it
  EXPECT_TRUE(sensor.HitTest({150 - 68.0, -6}));
  EXPECT_FALSE(sensor.HitTest({150 - 66.0, -6}));
  EXPECT_TRUE(sensor.HitTest({150 - 112.0, -6}));
  EXPECT_FALSE(sensor.HitTest({150 - 114.0, -6}));
  // This point is right for the distance along the segment but lies 3 m beyond the left edge at y
  // = 0, so the pick area is also bounded across the road.
  EXPECT_FALSE(sensor.HitTest({75, 3}));
}

TEST(HitTests, DeviceBlockHasTheMessageSignsSizeWhateverTheDevice) {
  CSegment s = Straight({0, 0}, {200, 0}, 20);
  CControlDevice d;
  d.type = CControlDevice::kLaneUseSign;
  d.segment = &s;
  d.position = 0.5;  // right edge point (100, -20): device (100, 50) at 1 m per pixel, origin (0, -70)
  // Device units are (world - origin) / scale on both axes, so the anchor's y becomes (-20 + 70) /
  // 1 = 50.
  const CPoint origin(0, -70);
  // From x 100 to 127.6 (right edge out), y from 35.6 to 50 (top truncated to 35, bottom out).
  EXPECT_TRUE(d.HitTest({100, 35}, origin, 1.0));
  // The click is rounded to whole device units before the test: 126.4 becomes 126 and 49.4 becomes
  // 49, the last units inside the block.
  EXPECT_TRUE(d.HitTest({126.4, 49.4}, origin, 1.0));
  EXPECT_FALSE(d.HitTest({127, 40}, origin, 1.0));
  EXPECT_FALSE(d.HitTest({110, 50}, origin, 1.0));
  // 99.4 rounds to 99, one unit left of the block's first column.
  EXPECT_FALSE(d.HitTest({99.4, 40}, origin, 1.0));
  EXPECT_FALSE(d.HitTest({110, 34}, origin, 1.0));
  EXPECT_FALSE(d.HitTest({100, 40}, origin, 0.0));  // no device units without a scale
}

// ---- picking hand-placed elements ----------------------------------------------------------

class Picking : public ::testing::Test {
 protected:
  // The order of these members matters. Members are built from top to bottom and destroyed in
  // reverse, so the settings are in place before the network exists and stay until it is gone, the
  // reference is bound after the network is created, and the dialogs are uninstalled before the
  // object that answers them is destroyed.
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed{dialogs};

  // Returns the network's own node, not the local one. The tests keep these pointers while they
  // add further elements, so they depend on stored elements staying at their address.
  CNode* AddNode(int id, double x, double y) {
    CNode n;
    n.id = id;
    n.x = x;
    n.y = y;
    net.AddNode(n);
    // The new node is the last in the list. Nodes() gives read-only access, hence the helper that
    // makes the element writable.
    return &test_net::Writable(net.Nodes().back());
  }
  CLink* AddLink(int id, CNode* up, CNode* down) {
    CLink l;
    l.id = id;
    return test_net::AddLinkBetween(net, l, up, down);
  }
  // The link may be null, which gives a segment that stands alone; sensors, devices and hit tests
  // need no link.
  CSegment* AddSegment(int id, CLink* link, CDoublePoint a, CDoublePoint b, double width) {
    CSegment s = Straight(a, b, width, id);
    s.link = link;
    net.InsertSegment(s, true);
    // The link's list has to hold the address of the stored segment, because the local one dies
    // when this method returns.
    CSegment* stored = &test_net::Writable(net.Segments().back());
    if (link) link->segments.push_back(stored);
    return stored;
  }
};

// Two hits make PickNode ask the user, and only an accepted id that is among the candidates yields
// a node.
TEST_F(Picking, OverlappingNodesAreChosenAmongByAscendingId) {
  AddNode(5, 0, 0);
  AddNode(3, 50, 0);
  AddNode(8, 5000, 0);
  // Replies are queued ahead of the pick because the question is asked and answered inside
  // PickNode.
  dialogs.ReplyChooseElement(true, 5);
  CNode* n = net.PickNode({25, 0}, 10.0, false);  // both within 120 m
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->id, 5);
  const auto log = dialogs.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].elementKind, "node");
  EXPECT_EQ(log[0].caption, "\xBD\xDA\xB5\xE3\xD1\xA1\xD4\xF1");  // 节点选择
  // Node 5 was added before node 3, so the ascending order comes from the pick and not from the
  // list. Node 8 is far out of reach and is not offered.
  EXPECT_EQ(log[0].candidates, (std::vector<int>{3, 5}));

  // The id sent with a cancelled answer belongs to a real candidate, which shows that the
  // cancellation outweighs it.
  dialogs.ReplyChooseElement(false, 3);  // cancelled
  EXPECT_EQ(net.PickNode({25, 0}, 10.0, false), nullptr);
  dialogs.ReplyChooseElement(true, 8);  // not among the hits
  EXPECT_EQ(net.PickNode({25, 0}, 10.0, false), nullptr);
  dialogs.ReplyChooseElement(true, -1);  // selection cleared
  EXPECT_EQ(net.PickNode({25, 0}, 10.0, false), nullptr);
  // An empty queue proves that each of the picks above really opened the chooser; a pick that
  // returned null without asking would leave its reply behind.
  EXPECT_EQ(dialogs.PendingReplies(), 0u);

  // One hit needs no chooser (an unscripted question would throw).
  ASSERT_NE(net.PickNode({5000, 100}, 10.0, false), nullptr);
  // At scale 10 the reach is 120 m, so 130 m is a miss; the wide reach of 240 m below turns the
  // same click into a hit.
  EXPECT_EQ(net.PickNode({5000, 130}, 10.0, false), nullptr);
  EXPECT_EQ(net.PickNode({5000, 130}, 10.0, true)->id, 8);  // wide: twice as far
  EXPECT_EQ(net.PickNode({9000, 0}, 10.0, true), nullptr);
}

// The chooser is opened by the number of segments hit, here two of the same link, while the
// segment of the opposite link lies apart and is picked without a question.
TEST_F(Picking, OverlappingSegmentsOfTwoLinksOpenTheSegmentChooser) {
  CNode* a = AddNode(0, 0, 0);
  CNode* b = AddNode(1, 1000, 0);
  CLink* ab = AddLink(0, a, b);
  CLink* ba = AddLink(1, b, a);
  AddSegment(7, ab, {20, 0}, {980, 0}, 12);   // y from -12 to 0
  AddSegment(2, ba, {980, 5}, {20, 5}, 12);   // y from 5 to 17
  AddSegment(4, ab, {20, -6}, {980, -6}, 12); // overlapping the first
  dialogs.ReplyChooseElement(true, 7);
  // At y = -8 the click is inside segment 7 (-12 to 0) and segment 4 (-18 to -6), but not segment
  // 2, so the candidates are 4 and 7.
  CSegment* s = net.PickSegment({500, -8});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->id, 7);
  const auto log = dialogs.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].elementKind, "segment");
  EXPECT_EQ(log[0].caption, "\xBD\xDA\xB6\xCE\xD1\xA1\xD4\xF1");  // 节段选择
  EXPECT_EQ(log[0].candidates, (std::vector<int>{4, 7}));
  EXPECT_EQ(net.PickSegment({500, 10})->id, 2);
  // y = 2 lies in the gap between the two directions, which ends at y = 5.
  EXPECT_EQ(net.PickSegment({500, 2}), nullptr);
}

// A link is picked by the line recorded in the draw state and not by its end nodes, so what a
// click finds depends on the last drawing and its scale. Where several lines are near enough, list
// order decides and not the distance.
TEST_F(Picking, LinksByTheLineTheyWereLastDrawnOn) {
  CNode* a = AddNode(0, 0, 0);
  CNode* b = AddNode(1, 1000, 0);
  CNode* c = AddNode(2, 1000, 1000);
  CLink* ab = AddLink(0, a, b);
  CLink* bc = AddLink(1, b, c);
  // The direction decides where the line is drawn: with 2 the line of ab is shifted off the line
  // between its nodes, with 0 that of bc stays on it.
  ab->direction = 2;
  bc->direction = 0;
  CNetworkDrawState state;  // the view's: where it drew the links
  EXPECT_EQ(net.PickLink({500, -120}, 50.0, state), nullptr);  // never drawn
  platform::RecordingDrawContext dc;
  net.DrawLinkLines({ab}, dc, kOrigin, 10.0, &state);  // drawn 12 pixels (120 m) below the node line
  EXPECT_EQ(net.PickLink({500, -120}, 100.0, state), ab);
  // The click is only 10 m from the line between the nodes but 110 m from the drawn one at y =
  // -120, so a tolerance of 100 m does not reach it.
  EXPECT_EQ(net.PickLink({500, -10}, 100.0, state), nullptr);
  // The click is on the line between b and c, but bc has no recorded line yet.
  EXPECT_EQ(net.PickLink({1000, 500}, 100.0, state), nullptr);
  net.DrawLinkLines({bc}, dc, kOrigin, 10.0, &state);
  EXPECT_EQ(net.PickLink({1000, 500}, 100.0, state), bc);
  // Near both drawn lines: the first in list order.
  EXPECT_EQ(net.PickLink({950, 10}, 150.0, state), ab);
  // Drawn again elsewhere: the pick follows the new line.
  net.DrawLinkLines({ab}, dc, kOrigin, 1.0, &state);
  // The shift is fixed in pixels, so at scale 1 the line has moved to y = -12. The old place is
  // now 108 m away, beyond the tolerance of 50.
  EXPECT_EQ(net.PickLink({500, -120}, 50.0, state), nullptr);
  EXPECT_EQ(net.PickLink({500, -12}, 5.0, state), ab);
}

TEST_F(Picking, LaneOfThePickedSegmentOrNone) {
  CNode* a = AddNode(0, 0, 0);
  CNode* b = AddNode(1, 1000, 0);
  CLink* ab = AddLink(0, a, b);
  CSegment* s = AddSegment(3, ab, {20, 0}, {980, 0}, 12);
  // The lane picks below need this call: it fills the segment's list of lanes, which is empty of
  // meaning for PickLane until it matches the geometry.
  net.UpdateSegmentLanes(s);  // three lanes: 0 at the right edge
  ASSERT_EQ(s->lanes.size(), 3u);
  EXPECT_EQ(net.PickLane({500, -10}), s->lanes[0]);
  EXPECT_EQ(net.PickLane({500, -2}), s->lanes[2]);
  EXPECT_TRUE(net.PickLane({500, 3}).IsEmpty());
  // Only the list changes; the segment's shape stays. The click still lies on the segment, so the
  // empty result comes from the missing lane and not from a missed segment.
  s->lanes.pop_back();  // the left lane's strip now belongs to no lane of the segment
  EXPECT_TRUE(net.PickLane({500, -2}).IsEmpty());
}

// Unlike nodes and segments, these kinds never ask: the first hit in list order wins. An
// unexpected question would throw, since no reply is scripted.
TEST_F(Picking, SensorsDevicesAndZonesFirstInListOrder) {
  CSegment* s = AddSegment(0, nullptr, {0, 0}, {150, 0}, 12);
  CSensor first, second;
  first.id = 4;
  first.segment = s;
  first.position = 0.5;
  // The copy has the same pick area and a lower id but comes later in the list, so the expected id
  // 4 tells list order from id order.
  second = first;
  second.id = 1;
  net.AddSensor(first);
  net.AddSensor(second);
  EXPECT_EQ(net.PickSensor({75, -6})->id, 4);
  // This point is 10 m before the segment's end, while the pick area starts 67.5 m before it.
  EXPECT_EQ(net.PickSensor({140, -6}), nullptr);

  CControlDevice sign;
  sign.id = 9;
  sign.type = CControlDevice::kLaneUseSign;
  sign.segment = s;
  sign.position = 0.5;  // right edge point (75, -12)
  net.AddControlDevice(sign);
  const CPoint origin(0, 0);
  // The view's click converted to device units: 1 m per pixel, so the same numbers.
  EXPECT_EQ(net.PickControlDevice({95, -20}, origin, 1.0)->id, 9);  // inside the message-sign block
  // The block starts at x = 75 and is 27.6 wide, so it ends at 102.6 and x = 103 is outside.
  EXPECT_TRUE(net.PickControlDevice({75 + 28, -20}, origin, 1.0).IsEmpty());
  EXPECT_TRUE(net.PickControlDevice({95, -20}, origin, 0.0).IsEmpty());
  // At scale 2 the anchor (75, -12) is halved, and the click has to be given in the same device
  // units and not in metres.
  EXPECT_EQ(net.PickControlDevice({48, -11}, origin, 2.0)->id, 9);  // device point (37.5, -6) rounds to (38, -6)

  CZone zone;
  zone.id = 2;
  // A square with sides of 100 m. The clicks at x = 1109 and 1112 lie 9 m and 12 m outside its
  // right side, one on each side of the tolerance.
  zone.boundary = {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}};
  net.AddZone(zone);
  EXPECT_EQ(net.PickZone({1109, 1050})->id, 2);  // within about 10 m
  EXPECT_EQ(net.PickZone({1112, 1050}), nullptr);
  EXPECT_EQ(net.PickZone({1050, 1050})->id, 2);
}

// A movement is picked by the line that joins the end of an inbound road to the start of an
// outbound one. The segment query and the link query are both checked against the same straight
// movement.
TEST(PickingMovements, SegmentAndLinkMovementsWithin2Metres) {
  test_settings::ScopedUserSettings settings;
  CrossNetwork cross;
  CTrafficNetwork& net = cross.net;
  // The movement starts at the last segment of the inbound link and ends at the first segment of
  // the outbound one, so these are the segments that the query takes and returns.
  const CSegment* south = cross.inbound[CrossNetwork::kSouth]->GetLastSegment();
  const CSegment* north = cross.outbound[CrossNetwork::kNorth]->GetFirstSegment();
  const CSegment* east = cross.outbound[CrossNetwork::kEast]->GetFirstSegment();
  // South to north runs straight through the centre along x = 6.
  EXPECT_EQ(net.PickSegmentMovement(*south, {6, 0}), north);
  EXPECT_EQ(net.PickSegmentMovement(*south, {6.4, 10}), north);
  EXPECT_EQ(net.PickSegmentMovement(*south, {30, 0}), nullptr);
  CDoublePoint start, end;
  // The line of a turning movement is not obvious from the coordinates, so it is taken from the
  // drawing helper; its midpoint is certain to lie on it.
  network_draw::MovementLine(*south, *east, start, end);
  EXPECT_EQ(net.PickSegmentMovement(*south, network_draw::Midpoint(start, end)), east);
  EXPECT_EQ(net.PickLinkMovement(*cross.centre, *cross.inbound[CrossNetwork::kSouth], {6, 0}),
            CLinkRef(cross.outbound[CrossNetwork::kNorth]));
  EXPECT_TRUE(net.PickLinkMovement(*cross.centre, *cross.inbound[CrossNetwork::kSouth], {-200, 0}).IsEmpty());
  CLink bare;  // without segments: no movement out of it
  EXPECT_TRUE(net.PickLinkMovement(*cross.centre, bare, {6, 0}).IsEmpty());
}

// Elements without a segment, shape or outline stay in the lists and must be passed over by the
// picks instead of being followed through a null pointer.
TEST_F(Picking, FaultsPickNothingAndNeverCrash) {
  // Both ends coincide and the width is zero, so there is no direction and no area, and even a
  // click on the exact spot is a miss.
  CSegment* empty = AddSegment(0, nullptr, {0, 0}, {0, 0}, 0);  // no geometry
  CSensor orphan;
  orphan.id = 1;
  net.AddSensor(orphan);  // its segment was deleted
  CSensor onEmpty;
  onEmpty.id = 2;
  onEmpty.segment = empty;
  net.AddSensor(onEmpty);
  CControlDevice device;
  device.id = 3;
  net.AddControlDevice(device);
  CZone noBoundary;
  noBoundary.id = 4;
  net.AddZone(noBoundary);
  AddNode(5, 0, 0);
  // The three points are the place of the degenerate elements, a coordinate that fails every
  // comparison, and one whose square, 1e600, overflows a double to infinity and which fits no
  // integer type.
  for (const CDoublePoint p : {CDoublePoint{0, 0}, CDoublePoint{kNaN, 0}, CDoublePoint{1e300, -1e300}}) {
    EXPECT_EQ(net.PickSegment(p), nullptr);
    EXPECT_EQ(net.PickSensor(p), nullptr);
    EXPECT_TRUE(net.PickControlDevice(p, kOrigin, 1.0).IsEmpty());
    EXPECT_EQ(net.PickZone(p), nullptr);
    EXPECT_EQ(net.PickLink(p, 10.0, CNetworkDrawState()), nullptr);
    EXPECT_TRUE(net.PickLane(p).IsEmpty());
  }
  EXPECT_EQ(net.PickNode({kNaN, 0}, 10.0, false), nullptr);
  EXPECT_EQ(net.PickNode({0, 0}, kNaN, false), nullptr);
  EXPECT_EQ(net.PickNode({0, 0}, 0.0, false)->id, 5);  // a zero scale leaves only the exact spot
  EXPECT_EQ(net.PickNode({0.5, 0}, 0.0, false), nullptr);
}

// ---- the index follows the network ---------------------------------------------------------

TEST_F(Picking, IndexFollowsAddsDeletesAndMoves) {
  CNode* a = AddNode(0, 0, 0);
  // This pick comes before the second add on purpose: the index then already exists when node 1
  // arrives and has to be brought up to date.
  EXPECT_EQ(net.PickNode({0, 0}, 1.0, false), a);
  CNode* b = AddNode(1, 500, 0);
  EXPECT_EQ(net.PickNode({500, 0}, 1.0, false), b);  // added: found without being told
  net.DeleteNode(a);
  EXPECT_EQ(net.PickNode({0, 0}, 1.0, false), nullptr);  // deleted: gone
  // The move goes through the network and not through the node's fields, so that the network knows
  // of the change and the index can follow it.
  net.MoveNode(b, {800, 0});
  EXPECT_EQ(net.PickNode({800, 0}, 1.0, false), b);
  EXPECT_EQ(net.PickNode({500, 0}, 1.0, false), nullptr);

  CSegment* s = AddSegment(0, nullptr, {0, 100}, {100, 100}, 10);
  EXPECT_EQ(net.PickSegment({50, 95}), s);
  // The segment now runs from (0, 100) to (100, 300), about 224 m long. The point (100, 285) is
  // about 210 m along it and 6.7 m right of its left edge, inside the width of 10. The point (95,
  // 95) was in the old strip and is about 87 m off the new one.
  net.MoveOutlinePoint(s, CSegment::kLeftEnd, {100, 300});
  EXPECT_EQ(net.PickSegment({100, 285}), s);
  EXPECT_EQ(net.PickSegment({95, 95}), nullptr);
}

// The index follows the network's revision, not the look of its lists: deleting an element and
// adding another keeps every list's length (and, for the last element, even its place), and the
// index still answers as a plain scan of the lists does.
TEST_F(Picking, DeletesAndAddsKeepingListSizesAreFollowed) {
  for (int k = 0; k < 20; ++k) AddNode(k, 100.0 * k, 0);
  for (int k = 0; k < 20; ++k) AddSegment(k, nullptr, {100.0 * k, 500}, {100.0 * k + 80, 500}, 10);
  // These scans are the reference answer. At scale 1 a node reaches 12 m while nodes are at least
  // 100 m apart, and the segments leave gaps of 20 m, so no point has two hits and the first hit
  // is the only one.
  const auto scanNode = [&](const CDoublePoint& p) -> const CNode* {
    for (const CNode& n : net.Nodes())
      if (n.IsHit(p, 1.0, false)) return &n;
    return nullptr;
  };
  const auto scanSegment = [&](const CDoublePoint& p) -> const CSegment* {
    for (const CSegment& s : net.Segments())
      if (s.HitTest(p)) return &s;
    return nullptr;
  };
  // Without a pick before the loop the index would first be built after the changes, and nothing
  // would be tested about an index that has to be renewed.
  ASSERT_NE(net.PickNode({700, 0}, 1.0, false), nullptr);  // the index is built
  ASSERT_NE(net.PickSegment({740, 495}), nullptr);
  for (int round = 0; round < 5; ++round) {
    const std::size_t nodes = net.Nodes().size(), segments = net.Segments().size();
    // One from the middle goes; one elsewhere comes (its memory may well be the one just freed).
    net.DeleteNode(net.FindNode(7 + round));
    AddNode(100 + round, 5000.0 + 100 * round, 0);
    net.DeleteSegment(net.FindSegment(7 + round));
    AddSegment(100 + round, nullptr, {5000.0 + 100 * round, 500}, {5080.0 + 100 * round, 500}, 10);
    ASSERT_EQ(net.Nodes().size(), nodes);
    ASSERT_EQ(net.Segments().size(), segments);
    // The three points are the node just deleted, the one just added, and node 12, which is never
    // touched: the five rounds delete nodes 7 to 11. The segments are probed in the same pattern
    // below.
    for (const CDoublePoint p : {CDoublePoint{700.0 + 100 * round, 0}, CDoublePoint{5000.0 + 100 * round, 0},
                                 CDoublePoint{1200, 0}}) {
      EXPECT_EQ(net.PickNode(p, 1.0, false), scanNode(p)) << round << " " << p.x;
    }
    for (const CDoublePoint p : {CDoublePoint{740.0 + 100 * round, 495}, CDoublePoint{5040.0 + 100 * round, 495},
                                 CDoublePoint{1240, 495}}) {
      EXPECT_EQ(net.PickSegment(p), scanSegment(p)) << round << " " << p.x;
    }
  }
}

TEST_F(Picking, IndexSurvivesTheNetworkBeingEmptiedAndFilledAgain) {
  for (int round = 0; round < 3; ++round) {
    // Each round refills the network with the same ids and the same number of elements, 10 m
    // further on, so neither ids nor counts reveal the change. The comparisons by address fail if
    // an element of an earlier round is still returned.
    net.ResetNetwork();
    AddNode(0, round * 10.0, 0);
    AddNode(1, 1000 + round * 10.0, 0);
    AddSegment(0, nullptr, {round * 10.0, 100}, {100 + round * 10.0, 100}, 10);
    EXPECT_EQ(net.PickNode({round * 10.0, 0}, 1.0, false), &test_net::Writable(net.Nodes().front())) << round;
    EXPECT_EQ(net.PickSegment({50 + round * 10.0, 95}), &test_net::Writable(net.Segments().front())) << round;
    std::vector<CSegment*> visible;
    net.CollectSegmentsInRect(CRect(-100, 200, 2000, -200), visible);
    EXPECT_EQ(visible, std::vector<CSegment*>{&test_net::Writable(net.Segments().front())});
  }
}

TEST_F(Picking, IndexFollowsExchangedContentsAndRenumberedIds) {
  AddNode(7, 0, 0);
  AddSegment(9, nullptr, {0, 100}, {100, 100}, 10);
  ASSERT_EQ(net.PickNode({0, 0}, 1.0, false), &test_net::Writable(net.Nodes().front()));
  ASSERT_EQ(net.PickSegment({50, 95}), &test_net::Writable(net.Segments().front()));

  auto other = std::make_unique<CTrafficNetwork>();
  CNode far;
  far.id = 1;
  far.x = 5000;
  other->AddNode(far);
  // The exchange makes the index of both networks stale, so both sides are queried below; each
  // must answer with elements that are now in its own lists.
  net.SwapContents(*other);  // as a reader swaps in what it read
  EXPECT_EQ(net.PickNode({0, 0}, 1.0, false), nullptr);
  EXPECT_EQ(net.PickSegment({50, 95}), nullptr);
  EXPECT_EQ(net.PickNode({5000, 0}, 1.0, false), &test_net::Writable(net.Nodes().front()));
  EXPECT_EQ(other->PickNode({0, 0}, 1.0, false), &other->Nodes().front());
  EXPECT_EQ(other->PickSegment({50, 95}), &other->Segments().front());

  // Swapping back returns the elements with ids 7 and 9, so that the renumbering has something to
  // change. It alters ids but no positions, and the picks must report the new ids.
  net.SwapContents(*other);
  net.RenumberElementIds();  // ids 7 and 9 become 0
  EXPECT_EQ(net.PickNode({0, 0}, 1.0, false), &test_net::Writable(net.Nodes().front()));
  EXPECT_EQ(net.PickNode({0, 0}, 1.0, false)->id, 0);
  EXPECT_EQ(net.PickSegment({50, 95})->id, 0);
}

TEST_F(Picking, ViewRectangleQueries) {
  CNode* a = AddNode(0, 0, 0);
  CNode* b = AddNode(1, 1000, 0);
  AddNode(2, 5000, 5000);
  CLink* ab = AddLink(0, a, b);
  CSegment* s = AddSegment(3, ab, {20, 0}, {980, 0}, 12);
  std::vector<CNode*> nodes;
  // The rectangle is given as left, top, right, bottom with the larger y as top, the way the view
  // passes it. The nodes at x = 0 and x = 1000 lie exactly on its sides.
  net.CollectNodesInRect(CRect(0, 100, 1000, -100), nodes);
  EXPECT_EQ(nodes, (std::vector<CNode*>{a, b}));  // bounds included
  // The vector still holds the two nodes of the query before, so an empty result also shows that a
  // query replaces the contents and does not append.
  net.CollectNodesInRect(CRect(1001, 100, 2000, -100), nodes);
  EXPECT_TRUE(nodes.empty());
  std::vector<CSegment*> segments;
  net.CollectSegmentsInRect(CRect(500, 100, 600, -100), segments);
  EXPECT_EQ(segments, std::vector<CSegment*>{s});
  net.CollectSegmentsInRect(CRect(980, 100, 1100, -100), segments);  // the right edge lies outside
  EXPECT_TRUE(segments.empty());
  std::vector<CLink*> links;
  // The link runs along y = 0, which is 200 m from the rectangle's nearest side at y = 200. A
  // margin of 250 m reaches it; the margin of 150 m below does not.
  net.CollectLinksInRect(CRect(400, 300, 600, 200), 250.0, links);
  EXPECT_EQ(links, std::vector<CLink*>{ab});
  net.CollectLinksInRect(CRect(400, 300, 600, 200), 150.0, links);
  EXPECT_TRUE(links.empty());
}

// ---- the index against a scan of the lists -------------------------------------------------

// Answers the chooser with its first candidate and remembers every list it was shown.
class FirstChoice : public platform::SilentUserDialogs {
 public:
  std::vector<std::vector<int>> shown;
  // The candidates are copied because the span only views the caller's memory. There must be at
  // least one, as front() is taken; since they come in ascending order, that is the lowest id, the
  // one the scan expects too.
  ElementChoice ChooseElement(std::string_view, std::span<const int> candidates) override {
    shown.emplace_back(candidates.begin(), candidates.end());
    return {true, candidates.front()};
  }
};

// A random network of overlapping straight and arc segments (both turning senses, some through
// angle 0, some wider than their radius), nodes, sensors, devices, zones and drawn links.
struct RandomNetwork {
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  CNetworkDrawState state;  // where a view drew the links
  std::mt19937 random;

  // All values come from one generator in a fixed sequence, so a seed stands for one network. An
  // added, removed or moved draw changes everything built after it.
  explicit RandomNetwork(unsigned seed) : random(seed) {
    std::uniform_real_distribution<double> coord(0.0, 3000.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 300; ++i) {
      CNode n;
      n.id = i;
      n.x = coord(random);
      n.y = coord(random);
      // The cap varies from 4 to 15, so nodes differ in reach and one common radius cannot serve
      // as the exact test.
      n.drawRadiusCap = 4 + pick(12);
      net.AddNode(n);
    }
    // The pointers are gathered once all nodes are stored, because links must refer to the
    // network's nodes and not to the loop's local ones.
    std::vector<CNode*> nodes;
    for (CNode& n : test_net::Writable(net.Nodes())) nodes.push_back(&n);
    for (int i = 0; i < 400; ++i) {
      CLink l;
      l.id = i;
      // Both ends are drawn independently, so a link may start and end at the same node and
      // several links may join the same pair.
      l.upstreamNode = nodes[static_cast<std::size_t>(pick(300))];
      l.downstreamNode = nodes[static_cast<std::size_t>(pick(300))];
      l.direction = static_cast<short>(pick(3));
      net.AddLink(l);
    }
    // Each link is drawn at a scale of its own once the network is complete (a view that drew it).
    std::vector<double> linkScales;
    for (std::size_t i = 0; i < net.Links().size(); ++i) linkScales.push_back(1.0 + 10.0 * unit(random));
    for (int i = 0; i < 600; ++i) {
      CSegment s;
      // Segments 550 to 599 get ids 0 to 49 again, which makes 50 pairs of twins.
      s.id = i % 550;  // a few twins share an id
      s.width = 2.0 + 20.0 * unit(random);
      s.laneCount = static_cast<std::int16_t>(1 + pick(4));
      if (i % 3 == 0) {
        const CDoublePoint c{coord(random), coord(random)};
        const double r = 5.0 + 300.0 * unit(random);
        const double a0 = 6.2831852 * unit(random);
        // The arc spans 0.2 to 4.2 radians, so it may go well past a half circle but never closes.
        // Arcs fall on i = 0, 3, 6 and so on, which are even and odd in turn, so the turning sense
        // alternates.
        const double span = (0.2 + 4.0 * unit(random)) * (i % 2 == 0 ? 1.0 : -1.0);
        const auto at = [&](double a) { return CDoublePoint{c.x + r * std::cos(a), c.y + r * std::sin(a)}; };
        s.curved = true;
        s.leftStart = at(a0);
        s.leftMiddle = at(a0 + span / 2);
        s.leftEnd = at(a0 + span);
        // As in the arc test above, the centre must be known before the geometry is updated.
        s.UpdateArcCentre();
        s.UpdateGeometry();
      } else {
        s.leftStart = {coord(random), coord(random)};
        const double a = 6.2831852 * unit(random);
        const double len = 400.0 * unit(random);
        s.leftEnd = {s.leftStart.x + len * std::cos(a), s.leftStart.y + len * std::sin(a)};
        s.UpdateStraightGeometry();
      }
      net.InsertSegment(s, true);
    }
    std::vector<CSegment*> segments;
    for (CSegment& s : test_net::Writable(net.Segments())) segments.push_back(&s);
    // Every other link gets a few of the segments, so that it has joints to draw.
    int k = 0;
    for (CLink& l : test_net::Writable(net.Links())) {
      // Links 0, 2, 4 and so on get one to three segments, drawn at random, so a segment may
      // appear in several links or twice in one.
      if (k++ % 2 != 0) continue;
      const int count = 1 + pick(3);
      for (int j = 0; j < count; ++j) l.segments.push_back(segments[static_cast<std::size_t>(pick(600))]);
    }
    for (int i = 0; i < 200; ++i) {
      CSensor sensor;
      sensor.id = i;
      sensor.segment = segments[static_cast<std::size_t>(pick(600))];
      sensor.position = unit(random);
      sensor.zoneLength = 5.0 + 60.0 * unit(random);
      net.AddSensor(sensor);
      CControlDevice device;
      device.id = i;
      device.segment = sensor.segment;
      device.position = unit(random);
      device.type = pick(4);
      net.AddControlDevice(device);
    }
    for (int i = 0; i < 40; ++i) {
      CZone z;
      z.id = i;
      const int x = pick(2800), y = pick(2800), w = 20 + pick(200), h = 20 + pick(200);
      z.boundary = {{x, y}, {x + w, y}, {x + w / 2, y + h}};
      net.AddZone(z);
    }
    // The state is tied to the network before any line is recorded, and only after the last
    // element has been added.
    state.Follow(net);
    platform::RecordingDrawContext dc;
    CLink::CDrawnLine line;
    std::size_t k2 = 0;
    // The counter advances for each link whether or not something was drawn, which keeps scales
    // and links in step. A link whose Draw returns false gets no line, so the state also holds
    // gaps for the pick to deal with.
    for (const CLink& l : net.Links())
      if (l.Draw(dc, CPoint(0, 0), linkScales[k2++], &line)) state.RecordDrawnLine(l, line);
  }
};

// Compares each pick with a plain loop over the lists, which uses the same hit tests but no index.
// A difference therefore points to the index or to the choice among hits, and not to the geometry.
TEST(PickingIndex, AnswersAsAScanOfTheListsWould) {
  for (unsigned seed : {1u, 2u, 3u}) {
    RandomNetwork r(seed);
    CTrafficNetwork& net = r.net;
    FirstChoice chooser;
    platform::ScopedUserDialogs installed(chooser);
    // The range goes 50 m beyond the area in which coordinates are drawn, so points at and past
    // the border are asked as well.
    std::uniform_real_distribution<double> coord(-50.0, 3050.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::map<std::string, int> found;  // the random points must hit something of every kind
    for (int q = 0; q < 3000; ++q) {
      const CDoublePoint p{coord(r.random), coord(r.random)};
      const double scale = 0.2 + 15.0 * unit(r.random);
      const bool wide = q % 2 == 0;

      // Nodes and segments: the hits by id (the first of twins in list order), chooser when several.
      std::map<int, CNode*> nodeHits;
      for (CNode& n : test_net::Writable(net.Nodes()))
        if (n.IsHit(p, scale, wide)) nodeHits.emplace(n.id, &n);
      // Cleared here so that the list holds only what this PickNode call asks.
      chooser.shown.clear();
      CNode* node = net.PickNode(p, scale, wide);
      if (nodeHits.empty()) {
        EXPECT_EQ(node, nullptr);
      } else {
        // The map is sorted by id and emplace keeps the first entry of an id, so begin() is the
        // lowest id and, among twins, the earliest in the list. That matches the chooser, which
        // takes the first candidate.
        EXPECT_EQ(node, nodeHits.begin()->second) << q;
        if (nodeHits.size() > 1) {
          // Several hits lead to exactly one question that offers them all; a single hit must not
          // ask.
          ASSERT_EQ(chooser.shown.size(), 1u);
          EXPECT_EQ(chooser.shown[0].size(), nodeHits.size());
        } else {
          EXPECT_TRUE(chooser.shown.empty());
        }
      }
      std::map<int, CSegment*> segmentHits;
      for (CSegment& s : test_net::Writable(net.Segments()))
        if (s.HitTest(p)) segmentHits.emplace(s.id, &s);
      CSegment* segment = net.PickSegment(p);
      EXPECT_EQ(segment, segmentHits.empty() ? nullptr : segmentHits.begin()->second) << q;

      // The other kinds: the first hit in list order.
      CLink* firstLink = nullptr;
      const double halfWidth = 10.0 * scale;
      for (CLink& l : test_net::Writable(net.Links())) {
        // A link without a recorded line is tested with a default one, as the pick has to treat it
        // the same way.
        const CLink::CDrawnLine d = r.state.DrawnLineOf(l) != nullptr ? *r.state.DrawnLineOf(l) : CLink::CDrawnLine{};
        if (CNetworkElement::IsPointNearSegment(p, {d.x1, d.y1}, {d.x2, d.y2}, halfWidth)) {
          firstLink = &l;
          break;
        }
      }
      EXPECT_EQ(net.PickLink(p, halfWidth, r.state), firstLink) << q;
      CSensor* firstSensor = nullptr;
      // The null check keeps the first hit while the loop runs on to the end of the list.
      for (CSensor& s : test_net::Writable(net.Sensors()))
        if (s.HitTest(p) && firstSensor == nullptr) firstSensor = &s;
      EXPECT_EQ(net.PickSensor(p), firstSensor) << q;
      const CPoint origin(static_cast<int>(coord(r.random)), static_cast<int>(coord(r.random)));
      // Turns the world point into device units for this origin and scale, the reverse of origin +
      // device * scale, so that the click lands on the same spot of the network as the other
      // picks.
      const CDoublePoint devicePoint{(p.x - origin.x) / scale, (p.y - origin.y) / scale};
      CControlDevice* firstDevice = nullptr;
      for (CControlDevice& d : test_net::Writable(net.ControlDevices()))
        if (d.HitTest(devicePoint, origin, scale) && firstDevice == nullptr) firstDevice = &d;
      EXPECT_EQ(net.PickControlDevice(devicePoint, origin, scale).Get(), firstDevice) << q;
      CZone* firstZone = nullptr;
      for (CZone& z : test_net::Writable(net.Zones()))
        if (z.ContainsPoint(p) && firstZone == nullptr) firstZone = &z;
      EXPECT_EQ(net.PickZone(p), firstZone) << q;
      // When nothing is hit, both sides are null and agree trivially. These counts make sure that
      // enough points really hit something; nodes are counted only when several overlap.
      found["chooser"] += nodeHits.size() > 1 ? 1 : 0;
      found["segment"] += segment != nullptr ? 1 : 0;
      found["link"] += firstLink != nullptr ? 1 : 0;
      found["sensor"] += firstSensor != nullptr ? 1 : 0;
      found["device"] += firstDevice != nullptr ? 1 : 0;
      found["zone"] += firstZone != nullptr ? 1 : 0;
    }
    for (const char* kind : {"chooser", "segment", "link", "sensor", "device", "zone"})
      EXPECT_GT(found[kind], 10) << kind << " seed " << seed;
  }
}

TEST(PickingIndex, RectangleQueriesAnswerAsAScanOfTheListsWould) {
  RandomNetwork r(7);
  CTrafficNetwork& net = r.net;
  std::uniform_int_distribution<int> coord(-200, 3200);
  std::uniform_int_distribution<int> small(0, 900);
  std::uniform_int_distribution<int> large(900, 3000);  // most of the network: the boxes are walked in order
  for (int q = 0; q < 400; ++q) {
    // Every fifth query takes the large sizes, so both small and wide rectangles are asked; small
    // ones may even have zero width or height.
    auto& size = q % 5 == 4 ? large : small;
    const int x = coord(r.random), y = coord(r.random);
    // Corners in the view's order (top the larger y) and in the other order.
    const CRect rect = q % 2 == 0 ? CRect(x, y + size(r.random), x + size(r.random), y)
                                  : CRect(x, y, x + size(r.random), y + size(r.random));
    std::vector<CSegment*> expected;
    for (CSegment& s : test_net::Writable(net.Segments()))
      if (s.IntersectsRect(rect)) expected.push_back(&s);
    std::vector<CSegment*> segments;
    net.CollectSegmentsInRect(rect, segments);
    // Comparing the vectors checks the order too: the results must come in list order, without
    // duplicates or gaps.
    EXPECT_EQ(segments, expected) << q;
    std::vector<CNode*> expectedNodes;
    for (CNode& n : test_net::Writable(net.Nodes()))
      if (CNetworkElement::IsPointInBox(n.GetPosition(), CNetworkElement::ToDoubleRect(rect)))
        expectedNodes.push_back(&n);
    std::vector<CNode*> nodes;
    net.CollectNodesInRect(rect, nodes);
    EXPECT_EQ(nodes, expectedNodes) << q;
    // The joints of the links whose segments meet the rectangle.
    platform::RecordingDrawContext joints, scanned;
    // DrawLinks may leave out links it finds to be outside the rectangle, while the scan below
    // lets each link decide for itself. Equal dumps mean the same drawing calls in the same order.
    net.DrawLinks(joints, CPoint(0, 0), 2.0, rect);
    for (const CLink& l : net.Links()) l.DrawSegmentJoints(scanned, CPoint(0, 0), 2.0, true, rect);
    EXPECT_EQ(joints.Dump(), scanned.Dump()) << q;
  }
  // The whole network at once.
  std::vector<CSegment*> all;
  // Coordinates stay within about 430 m of the square from 0 to 3000, so this rectangle encloses
  // the whole network.
  net.CollectSegmentsInRect(CRect(-1000, 5000, 5000, -1000), all);
  std::size_t meeting = 0;
  for (CSegment& s : test_net::Writable(net.Segments())) meeting += s.IntersectsRect(CRect(-1000, 5000, 5000, -1000)) ? 1 : 0;
  EXPECT_EQ(all.size(), meeting);
}

TEST(PickingIndex, QuadRegionAndRectangleShortcutsAgreeWithTheRegions) {
  std::mt19937 random(11);
  // With only 41 values per axis, repeated corners, corners in one line, crossing sides and points
  // exactly on a side come up often, the cases where a shortcut is most likely to differ.
  std::uniform_int_distribution<int> c(-20, 20);
  for (int i = 0; i < 20000; ++i) {
    const CPoint quad[4] = {{c(random), c(random)}, {c(random), c(random)}, {c(random), c(random)},
                            {c(random), c(random)}};
    const CPoint p{c(random), c(random)};
    EXPECT_EQ(network_draw::QuadContains(quad, p),
              platform::PolygonRegion(quad, platform::FillMode::Alternate).Contains(p));
  }
  std::uniform_real_distribution<double> d(-30.0, 30.0);
  for (int i = 0; i < 5000; ++i) {
    // The width lies between 0 and 10, so very thin segments are included.
    CSegment s = Straight({d(random), d(random)}, {d(random), d(random)}, std::fabs(d(random)) / 3.0);
    // The four sides are drawn independently, so left may be greater than right and top may be
    // above or below bottom. The shortcut has to agree for these rectangles as well.
    const CRect rect(c(random), c(random), c(random), c(random));
    EXPECT_EQ(network_draw::SegmentMeetsRect(s, rect), s.IntersectsRect(rect)) << i;
  }
}

}  // namespace
