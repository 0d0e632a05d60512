// Segments (attributes, navigation, geometry of straight and arc segments) and sensors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "NetworkFixture.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "tests/support/ScopedUserSettings.h"

namespace {
// Tolerance for radii. ExpectPoint defaults to the coarser 1e-3 because most expected arc
// coordinates are written with three decimals, such as 35.355 for 50 / sqrt(2).
constexpr double kTol = 1e-6;

void ExpectPoint(const CDoublePoint& p, double x, double y, double tol = 1e-3) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
}

// A quarter circle of radius 50 about the origin, 10 m wide: counterclockwise from (50, 0) to
// (0, 50), or clockwise the other way round.
CSegment QuarterArc(bool counterclockwise) {
  CSegment s;
  // The 45 degree point of the circle, about (35.355, 35.355). It is the middle of the arc in both
  // directions, so only the ends swap.
  const double m = 50.0 / std::sqrt(2.0);
  s.leftStart = counterclockwise ? CDoublePoint(50, 0) : CDoublePoint(0, 50);
  s.leftMiddle = {m, m};
  s.leftEnd = counterclockwise ? CDoublePoint(0, 50) : CDoublePoint(50, 0);
  s.width = 10.0;
  s.laneCount = 2;
  s.curved = true;
  // The centre has to come first: the right edge and both radii are then laid out around it.
  s.UpdateArcCentre();
  s.UpdateArcGeometry();
  return s;
}

// Sets only the lane count and creates no CLane objects, so the result suits geometry checks but
// not calls that read the lanes vector. UpdateStraightGeometry also rounds the left points to
// whole numbers.
CSegment Straight(CDoublePoint start, CDoublePoint end, double width, int lanes = 3) {
  CSegment s;
  s.leftStart = start;
  s.leftEnd = end;
  s.width = width;
  s.laneCount = static_cast<std::int16_t>(lanes);
  s.UpdateStraightGeometry();
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Attributes

TEST(Segment, ConstructionDefaults) {
  const CSegment s;
  EXPECT_EQ(s.trafficAttr.type, 0);
  EXPECT_EQ(s.trafficAttr.surface, 0);
  EXPECT_EQ(s.trafficAttr.freeFlowSpeed, 100.0);
  EXPECT_EQ(s.laneCount, 3);
  EXPECT_EQ(s.laneGroupCount, 2);
  // -1 means the turning sense has not been worked out yet; 0 is counterclockwise and 1 clockwise.
  EXPECT_EQ(s.arcDirection, -1);
  EXPECT_EQ(s.arcCentre, CDoublePoint(-1e8, -1e8));
  EXPECT_EQ(s.colour, 0x808080u);
  EXPECT_FALSE(s.curved);
}

TEST(Segment, TypeDefaultsAndColoursFromUserSettings) {
  // The first half needs the settings object to be absent. If another holder kept it alive, the
  // two calls below would not throw.
  if (SingletonPtr<UserDefinedSettings>::HolderCount() != 0) GTEST_SKIP() << "settings held elsewhere";
  CSegment s;
  s.trafficAttr.type = 5;
  // Without the settings object both operations throw and leave the segment alone.
  EXPECT_THROW(s.ApplyTypeDefaults(), AccessError);
  EXPECT_THROW(s.ApplyTypeColour(), AccessError);
  EXPECT_EQ(s.trafficAttr.freeFlowSpeed, 100.0);
  EXPECT_EQ(s.colour, 0x808080u);

  // From here to the end of the test the settings object exists, so the same two calls now
  // succeed.
  test_settings::ScopedUserSettings settings;
  CSegmentTrafficAttr& corridor = (*settings).SegmentTypeRecords[6];  // type 5 uses record 6
  // Every record value differs from what the segment holds, so each check below can tell a copied
  // field from one that was left alone.
  corridor.designSpeed = 11;
  corridor.freeFlowSpeed = 60;
  corridor.minSpeed = 5;
  corridor.alpha = 1.5;
  corridor.beta = 2.5;
  corridor.speedLimit = 12;
  corridor.truckSpeedLimit = 13;
  corridor.jamDensity = 0.2;
  corridor.breakpointDensity = 0.01;
  corridor.sirLength = 99;
  corridor.surface = 4;
  // Set apart from the record's 11 and 4 to show that ApplyTypeDefaults skips design speed and
  // surface. The two limits are skipped as well and keep their initial 150.
  s.trafficAttr.designSpeed = 80;
  s.trafficAttr.surface = 2;
  s.ApplyTypeDefaults();
  EXPECT_EQ(s.trafficAttr.freeFlowSpeed, 60);
  EXPECT_EQ(s.trafficAttr.minSpeed, 5);
  EXPECT_EQ(s.trafficAttr.alpha, 1.5);
  EXPECT_EQ(s.trafficAttr.beta, 2.5);
  EXPECT_EQ(s.trafficAttr.jamDensity, 0.2);
  EXPECT_EQ(s.trafficAttr.breakpointDensity, 0.01);
  EXPECT_EQ(s.trafficAttr.sirLength, 99);
  EXPECT_EQ(s.trafficAttr.designSpeed, 80);       // untouched
  EXPECT_EQ(s.trafficAttr.speedLimit, 150);
  EXPECT_EQ(s.trafficAttr.truckSpeedLimit, 150);
  EXPECT_EQ(s.trafficAttr.surface, 2);
  EXPECT_EQ(s.trafficAttr.type, 5);

  (*settings).DefaultFreewayColor.value = 1;
  (*settings).DefaultRampColor.value = 2;
  (*settings).DefaultArterialColor.value = 3;
  (*settings).DefaultHwyColor.value = 4;
  // Indexed by segment type: 0 and 3 take the freeway colour, 1 and 2 the ramp colour, 4 to 8 the
  // arterial colour and 9 the highway colour.
  const COLORREF expected[10] = {1, 2, 2, 1, 3, 3, 3, 3, 3, 4};
  for (int type = 0; type < 10; ++type) {
    s.trafficAttr.type = type;
    s.ApplyTypeColour();
    EXPECT_EQ(s.colour, expected[type]) << type;
  }
  s.trafficAttr.type = 12;  // no record: values stay
  s.trafficAttr.freeFlowSpeed = 33;
  s.ApplyTypeDefaults();
  EXPECT_EQ(s.trafficAttr.freeFlowSpeed, 33);
}

TEST(Segment, FreeFlowTimeAndTruckSpeedLimit) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 360, 0));
  // The segment starts 20 m after the upstream node, so its node-extended length is 340 + 20 =
  // 360.
  CSegment& s = net.AddStraightSegment(l, {20, 0}, {360, 0});
  s.trafficAttr.freeFlowSpeed = 72.0;
  EXPECT_DOUBLE_EQ(s.GetLength(true), 360.0);
  // 72 km/h is 20 m/s, and 360 / 20 = 18 s. The extended length is used; the segment's own 340 m
  // would give 17 s.
  EXPECT_DOUBLE_EQ(s.GetFreeFlowTime(), 18.0);
  // A speed of zero yields a time of zero instead of a division by zero.
  s.trafficAttr.freeFlowSpeed = 0.0;
  EXPECT_EQ(s.GetFreeFlowTime(), 0.0);

  // The simulation's truck limit is 100 km/h; the user's stored limit survives for the next save.
  s.trafficAttr.truckSpeedLimit = 80.0;
  // The result is in metres per second, about 27.78, and does not depend on the 80 stored just
  // before.
  EXPECT_DOUBLE_EQ(s.ResetTruckSpeedLimit(), 100.0 / 3.6);
  EXPECT_EQ(s.trafficAttr.truckSpeedLimit, 80.0);
}

