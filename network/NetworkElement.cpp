/*
 * Supplies the base of the network elements and plane geometry for them: world and device
 * conversions, headings, side tests, parallels and intersections. The geometry keeps no state and
 * hands results back through reference parameters. When a construction has no answer it returns
 * false, but what the outputs then hold differs: LineIntersection leaves a substitute point,
 * LineArcIntersections an arc end, and the two circle intersection routines leave them as they
 * were. VectorSlopeAngle sets the convention for headings, radians counterclockwise from the
 * positive x axis, and the arc tests build on it.
 */
#include "network/NetworkElement.h"

#include <algorithm>
#include <cmath>

#include "platform/PolygonRegion.h"

const CRuntimeClass CNetworkElement::classCNetworkElement{"CNetworkElement",
                                                          static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCJunction{"CJunction", static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCLinkOverToLinkUnder{"CLinkOverToLinkUnder", static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCLinkToDestLink{"CLinkToDestLink", static_cast<int>(sizeof(CNetworkElement))};
const CRuntimeClass classCSuperLink{"CSuperLink", static_cast<int>(sizeof(CNetworkElement))};

CNetworkElement::CNetworkElement() = default;
// Copies nothing from the source: a derived class's defaulted copy constructor carries over its
// own fields, while the base part starts from its defaults.
CNetworkElement::CNetworkElement(const CNetworkElement&) : CNetworkElement() {}
// Likewise leaves the target's base part as it is, so assigning one derived element to another
// replaces only the derived fields.
CNetworkElement& CNetworkElement::operator=(const CNetworkElement&) { return *this; }
CNetworkElement::~CNetworkElement() = default;
const CRuntimeClass* CNetworkElement::GetRuntimeClass() const { return &classCNetworkElement; }
void CNetworkElement::Serialize() {}

// Scale is world length per pixel: 100 at scale 0.5 becomes 200 pixels. A zero scale answers 0
// instead of dividing.
int CNetworkElement::LengthToPixels(double length, double scale) const {
  if (scale == 0.0) return 0;
  return RoundToInt(length / scale);
}

double CNetworkElement::PixelsToLength(int pixels, double scale) const { return pixels * scale; }

// ---------------------------------------------------------------------------------------------
// Rounding and conversions

CDoublePoint MakeDoublePoint(const CPoint& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// Inverse of WorldToDeviceX apart from its rounding: with origin 100 and scale 0.5, device 40 is
// world 120, and (120 - 100) / 0.5 is 40 again.
double DeviceToWorldX(double deviceX, const CPoint& origin, double scale) { return deviceX * scale + origin.x; }
double DeviceToWorldY(double deviceY, const CPoint& origin, double scale) { return deviceY * scale + origin.y; }

// Length shared by [a, b] and [c, d], each given with its lower end first. [0, 10] and [6, 20]
// share 10 - 6 = 4; for [0, 2] and [5, 9] the difference is -3, which the maximum turns into 0.
double IntervalOverlap(double a, double b, double c, double d) {
  return std::max(0.0, std::min(b, d) - std::max(a, c));
}

CPoint CNetworkElement::RoundPoint(const CDoublePoint& p) { return {RoundToInt(p.x), RoundToInt(p.y)}; }

CDoubleRect CNetworkElement::ToDoubleRect(const CRect& r) {
  return {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
          static_cast<double>(r.bottom)};
}

namespace {
// World distance to device units; a zero scale (never set by a view) maps everything to 0.
int ToDevice(double offset, double scale) { return scale == 0.0 ? 0 : RoundToInt(offset / scale); }
}  // namespace

int CNetworkElement::WorldToDeviceX(double x, const CPoint& origin, double scale) {
  return ToDevice(x - origin.x, scale);
}
int CNetworkElement::WorldToDeviceY(double y, const CPoint& origin, double scale) {
  return ToDevice(y - origin.y, scale);
}
CPoint CNetworkElement::WorldToDevice(const CDoublePoint& p, const CDoublePoint& origin, double scale) {
  return {ToDevice(p.x - origin.x, scale), ToDevice(p.y - origin.y, scale)};
}
CPoint CNetworkElement::WorldToDevicePoint(const CDoublePoint& p, const CPoint& origin, double scale) {
  return WorldToDevice(p, MakeDoublePoint(origin), scale);
}

// ---------------------------------------------------------------------------------------------
// Distances and headings

double CNetworkElement::Distance(const CDoublePoint& a, const CDoublePoint& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

double CNetworkElement::DistanceInt(const CPoint& a, const CPoint& b) {
  // Widened before subtracting, so coordinates far apart cannot overflow the integer type.
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Vertical and horizontal vectors are settled first, which keeps the division below away from dx =
// 0 and gives exact angles on the axes. A vertical slope is represented by ±1e60, and a zero
// vector counts as pointing straight up.
void CNetworkElement::VectorSlopeAngle(double dx, double dy, double& slope, double& angle) {
  if (dx == 0.0) {
    if (dy >= 0.0) {
      slope = 1e60;
      angle = kHalfPi;
    } else {
      slope = -1e60;
      angle = kThreeHalfPi;
    }
    return;
  }
  if (dy == 0.0) {
    slope = 0.0;
    angle = dx > 0.0 ? 0.0 : kPi;
    return;
  }
  slope = dy / dx;
  // The arctangent covers only the right half-plane, so the sign of dx restores the quadrant. (-1,
  // -1) has slope 1 and a = π/4, giving 5π/4; (1, -1) has a = -π/4, giving 7π/4; (-1, 1) gives
  // 3π/4.
  const double a = std::atan(slope);
  if (slope >= 0.0)
    angle = dx > 0.0 ? a : a + kPi;
  else
    angle = dx > 0.0 ? a + kTwoPi : a + kPi;
}

void CNetworkElement::PointSlopeAngle(const CPoint& a, const CPoint& b, double& slope, double& angle) {
  VectorSlopeAngle(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y, slope, angle);
}

// Ignores which way the vector points: any vertical one gives π/2, and a vector and its opposite
// give the same angle.
void CNetworkElement::ArcTanOfSlope(double dx, double dy, double& angle) {
  angle = dx == 0.0 ? kHalfPi : std::atan(dy / dx);
}

// Heading of p seen from the centre, from 0 to 2π, for a point expected to lie on the circle. A
// point that coincides with the centre under a radius that is not positive gets 0.
void CNetworkElement::PointAngleOnCircle(const CDoublePoint& centre, double radius, const CDoublePoint& p,
                                         double& angle) {
  // A degenerate radius would divide by zero; the point's own distance gives its true heading.
  if (radius <= 0.0) radius = Distance(centre, p);
  if (radius <= 0.0) {
    angle = 0.0;
    return;
  }
  // A point slightly outside the circle gives a ratio just above 1, for which asin and acos have
  // no result; clamping prevents a NaN.
  const double e = std::clamp((p.x - centre.x) / radius, -1.0, 1.0);
  const double f = std::clamp((p.y - centre.y) / radius, -1.0, 1.0);
  constexpr double eps = 1e-6;
  // Points on an axis of the circle are snapped to the exact quarter angle first, because the
  // quadrant tests below use strict signs.
  if (std::fabs(e) < eps && std::fabs(f - 1.0) < eps) {
    angle = kHalfPi;
  } else if (std::fabs(e) < eps && std::fabs(f + 1.0) < eps) {
    angle = kThreeHalfPi;
  } else if (std::fabs(f) < eps && std::fabs(e - 1.0) < eps) {
    angle = 0.0;
  } else if (std::fabs(f) < eps && std::fabs(e + 1.0) < eps) {
    angle = kPi;
  } else if (e > 0.0 && f > 0.0) {
    angle = std::asin(f);
  } else if (e > 0.0 && f < 0.0) {
    angle = std::asin(f) + kTwoPi;
  } else if (e < 0.0 && f > 0.0) {
    angle = std::acos(e);
  } else {
    // Third quadrant: with e = -0.6 and f = -0.8, asin(f) is about -0.927, so the angle is about
    // 4.069, between π and 3π/2.
    angle = kPi - std::asin(f);
  }
}

// ---------------------------------------------------------------------------------------------
// Tests

bool CNetworkElement::IsPointInBox(const CDoublePoint& p, const CDoubleRect& box) {
  // Accepts the edges in either order, so it works whether top is the larger or the smaller y.
  // Points on an edge are inside.
  const bool inX = (p.x >= box.left && p.x <= box.right) || (p.x >= box.right && p.x <= box.left);
  const bool inY = (p.y >= box.bottom && p.y <= box.top) || (p.y >= box.top && p.y <= box.bottom);
  return inX && inY;
}

// t is the place of p along the line, 0 at r and 1 at q, ends included. Only x is looked at unless
// q and r share it, so p must already be known to lie on the line: with r = (0, 0) and q = (10,
// 0), p = (4, 99) gives t = 0.4 and passes. Coinciding q and r give false.
bool CNetworkElement::IsPointBetween(const CDoublePoint& p, const CDoublePoint& q, const CDoublePoint& r) {
  double t;
  if (q.x != r.x)
    t = (p.x - r.x) / (q.x - r.x);
  else if (q.y != r.y)
    t = (p.y - r.y) / (q.y - r.y);
  else
    return false;
  return t >= 0.0 && t <= 1.0;
}

// Tests p against the strip reaching halfWidth to each side of the segment. The strip ends flat at
// p1 and p2, so a point beyond an end is not near however close it is. Everything is rounded to
// whole units before the region test.
bool CNetworkElement::IsPointNearSegment(const CDoublePoint& p, const CDoublePoint& p1, const CDoublePoint& p2,
                                         double halfWidth) {
  CDoublePoint a1, a2, b1, b2;
  ParallelLine(p1, p2, a1, a2, halfWidth, true);
  ParallelLine(p1, p2, b1, b2, halfWidth, false);
  // The second parallel is walked backwards, b2 before b1, so the outline goes round the strip
  // instead of crossing itself.
  const CPoint outline[4] = {RoundPoint(a1), RoundPoint(a2), RoundPoint(b2), RoundPoint(b1)};
  return platform::PolygonRegion(outline, platform::FillMode::Alternate).Contains(RoundPoint(p));
}

// Compares the heading from start to middle with that from middle to end; the arc is
// counterclockwise when the turn between them is less than π to the left. Headings of 350° and
// then 10° wrap to 370° - 350° = 20°, so true; 10° and then 350° differ by 340°, so false. Three
// points in a straight line give false.
bool CNetworkElement::IsArcCounterclockwise(const CDoublePoint& start, const CDoublePoint& middle,
                                            const CDoublePoint& end) {
  double slope, h1, h2;
  VectorSlopeAngle(middle.x - start.x, middle.y - start.y, slope, h1);
  VectorSlopeAngle(end.x - middle.x, end.y - middle.y, slope, h2);
  if (h2 > h1) return h2 - h1 < kPi;
  if (h2 == h1) return false;
  h2 += kTwoPi;
  return h2 - h1 < kPi;
}

// Puts p in the place of the middle point: the same turning sense means that p lies on the same
// side of the chord from start to end as the arc does.
bool CNetworkElement::IsOnArcSide(const CDoublePoint& p, const CDoublePoint& start, const CDoublePoint& middle,
                                  const CDoublePoint& end) {
  return IsArcCounterclockwise(start, middle, end) == IsArcCounterclockwise(start, p, end);
}

// ---------------------------------------------------------------------------------------------
// Constructions

namespace {
// Offset vector of the parallel at distance d (see ParallelLine).
CDoublePoint ParallelOffset(double x1, double y1, double x2, double y2, double d) {
  // The offset is perpendicular to the line with length d and depends on the slope alone, so
  // swapping the end points does not change it. From (0, 0) to (4, 3) with d = 5, m is 0.75 and k
  // is 1.25, which gives (-3, 4). Coinciding points are treated as a vertical line.
  if (x1 == x2) return {-d, 0.0};
  if (y1 == y2) return {0.0, -d};
  const double m = (y2 - y1) / (x2 - x1);
  const double k = std::sqrt(m * m + 1.0);
  if (m > 0.0) return {-d * std::fabs(m) / k, d / k};
  return {-d * std::fabs(m) / k, -d / k};
}
}  // namespace

// For a positive distance, `side` true gives the parallel towards larger x, or towards larger y
// when the line is horizontal; false gives the opposite one. The side is thus fixed in the world,
// not left or right of travel from p1 to p2. The result is always true.
bool CNetworkElement::ParallelLine(const CDoublePoint& p1, const CDoublePoint& p2, CDoublePoint& a,
                                   CDoublePoint& b, double distance, bool side) {
  const CDoublePoint off = ParallelOffset(p1.x, p1.y, p2.x, p2.y, distance);
  if (side) {
    a = p1 - off;
    b = p2 - off;
  } else {
    a = p1 + off;
    b = p2 + off;
  }
  return true;
}

bool CNetworkElement::ParallelLineRounded(const CPoint& p1, const CPoint& p2, CPoint& a, CPoint& b,
                                          double distance, bool side) {
  CDoublePoint da, db;
  ParallelLine(MakeDoublePoint(p1), MakeDoublePoint(p2), da, db, distance, side);
  a = RoundPoint(da);
  b = RoundPoint(db);
  return true;
}

namespace {
CDoublePoint Midpoint(const CDoublePoint& a, const CDoublePoint& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Index 0..3 of the closest of the pairs (a1, b1), (a1, b2), (a2, b1), (a2, b2); the first on ties.
int ClosestPair(const CDoublePoint& a1, const CDoublePoint& a2, const CDoublePoint& b1, const CDoublePoint& b2) {
  const double d[4] = {CNetworkElement::Distance(a1, b1), CNetworkElement::Distance(a1, b2),
                       CNetworkElement::Distance(a2, b1), CNetworkElement::Distance(a2, b2)};
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (d[i] < d[best]) best = i;
  return best;
}

// The tolerance applies to each axis separately, so it describes a square, not a circle.
bool Near(const CDoublePoint& a, const CDoublePoint& b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol;
}
}  // namespace

bool CNetworkElement::LineIntersection(const CDoublePoint& p1, const CDoublePoint& p2, const CDoublePoint& p3,
                                       const CDoublePoint& p4, CDoublePoint& out) {
  constexpr double tol = 2.0;
  // Set before anything can fail, so a caller that gets false for parallel lines still has the
  // midpoint between the closest ends.
  switch (ClosestPair(p1, p2, p3, p4)) {
    case 0: out = Midpoint(p1, p3); break;
    case 1: out = Midpoint(p1, p4); break;
    case 2: out = Midpoint(p2, p3); break;
    default: out = Midpoint(p2, p4); break;
  }
  // Ends that almost touch count as the meeting point, and the first line's end is taken as it
  // stands. This spares nearly parallel lines that join end to end from an intersection far away.
  if (Near(p1, p3, tol) || Near(p1, p4, tol)) {
    out = p1;
    return true;
  }
  if (Near(p2, p3, tol) || Near(p2, p4, tol)) {
    out = p2;
    return true;
  }
  // From here both lines are taken as endless, so the result may lie outside both segments: (0,
  // 0)-(10, 10) and (0, 40)-(40, 0) meet at (20, 20). Lines spanning less than 2 in x count as
  // vertical, which keeps the divisions by dx away from zero.
  const double dx1 = p2.x - p1.x, dx2 = p4.x - p3.x;
  const double dy1 = p2.y - p1.y, dy2 = p4.y - p3.y;
  const bool vertical1 = std::fabs(dx1) < tol, vertical2 = std::fabs(dx2) < tol;
  if (vertical1 && vertical2) return false;
  if (vertical1) {
    out = {p1.x, (dy2 * p1.x + p4.x * p3.y - p4.y * p3.x) / dx2};
    return true;
  }
  if (vertical2) {
    out = {p3.x, (dy1 * p3.x + p2.x * p1.y - p2.y * p1.x) / dx1};
    return true;
  }
  if (std::fabs(dy1 / dx1 - dy2 / dx2) < 1e-8) return false;
  const double c1 = p2.x * p1.y - p2.y * p1.x;
  const double c2 = p4.x * p3.y - p4.y * p3.x;
  // Nearly level lines are handled apart because the general formula for y divides by dy1 and dy2.
  const bool level1 = std::fabs(dy1) < tol, level2 = std::fabs(dy2) < tol;
  if (level1 && level2) return false;
  if (level1) {
    out = {(p1.y - c2 / dx2) * dx2 / dy2, p1.y};
    return true;
  }
  if (level2) {
    out = {(p3.y - c1 / dx1) * dx1 / dy1, p3.y};
    return true;
  }
  out = {(c2 / dx2 - c1 / dx1) / (dy1 / dx1 - dy2 / dx2), (c1 / dy1 - c2 / dy2) / (dx1 / dy1 - dx2 / dy2)};
  return true;
}

// Meets the endless line through p1 and p2 with the circle. The order of u and v does not follow
// the line's direction: u has the larger x, or the larger y on a vertical line. A tangent gives
// the same point twice, and a miss leaves both untouched.
bool CNetworkElement::LineCircleIntersections(const CDoublePoint& p1, const CDoublePoint& p2,
                                              const CDoublePoint& c, double radius, CDoublePoint& u,
                                              CDoublePoint& v) {
  const double r2 = radius * radius;
  if (p1.x == p2.x) {
    const double w = r2 - (p1.x - c.x) * (p1.x - c.x);
    if (w < 0.0) return false;
    u = {p1.x, c.y + std::sqrt(w)};
    v = {p2.x, c.y - std::sqrt(w)};
    return true;
  }
  if (p1.y == p2.y) {
    const double w = r2 - (p1.y - c.y) * (p1.y - c.y);
    if (w < 0.0) return false;
    u = {c.x + std::sqrt(w), p1.y};
    v = {c.x - std::sqrt(w), p2.y};
    return true;
  }
  // Putting y = m·x + k into the circle gives A·x² + B·x + C = 0. For the line (0, 0)-(4, 3) and
  // radius 5 about the origin, A = 1.5625, B = 0 and C = -25, so the root of D is 12.5 and x is
  // ±4: u = (4, 3), v = (-4, -3).
  const double m = (p2.y - p1.y) / (p2.x - p1.x);
  const double k = (p2.x * p1.y - p2.y * p1.x) / (p2.x - p1.x);
  const double A = m * m + 1.0;
  const double B = 2.0 * m * k - 2.0 * m * c.y - 2.0 * c.x;
  const double C = k * k + c.x * c.x - 2.0 * k * c.y + c.y * c.y - r2;
  const double D = B * B - 4.0 * A * C;
  if (D < 0.0) return false;
  const double xu = (std::sqrt(D) - B) / (2.0 * A);
  const double xv = (-B - std::sqrt(D)) / (2.0 * A);
  u = {xu, m * xu + k};
  v = {xv, m * xv + k};
  return true;
}

bool CNetworkElement::LineArcIntersections(const CDoublePoint& p1, const CDoublePoint& p2, const CDoublePoint& q1,
                                           const CDoublePoint& q2, const CDoublePoint& centre, double radius,
                                           CDoublePoint& u, CDoublePoint& v) {
  const int pair = ClosestPair(p1, p2, q1, q2);
  // Both outputs start at the arc end closest to the line's ends and keep it when the line misses
  // the circle. On a hit they are points of the whole circle, so they may lie off the arc itself.
  u = v = (pair == 0 || pair == 2) ? q1 : q2;
  return LineCircleIntersections(p1, p2, centre, radius, u, v);
}

bool CNetworkElement::CircleIntersections(const CDoublePoint& c1, const CDoublePoint& c2, double r1, double r2,
                                          CDoublePoint& u, CDoublePoint& v) {
  const double x1 = c1.x, y1 = c1.y, x2 = c2.x, y2 = c2.y;
  // Circles with a common centre never cross at single points, and the divisions below need the
  // centres to differ.
  if (x1 == x2 && y1 == y2) return false;
  // Level centres need their own case, since the general one divides by y1 - y2. Centres (0, 0)
  // and (6, 0) with radii 5 give x = 36 / 12 = 3 and w = 16, so the points are (3, 4) and (3, -4).
  if (y1 == y2) {
    const double x = (r1 * r1 - r2 * r2 + x2 * x2 - x1 * x1) / (2.0 * (x2 - x1));
    const double w = r1 * r1 - (x - x1) * (x - x1);
    if (w < 0.0) return false;
    u = {x, y1 + std::sqrt(w)};
    v = {x, y1 - std::sqrt(w)};
    return true;
  }
  // Subtracting the two circle equations leaves the line y = l·x + m through both crossing points,
  // which is then met with the first circle. D is negative when the circles lie apart or one lies
  // inside the other.
  const double l = (x2 - x1) / (y1 - y2);
  const double m = (r2 * r2 + x1 * x1 - x2 * x2 + y1 * y1 - y2 * y2 - r1 * r1) / (2.0 * (y1 - y2));
  const double a = l * l + 1.0;
  const double b = 2.0 * (l * m - l * y1 - x1);
  const double c = x1 * x1 + (m - y1) * (m - y1) - r1 * r1;
  const double D = b * b - 4.0 * a * c;
  if (D < 0.0) return false;
  const double xu = (std::sqrt(D) - b) / (2.0 * a);
  const double xv = (-b - std::sqrt(D)) / (2.0 * a);
  u = {xu, m + l * xu};
  v = {xv, m + l * xv};
  return true;
}

bool CNetworkElement::CircleBoundsThroughPoints(const CDoublePoint& p1, const CDoublePoint& p2,
                                                const CDoublePoint& p3, CDoubleRect& out) {
  out = CDoubleRect{};
  const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
  // Twice the signed area of the triangle, close to zero when the points are in line or coincide;
  // no circle is determined then and `out` stays zeroed.
  const double det = (y1 - y2) * (x1 - x3) - (x1 - x2) * (y1 - y3);
  if (std::fabs(det) <= 1e-6) return false;
  const double s = x1 * x1 + y1 * y1;
  const double a = s - (x3 * x3 + y3 * y3);
  const double b = s - (x2 * x2 + y2 * y2);
  const double cx = (a * (y1 - y2) - b * (y1 - y3)) / (2.0 * det);
  const double cy = (a * (x1 - x2) - b * (x1 - x3)) / (-2.0 * det);
  const double rho = Distance(p1, {cx, cy});
  // Top is the larger y here. The points (5, 0), (0, 5) and (-5, 0) give centre (0, 0) and radius
  // 5, so left -5, top 5, right 5, bottom -5.
  out = {cx - rho, cy + rho, cx + rho, cy - rho};
  return true;
}

// ---------------------------------------------------------------------------------------------
// Look-up and text

int CNetworkElement::FindIntervalIndex(std::span<const double> keys, double x, double& key) {
  // Keys must ascend for the binary search. An empty list answers 0 and leaves `key` unset, so the
  // caller has to rule that out before using either.
  if (keys.empty()) return 0;
  if (x < keys[0]) {
    key = keys[0];
    return 0;
  }
  // First i with keys[i] <= x < keys[i + 1]; the last key holds everything from it on.
  const auto it = std::upper_bound(keys.begin(), keys.end(), x);
  // Never negative, as x is at least keys[0] here. With keys 0, 10, 20, x = 10 gives index 1 and x
  // = 25 gives 2.
  const int index = static_cast<int>(it - keys.begin()) - 1;
  key = keys[static_cast<std::size_t>(index)];
  return index;
}

void CNetworkElement::SplitBraceTokens(const std::string& line, std::vector<std::string>& out) {
  ::SplitBraceTokens(line, out);
}
void CNetworkElement::SplitByDelimiter(const std::string& text, char delimiter, std::vector<std::string>& out) {
  ::SplitByDelimiter(text, delimiter, out);
}
// The leading :: selects the free function of the same name; without it the member would call
// itself endlessly.
std::string CNetworkElement::EncodeNameCodes(const std::string& name) { return ::EncodeNameCodes(name); }
std::string CNetworkElement::DecodeNameCodes(const std::string& codes) { return ::DecodeNameCodes(codes); }
