// Nodes, links, zones, loaders, turn prohibitions, node turn lines and control devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "NetworkFixture.h"
#include "network/Loader.h"
#include "network/NodeTurnLine.h"
#include "network/TurnProhibitors.h"
#include "network/Zone.h"

// ---------------------------------------------------------------------------------------------
// Nodes

TEST(Node, DrawRadiusFollowsScaleWithinBounds) {
  CNode n;
  // The radii fit 200 / scale cut to a whole number and held between 1 and 12: scale 20 gives 10,
  // scale 10 would give 20 and is capped, scale 1000 would give 0 and is raised to 1. Scale 0 also
  // yields 1 instead of a division by zero.
  const std::pair<double, int> cases[] = {{100.0, 2}, {10.0, 12}, {16.0, 12}, {20.0, 10}, {1000.0, 1}, {0.0, 1}};
  for (auto [scale, radius] : cases) EXPECT_EQ(n.GetDrawRadius(scale), radius) << scale;
}

TEST(Node, ConstructionAndCopy) {
  CNode n;
  EXPECT_TRUE(n.turnLinesDirty);
  EXPECT_EQ(n.drawRadiusCap, 12);
  EXPECT_EQ(n.penColour, 255u);
  EXPECT_EQ(n.signalControllerId, -1);
  EXPECT_EQ(n.GetLinkCount(), 0);
  // Each value is moved off its default first, so a copy that merely default-constructed the field
  // would fail below.
  n.turnLinesDirty = false;
  n.boundaryCorrectionEnabled = false;
  n.fillColour = 0x123456;
  n.drawRadiusCap = 20;
  n.name = "\xC4\xE3";
  CLink l;
  n.inLinks.push_back(&l);
  const CNode copy(n);
  EXPECT_FALSE(copy.turnLinesDirty);
  EXPECT_FALSE(copy.boundaryCorrectionEnabled);
  EXPECT_EQ(copy.fillColour, 0x123456u);
  EXPECT_EQ(copy.drawRadiusCap, 20);
  EXPECT_EQ(copy.name, n.name);
  ASSERT_EQ(copy.inLinks.size(), 1u);
  EXPECT_EQ(copy.inLinks[0].Get(), &l);  // refers to the same link
  EXPECT_EQ(copy.GetLinkCount(), 1);
}

TEST(Node, PositionFromLinkEnds) {
  TestNetwork net;
  CNode& a = net.AddNode(0, -100, 0);
  // The node starts away from the expected answer, so the position found below can only come from
  // the links.
  CNode& n = net.AddNode(1, 7, 7);
  CNode& b = net.AddNode(2, 100, 0);
  CNode& lonely = net.AddNode(3, 5, 6);
  lonely.UpdatePositionFromLinkEnds();
  EXPECT_EQ(lonely.GetPosition(), CDoublePoint(5, 6));

  CLink& in = net.AddLink(0, a, n);
  CLink& out = net.AddLink(1, n, b);
  CLink& bare = net.AddLink(2, b, n);  // no segments: passed over
  (void)bare;
  net.AddStraightSegment(in, {-100, 0}, {-10, 4});
  net.AddStraightSegment(out, {12, 2}, {100, 0});
  n.UpdatePositionFromLinkEnds();
  // The mean of the left-edge points at the node: x is (-10 + 12) / 2 = 1 and y is (4 + 2) / 2 =
  // 3. The link without segments adds nothing to the mean but still counts in GetLinkCount.
  EXPECT_DOUBLE_EQ(n.x, 1.0);
  EXPECT_DOUBLE_EQ(n.y, 3.0);
  EXPECT_EQ(n.GetLinkCount(), 3);
}