TEST(Segment, SpeedDensityParamsAndCopies) {
  CSegment s;
  CSpeedDensityParams p;
  p.freeFlowSpeed = 90;
  p.sirLength = 10;
  // The speed limit is not among the speed-density parameters, so setting those must leave this 70
  // in place.
  s.trafficAttr.speedLimit = 70;
  s.SetSpeedDensityParams(p);
  EXPECT_EQ(s.trafficAttr.freeFlowSpeed, 90);
  EXPECT_EQ(s.trafficAttr.sirLength, 10);
  EXPECT_EQ(s.trafficAttr.speedLimit, 70);

  // A copy shares the lanes: renumbering through the copy renumbers the original's lanes.
  CLane a, b;
  // Both lanes start with the same wrong position, so RenumberLanes has to rewrite each one to its
  // index in the vector, 0 and 1.
  a.position = 5;
  b.position = 5;
  s.lanes = {&a, &b};
  s.text = "x";
  CSegment copy(s);
  // The text is not carried over to a copy, which gets the literal "NULL" instead of "x".
  EXPECT_EQ(copy.text, "NULL");
  copy.RenumberLanes();
  EXPECT_EQ(a.position, 0);
  EXPECT_EQ(b.position, 1);
  EXPECT_TRUE(CSegment::IdLess(CSegment(), [] { CSegment t; t.id = 1; return t; }()));
}

TEST(Segment, SignalDevices) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 100, 0));
  CSegment& s = net.AddStraightSegment(l, {0, 0}, {100, 0});
  // -1 stands for a segment without a signal.
  EXPECT_EQ(s.GetSignalDeviceId(), -1);
  CControlDevice& d4 = net.AddDevice(s, 4, CControlDevice::kMessageSign);
  CControlDevice& d7 = net.AddDevice(s, 7, CControlDevice::kMultiPeriodSignal);
  CControlDevice& d9 = net.AddDevice(s, 9, CControlDevice::kMultiPeriodSignal);
  // The result is 80000 plus the id for this control type. The message sign is passed over
  // although it was added first, and of the two signals the earlier one wins.
  EXPECT_EQ(s.GetSignalDeviceId(), 80007);
  // Takes out just the first signal, so the second one becomes the answer. The other references
  // keep their order.
  s.RemoveSignalDevice();
  EXPECT_EQ(s.GetSignalDeviceId(), 80009);
  EXPECT_EQ(s.devices, (std::vector<CControlDeviceRef>{&d4, &d9}));
  EXPECT_EQ(d7.id, 7);  // the device itself stays
}

