// Element base, element references and the shared geometry and text routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/NetworkElement.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/SignalController.h"
#include "network/Zone.h"

namespace {
// Tolerance for angles and circle bounds that come out of trigonometry or division; points go
// through ExpectPoint, whose default is looser.
constexpr double kEps = 1e-9;

// Compares each coordinate on its own, so x and y may both be off by tol. The checks are
// non-fatal: a wrong point does not stop the remaining rows of a table.
void ExpectPoint(const CDoublePoint& p, double x, double y, double tol = 1e-6) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Element base and references

TEST(NetworkElement, RuntimeClassRecords) {
  // Holding the element by its base pointer makes the call below depend on the object's real type,
  // not on the type of the variable.
  struct Case {
    const CNetworkElement* element;
    const char* name;
  };
  CNode node;
  CLink link;
  CSegment segment;
  CSensor sensor;
  CZone zone;
  CControlDevice device;
  CSignalController controller;
  // The control device and the signal controller report the base's record, so giving either class
  // a record of its own changes these rows.
  const Case cases[] = {{&node, "CNode"},     {&link, "CLink"},
                        {&segment, "CSegment"}, {&sensor, "CSensor"},
                        {&zone, "CZone"},     {&device, "CNetworkElement"},
                        {&controller, "CNetworkElement"}};
  for (const Case& c : cases) EXPECT_STREQ(c.element->GetRuntimeClass()->className, c.name);
  EXPECT_EQ(node.GetRuntimeClass()->objectSize, static_cast<int>(sizeof(CNode)));
  // Read straight from the record, without building an element of that class.
  EXPECT_STREQ(classCSuperLink.className, "CSuperLink");
}

TEST(NetworkElement, LengthPixelConversions) {
  CNode n;
  EXPECT_EQ(n.LengthToPixels(200.0, 16.0), 13);   // 12.5 rounds away from zero
  EXPECT_EQ(n.LengthToPixels(-12.5, 1.0), -13);
  EXPECT_EQ(n.LengthToPixels(100.0, 0.0), 0);     // zero scale: defined, not a division by zero
  // The way back multiplies the rounded pixel count, 13 * 16 = 208, so the 200 converted above
  // does not return exactly.
  EXPECT_DOUBLE_EQ(n.PixelsToLength(13, 16.0), 208.0);
}

TEST(NetworkElement, CopiesDoNotCarryTextOrPreviousId) {
  CNode a;
  a.text = "kept";
  a.previousId = 7;
  a.id = 3;
  // Copy construction takes the id but starts text and previousId at their defaults, "NULL" and 0,
  // whatever the source holds.
  CNode b(a);
  EXPECT_EQ(b.text, "NULL");
  EXPECT_EQ(b.previousId, 0);
  EXPECT_EQ(b.id, 3);
  CNode c;
  c.text = "own";
  // CopyFrom works on an element that already exists: it takes over the id and leaves the target's
  // own text alone, neither copying nor resetting it.
  c.CopyFrom(a);
  EXPECT_EQ(c.text, "own");
  EXPECT_EQ(c.id, 3);
}

TEST(ElementRef, HoldsOnePointerAndNeverOwns) {
  // Checked at compile time: there is no room in a reference for an owner flag or a count beside
  // the pointer.
  static_assert(sizeof(CNodeRef) == sizeof(CNode*));
  CNode up, down;
  up.id = 1;
  CNodeRef empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty);
  CNodeRef r(&up);
  CNodeRef copy = r;
  EXPECT_EQ(copy.Get(), &up);
  EXPECT_EQ(copy->id, 1);
  EXPECT_TRUE(copy == r);
  // Assigning an address re-targets this reference only; r still points to up, which is why the
  // two now differ.
  copy = &down;
  EXPECT_FALSE(copy == r);
  {
    // Built on the heap so that it can be destroyed while both nodes are still in scope. The nodes
    // live on the stack, so a link that deleted them would corrupt the test.
    auto* link = new CLink;
    link->upstreamNode = &up;
    link->downstreamNode = &down;
    delete link;  // the nodes stay intact
  }
  EXPECT_EQ(up.id, 1);
  r.Clear();
  EXPECT_TRUE(r.IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Rounding, conversions, distances

TEST(Geometry, RoundToIntHalvesAwayFromZero) {
  // The negative halves matter: adding 0.5 and taking the floor would turn -2.5 into -2, where -3
  // is expected.
  const std::pair<double, int> cases[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.0, 0}, {-0.4, 0}};
  for (auto [v, expected] : cases) EXPECT_EQ(RoundToInt(v), expected) << v;
}

TEST(Geometry, WorldDeviceConversions) {
  // The scale is world length per pixel, measured from this origin: (150 - 100) / 20 = 2.5 gives
  // pixel 3, and (10 - 50) / 20 = -2 needs no rounding.
  const CPoint origin(100, 50);
  EXPECT_EQ(CNetworkElement::WorldToDeviceX(150.0, origin, 20.0), 3);  // 2.5 rounds up
  EXPECT_EQ(CNetworkElement::WorldToDeviceY(10.0, origin, 20.0), -2);
  // 3 * 20 + 100 = 160 and not the 150 that gave pixel 3: a round trip can shift a coordinate by
  // up to half a pixel's length.
  EXPECT_DOUBLE_EQ(DeviceToWorldX(3, origin, 20.0), 160.0);
  EXPECT_DOUBLE_EQ(DeviceToWorldY(-2, origin, 20.0), 10.0);
  EXPECT_EQ(CNetworkElement::WorldToDevicePoint({150.0, 90.0}, origin, 20.0), CPoint(3, 2));
  EXPECT_EQ(CNetworkElement::WorldToDevice({150.0, 90.0}, {100.0, 50.0}, 20.0), CPoint(3, 2));
  EXPECT_EQ(CNetworkElement::WorldToDeviceX(150.0, origin, 0.0), 0);
  EXPECT_EQ(CNetworkElement::RoundPoint({1.5, -1.5}), CPoint(2, -2));
  EXPECT_EQ(CNetworkElement::ToDoubleRect(CRect(1, 2, 3, 4)), CDoubleRect(1, 2, 3, 4));
  EXPECT_DOUBLE_EQ(CNetworkElement::Distance({0, 0}, {3, 4}), 5.0);
  EXPECT_DOUBLE_EQ(CNetworkElement::DistanceInt({1, 1}, {4, 5}), 5.0);
  // The overlap runs from the larger start to the smaller end, 10 - 5 = 5. Intervals that touch or
  // lie apart give 0, never a negative length.
  EXPECT_DOUBLE_EQ(IntervalOverlap(0, 10, 5, 20), 5.0);
  EXPECT_DOUBLE_EQ(IntervalOverlap(0, 10, 10, 20), 0.0);
  EXPECT_DOUBLE_EQ(IntervalOverlap(0, 10, 12, 20), 0.0);
}

TEST(Geometry, VectorSlopeAngle) {
  const double q = std::atan(1.0);
  struct Case {
    double dx, dy, slope, angle;
  };
  // Angles run counterclockwise from 0 up to 2 pi. The slope alone cannot tell (1, 1) from (-1,
  // -1), so the signs of dx and dy choose the half turn to add. A vertical vector gets a slope of
  // 1e60 with the sign of dy, and the zero vector is treated as pointing straight up.
  const Case cases[] = {
      {1, 0, 0, 0},          {-1, 0, 0, kPi},           {0, 1, 1e60, kHalfPi},     {0, -1, -1e60, kThreeHalfPi},
      {0, 0, 1e60, kHalfPi}, {1, 1, 1, q},              {-1, -1, 1, q + kPi},      {1, -1, -1, -q + kTwoPi},
      {-1, 1, -1, -q + kPi},
  };
  for (const Case& c : cases) {
    double slope, angle;
    CNetworkElement::VectorSlopeAngle(c.dx, c.dy, slope, angle);
    EXPECT_DOUBLE_EQ(slope, c.slope) << c.dx << "," << c.dy;
    EXPECT_DOUBLE_EQ(angle, c.angle) << c.dx << "," << c.dy;
  }
  double slope, angle;
  // The vector runs from the first point to the second, here (-1, -1), hence the angle in the
  // third quadrant.
  CNetworkElement::PointSlopeAngle({2, 2}, {1, 1}, slope, angle);
  EXPECT_DOUBLE_EQ(angle, q + kPi);
  // Unlike VectorSlopeAngle, this one does not look at the quadrant: dx = 0 gives pi / 2 even for
  // a negative dy, and (-1, 1) gives the plain arctangent of -1.
  CNetworkElement::ArcTanOfSlope(0, -5, angle);
  EXPECT_DOUBLE_EQ(angle, kHalfPi);
  CNetworkElement::ArcTanOfSlope(-1, 1, angle);
  EXPECT_DOUBLE_EQ(angle, -q);
}

TEST(Geometry, PointAngleOnCircle) {
  // Puts the points (±5, ±s3) on the circle of radius 10, as 25 + 75 = 100; their angles are 60,
  // 120, 240 and 300 degrees, one in each quadrant.
  const double s3 = 5.0 * std::sqrt(3.0);
  struct Case {
    CDoublePoint p;
    double angle;
  };
  const Case cases[] = {
      {{10, 0}, 0.0},
      {{0, 10}, kHalfPi},
      {{-10, 0}, kPi},
      {{0, -10}, kThreeHalfPi},
      {{5, s3}, std::asin(s3 / 10)},
      {{-5, s3}, std::acos(-0.5)},
      {{-5, -s3}, kPi - std::asin(-s3 / 10)},
      {{5, -s3}, std::asin(-s3 / 10) + kTwoPi},
      {{20, 0}, 0.0},  // beyond the radius: clamped
  };
  for (const Case& c : cases) {
    double a;
    CNetworkElement::PointAngleOnCircle({0, 0}, 10.0, c.p, a);
    EXPECT_NEAR(a, c.angle, kEps) << c.p.x << "," << c.p.y;
  }
  double a;
  CNetworkElement::PointAngleOnCircle({1, 1}, 0.0, {1, 3}, a);  // zero radius: the point's own distance
  EXPECT_DOUBLE_EQ(a, kHalfPi);
}

// ---------------------------------------------------------------------------------------------
// Tests

TEST(Geometry, BoxAndBetweenTests) {
  // The same box with its sides swapped both ways; the answers must not depend on which side is
  // the larger. The corner (10, 0) shows that the edges count as inside.
  const CDoubleRect normal(0, 10, 10, 0), reversed(10, 0, 0, 10);
  for (const CDoubleRect& r : {normal, reversed}) {
    EXPECT_TRUE(CNetworkElement::IsPointInBox({5, 5}, r));
    EXPECT_TRUE(CNetworkElement::IsPointInBox({10, 0}, r));
    EXPECT_FALSE(CNetworkElement::IsPointInBox({11, 5}, r));
  }
  EXPECT_TRUE(CNetworkElement::IsPointBetween({5, 0}, {10, 0}, {0, 0}));
  EXPECT_FALSE(CNetworkElement::IsPointBetween({11, 0}, {10, 0}, {0, 0}));
  // With both ends at the same x, y has to decide. The next check has coinciding ends, which leave
  // nothing in between for another point.
  EXPECT_TRUE(CNetworkElement::IsPointBetween({0, 3}, {0, 10}, {0, 0}));
  EXPECT_FALSE(CNetworkElement::IsPointBetween({0, 0}, {1, 1}, {1, 1}));
}

TEST(Geometry, ThickLineHitTest) {
  // The band 0 <= x < 100, -5 <= y < 5: the polygon region keeps its lower and right edges out.
  struct Case {
    CDoublePoint p;
    bool hit;
  };
  // The 5.0 is the reach to either side of the line, not the full width. The end point (100, 0)
  // misses although it lies on the line, while the start point hits.
  const Case cases[] = {{{50, 4.4}, true}, {{50, 5}, false}, {{50, -5}, true},
                        {{50, 6}, false},  {{0, 0}, true},   {{100, 0}, false}};
  for (const Case& c : cases)
    EXPECT_EQ(CNetworkElement::IsPointNearSegment(c.p, {0, 0}, {100, 0}, 5.0), c.hit) << c.p.x << "," << c.p.y;
}

TEST(Geometry, ArcTurningSense) {
  // A quarter circle of radius 10 about the origin, with m at 45 degrees. Swapping the ends
  // reverses the sense, and three points in a line count as not counterclockwise.
  const CDoublePoint s(10, 0), m(7.0710678, 7.0710678), e(0, 10);
  EXPECT_TRUE(CNetworkElement::IsArcCounterclockwise(s, m, e));
  EXPECT_FALSE(CNetworkElement::IsArcCounterclockwise(e, m, s));
  EXPECT_FALSE(CNetworkElement::IsArcCounterclockwise({0, 0}, {1, 1}, {2, 2}));
  // The chord from s to e is x + y = 10. (6, 6) sums to 12 and lies on m's side, (1, 1) sums to 2
  // and lies on the other; neither has to be on the arc itself.
  EXPECT_TRUE(CNetworkElement::IsOnArcSide({6, 6}, s, m, e));
  EXPECT_FALSE(CNetworkElement::IsOnArcSide({1, 1}, s, m, e));
}

// ---------------------------------------------------------------------------------------------
// Constructions

TEST(Geometry, ParallelLines) {
  struct Case {
    CDoublePoint p1, p2;
    double d;
    bool side;
    CDoublePoint a, b;
  };
  // The side flag is not left or right of the direction of travel: in these rows false moves a
  // level line towards smaller y and the others towards smaller x, and true does the opposite. On
  // the 45 degree lines a distance of sqrt(2) is a shift of 1 along each axis.
  const Case cases[] = {
      {{0, 0}, {10, 0}, 2, false, {0, -2}, {10, -2}},     {{0, 0}, {10, 0}, 2, true, {0, 2}, {10, 2}},
      {{0, 0}, {0, 10}, 2, false, {-2, 0}, {-2, 10}},     {{0, 0}, {0, 10}, 2, true, {2, 0}, {2, 10}},
      {{0, 0}, {10, 10}, std::sqrt(2.0), false, {-1, 1}, {9, 11}},
      {{0, 0}, {10, -10}, std::sqrt(2.0), false, {-1, -1}, {9, -11}},
      {{0, 0}, {10, -10}, std::sqrt(2.0), true, {1, 1}, {11, -9}},
  };
  for (const Case& c : cases) {
    CDoublePoint a, b;
    EXPECT_TRUE(CNetworkElement::ParallelLine(c.p1, c.p2, a, b, c.d, c.side));
    ExpectPoint(a, c.a.x, c.a.y);
    ExpectPoint(b, c.b.x, c.b.y);
  }
  CPoint ra, rb;
  // The shift is added before rounding: 10 - 1.414 = 8.586 becomes 9, and 10 + 1.414 = 11.414
  // becomes 11.
  CNetworkElement::ParallelLineRounded({0, 0}, {10, 10}, ra, rb, 2.0, false);  // offset (-1.414, 1.414)
  EXPECT_EQ(ra, CPoint(-1, 1));
  EXPECT_EQ(rb, CPoint(9, 11));
}

TEST(Geometry, LineIntersection) {
  struct Case {
    CDoublePoint p1, p2, p3, p4;
    bool found;
    CDoublePoint out;
  };
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},          // general crossing
      {{0, 0}, {10, 10}, {1.5, 1.5}, {10, -20}, true, {0, 0}},     // first points within 2 m
      {{0, 0}, {10, 0}, {0, 5}, {10, 5}, false, {0, 2.5}},         // parallel: closest ends' midpoint
      {{3, -10}, {3, 10}, {0, 0}, {10, 5}, true, {3, 1.5}},        // line 1 vertical
      {{0, 0}, {10, 5}, {3, -10}, {3, 10}, true, {3, 1.5}},        // line 2 vertical
      {{0, -10}, {1, 10}, {10, -10}, {11, 10}, false, {5, -10}},   // both nearly vertical
      {{-10, 4}, {10, 4}, {0, 0}, {10, 20}, true, {2, 4}},         // line 1 level
      {{0, 0}, {10, 20}, {-10, 4}, {10, 4}, true, {2, 4}},         // line 2 level
  };
  for (const Case& c : cases) {
    CDoublePoint out;
    EXPECT_EQ(CNetworkElement::LineIntersection(c.p1, c.p2, c.p3, c.p4, out), c.found);
    // Compared for the rows without a crossing too, since the output is still filled with the
    // midpoint there.
    ExpectPoint(out, c.out.x, c.out.y);
  }
}