TEST(Node, SquareOutlineAroundNode) {
  CNode n;
  n.x = 100.7;
  n.y = 50.2;
  // The point already in the list must survive, because the outline is appended.
  std::vector<CPoint> pts{{1, 1}};
  CDoubleRect r;
  n.AppendSquareOutline(pts, r);
  // The square reaches 24 to each side of the node. The points drop the fraction, 100.7 - 24 =
  // 76.7 becoming 76, while the rectangle keeps it. Its top is the larger y, 74.2 against 26.2.
  const std::vector<CPoint> expected{{1, 1}, {76, 74}, {76, 26}, {124, 26}, {124, 74}};
  EXPECT_EQ(pts, expected);
  EXPECT_DOUBLE_EQ(r.left, 76.7);
  EXPECT_DOUBLE_EQ(r.top, 74.2);
  EXPECT_DOUBLE_EQ(r.right, 124.7);
  EXPECT_DOUBLE_EQ(r.bottom, 26.2);
}

TEST(Node, ApproachLaneGroupsAndDeviceIds) {
  TestNetwork net;
  CNode& a = net.AddNode(0, -200, 0);
  CNode& n = net.AddNode(1, 0, 0);
  CNode& c = net.AddNode(2, 0, -200);
  CLink& west = net.AddLink(0, a, n);
  CLink& south = net.AddLink(1, c, n);
  CSegment& w1 = net.AddStraightSegment(west, {-200, 0}, {-100, 0});
  CSegment& w2 = net.AddStraightSegment(west, {-100, 0}, {-20, 0});
  CSegment& s1 = net.AddStraightSegment(south, {0, -200}, {0, -20});
  CLaneGroup& g0 = net.AddGroup(w1, {0, 1});   // not on a last segment
  CLaneGroup& g1 = net.AddGroup(w2, {0});
  CLaneGroup& g2 = net.AddGroup(w2, {1});
  CLaneGroup& g3 = net.AddGroup(s1, {0, 1});
  (void)g0;
  net.AddDevice(w1, 4, CControlDevice::kMessageSign);
  net.AddDevice(w2, 7, CControlDevice::kMultiPeriodSignal);
  net.AddDevice(s1, 9, CControlDevice::kLaneUseSign);

  // Starts with the group that must not be found, so the check also proves that old contents are
  // thrown away. Groups then follow in the order of the inbound links and, within a segment, of
  // the groups.
  std::vector<CLaneGroupRef> groups{&g0};
  n.CollectApproachLaneGroups(groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Get(), &g1);
  EXPECT_EQ(groups[1].Get(), &g2);
  EXPECT_EQ(groups[2].Get(), &g3);

  std::vector<int> ids{42};
  n.CollectApproachDeviceIds(ids);
  // Each id is 80000 plus the device's own. Unlike lane groups, devices count on every segment of
  // the inbound links: 80004 sits on the first segment of the west link. Their type makes no
  // difference, and the earlier 42 is gone.
  EXPECT_EQ(ids, (std::vector<int>{80004, 80007, 80009}));
  // Node a has only an outbound link, so the list is emptied rather than left with the previous
  // node's ids.
  a.CollectApproachDeviceIds(ids);
  EXPECT_TRUE(ids.empty());
}

// ---------------------------------------------------------------------------------------------
// Links

TEST(Link, DirectionFromPoints) {
  struct Case {
    CDoublePoint from, to;
    short direction;
  };
  // The sign of the x difference decides: rightwards is 2, leftwards is 1, so both (100, 100) and
  // (100, -100) give 2. Only when x does not change does y decide, upwards giving 1 and downwards
  // 2.
  const Case cases[] = {{{0, 0}, {100, 0}, 2},  {{100, 0}, {0, 0}, 1},   {{0, 0}, {0, 100}, 1},
                        {{0, 100}, {0, 0}, 2},  {{0, 0}, {100, 100}, 2}, {{0, 0}, {-100, -100}, 1},
                        {{0, 0}, {100, -100}, 2}, {{0, 0}, {-1, 100}, 1}};
  for (const Case& c : cases) {
    CLink l;
    l.SetDirectionFromPoints(c.from, c.to);
    EXPECT_EQ(l.direction, c.direction) << c.to.x << "," << c.to.y;
  }
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 100, 0), net.AddNode(1, 0, 0));
  l.UpdateDirection();
  EXPECT_EQ(l.direction, 1);
}