TEST(Segment, NavigationAlongTheLink) {
  TestNetwork net;
  CNode& a = net.AddNode(0, 0, 0);
  CNode& b = net.AddNode(1, 300, 0);
  CLink& l = net.AddLink(0, a, b);
  CLink& back = net.AddLink(1, b, a);
  // Called once both links exist, since the reverse link is the one joining the same two nodes the
  // other way round.
  l.UpdateReverseLink();
  // The three references stay in use while more segments are added, so the fixture's storage must
  // not move existing objects.
  CSegment& s0 = net.AddStraightSegment(l, {0, 0}, {100, 0});
  CSegment& s1 = net.AddStraightSegment(l, {100, 0}, {150, 0});
  CSegment& s2 = net.AddStraightSegment(l, {150, 0}, {300, 0});
  EXPECT_TRUE(s0.GetPreviousSegment().IsEmpty());
  EXPECT_EQ(s0.GetNextSegment().Get(), &s1);
  EXPECT_EQ(s2.GetPreviousSegment().Get(), &s1);
  EXPECT_TRUE(s2.GetNextSegment().IsEmpty());
  EXPECT_EQ(s0.GetDistanceFromLinkStart(), 0.0);
  // The sum of the lengths of the segments before it: 100 + 50.
  EXPECT_DOUBLE_EQ(s2.GetDistanceFromLinkStart(), 150.0);
  EXPECT_EQ(s1.GetReverseLink().Get(), &back);
  EXPECT_EQ(s1.GetLink().Get(), &l);
  // A segment that belongs to no link answers navigation calls with empty references and does not
  // dereference the missing link.
  const CSegment loose;
  EXPECT_TRUE(loose.GetReverseLink().IsEmpty());
  EXPECT_TRUE(loose.GetNextSegment().IsEmpty());
}

TEST(Segment, ReachableLinksAndDownstreamSegments) {
  TestNetwork net;
  CNode& a = net.AddNode(0, 0, 0);
  CNode& n = net.AddNode(1, 100, 0);
  CLink& in = net.AddLink(0, a, n);
  CSegment& s = net.AddStraightSegment(in, {0, 0}, {100, 0}, 3);
  CLink& l7 = net.AddLink(7, n, net.AddNode(17, 200, 7));
  CLink& l3 = net.AddLink(3, n, net.AddNode(13, 200, 3));
  CLink& l5 = net.AddLink(5, n, net.AddNode(15, 200, 5));
  // Segment ids are forced to 10, 4 and 5 in creation order, so a result sorted by id cannot be
  // mistaken for one in creation order.
  net.nextSegmentId = 10;
  net.AddStraightSegment(l7, {100, 0}, {200, 7});  // segment 10
  net.nextSegmentId = 4;
  net.AddStraightSegment(l3, {100, 0}, {200, 3});  // segment 4
  net.AddStraightSegment(l5, {100, 0}, {200, 5});  // segment 5
  net.AddGroup(s, {0});
  net.AddGroup(s, {1, 2});
  // Link 3 is reachable from both lanes and the lists are not in id order, which exercises both
  // the removal of duplicates and the sorting. Lane 2 is left without links on purpose.
  s.lanes[0]->reachableLinks = {&l7, &l3};
  s.lanes[1]->reachableLinks = {&l3, &l5};

  // The vector starts with an unrelated link. It is missing from the expected result, so the call
  // replaces old content instead of appending to it.
  std::vector<CLinkRef> links{&in};
  s.CollectReachableLinks(links);
  EXPECT_EQ(links, (std::vector<CLinkRef>{&l3, &l5, &l7}));
  EXPECT_TRUE(s.CanReachLink(5));
  EXPECT_FALSE(s.CanReachLink(0));

  // A lane without reachable links leads through its downstream lanes.
  net.nextSegmentId = 6;
  // No lane lists link 20 as reachable, so segment 6 can be found only through the downstream lane
  // set below.
  CLink& other = net.AddLink(20, a, n);
  CSegment& s6 = net.AddStraightSegment(other, {0, 10}, {100, 10});
  s.lanes[2]->downstreamLanes = {s6.lanes[1]};
  std::vector<CSegmentRef> segs;
  s.CollectDownstreamSegments(segs);
  std::vector<int> ids;
  for (const CSegmentRef& r : segs) ids.push_back(r->id);
  // Segments 4, 5 and 10 are on the reachable links; 6 comes from lane 2. The result is sorted by
  // id and holds each segment once.
  EXPECT_EQ(ids, (std::vector<int>{4, 5, 6, 10}));

  std::vector<CLaneGroupRef> groups;
  s.GetLaneGroups(groups);
  EXPECT_EQ(groups, s.laneGroups);
}

// ---------------------------------------------------------------------------------------------
// Straight geometry

TEST(SegmentGeometry, StraightRightEdgeLiesRightOfTravel) {
  // The y axis points up, so the right edge of an eastward segment has the smaller y. The first
  // four cases cover the axis directions, the last two rounding.
  struct Case {
    CDoublePoint start, end;
    CDoublePoint rightStart, rightEnd;
  };
  const Case cases[] = {
      {{0, 0}, {100, 0}, {0, -7}, {100, -7}},
      {{100, 0}, {0, 0}, {100, 7}, {0, 7}},
      {{0, 0}, {0, 100}, {7, 0}, {7, 100}},
      {{0, 100}, {0, 0}, {-7, 100}, {-7, 0}},
      {{0.4, 0.6}, {100.2, 0.6}, {0, -6}, {100, -6}},  // from the rounded line (0, 1)-(100, 1)
      {{0, 0}, {30, 40}, {6, -4}, {36, 36}},            // normal of length 7: (5.6, -4.2), rounded
  };
  for (const Case& c : cases) {
    CSegment s = Straight(c.start, c.end, 7.0);
    EXPECT_EQ(s.rightStart, c.rightStart) << c.end.x << "," << c.end.y;
    EXPECT_EQ(s.rightEnd, c.rightEnd) << c.end.x << "," << c.end.y;
    // The inverse rebuilds the (rounded) left edge.
    CSegment t = s;
    // The left edge is wiped first so that it can come only from the right one. In the last case
    // (6, -4) shifted back by (-5.6, 4.2) gives (0.4, 0.2), which rounds to (0, 0).
    t.leftStart = t.leftEnd = {};
    t.UpdateStraightGeometryFromRight();
    EXPECT_EQ(t.leftStart, MakeDoublePoint(CNetworkElement::RoundPoint(c.start)));
    EXPECT_EQ(t.leftEnd, MakeDoublePoint(CNetworkElement::RoundPoint(c.end)));
  }
}