TEST(Geometry, LineAndCircleIntersections) {
  CDoublePoint u, v;
  // The two points only fix the line, which extends past them: at x = 3 the circle is met at y =
  // ±sqrt(25 - 9) = ±4. The order of the outputs is checked as well: larger y first on a vertical
  // line, larger x first on the others.
  EXPECT_TRUE(CNetworkElement::LineCircleIntersections({3, 0}, {3, 1}, {0, 0}, 5, u, v));
  ExpectPoint(u, 3, 4);
  ExpectPoint(v, 3, -4);
  EXPECT_TRUE(CNetworkElement::LineCircleIntersections({0, 3}, {1, 3}, {0, 0}, 5, u, v));
  ExpectPoint(u, 4, 3);
  ExpectPoint(v, -4, 3);
  EXPECT_TRUE(CNetworkElement::LineCircleIntersections({-1, -1}, {1, 1}, {0, 0}, 5, u, v));
  ExpectPoint(u, 5 / std::sqrt(2.0), 5 / std::sqrt(2.0));
  ExpectPoint(v, -5 / std::sqrt(2.0), -5 / std::sqrt(2.0));
  EXPECT_FALSE(CNetworkElement::LineCircleIntersections({6, 0}, {6, 1}, {0, 0}, 5, u, v));

  // Arc: a miss leaves the arc end of the closest pair in both outputs.
  EXPECT_FALSE(CNetworkElement::LineArcIntersections({6, 0}, {6, 1}, {5, 0}, {0, 5}, {0, 0}, 5, u, v));
  ExpectPoint(u, 5, 0);
  ExpectPoint(v, 5, 0);
  // The full circle would also be met at (3, -4), which is off this quarter arc, so only the first
  // output is checked.
  EXPECT_TRUE(CNetworkElement::LineArcIntersections({3, 0}, {3, 1}, {5, 0}, {0, 5}, {0, 0}, 5, u, v));
  ExpectPoint(u, 3, 4);
}