TEST(Link, ReverseLink) {
  TestNetwork net;
  CNode& a = net.AddNode(0, 0, 0);
  CNode& b = net.AddNode(1, 100, 0);
  CNode& c = net.AddNode(2, 100, 100);
  CLink& ab = net.AddLink(0, a, b);
  EXPECT_TRUE(ab.FindReverseLink().IsEmpty());  // b has no outbound links
  // A second link out of b that ends elsewhere: the search must match the far node too, not just
  // take b's first outbound link.
  net.AddLink(1, b, c);
  CLink& ba = net.AddLink(2, b, a);
  ab.UpdateReverseLink();
  EXPECT_EQ(ab.GetReverseLink().Get(), &ba);
  EXPECT_EQ(ba.FindReverseLink().Get(), &ab);
  // A link without nodes yields an empty reference, so callers need not check the ends first.
  CLink dangling;
  EXPECT_TRUE(dangling.FindReverseLink().IsEmpty());
}

TEST(Link, LengthFreeFlowTimeAndSegmentOrder) {
  TestNetwork net;
  CNode& a = net.AddNode(0, 0, 0);
  CNode& b = net.AddNode(1, 400, 0);
  CLink& l = net.AddLink(0, a, b);
  EXPECT_EQ(l.ComputeLength(), 0.0);
  EXPECT_EQ(l.GetFreeFlowTime(), 0.0);
  // Segments stop short of the nodes; the end segments are measured to the nodes.
  CSegment& s0 = net.AddStraightSegment(l, {10, 0}, {100, 0});
  CSegment& s1 = net.AddStraightSegment(l, {100, 0}, {300, 0});
  CSegment& s2 = net.AddStraightSegment(l, {300, 0}, {390, 0});
  for (CSegment* s : {&s0, &s1, &s2}) s->trafficAttr.freeFlowSpeed = 72.0;
  // A wrong number is planted so that the update has to rewrite it to 2.
  s2.orderInLink = 9;
  l.UpdateLengthAndSegmentOrder();
  // The outer segments are 90 long themselves but count 100 each, since they are measured from x =
  // 0 and to x = 400.
  EXPECT_DOUBLE_EQ(l.length, 100.0 + 200.0 + 100.0);
  // The factor 3.6 turns km/h into m/s: 400 m at 72 km/h, or 20 m/s, takes 20 s.
  EXPECT_DOUBLE_EQ(l.GetFreeFlowTime(), 400.0 * 3.6 / 72.0);
  EXPECT_EQ(s0.orderInLink, 0);
  EXPECT_EQ(s1.orderInLink, 1);
  EXPECT_EQ(s2.orderInLink, 2);
}

TEST(Link, EndPointsAndNearerNode) {
  TestNetwork net;
  CNode& a = net.AddNode(0, 0, 0);
  CNode& b = net.AddNode(1, 100, 0);
  CLink& l = net.AddLink(0, a, b);
  // Without segments the node positions stand in.
  EXPECT_EQ(l.GetStartCentre(), CDoublePoint(0, 0));
  EXPECT_EQ(l.GetEndCentre(), CDoublePoint(100, 0));
  EXPECT_EQ(l.GetLastSegmentLeftEnd(), CDoublePoint(100, 0));
  net.AddStraightSegment(l, {10, 0}, {50, 0});
  net.AddStraightSegment(l, {50, 0}, {90, 0});
  // The points given to AddStraightSegment are the left edge. Running east, the right side lies
  // towards negative y, so the centre of the 8 m wide segment is 4 m below it.
  EXPECT_EQ(l.GetStartCentre(), CDoublePoint(10, -4));
  EXPECT_EQ(l.GetEndCentre(), CDoublePoint(90, -4));
  EXPECT_EQ(l.GetFirstSegmentLeftStart(), CDoublePoint(10, 0));
  EXPECT_EQ(l.GetLastSegmentLeftEnd(), CDoublePoint(90, 0));
  EXPECT_TRUE(l.IsNearerUpstreamNode({40, 10}));
  EXPECT_FALSE(l.IsNearerUpstreamNode({60, 10}));
}