TEST(SegmentGeometry, StraightLengthsPointsAndLanes) {
  // Three lanes of 4 m each. All checks below follow from edges at y = 0 and y = -12.
  CSegment s = Straight({0, 0}, {100, 0}, 12.0);
  EXPECT_DOUBLE_EQ(s.GetEdgeLength(true), 100.0);
  EXPECT_DOUBLE_EQ(s.GetLength(false), 100.0);
  EXPECT_DOUBLE_EQ(s.GetLength(true), 100.0);  // no link: nothing to extend to
  CDoublePoint l, r;
  // Positions along a segment are fractions measured back from its end: 0 is the end, 1 the start,
  // and 0.25 lies at x = 75.
  s.GetEdgePointsAt(0.0, l, r);
  EXPECT_EQ(l, CDoublePoint(100, 0));
  EXPECT_EQ(r, CDoublePoint(100, -12));
  s.GetEdgePointsAt(1.0, l, r);
  EXPECT_EQ(l, CDoublePoint(0, 0));
  s.GetEdgePointsAt(0.25, l, r);
  EXPECT_EQ(l, CDoublePoint(75, 0));
  // 1.5 of 3 lanes is half the width, so y is -6.
  ExpectPoint(s.GetLanePointAt(0.5, 1.5), 50, -6);
  CDoublePoint outer, inner;
  // Lane 0 is the one next to the right edge, from -8 to -12; higher indices lie further left.
  s.GetLaneEdgesAt(0.0, 0, outer, inner);
  ExpectPoint(outer, 100, -8);
  ExpectPoint(inner, 100, -12);

  CLaneBoundaryLine line;
  // Valid lane indices are 0 to 2 here. Index 3 is refused with false.
  EXPECT_FALSE(s.GetLaneBoundaryLine(3, false, line));
  // The flag asks for the lane's left side. Lane 1 spans -4 to -8, so its left boundary is at -4.
  ASSERT_TRUE(s.GetLaneBoundaryLine(1, true, line));
  EXPECT_EQ(line.start, CDoublePoint(0, -4));
  EXPECT_EQ(line.end, CDoublePoint(100, -4));
  EXPECT_EQ(s.GetStartCentre(), CDoublePoint(0, -6));
  EXPECT_EQ(s.GetEndCentre(), CDoublePoint(100, -6));
  s.laneCount = 0;  // a segment without lanes answers with its right edge instead of dividing by 0
  ExpectPoint(s.GetLanePointAt(0.5, 1.0), 50, -12);
}

TEST(SegmentGeometry, StraightLocateHitAndBounds) {
  CSegment s = Straight({10, 10}, {110, 10}, 8.0);
  EXPECT_DOUBLE_EQ(s.LocatePoint({35, 6}), 0.75);  // halfway across, a quarter from the start
  // The left edge is at y = 10, so this point is off the segment and gets -1, a value outside the
  // range 0 to 1.
  EXPECT_EQ(s.LocatePoint({35, 12}), -1.0);
  EXPECT_TRUE(s.HitTest({10, 2}));
  EXPECT_FALSE(s.HitTest({110, 5}));  // right boundary of the region is outside
  // The rectangle overlaps the segment for x from 100 to 110 and y from 2 to 5. The next one
  // starts beyond the end at 110.
  EXPECT_TRUE(s.IntersectsRect(CRect(100, 0, 120, 5)));
  EXPECT_FALSE(s.IntersectsRect(CRect(120, 0, 130, 5)));
  // The rectangle is not normalised to ascending y: the larger value, 10, comes before 2. The call
  // also stores its result in bounds.
  EXPECT_EQ(s.ComputeBounds(), CDoubleRect(10, 10, 110, 2));  // middle points (0, 0) ignored
  EXPECT_EQ(s.bounds, CDoubleRect(10, 10, 110, 2));
  CSegment slanted = Straight({0, 0}, {100, 100}, 8.0);
  // Projected on the diagonal the point lies (75 + 70) / 200 = 0.725 from the start, so 0.275 from
  // the end. It is about 3.5 m right of the left edge, within the 8 m width.
  EXPECT_NEAR(slanted.LocatePoint({75, 70}), 0.275, 1e-9);
}