TEST(Geometry, CircleIntersections) {
  CDoublePoint u, v;
  // The crossings lie above the middle between the centres, at x = 4, and below it, by sqrt(25 -
  // 16) = 3. The second pair of circles repeats this with the centres on a vertical line.
  EXPECT_TRUE(CNetworkElement::CircleIntersections({0, 0}, {8, 0}, 5, 5, u, v));
  ExpectPoint(u, 4, 3);
  ExpectPoint(v, 4, -3);
  EXPECT_TRUE(CNetworkElement::CircleIntersections({0, 0}, {0, 8}, 5, 5, u, v));
  ExpectPoint(u, 3, 4);
  ExpectPoint(v, -3, 4);
  // No crossing in three ways: one circle inside the other about the same centre, then centres
  // further apart than the radii's sum of 10, on a level and on a slanted line.
  EXPECT_FALSE(CNetworkElement::CircleIntersections({0, 0}, {0, 0}, 5, 6, u, v));
  EXPECT_FALSE(CNetworkElement::CircleIntersections({0, 0}, {20, 0}, 5, 5, u, v));
  EXPECT_FALSE(CNetworkElement::CircleIntersections({0, 0}, {1, 20}, 5, 5, u, v));
}

TEST(Geometry, CircleThroughThreePoints) {
  // Filled with nines so that the failing call is seen to reset the rectangle, not merely to leave
  // it alone.
  CDoubleRect r(9, 9, 9, 9);
  EXPECT_FALSE(CNetworkElement::CircleBoundsThroughPoints({0, 0}, {1, 1}, {2, 2}, r));
  EXPECT_EQ(r, CDoubleRect());
  EXPECT_TRUE(CNetworkElement::CircleBoundsThroughPoints({0, 1}, {1, 0}, {0, -1}, r));
  EXPECT_EQ(r, CDoubleRect(-1, 1, 1, -1));
  EXPECT_TRUE(CNetworkElement::CircleBoundsThroughPoints({12, 3}, {7, 8}, {2, 3}, r));  // centre (7, 3), radius 5
  EXPECT_NEAR(r.left, 2, kEps);
  EXPECT_NEAR(r.top, 8, kEps);
  EXPECT_NEAR(r.right, 12, kEps);
  EXPECT_NEAR(r.bottom, -2, kEps);
}