namespace {
// A node at the origin with straight links around it; each link's segment stops 20 m short of it.
struct Junction {
  TestNetwork net;
  CNode* centre;
  // The heading is the direction of travel in radians, so the far node lies on the opposite side:
  // heading 0 puts it at (-1000, 0) and ends the segment at (-20, 0). Node ids are 100 plus the
  // link id, so ids must not repeat within one junction, whether the links come in or go out.
  CLink* Incoming(int id, double heading) {
    const CDoublePoint dir{std::cos(heading), std::sin(heading)};
    CNode& far = net.AddNode(100 + id, -dir.x * 1000, -dir.y * 1000);
    CLink& l = net.AddLink(id, far, *centre);
    net.AddStraightSegment(l, far.GetPosition(), dir * -20.0);
    return &l;
  }
  // Here the far node lies along the heading: 0 puts it at (1000, 0) with the segment starting at
  // (20, 0).
  CLink* Outgoing(int id, double heading) {
    const CDoublePoint dir{std::cos(heading), std::sin(heading)};
    CNode& far = net.AddNode(100 + id, dir.x * 1000, dir.y * 1000);
    CLink& l = net.AddLink(id, *centre, far);
    net.AddStraightSegment(l, dir * 20.0, far.GetPosition());
    return &l;
  }
  Junction() { centre = &net.AddNode(0, 0, 0); }
};
constexpr double kDeg = 3.14159265358979 / 180.0;
}  // namespace

TEST(Link, TurnCodes) {
  struct Case {
    double heading;  // of the next link, degrees; this link runs east
    int code;
  };
  // Positive angles turn left. The codes go by the nearest multiple of 45 degrees rather than an
  // exact match: 10 still counts as straight on, and -160, 20 degrees short of a full reversal, as
  // a reversal.
  const Case cases[] = {{0, CLink::kStraight},      {90, CLink::kLeft},      {-90, CLink::kRight},
                        {180, CLink::kReversal},    {45, CLink::kSlightLeft}, {-45, CLink::kSlightRight},
                        {135, CLink::kSharpLeft},   {-135, CLink::kSharpRight}, {10, CLink::kStraight},
                        {-160, CLink::kReversal}};
  int id = 1;
  Junction j;
  CLink* in = j.Incoming(0, 0.0);
  for (const Case& c : cases) {
    CLink* out = j.Outgoing(id++, c.heading * kDeg);
    EXPECT_EQ(in->ClassifyTurnTo(*out), c.code) << c.heading;
  }
  // Links that do not meet, or lack segments, make no turn.
  CLink* other = j.Incoming(50, 0.0);
  // Both links end at the centre, so neither continues the other, whatever their geometry.
  EXPECT_EQ(in->ClassifyTurnTo(*other), CLink::kNoTurn);
  CLink bare;
  // This link does start at the centre, which leaves the missing segment as the reason for no
  // turn.
  bare.upstreamNode = j.centre;
  EXPECT_EQ(in->ClassifyTurnTo(bare), CLink::kNoTurn);
}

TEST(Link, TurnCodeOnArcApproach) {
  // The approach ends on a counterclockwise quarter arc heading west: leaving west is straight on.
  Junction j;
  CNode& far = j.net.AddNode(7, 0, -1000);
  CLink& in = j.net.AddLink(7, far, *j.centre);
  // Arc about (-100, -100) from (0, -100) through 45 degrees to (-100, 0): counterclockwise, ends heading west.
  CSegment& s = j.net.AddStraightSegment(in, {0, -100}, {-100, 0});
  // The point halfway along the arc, about (-29.3, -29.3). It has to be set before
  // UpdateArcCentre, as the ends alone do not fix a circle.
  s.leftMiddle = {-100 + 100 * std::cos(45 * kDeg), -100 + 100 * std::sin(45 * kDeg)};
  s.curved = true;
  s.UpdateArcCentre();
  s.UpdateArcGeometry();
  // The codes below are only a test of arcs if the segment is still curved after the updates.
  ASSERT_TRUE(s.curved);
  CLink* west = j.Outgoing(8, 180 * kDeg);
  CLink* north = j.Outgoing(9, 90 * kDeg);
  // The heading is taken from the arc's tangent at its end, 180 degrees. The chord from (0, -100)
  // to (-100, 0) heads 135 degrees and would make west a slight left and north a slight right.
  EXPECT_EQ(in.ClassifyTurnTo(*west), CLink::kStraight);
  EXPECT_EQ(in.ClassifyTurnTo(*north), CLink::kRight);
}