TEST(SegmentGeometry, TrimStraightEdge) {
  CSegment s = Straight({0, 0}, {100, 0}, 8.0);
  // The flags pick the left edge, its end rather than its start, and shortening rather than
  // extending. With the cap, 20 of 100 m go.
  s.TrimEdge(true, false, true, 0.5);  // capped at 0.2
  EXPECT_EQ(s.leftEnd, CDoublePoint(80, 0));
  // The fraction applies to the current length: a tenth of the remaining 80 m is 8.
  s.TrimEdge(true, true, false, 0.1);  // extend the start outwards by a tenth
  EXPECT_EQ(s.leftStart, CDoublePoint(-8, 0));
  s.TrimEdge(false, false, false, 1e-7);  // too small: nothing
  EXPECT_EQ(s.rightStart, CDoublePoint(0, -8));
}

TEST(SegmentGeometry, OutlinePointsAndEditing) {
  CSegment s = Straight({0, 0}, {100, 0}, 8.0);
  // One point is already present and six are appended after it: start, middle and end of the left
  // edge, then of the right. Outline index i is therefore found at pts[i + 1].
  std::vector<CDoublePoint> pts{{9, 9}};
  s.GetOutlinePoints(pts);
  ASSERT_EQ(pts.size(), 7u);
  EXPECT_EQ(pts[3], CDoublePoint(100, 0));
  EXPECT_EQ(pts[6], CDoublePoint(100, -8));
  EXPECT_EQ(s.FindOutlinePointNear({99, 1}, 5.0), CSegment::kLeftEnd);
  // On a straight segment the left middle is also (0, 0), so start and middle are equally near and
  // the lower index wins.
  EXPECT_EQ(s.FindOutlinePointNear({1, 1}, 5.0), CSegment::kLeftStart);  // first of two equal
  EXPECT_EQ(s.FindOutlinePointNear({50, 50}, 5.0), -1);
  s.SetOutlinePoint(9, {1, 1});  // ignored
  // Moving a left point rebuilds the right edge. The new diagonal has a right-hand normal of
  // (5.66, -5.66) for width 8, rounded to (6, -6).
  s.MoveOutlinePoint(CSegment::kLeftEnd, {100, 100});
  EXPECT_EQ(s.rightStart, CDoublePoint(6, -6));
  EXPECT_EQ(s.rightEnd, CDoublePoint(106, 94));
  // Moving a right point works the other way and rebuilds the left edge. After both moves it lies
  // 8 m above y = -20, so the width is kept.
  s.MoveOutlinePoint(CSegment::kRightStart, {0, -20});
  s.MoveOutlinePoint(CSegment::kRightEnd, {100, -20});
  EXPECT_EQ(s.leftStart, CDoublePoint(0, -12));
  EXPECT_EQ(s.leftEnd, CDoublePoint(100, -12));
}

// ---------------------------------------------------------------------------------------------
// Arc geometry

TEST(SegmentGeometry, ArcFromLeftPoints) {
  const CSegment ccw = QuarterArc(true);
  EXPECT_EQ(ccw.arcDirection, 0);
  ExpectPoint(ccw.arcCentre, 0, 0);
  EXPECT_NEAR(ccw.leftRadius, 50, kTol);
  // Right of travel is away from the centre on a counterclockwise arc, so the radius grows to 50 +
  // 10. A clockwise arc has its right edge inside, at 50 - 10.
  EXPECT_NEAR(ccw.rightRadius, 60, kTol);
  ExpectPoint(ccw.rightStart, 60, 0);
  ExpectPoint(ccw.rightMiddle, 42.426, 42.426);
  ExpectPoint(ccw.rightEnd, 0, 60);
  const CSegment cw = QuarterArc(false);
  EXPECT_EQ(cw.arcDirection, 1);
  EXPECT_NEAR(cw.rightRadius, 40, kTol);
  ExpectPoint(cw.rightStart, 0, 40);

  // Collinear left points make the segment straight.
  CSegment flat = Straight({0, 0}, {100, 0}, 8.0);
  // The middle lies on the chord, so no circle passes through the three points. UpdateArcCentre
  // then clears the curved flag and resets the middle to (0, 0).
  flat.leftMiddle = {50, 0};
  flat.curved = true;
  flat.UpdateArcCentre();
  EXPECT_FALSE(flat.curved);
  EXPECT_EQ(flat.leftMiddle, CDoublePoint(0, 0));

  // The mirror: the left edge from the right one.
  CSegment fromRight = ccw;
  fromRight.leftStart = fromRight.leftMiddle = fromRight.leftEnd = {};
  fromRight.UpdateArcGeometryFromRight();
  EXPECT_NEAR(fromRight.leftRadius, 50, kTol);
  ExpectPoint(fromRight.leftEnd, 0, 50);
}

TEST(SegmentGeometry, ArcSpansAndTurningSenseCache) {
  CSegment ccw = QuarterArc(true);
  // A counterclockwise span from 6.0 to 0.5 crosses zero and gains a full turn: 0.5 - 6.0 +
  // 6.2831852. The tolerance of 1e-12 pins this seven-decimal turn; an exact 2 pi would miss it by
  // about 1e-7.
  EXPECT_NEAR(ccw.GetArcSpan(6.0, 0.5), 0.7831852, 1e-12);
  EXPECT_NEAR(ccw.GetArcSpan(0.5, 6.0), 5.5, 1e-12);
  const CSegment cw = QuarterArc(false);
  // Clockwise, the same two angles give the complementary span, because the turn is measured in
  // the other direction.
  EXPECT_NEAR(cw.GetArcSpan(0.5, 6.0), 0.7831852, 1e-12);
  // The cached sense stays in force when the points move without an update.
  std::swap(ccw.leftStart, ccw.leftEnd);
  EXPECT_TRUE(ccw.IsCounterclockwise());
  // The copy takes over the cached 0, so it must be reset to -1 before the sense is derived again.
  // From the swapped ends it comes out clockwise and is cached as 1.
  CSegment fresh = ccw;
  fresh.arcDirection = -1;
  EXPECT_FALSE(fresh.IsCounterclockwise());
  EXPECT_EQ(fresh.arcDirection, 1);
}