// ---------------------------------------------------------------------------------------------
// Look-up and text

TEST(Geometry, FindIntervalIndex) {
  // Keys ascend; the answer is the last key not above x, so 9.9 stays at index 0 and 10 moves to
  // 1. A value below the first key is held at index 0, although that key is larger than it.
  const std::vector<double> keys{0, 10, 20};
  struct Case {
    double x;
    int index;
    double key;
  };
  const Case cases[] = {{-5, 0, 0}, {0, 0, 0}, {9.9, 0, 0}, {10, 1, 10}, {15, 1, 10}, {20, 2, 20}, {100, 2, 20}};
  for (const Case& c : cases) {
    // -1 is not among the keys, so a call that failed to write the key would show.
    double key = -1;
    EXPECT_EQ(CNetworkElement::FindIntervalIndex(keys, c.x, key), c.index) << c.x;
    EXPECT_EQ(key, c.key) << c.x;
  }
  double key = -1;
  // An empty list also answers 0, the index of a real first key; only the untouched key tells the
  // two apart.
  EXPECT_EQ(CNetworkElement::FindIntervalIndex({}, 5, key), 0);
  EXPECT_EQ(key, -1);
}

TEST(Geometry, TextRoutinesForward) {
  std::vector<std::string> tokens;
  // Braces keep words with blanks together, and an empty pair yields the token "NULL" so that the
  // later tokens keep their positions.
  CNetworkElement::SplitBraceTokens("a {b c} {} d", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b c", "NULL", "d"}));
  // The list still holds four tokens from the call above, so a result of exactly two shows that it
  // is replaced, not appended to. Blanks around a piece are trimmed and empty pieces are dropped.
  CNetworkElement::SplitByDelimiter(" 1 ,,2,", ',', tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(CNetworkElement::EncodeNameCodes("AB"), "65,66");
  EXPECT_EQ(CNetworkElement::EncodeNameCodes(""), "");
  // Codes are signed bytes, so those above 127 are written as negatives: 256 - 60 = 196 is C4 and
  // 256 - 29 = 227 is E3.
  EXPECT_EQ(CNetworkElement::DecodeNameCodes("-60,-29"), "\xC4\xE3");
  EXPECT_EQ(CNetworkElement::DecodeNameCodes(""), "");
}