TEST(Link, OrderAroundNode) {
  Junction j;
  CLink* east = j.Outgoing(1, 0.0);
  CLink* north = j.Outgoing(2, 90 * kDeg);
  CLink* fromWest = j.Incoming(3, 0.0);  // arrives from the west: seen from the node it points west
  // The flag says which end of the link lies at the node, so it must be set on every link before
  // any two are compared.
  for (CLink* l : {east, north}) l->outboundAtNode = true;
  fromWest->outboundAtNode = false;
  // Geometry decides while no order numbers are set.
  EXPECT_TRUE(*east < *north);
  EXPECT_FALSE(*north < *east);
  EXPECT_TRUE(*north < *fromWest);
  // Order numbers decide when both are set, whatever the geometry.
  east->upstreamOrder = 2;
  north->upstreamOrder = 1;
  EXPECT_TRUE(*north < *east);
  EXPECT_FALSE(*east < *north);
  east->upstreamOrder = 0;
  EXPECT_TRUE(*east < *north);
  // Equal numbers order neither before the other.
  east->upstreamOrder = 1;
  // Geometry does not break the tie, though it would put east first. Answering false both ways
  // keeps the comparison usable for sorting.
  EXPECT_FALSE(*east < *north);
  EXPECT_FALSE(*north < *east);
}

TEST(Link, ReversePairAtNodeSortsOutboundFirst) {
  TestNetwork net;
  CNode& n = net.AddNode(0, 0, 0);
  CNode& far = net.AddNode(1, 1000, 0);
  CLink& out = net.AddLink(0, n, far);
  CLink& in = net.AddLink(1, far, n);
  net.AddStraightSegment(out, {20, 0}, {1000, 0});
  net.AddStraightSegment(in, {1000, 10}, {20, 10});  // straight: middle points (0, 0), 0 m apart
  // Seen from the node both links run east, so their direction cannot separate them; this flag
  // does.
  out.outboundAtNode = true;
  in.outboundAtNode = false;
  EXPECT_TRUE(out < in);
  EXPECT_FALSE(in < out);
}

namespace {
// The west approach of a junction whose last lane reaches the given links.
void ReachFromApproach(TestNetwork& net, CLink& approach, std::vector<CLink*> targets) {
  // Only lane 0 of the last segment gets the targets, through a group made for it. The choice of a
  // downstream link depends on these lists, not merely on which links leave the node.
  CSegment* last = approach.GetLastSegment();
  CLaneGroup& g = net.AddGroup(*last, {0});
  for (CLink* t : targets) g.lanes[0]->reachableLinks.push_back(t);
}
}  // namespace

TEST(Link, DownstreamLinkChoice) {
  Junction j;
  CLink* in = j.Incoming(0, 0.0);
  CLink* east = j.Outgoing(1, 0.0);
  CLink* north = j.Outgoing(2, 90 * kDeg);
  CLink* south = j.Outgoing(3, -90 * kDeg);
  CLink* back = j.Outgoing(4, 180 * kDeg);
  // Set by hand because the two links have different far nodes, so a search by nodes would not
  // pair them.
  back->reverseLink = in;  // the U-turn is never chosen
  // Four links leave the node already, but no lane reaches them yet, so there is nothing to choose
  // from.
  EXPECT_TRUE(in->FindStraightestDownstreamLink().IsEmpty());
  EXPECT_TRUE(in->FindMaxAngleDownstreamLink().IsEmpty());

  ReachFromApproach(j.net, *in, {south, back, north, east});
  // East is last in the list and still wins, so the angle decides and not the order.
  EXPECT_EQ(in->FindStraightestDownstreamLink().Get(), east);
  // The angle is signed, with left positive: north at 90 beats south at -90. The link back, at
  // 180, would win if it were not excluded as the reverse link.
  EXPECT_EQ(in->FindMaxAngleDownstreamLink().Get(), north);

  // Only the straight-on link and one to the right: the straightest link itself is the leftmost.
  Junction k;
  CLink* in2 = k.Incoming(0, 0.0);
  CLink* east2 = k.Outgoing(1, 0.0);
  CLink* south2 = k.Outgoing(3, -90 * kDeg);
  ReachFromApproach(k.net, *in2, {south2, east2});
  EXPECT_EQ(in2->FindMaxAngleDownstreamLink().Get(), east2);

  CLink empty;
  EXPECT_TRUE(empty.FindStraightestDownstreamLink().IsEmpty());
}