TEST(SegmentGeometry, BulgeRoundTrip) {
  CSegment s = QuarterArc(true);
  const double bulge = s.GetEdgeBulge(true);
  // The angle whose tangent is rise over half chord: 14.645 / 35.355 = 0.4142, giving pi / 8, a
  // quarter of the arc's 90 degree sweep. The sign is negative for counterclockwise arcs.
  EXPECT_NEAR(bulge, -std::atan((50 - 25 * std::sqrt(2.0)) / (25 * std::sqrt(2.0))), 1e-9);
  EXPECT_LT(bulge, 0.0);
  s.leftMiddle = {};
  s.SetEdgeBulge(bulge, true);
  EXPECT_TRUE(s.curved);
  ExpectPoint(s.leftMiddle, 35.355, 35.355);
  // The middle moves to the other side of the chord. The chord's midpoint is (25, 25), and 35.355
  // and 14.645 are both 10.355 away from it on each axis.
  s.SetEdgeBulge(-bulge, true);  // positive: the clockwise side
  ExpectPoint(s.leftMiddle, 14.645, 14.645);
  // A bulge this close to zero counts as none, and the segment becomes straight.
  s.SetEdgeBulge(5e-7, true);
  EXPECT_FALSE(s.curved);
  EXPECT_EQ(Straight({0, 0}, {1, 0}, 1).GetEdgeBulge(true), 0.0);

  // Chords along the axes use the simple candidates.
  CSegment v = Straight({0, 0}, {0, 100}, 8.0);
  // The rise is half the chord times the tangent of the bulge: 50 * 0.2 = 10.
  v.SetEdgeBulge(std::atan(0.2), true);  // clockwise: an upward chord bulges to the left
  ExpectPoint(v.leftMiddle, -10, 50);
  CSegment h = Straight({0, 0}, {100, 0}, 8.0);
  h.SetEdgeBulge(-std::atan(0.2), true);  // counterclockwise: an eastward chord bulges downwards
  ExpectPoint(h.leftMiddle, 50, -10);
}

TEST(SegmentGeometry, ArcPointsLengthsAndMiddles) {
  CSegment s = QuarterArc(true);
  EXPECT_NEAR(s.GetEdgeLength(true), 50 * kHalfPi, 1e-9);
  EXPECT_NEAR(s.GetEdgeLength(false), 60 * kHalfPi, 1e-9);
  // The length of the segment is taken on the mean radius, (50 + 60) / 2 = 55.
  EXPECT_NEAR(s.GetLength(false), 55 * kHalfPi, 1e-9);
  CDoublePoint l, r;
  s.GetEdgePointsAt(0.0, l, r);
  ExpectPoint(l, 0, 50);
  ExpectPoint(r, 0, 60);
  s.GetEdgePointsAt(1.0, l, r);
  ExpectPoint(l, 50, 0);
  s.GetEdgePointsAt(0.5, l, r);
  ExpectPoint(l, 35.355, 35.355);
  ExpectPoint(r, 42.426, 42.426);
  // Outline point 2 is the left end at (0, 50), which the centre sees at a quarter turn. A
  // straight segment has no centre and answers 0.
  EXPECT_NEAR(s.GetOutlinePointAngle(2, true), kHalfPi, 1e-9);
  EXPECT_EQ(Straight({0, 0}, {1, 0}, 1).GetOutlinePointAngle(2, true), 0.0);

  // Wiped to show that the middle is rebuilt from the centre and the ends.
  s.leftMiddle = {};
  s.RecomputeMiddlePoints(true);
  ExpectPoint(s.leftMiddle, 35.355, 35.355);
  CLaneBoundaryLine line;
  ASSERT_TRUE(s.GetLaneBoundaryLine(0, true, line));  // halfway across two lanes
  // Lane 0 lies along the right edge, here the outer one, between radii 55 and 60. Its left side
  // is therefore at 55.
  EXPECT_NEAR(line.radius, 55, 1e-9);
  EXPECT_EQ(line.end, CDoublePoint(0, 55));

  CSegment straight = Straight({0, 0}, {100, 0}, 8.0);
  straight.leftMiddle = {4, 4};
  straight.RecomputeMiddlePoints(false);
  EXPECT_EQ(straight.leftMiddle, CDoublePoint(0, 0));  // both middles, whichever edge was asked
}

TEST(SegmentGeometry, ArcHitLocateAndRectangles) {
  const CSegment s = QuarterArc(true);
  const double a = 30 * 3.14159265358979 / 180;
  struct Case {
    CDoublePoint p;
    bool hit;
  };
  // A hit needs both the radius within 50 to 60 and the angle within the arc. (45, 5) is too near
  // the centre, (61, 1) too far out, and (-5, 55) has a fitting radius but lies past 90 degrees.
  // Points exactly on the start or end angle count.
  const Case cases[] = {{{55 * std::cos(a), 55 * std::sin(a)}, true}, {{45, 5}, false}, {{-5, 55}, false},
                        {{55, 0}, true}, {{0, 58}, true}, {{61, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(s.HitTest(c.p), c.hit) << c.p.x << "," << c.p.y;
  // The point is 30 of 90 degrees from the start, and positions count from the end, so the result
  // is 1 - 1/3.
  EXPECT_NEAR(s.LocatePoint({55 * std::cos(a), 55 * std::sin(a)}), 2.0 / 3.0, 1e-6);
  EXPECT_EQ(s.LocatePoint({0, 0}), -1.0);
  EXPECT_TRUE(s.IntersectsRect(CRect(40, 40, 50, 50)));
  EXPECT_FALSE(s.IntersectsRect(CRect(200, 200, 210, 210)));

  // A clockwise arc across angle 0, from 30 degrees above the x axis to 30 below.
  CSegment cw;
  cw.leftStart = {50 * std::cos(a), 50 * std::sin(a)};
  cw.leftMiddle = {50, 0};
  cw.leftEnd = {50 * std::cos(a), -50 * std::sin(a)};
  cw.width = 10;
  cw.curved = true;
  cw.UpdateArcCentre();
  cw.UpdateArcGeometry();
  EXPECT_TRUE(cw.HitTest({45, 0}));
  EXPECT_TRUE(cw.HitTest({45 * std::cos(0.3), 45 * std::sin(0.3)}));
  // The radius fits but the point is on the opposite side, which proves that the long way round is
  // not accepted.
  EXPECT_FALSE(cw.HitTest({-45, 0}));
}

TEST(SegmentGeometry, ArcTrimDirectionsAndMarkers) {
  CSegment s = QuarterArc(true);
  // On an arc the fraction applies to the sweep: a tenth of 90 degrees moves the end back to 81.
  s.TrimEdge(true, false, true, 0.1);
  ExpectPoint(s.leftEnd, 50 * std::cos(kHalfPi * 0.9), 50 * std::sin(kHalfPi * 0.9));
  s = QuarterArc(true);
  s.TrimEdge(true, true, false, 0.2);  // start moves back to -18 degrees, the arc still turns the same way
  ExpectPoint(s.leftStart, 50 * std::cos(-kHalfPi * 0.2), 50 * std::sin(-kHalfPi * 0.2));

  CDoublePoint v;
  EXPECT_FALSE(Straight({0, 0}, {1, 0}, 1).GetArcDirectionVector({0, 0}, true, true, v));
  s = QuarterArc(true);
  // The vector leads from the given point to the one 0.2 rad further along the arc. The two flags
  // select the left edge instead of the mean radius, and the direction behind instead of ahead.
  ASSERT_TRUE(s.GetArcDirectionVector({50, 0}, true, false, v));
  ExpectPoint(v, 50 * std::cos(0.2) - 50, 50 * std::sin(0.2));
  ASSERT_TRUE(s.GetArcDirectionVector({55, 0}, false, true, v));  // behind, on the mean radius
  ExpectPoint(v, 55 * std::cos(-0.2) - 55, 55 * std::sin(-0.2));

  const CSegment straight = Straight({0, 0}, {100, 0}, 8.0, 2);
  std::array<CDoublePoint, 4> box;
  // Lane 0 of two is centred at y = -6. The rear corners lie 10 m back from (50, -6) at plus and
  // minus q, the front corners 10 m forward from (40, -6), so the half width is 10 * sin(q), about
  // 0.995. The order is rear left, rear right, front right, front left.
  straight.GetVehicleMarkerPoints(0.5, 10, 100, 0, box);
  const double q = std::atan(0.1);
  ExpectPoint(box[0], 50 - 10 * std::cos(q), -6 + 10 * std::sin(q));
  ExpectPoint(box[1], 50 - 10 * std::cos(q), -6 - 10 * std::sin(q));
  ExpectPoint(box[2], 40 + 10 * std::cos(q), -6 - 10 * std::sin(q));
  ExpectPoint(box[3], 40 + 10 * std::cos(q), -6 + 10 * std::sin(q));
}

TEST(SegmentGeometry, MoveArcMiddlePoint) {
  CSegment s = QuarterArc(true);
  s.MoveOutlinePoint(CSegment::kLeftMiddle, {40, 40});
  ExpectPoint(s.leftMiddle, 40, 40);
  EXPECT_EQ(s.arcDirection, 0);
  CDoubleRect box;
  // The centre of the circle's bounding box is the circle's centre, which gives a separate way to
  // find the expected value.
  ASSERT_TRUE(CNetworkElement::CircleBoundsThroughPoints({50, 0}, {40, 40}, {0, 50}, box));
  ExpectPoint(s.arcCentre, box.Centre().x, box.Centre().y);
  EXPECT_NEAR(s.rightRadius, s.leftRadius + 10, 1e-9);
  EXPECT_NEAR(CNetworkElement::Distance(s.rightEnd, s.arcCentre), s.rightRadius, 1e-6);
  // Moving an end keeps the bulge.
  const double bulge = s.GetEdgeBulge(true);
  // The middle point has to move with the end, because the old middle with the new chord would
  // give a different bulge.
  s.MoveOutlinePoint(CSegment::kLeftEnd, {-10, 50});
  EXPECT_NEAR(s.GetEdgeBulge(true), bulge, 1e-9);
}

TEST(SegmentGeometry, CompleteImportedSegment) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 100, 0));
  CSegment& s = net.AddStraightSegment(l, {0, 0}, {100, 0}, 3);
  // Lane count and width are set wrong on purpose. Completion takes them from the three lanes in
  // the vector, 4 m each, and the right edge then follows from the new width.
  s.laneCount = 1;
  s.width = 1;
  s.leftMiddle = {0, 0};
  std::swap(s.lanes[0], s.lanes[2]);
  s.CompleteImportedSegment();
  EXPECT_EQ(s.laneCount, 3);
  // No lane groups were added, so the initial count of 2 is replaced by 0.
  EXPECT_EQ(s.laneGroupCount, 0);
  EXPECT_EQ(s.width, 12.0);
  EXPECT_FALSE(s.curved);
  EXPECT_EQ(s.rightEnd, CDoublePoint(100, -12));
  EXPECT_EQ(s.lanes[0]->position, 0);

  // An imported bulge (opposite sign) becomes a counterclockwise arc.
  CSegment arc = QuarterArc(true);
  const double bulge = arc.GetEdgeBulge(true);
  // Before completion the middle point carries the bulge in its coordinates instead of a position;
  // (0, 0) above thus meant straight. Here it is about (0.393, 0.393).
  arc.leftMiddle = {-bulge, -bulge};
  arc.curved = false;
  arc.CompleteImportedSegment();
  EXPECT_TRUE(arc.curved);
  EXPECT_EQ(arc.width, 0.0);  // no lanes in its vector
  ExpectPoint(arc.leftMiddle, 35.355, 35.355);
  EXPECT_NEAR(arc.leftRadius, 50, 1e-6);
}