TEST(Link, ConnectLanesWithinLink) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 300, 0));
  CSegment& a = net.AddStraightSegment(l, {0, 0}, {100, 0}, 3);
  CSegment& b = net.AddStraightSegment(l, {100, 0}, {200, 0}, 2);
  CSegment& c = net.AddStraightSegment(l, {200, 0}, {300, 0}, 2);
  CLink other;
  // Lane 2 gets stale entries, one of them skipping a segment. The next segment has only two
  // lanes, so lane 2 has no partner and must end with both lists empty rather than keep these.
  a.lanes[2]->reachableLinks.push_back(&other);
  a.lanes[2]->downstreamLanes.push_back(c.lanes[0]);
  l.ConnectLanesWithinLink();
  EXPECT_EQ(a.lanes[0]->downstreamLanes, (std::vector<CLaneRef>{b.lanes[0]}));
  EXPECT_EQ(a.lanes[1]->downstreamLanes, (std::vector<CLaneRef>{b.lanes[1]}));
  EXPECT_TRUE(a.lanes[2]->downstreamLanes.empty());
  EXPECT_TRUE(a.lanes[2]->reachableLinks.empty());
  EXPECT_EQ(b.lanes[1]->downstreamLanes, (std::vector<CLaneRef>{c.lanes[1]}));
  // The last segment has no successor inside the link, so this call gives its lanes no
  // connections.
  EXPECT_TRUE(c.lanes[0]->downstreamLanes.empty());
}