TEST(SegmentGeometry, NodeExtendedLengths) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 400, 0));
  CSegment& only = net.AddStraightSegment(l, {20, 0}, {380, 0});
  // The segment's own 360 m plus 20 m back to the node at 0. The 20 m up to the node at 400 are
  // not added.
  EXPECT_DOUBLE_EQ(only.GetLength(true), 380.0);  // both first and last: from the upstream node only
  CSegment& last = net.AddStraightSegment(l, {380, 0}, {390, 0});
  // As the last segment it is extended to the downstream node: 10 m of its own plus 10 m from 390
  // to 400.
  EXPECT_DOUBLE_EQ(last.GetLength(true), 20.0);
  EXPECT_DOUBLE_EQ(last.GetLength(false), 10.0);
  CSegment& third = net.AddStraightSegment(l, {390, 0}, {395, 0});
  EXPECT_DOUBLE_EQ(last.GetLength(true), 10.0);  // now in the middle
  (void)third;
}

// ---------------------------------------------------------------------------------------------
// Sensors

TEST(Sensor, DefaultsAndTypeNames) {
  CSensor s;
  EXPECT_EQ(s.GetTypeName(), "\xbb\xb7\xd0\xce\xcf\xdf\xc8\xa6");  // 环形线圈
  EXPECT_EQ(s.task, CSensor::kFlow);
  EXPECT_EQ(s.zoneLength, 15.0);
  EXPECT_EQ(s.workProbability, 1.0);
  // Without a segment or lane the ids and the index are -1 and the relative position is 0, so a
  // sensor can be queried before it is placed.
  EXPECT_EQ(s.GetSegmentId(), -1);
  EXPECT_EQ(s.GetLaneId(), -1);
  EXPECT_EQ(s.GetLaneIndex(), -1);
  EXPECT_EQ(s.GetRelativePositionInLink(), 0.0);
  // A type outside the known ones gives no name and does not read past the names.
  s.type = 7;
  EXPECT_EQ(s.GetTypeName(), "");
  s.type = CSensor::kRadar;
  EXPECT_EQ(s.GetTypeName(), "\xc0\xd7\xb4\xef\xbc\xec\xb2\xe2\xc6\xf7");  // 雷达检测器
}

TEST(Sensor, LanesAndPositionInLink) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 300, 0));
  net.AddStraightSegment(l, {0, 0}, {100, 0});
  CSegment& second = net.AddStraightSegment(l, {100, 0}, {300, 0}, 2);
  // Set by hand because the relative position divides by this stored length.
  l.length = 300.0;
  CSensor& s = net.sensors.emplace_back();
  s.segment = &second;
  second.sensors.push_back(&s);
  s.position = 0.25;
  // A position of 0.25 counts from the segment's end, so the sensor is 150 m into the second
  // segment: (100 + 150) / 300 = 0.833.
  EXPECT_NEAR(s.GetRelativePositionInLink(), (100 + 200 * 0.75) / 300, 1e-12);
  EXPECT_EQ(s.GetSegmentId(), second.id);
  s.SetLaneByIndex(0);
  EXPECT_EQ(s.GetLane().Get(), second.lanes[0].Get());
  EXPECT_EQ(s.GetLaneIndex(), 0);
  EXPECT_EQ(s.GetLaneId(), second.lanes[0]->id);
  s.SetLaneByIndex(5);  // beyond the lanes: the whole segment
  EXPECT_TRUE(s.GetLane().IsEmpty());
  // A lane is assigned first, so the following -1 visibly clears it.
  s.SetLaneByIndex(1);
  s.SetLaneByIndex(-1);
  EXPECT_TRUE(s.GetLane().IsEmpty());
  // A link of zero length gives 0 instead of a division by zero.
  l.length = 0.0;
  EXPECT_EQ(s.GetRelativePositionInLink(), 0.0);
}