TEST(Link, RebuildSegmentEdgesFromRightEdges) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 200, 0));
  CSegment& a = net.AddStraightSegment(l, {0, 0}, {100, 0});
  CSegment& b = net.AddStraightSegment(l, {100, 0}, {200, 0});
  a.rightStart = {0, -20};
  a.rightEnd = {100, -20};
  b.rightStart = {100, -30};
  b.rightEnd = {200, -30};
  // A leftover middle point, which the rebuild is expected to reset to the origin.
  a.leftMiddle = {3, 3};
  l.RebuildSegmentEdges();
  // Left edges are the right edges moved 8 m across: -20 becomes -12 here, and -30 becomes -22 for
  // the second segment. Each segment follows its own right edge, so the step of 10 between them
  // remains.
  EXPECT_EQ(a.leftStart, CDoublePoint(0, -12));
  EXPECT_EQ(a.leftEnd, CDoublePoint(100, -12));
  EXPECT_EQ(b.leftStart, CDoublePoint(100, -22));
  EXPECT_EQ(a.leftMiddle, CDoublePoint(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Zones, loaders, turn prohibitions, node turn lines, control devices

TEST(Zone, ContainsPointsInsideOrNearTheBoundary) {
  CZone z;
  EXPECT_FALSE(z.ContainsPoint({0, 0}));  // no vertices: nothing inside
  z.boundary = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Case {
    CDoublePoint p;
    bool inside;
  };
  // The boundary has a margin: 9 outside still counts as inside, 12 outside does not.
  const Case cases[] = {{{50, 50}, true},  {{109, 50}, true},  {{112, 50}, false}, {{-9, 50}, true},
                        {{-12, 50}, false}, {{50, 109}, true}, {{50, -12}, false}};
  for (const Case& c : cases) EXPECT_EQ(z.ContainsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
  CNode n;
  n.x = 30;
  n.y = 40;
  EXPECT_TRUE(z.ContainsNode(n));
}

TEST(Zone, BoundsLinksAndCopy) {
  CZone z;
  z.bounds = {1, 2, 3, 4};
  EXPECT_EQ(z.ComputeBounds(), CDoubleRect(1, 2, 3, 4));  // no vertices: kept
  z.boundary = {{10, -5}, {40, 20}, {-3, 7}};
  // The order is left, top, right, bottom with y growing upwards, so top is the largest y, 20, and
  // bottom the smallest, -5.
  EXPECT_EQ(z.ComputeBounds(), CDoubleRect(-3, 20, 40, -5));
  EXPECT_EQ(z.bounds, CDoubleRect(-3, 20, 40, -5));
  EXPECT_EQ(z.labelPoint, CPoint(-100000000, -100000000));

  TestNetwork net;
  CNode& a = net.AddNode(0, 0, 0);
  CNode& b = net.AddNode(1, 10, 0);
  CNode& c = net.AddNode(2, 20, 0);
  net.AddLink(5, a, b);
  net.AddLink(3, a, c);
  net.AddLink(8, b, c);
  net.AddLink(9, c, a);
  z.nodes = {&b, &a};
  std::vector<int> ids{1, 2};
  z.CollectOutboundLinkIds(ids);
  // The earlier contents are replaced. Ids follow the order of the zone's nodes, b then a, and
  // each node's outbound links, unsorted. Link 5 counts although it stays inside the zone; link 9
  // does not, as it starts at c.
  EXPECT_EQ(ids, (std::vector<int>{8, 5, 3}));

  z.id = 4;
  z.name = "zone";
  const CZone copy(z);
  EXPECT_EQ(copy.id, 4);
  EXPECT_EQ(copy.boundary, z.boundary);
  EXPECT_EQ(copy.nodes, z.nodes);
  EXPECT_EQ(copy.bounds, CDoubleRect());  // the cache is not copied
  EXPECT_TRUE(copy.HasSameId(z));
}

TEST(SmallElements, LoadersProhibitionsTurnLinesDevices) {
  CLoader l1, l2;
  l1.id = 3;
  l2.id = 5;
  EXPECT_TRUE(l1.IdLess(l2));
  EXPECT_FALSE(l2.IdLess(l1));
  EXPECT_STREQ(l1.GetRuntimeClass()->className, "CLoader");

  CLink a, b, c;
  a.id = 1;
  b.id = 2;
  c.id = 1;
  CTurnProhibitors p, q;
  p.fromLink = &a;
  p.toLink = &b;
  // A separate link object with a's id, which shows that prohibitions are compared by link id and
  // not by object.
  q.fromLink = &c;  // same id as a
  EXPECT_FALSE(p.HasSameLinks(q));  // q misses its toLink
  q.toLink = &b;
  EXPECT_TRUE(p.HasSameLinks(q));
  q.toLink = &a;
  EXPECT_FALSE(p.HasSameLinks(q));

  // The second line differs from the first only in its last argument, which the comparison
  // ignores; the third differs in an end coordinate, which it does not.
  const CNodeTurnLine t1(4, 1, 2, 3, 4, 0xFF), t2(4, 1, 2, 3, 4, 0xFF00), t3(4, 1, 2, 3, 5, 0xFF);
  EXPECT_TRUE(t1.IsSameLine(t2));
  EXPECT_FALSE(t1.IsSameLine(t3));
  // Unlike a loader, a turn line does not report a class name of its own, so the runtime class
  // cannot be used to pick turn lines out.
  EXPECT_STREQ(t1.GetRuntimeClass()->className, "CNetworkElement");

  CControlDevice d;
  EXPECT_EQ(d.colour, 0xCA3E3Eu);
  EXPECT_EQ(d.visibility, 15.0);
  EXPECT_TRUE(d.lane.IsEmpty());  // covers the whole segment
  CSegment s;
  CLane lane;
  d.segment = &s;
  d.lane = &lane;
  d.id = 6;
  const CControlDevice copy(d);
  EXPECT_EQ(copy.segment.Get(), &s);
  EXPECT_EQ(copy.lane.Get(), &lane);
  EXPECT_TRUE(copy.HasSameId(d));
}
