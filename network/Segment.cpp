/*
 * Keeps the geometry of one road segment consistent and answers questions about its place in the
 * network. The segment has two edges, either straight or arcs about one shared centre. An edit
 * changes points on one edge, refreshes the centre, radius and cached turning sense, and then
 * derives the opposite edge from the width. Lengths, lane points, hit tests and vehicle markers
 * read that stored state without rebuilding the edges, so the update methods must run first. Arc
 * calculations use angles about the centre, with the turning sense deciding how a span wraps past
 * a full turn. Navigation finds the segment by id in its link's list.
 */
#include "network/Segment.h"

#include <algorithm>
#include <cmath>

#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/draw/DrawSupport.h"
#include "platform/PolygonRegion.h"

const CRuntimeClass CSegment::classCSegment{"CSegment", static_cast<int>(sizeof(CSegment))};

CSegment::CSegment() = default;
CSegment::~CSegment() = default;
const CRuntimeClass* CSegment::GetRuntimeClass() const { return &classCSegment; }

namespace {
CDoublePoint Lerp(const CDoublePoint& a, const CDoublePoint& b, double t) { return a * (1.0 - t) + b * t; }

// Snaps to whole metres but stays in double, so the result can go straight back into the point
// arithmetic.
CDoublePoint Rounded(const CDoublePoint& p) {
  return {static_cast<double>(RoundToInt(p.x)), static_cast<double>(RoundToInt(p.y))};
}

CDoublePoint OnCircle(const CDoublePoint& centre, double radius, double angle) {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// Turns v by phi radians, counterclockwise for a positive phi with y pointing up.
CDoublePoint Rotate(const CDoublePoint& v, double phi) {
  return {v.x * std::cos(phi) - v.y * std::sin(phi), v.x * std::sin(phi) + v.y * std::cos(phi)};
}

// The quadrilateral of a straight segment's outline in whole metres.
platform::PolygonRegion StraightOutline(const CSegment& s) {
  CPoint pts[4];
  network_draw::RoundedOutline(s, pts);
  return platform::PolygonRegion(pts, platform::FillMode::Alternate);
}
}  // namespace

// =============================================================================================
// Attributes

void CSegment::SetSpeedDensityParams(const CSpeedDensityParams& params) { trafficAttr.SetSpeedDensityParams(params); }

// The factor 3.6 turns metres over km/h into seconds: 500 m at 50 km/h gives 500 * 3.6 / 50 = 36
// s. The zero test keeps an unset speed from dividing by zero.
double CSegment::GetFreeFlowTime() const {
  if (trafficAttr.freeFlowSpeed == 0.0) return 0.0;
  return GetLength(true) * 3.6 / trafficAttr.freeFlowSpeed;
}

double CSegment::ResetTruckSpeedLimit() const { return kSimulationTruckSpeedLimit / 3.6; }

// =============================================================================================
// Navigation along the link

CLinkRef CSegment::GetReverseLink() const { return link ? link->reverseLink : CLinkRef{}; }

// Neighbours are found by matching ids in the link's list, so the order of that list is the order
// of travel. The result is an empty reference without a link, for the first segment, and for a
// segment its link does not list.
CSegmentRef CSegment::GetPreviousSegment() const {
  if (!link) return {};
  const std::vector<CSegmentRef>& list = link->segments;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (RefId(list[i]) == id) return i == 0 ? CSegmentRef{} : list[i - 1];
  return {};
}

CSegmentRef CSegment::GetNextSegment() const {
  if (!link) return {};
  const std::vector<CSegmentRef>& list = link->segments;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (RefId(list[i]) == id) return i + 1 == list.size() ? CSegmentRef{} : list[i + 1];
  return {};
}

// Adds up plain lengths, without the extension to the nodes, until it meets its own id. With 120 m
// and 80 m ahead of it in the list, the third segment gets 200. Empty references add nothing.
double CSegment::GetDistanceFromLinkStart() const {
  if (!link) return 0.0;
  double sum = 0.0;
  for (const CSegmentRef& s : link->segments) {
    if (RefId(s) == id) return sum;
    if (s) sum += s->GetLength(false);
  }
  return 0.0;  // not in its link's list
}

// =============================================================================================
// Lanes, groups, devices

void CSegment::RenumberLanes() {
  // An empty slot still uses up its number, so a lane's position stays equal to its index in the
  // list.
  for (std::size_t i = 0; i < lanes.size(); ++i)
    if (lanes[i]) lanes[i]->position = static_cast<std::int16_t>(i);
}

void CSegment::GetLaneGroups(std::vector<CLaneGroupRef>& out) const { out = laneGroups; }

void CSegment::CollectReachableLinks(std::vector<CLinkRef>& out) const {
  out.clear();
  // Scratch list, emptied for each group, so that `out` gathers the groups' results one after
  // another. Links shared by several groups are still repeated here; the final sort removes them.
  std::vector<CLinkRef> groupLinks;
  for (const CLaneGroupRef& g : laneGroups) {
    if (!g) continue;
    groupLinks.clear();
    g->CollectReachableLinks(groupLinks);
    out.insert(out.end(), groupLinks.begin(), groupLinks.end());
  }
  SortUniqueById(out);
}

bool CSegment::CanReachLink(int linkId) const {
  // Membership in the union of the groups' reachable links, without building the union.
  for (const CLaneGroupRef& g : laneGroups) {
    if (!g) continue;
    // The search runs over the groups' own lanes, not the segment's `lanes` list, so a lane that
    // belongs to no group has no say in the answer.
    for (const CLaneRef& lane : g->lanes) {
      if (!lane) continue;
      for (const CLinkRef& l : lane->reachableLinks)
        if (RefId(l) == linkId) return true;
    }
  }
  return false;
}

void CSegment::CollectDownstreamSegments(std::vector<CSegmentRef>& out) const {
  out.clear();
  for (const CLaneRef& lane : lanes) {
    if (!lane) continue;
    // A lane that names reachable links leads into the first segment of each of them, and its
    // downstream lanes are then ignored. Without such links, the segments of its downstream lanes
    // count instead.
    if (lane->reachableLinks.empty()) {
      for (const CLaneRef& d : lane->downstreamLanes)
        if (d && d->segment) out.push_back(d->segment);
    } else {
      for (const CLinkRef& l : lane->reachableLinks)
        if (CSegment* first = l ? l->GetFirstSegment() : nullptr) out.push_back(first);
    }
  }
  // Parallel lanes often lead into the same segment, so the duplicates are removed once at the
  // end.
  SortUniqueById(out);
}

int CSegment::GetSignalDeviceId() const {
  for (const CControlDeviceRef& d : devices)
    if (d && d->type == CControlDevice::kMultiPeriodSignal) return d->id + CControlDevice::kSignalControllerIdOffset;
  return -1;
}

// Erases one entry at most. If the list holds a second multi-period signal it stays, and
// GetSignalDeviceId reports that one from then on.
void CSegment::RemoveSignalDevice() {
  const auto it = std::find_if(devices.begin(), devices.end(), [](const CControlDeviceRef& d) {
    return d && d->type == CControlDevice::kMultiPeriodSignal;
  });
  if (it != devices.end()) devices.erase(it);
}

// =============================================================================================
// Geometry: turning sense, spans and edges

bool CSegment::IsCounterclockwise() const {
  // The sense is worked out from the left edge on first use and then cached. Code that changes the
  // edge points in a way that may flip the arc must refresh `arcDirection`, as UpdateArcCentre and
  // MoveOutlinePoint do, or spans and radii keep following the old sense.
  if (arcDirection == -1) arcDirection = IsArcCounterclockwise(leftStart, leftMiddle, leftEnd) ? 0 : 1;
  return arcDirection == 0;
}

// Angle travelled from `from` to `to` in the segment's turning sense, with one full turn added
// when the path crosses the zero angle. Counterclockwise from 6.0 to 0.5 gives 0.5 + 6.283 - 6.0 =
// 0.783, while clockwise between the same angles gives 5.5.
double CSegment::GetArcSpan(double from, double to) const {
  if (IsCounterclockwise()) return to >= from ? to - from : to + kTwoPi - from;
  return to <= from ? from - to : from + kTwoPi - to;
}

namespace {
double AngleOn(const CDoublePoint& centre, double radius, const CDoublePoint& p) {
  double a;
  CNetworkElement::PointAngleOnCircle(centre, radius, p, a);
  return a;
}

// Span from a to b in the given turning sense.
double SpanOf(bool ccw, double a, double b) {
  if (ccw) return b >= a ? b - a : b + kTwoPi - a;
  return b <= a ? a - b : a + kTwoPi - b;
}
}  // namespace

// Derives the centre, both radii and the turning sense from the three left edge points. It needs
// `width` to be set beforehand and leaves the right edge's points alone, so UpdateGeometry has to
// follow.
void CSegment::UpdateArcCentre() {
  if (!curved) return;
  CDoubleRect box;
  // No circle through the three points means there is no arc to describe, so the segment becomes
  // straight and its middle point returns to (0, 0), the value ComputeBounds recognises as unused.
  if (!CircleBoundsThroughPoints(leftStart, leftMiddle, leftEnd, box)) {
    leftMiddle = {};
    curved = false;
    return;
  }
  arcCentre = box.Centre();
  leftRadius = box.Width() / 2.0;
  // On a counterclockwise arc the centre lies to the left of travel, so the right edge is the
  // outer one. A left radius of 50 and a width of 12 give a right radius of 62; a clockwise arc
  // gives 38.
  if (IsArcCounterclockwise(leftStart, leftMiddle, leftEnd)) {
    arcDirection = 0;
    rightRadius = leftRadius + width;
  } else {
    arcDirection = 1;
    rightRadius = leftRadius - width;
  }
}

namespace {
// The edge parallel to (from start to end) at `width`, on the right of travel (or, mirrored, the
// left edge from the right one), in whole metres.
void OffsetStraightEdge(const CDoublePoint& start, const CDoublePoint& end, double width, bool mirrored,
                        CDoublePoint& outStart, CDoublePoint& outEnd) {
  const CPoint a = CNetworkElement::RoundPoint(start);
  const CPoint b = CNetworkElement::RoundPoint(end);
  // The side depends on the heading: true for an edge that rises in y, or for a level one that
  // runs towards smaller x. Reversing the edge flips the value, which keeps the offset on the same
  // hand of travel, and `mirrored` flips it once more to go from the right edge back to the left.
  bool side = end.y > start.y || (end.y == start.y && end.x <= start.x);
  if (mirrored) side = !side;
  CPoint ra, rb;
  CNetworkElement::ParallelLineRounded(a, b, ra, rb, width, side);
  outStart = MakeDoublePoint(ra);
  outEnd = MakeDoublePoint(rb);
}

// The point of the circle about `centre` with `radius` on the line from the centre through p,
// the one nearer p.
// Worked out along the ray rather than through the line's slope: a point almost straight above
// or below the centre gives a slope so steep that the slope form loses every digit.
void ProjectOntoCircle(const CDoublePoint& centre, double radius, const CDoublePoint& p, CDoublePoint& out) {
  // The radius can arrive negative, since a clockwise left radius of 10 less a width of 12 is -2.
  // Its magnitude is what places the point.
  const double r = std::fabs(radius);
  const double dx = p.x - centre.x, dy = p.y - centre.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  // Returning here leaves `out` as it was, so a radius or distance that is not finite does not
  // overwrite the stored edge point.
  if (!std::isfinite(r) || !std::isfinite(d)) return;
  if (d == 0.0) {
    out = {centre.x, centre.y - r};  // every direction is as near: the lower crossing, as the line form gives
    return;
  }
  // Scales the ray from the centre to the new radius. With the centre at (0, 0), a radius of 38
  // and p = (30, 40), d is 50 and the result is (22.8, 30.4).
  out = {centre.x + dx * (r / d), centre.y + dy * (r / d)};
}
}  // namespace

void CSegment::UpdateStraightGeometry() { OffsetStraightEdge(leftStart, leftEnd, width, false, rightStart, rightEnd); }

void CSegment::UpdateStraightGeometryFromRight() {
  OffsetStraightEdge(rightStart, rightEnd, width, true, leftStart, leftEnd);
}

// Rebuilds the right edge from the left one and relies on `arcCentre`, `leftRadius` and the
// turning sense being current. Each right point lies on the same ray from the centre as its left
// partner, so both edges cover the same angles.
void CSegment::UpdateArcGeometry() {
  rightRadius = IsCounterclockwise() ? leftRadius + width : leftRadius - width;
  ProjectOntoCircle(arcCentre, rightRadius, leftStart, rightStart);
  ProjectOntoCircle(arcCentre, rightRadius, leftMiddle, rightMiddle);
  ProjectOntoCircle(arcCentre, rightRadius, leftEnd, rightEnd);
}

// The inverse of UpdateArcGeometry: here `rightRadius` and the right points are the source, so the
// sign of the width is swapped.
void CSegment::UpdateArcGeometryFromRight() {
  leftRadius = IsCounterclockwise() ? rightRadius - width : rightRadius + width;
  ProjectOntoCircle(arcCentre, leftRadius, rightStart, leftStart);
  ProjectOntoCircle(arcCentre, leftRadius, rightMiddle, leftMiddle);
  ProjectOntoCircle(arcCentre, leftRadius, rightEnd, leftEnd);
}

void CSegment::UpdateGeometry() {
  if (curved)
    UpdateArcGeometry();
  else
    UpdateStraightGeometry();
}

// The bulge is the angle whose tangent is the arc's height over half its chord, negative for a
// counterclockwise arc. For a middle point halfway along the arc it is a quarter of the swept
// angle: a half circle on a 100 m chord has height 50, so atan(50 / 50) = π/4.
double CSegment::GetEdgeBulge(bool left) const {
  if (!curved) return 0.0;
  const CDoublePoint& s = left ? leftStart : rightStart;
  const CDoublePoint& m = left ? leftMiddle : rightMiddle;
  const CDoublePoint& e = left ? leftEnd : rightEnd;
  const double h = Distance(s, e) / 2.0;
  double d = Distance(m, Lerp(s, e, 0.5));
  if (IsArcCounterclockwise(s, m, e)) d = -d;
  return std::atan2(d, h);  // atan(d / h), and ±π/2 for an edge whose ends coincide
}

// Sets only `curved` and the middle point of the chosen edge. The centre, radii, cached sense and
// opposite edge keep their old values until the caller updates them.
void CSegment::SetEdgeBulge(double bulge, bool left) {
  if (std::fabs(bulge) < 1e-6) {
    curved = false;
    return;
  }
  curved = true;
  const CDoublePoint s = left ? leftStart : rightStart;
  const CDoublePoint e = left ? leftEnd : rightEnd;
  const CDoublePoint mid = Lerp(s, e, 0.5);
  const double dx = s.x - e.x, dy = s.y - e.y;
  const double chord = std::sqrt(dx * dx + dy * dy);
  // Height of the arc above its chord, the inverse of GetEdgeBulge: a 100 m chord with a bulge of
  // 0.1 gives 50 * tan(0.1), about 5.02 m.
  const double c = chord / 2.0 * std::tan(bulge);
  CDoublePoint a, b;
  // A chord with ends less than a metre apart in x is treated as vertical. This branch also takes
  // coinciding ends, so the division by `chord` in the last branch never meets a zero.
  if (std::fabs(dx) < 1.0) {
    a = {mid.x + c, mid.y};
    b = {mid.x - c, mid.y};
  } else if (std::fabs(dy) < 1.0) {
    a = {mid.x, mid.y + c};
    b = {mid.x, mid.y - c};
  } else {
    const CDoublePoint normal{-dy / chord, dx / chord};
    a = mid + normal * c;
    b = mid - normal * c;
  }
  // The two candidates lie on opposite sides of the chord, and the sign of c merely swaps them.
  // The turning sense of one candidate is therefore enough to pick the right one.
  const bool aCcw = IsArcCounterclockwise(s, a, e);
  // A positive bulge is a clockwise arc, a negative one counterclockwise.
  const CDoublePoint middle = bulge >= 0.0 ? (aCcw ? b : a) : (aCcw ? a : b);
  (left ? leftMiddle : rightMiddle) = middle;
}

// Puts the middle point of the chosen edge halfway along its arc, going half the span from the
// start in the turning sense. The centre, that edge's radius and its two ends must already be
// current. On a straight segment both middle points are cleared, whichever edge was asked for.
void CSegment::RecomputeMiddlePoints(bool left) {
  if (!curved) {
    leftMiddle = {};
    rightMiddle = {};
    return;
  }
  const double r = left ? leftRadius : rightRadius;
  const double start = AngleOn(arcCentre, r, Rounded(left ? leftStart : rightStart));
  const double end = AngleOn(arcCentre, r, Rounded(left ? leftEnd : rightEnd));
  const double half = GetArcSpan(start, end) / 2.0;
  const double angle = IsCounterclockwise() ? start + half : start - half;
  (left ? leftMiddle : rightMiddle) = OnCircle(arcCentre, r, angle);
}

// Finishes a segment whose lists, left start, left end and bulge have been filled in. The order
// matters: the lane count gives the width, the bulge gives the middle point, the three points give
// the centre and radii, and the right edge needs them all.
void CSegment::CompleteImportedSegment() {
  laneGroupCount = static_cast<std::int16_t>(laneGroups.size());
  laneCount = static_cast<std::int16_t>(lanes.size());
  RenumberLanes();
  // Four metres per lane, so three lanes make a segment 12 m wide.
  width = 4.0 * laneCount;
  // The import parks the left edge's bulge in both coordinates of the middle point.
  leftMiddle = {-leftMiddle.x, -leftMiddle.y};
  // The imported bulge has the opposite sign to the one used here, so 0.1 arrives as -0.1 and
  // yields a counterclockwise arc. The value is passed by copy, which lets the call overwrite
  // `leftMiddle` with the real point.
  SetEdgeBulge(leftMiddle.x, true);
  UpdateArcCentre();
  UpdateGeometry();
}

// =============================================================================================
// Outline points

void CSegment::GetOutlinePoints(std::vector<CDoublePoint>& out) const {
  for (int i = 0; i < 6; ++i) out.push_back(GetOutlinePoint(i));
}

CDoublePoint CSegment::GetOutlinePoint(int index) const {
  switch (index) {
    case kLeftStart: return leftStart;
    case kLeftMiddle: return leftMiddle;
    case kLeftEnd: return leftEnd;
    case kRightStart: return rightStart;
    case kRightMiddle: return rightMiddle;
    case kRightEnd: return rightEnd;
    default: return {};
  }
}

void CSegment::SetOutlinePoint(int index, const CDoublePoint& p) {
  switch (index) {
    case kLeftStart: leftStart = p; break;
    case kLeftMiddle: leftMiddle = p; break;
    case kLeftEnd: leftEnd = p; break;
    case kRightStart: rightStart = p; break;
    case kRightMiddle: rightMiddle = p; break;
    case kRightEnd: rightEnd = p; break;
    default: break;
  }
}

// Equally near points resolve to the lowest index, and a point exactly at `maxDistance` still
// counts. Returns -1 when even the nearest is farther away.
int CSegment::FindOutlinePointNear(const CDoublePoint& p, double maxDistance) const {
  int best = 0;
  double bestDistance = Distance(p, GetOutlinePoint(0));
  for (int i = 1; i < 6; ++i) {
    const double d = Distance(p, GetOutlinePoint(i));
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return bestDistance > maxDistance ? -1 : best;
}

// The edge that owns the moved point becomes the source, and the opposite edge is rebuilt from it
// at the current width.
void CSegment::MoveOutlinePoint(int index, const CDoublePoint& p) {
  const bool right = index >= kRightStart && index <= kRightEnd;
  if (!curved) {
    SetOutlinePoint(index, p);
    if (right)
      UpdateStraightGeometryFromRight();
    else
      UpdateStraightGeometry();
    return;
  }
  const bool left = !right;
  double bulge;
  if (index == kLeftMiddle || index == kRightMiddle) {
    // A dragged middle point sets the height of the arc rather than its own final place. On a
    // chord from (0, 0) to (100, 0), dropping it at (60, 10) measures 14.14 m from the chord's
    // midpoint, and SetEdgeBulge then puts it at (50, 14.14).
    SetOutlinePoint(index, p);
    bulge = GetEdgeBulge(left);
  } else {
    // Keep the arc's bulge while one of its ends moves.
    bulge = GetEdgeBulge(left);
    // The bulge has to be measured before this write, because afterwards the old middle point no
    // longer matches the new chord.
    SetOutlinePoint(index, p);
  }
  SetEdgeBulge(bulge, left);
  const CDoublePoint& s = left ? leftStart : rightStart;
  const CDoublePoint& m = left ? leftMiddle : rightMiddle;
  const CDoublePoint& e = left ? leftEnd : rightEnd;
  // Refreshed before the opposite edge is rebuilt, since the arc updates use the cached sense to
  // decide whether to add or subtract the width.
  arcDirection = IsArcCounterclockwise(s, m, e) ? 0 : 1;
  CDoubleRect box;
  if (CircleBoundsThroughPoints(s, m, e, box)) {
    arcCentre = box.Centre();
    (left ? leftRadius : rightRadius) = box.Width() / 2.0;
  }
  if (right)
    UpdateArcGeometryFromRight();
  else
    UpdateArcGeometry();
}

// =============================================================================================
// Lengths, angles and points along the segment

namespace {
// Length of one edge from start to end: straight, or on the arc about `centre` with radius r.
double EdgeLength(const CSegment& seg, bool ccw, const CDoublePoint& start, const CDoublePoint& end, double r) {
  if (!seg.curved) return CNetworkElement::Distance(start, end);
  const double len = SpanOf(ccw, AngleOn(seg.arcCentre, r, start), AngleOn(seg.arcCentre, r, end)) * r;
  // A negative radius, or a result that is not a number, gives length 0, so a sum of lengths
  // cannot shrink or be spoiled by it.
  return len > 0.0 ? len : 0.0;
}
}  // namespace

double CSegment::GetEdgeLength(bool left) const {
  const bool ccw = curved && IsCounterclockwise();
  return left ? EdgeLength(*this, ccw, leftStart, leftEnd, leftRadius)
              : EdgeLength(*this, ccw, rightStart, rightEnd, rightRadius);
}

// The plain length is the mean of both edges. With `extendToNodes`, the first and last segments of
// a link are measured along the left edge alone, with one end moved to the node. Inner segments,
// and those without a link or node, keep the plain length.
double CSegment::GetLength(bool extendToNodes) const {
  const double plain = (GetEdgeLength(true) + GetEdgeLength(false)) / 2.0;
  if (!extendToNodes || !link || link->segments.empty()) return plain;
  const bool first = RefId(link->segments.front()) == id;
  const bool last = RefId(link->segments.back()) == id;
  if (!first && !last) return plain;
  // A link's only segment is both first and last; it is treated as first and extended to the
  // upstream node.
  const CNodeRef& node = first ? link->upstreamNode : link->downstreamNode;
  if (!node) return plain;
  // The left edge as if it ran to the node: a segment at the link's end carries the node's area.
  const CDoublePoint start = first ? node->GetPosition() : leftStart;
  const CDoublePoint end = first ? leftEnd : node->GetPosition();
  bool ccw = false;
  if (curved)
    ccw = arcDirection != -1 ? arcDirection == 0 : IsArcCounterclockwise(start, leftMiddle, end);
  return EdgeLength(*this, ccw, start, end, leftRadius);
}

double CSegment::GetOutlinePointAngle(int which, bool left) const {
  if (!curved) return 0.0;
  const CDoublePoint& p = which == 0   ? (left ? leftStart : rightStart)
                          : which == 1 ? (left ? leftMiddle : rightMiddle)
                                       : (left ? leftEnd : rightEnd);
  return AngleOn(arcCentre, left ? leftRadius : rightRadius, Rounded(p));
}

// Gives the two points facing each other across the road at one fraction, where 0 is the end and 1
// the start. The fraction is not clamped, so a value outside that range continues the line or arc
// past its end.
void CSegment::GetEdgePointsAt(double fraction, CDoublePoint& left, CDoublePoint& right) const {
  if (!curved) {
    left = Lerp(leftEnd, leftStart, fraction);
    right = Lerp(rightEnd, rightStart, fraction);
    return;
  }
  const bool ccw = IsCounterclockwise();
  const auto along = [&](const CDoublePoint& s, const CDoublePoint& e, double r) {
    const double sa = AngleOn(arcCentre, r, s);
    const double ea = AngleOn(arcCentre, r, e);
    const double span = SpanOf(ccw, sa, ea);
    // Walks back from the end against the direction of travel. On a counterclockwise edge from
    // angle 1.0 to 2.0, a fraction of 0.25 gives 2.0 - 0.25 * 1.0 = 1.75.
    return OnCircle(arcCentre, r, ccw ? ea - fraction * span : ea + fraction * span);
  };
  left = along(leftStart, leftEnd, leftRadius);
  right = along(rightStart, rightEnd, rightRadius);
}

CDoublePoint CSegment::GetLanePointAt(double fraction, double lanePosition) const {
  CDoublePoint left, right;
  GetEdgePointsAt(fraction, left, right);
  // Share of the width measured from the right edge. With three lanes, position 1.5 is the centre
  // of lane 1 and gives 0.5, the middle of the road. Without lanes the point falls on the right
  // edge.
  const double x = laneCount > 0 ? lanePosition / laneCount : 0.0;
  return Lerp(right, left, x);
}

void CSegment::GetLaneEdgesAt(double fraction, int lane, CDoublePoint& outer, CDoublePoint& inner) const {
  outer = GetLanePointAt(fraction, lane + 1);
  inner = GetLanePointAt(fraction, lane);
}

bool CSegment::GetLaneBoundaryLine(int lane, bool outer, CLaneBoundaryLine& out) const {
  if (lane >= laneCount || laneCount <= 0) return false;
  const double x = static_cast<double>(outer ? lane + 1 : lane) / laneCount;
  out.start = Rounded(Lerp(rightStart, leftStart, x));
  out.middle = Rounded(Lerp(rightMiddle, leftMiddle, x));
  out.end = Rounded(Lerp(rightEnd, leftEnd, x));
  if (curved) {
    out.centre = arcCentre;
    // The radius is blended with the same share as the points. For radii of 62 on the right and 50
    // on the left, the outer boundary of lane 1 of three has x = 2/3 and a radius of 54. A
    // straight segment leaves the centre and radius in `out` unwritten.
    out.radius = (1.0 - x) * rightRadius + x * leftRadius;
  }
  return true;
}

// =============================================================================================
// Point location, hit tests, bounds

double CSegment::LocatePoint(const CDoublePoint& p) const {
  if (!HitTest(p)) return -1.0;
  if (curved) {
    // Using the point's own distance as the radius puts it exactly on the circle being measured.
    // The position then depends on the angle alone, so points side by side across the road get the
    // same fraction.
    const double a = AngleOn(arcCentre, Distance(arcCentre, p), p);
    const double startAngle = AngleOn(arcCentre, leftRadius, leftStart);
    const double endAngle = AngleOn(arcCentre, leftRadius, leftEnd);
    const double whole = GetArcSpan(startAngle, endAngle);
    return whole != 0.0 ? GetArcSpan(a, endAngle) / whole : 0.0;
  }
  const CDoublePoint& s = leftStart;
  const CDoublePoint& e = leftEnd;
  const double len = Distance(s, e);
  if (len == 0.0) return 0.0;
  // For edges parallel to an axis the distance along the edge is a plain coordinate difference.
  // From (0, 0) to (100, 0), the point (30, -5) gives |30 - 100| / 100 = 0.7.
  if (s.x == e.x) return std::fabs(p.y - e.y) / len;
  if (s.y == e.y) return std::fabs(p.x - e.x) / len;
  // Distance from the end to the foot of the perpendicular from p.
  const CDoublePoint dir = (s - e) * (1.0 / len);
  const CDoublePoint rel = p - e;
  return std::fabs(rel.x * dir.x + rel.y * dir.y) / len;
}

bool CSegment::HitTest(const CDoublePoint& p) const {
  if (!curved) return StraightOutline(*this).Contains(RoundPoint(p));
  const double d = Distance(p, arcCentre);
  // First the ring between the two edges, then the angles. Taking the smaller and larger radius
  // covers both turning senses, since the right edge is the outer one on a counterclockwise arc
  // and the inner one on a clockwise arc.
  if (d < std::min(leftRadius, rightRadius) || d > std::max(leftRadius, rightRadius)) return false;
  const double gS = AngleOn(arcCentre, leftRadius, leftStart);
  const double gE = AngleOn(arcCentre, leftRadius, leftEnd);
  const double hS = AngleOn(arcCentre, rightRadius, rightStart);
  const double hE = AngleOn(arcCentre, rightRadius, rightEnd);
  const double a = AngleOn(arcCentre, d, p);
  if (IsCounterclockwise()) {
    // A counterclockwise arc whose start angle exceeds its end angle crosses the zero angle, so
    // inside means past the start or before the end. With start 6.0 and end 0.5, both 6.1 and 0.2
    // are inside and 3.0 is not.
    if (gS > gE && hS > hE) return a >= gS || a <= gE || a >= hS || a <= hE;
    return std::min(gS, hS) <= a && a <= std::max(gE, hE);
  }
  if (gS < gE && hS < hE) return a <= gS || a >= gE || a <= hS || a >= hE;
  return std::min(gE, hE) <= a && a <= std::max(gS, hS);
}

// A straight segment is tested as a polygon. A curved one is tested by its six outline points: the
// answer is true when the nearest lies closer to the rectangle's centre than the corner does. For
// a rectangle of 20 by 10 m that reach is about 11.2 m.
bool CSegment::IntersectsRect(const CRect& rect) const {
  if (!curved) return StraightOutline(*this).IntersectsRect(rect);
  const CDoublePoint centre{static_cast<double>((rect.left + rect.right) / 2),
                            static_cast<double>((rect.top + rect.bottom) / 2)};
  double nearest = -1.0;
  for (int i = 0; i < 6; ++i) {
    const double d = Distance(centre, Rounded(GetOutlinePoint(i)));
    if (nearest < 0.0 || d < nearest) nearest = d;
  }
  const CDoublePoint corner{static_cast<double>(rect.left), static_cast<double>(rect.top)};
  return Distance(corner, centre) > nearest;
}

// Stores the result in `bounds` as well as returning it, and the field stays as it is until the
// next call. The y axis points up, so `top` takes the largest y and `bottom` the smallest.
CDoubleRect CSegment::ComputeBounds() {
  CDoubleRect r;
  bool firstPoint = true;
  for (int i = 0; i < 6; ++i) {
    CDoublePoint p = GetOutlinePoint(i);
    // Straight segments keep (0, 0) as middle points; those are not part of the outline.
    if ((i == kLeftMiddle || i == kRightMiddle) && std::fabs(p.x) < 1e-6 && std::fabs(p.y) < 1e-6)
      p = GetOutlinePoint(i - 1);
    p = Rounded(p);
    if (firstPoint) {
      r = {p.x, p.y, p.x, p.y};
      firstPoint = false;
    }
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.top = std::max(r.top, p.y);
    r.bottom = std::min(r.bottom, p.y);
  }
  bounds = r;
  return bounds;
}

CDoublePoint CSegment::GetStartCentre() const { return Rounded(Lerp(leftStart, rightStart, 0.5)); }
CDoublePoint CSegment::GetEndCentre() const { return Rounded(Lerp(leftEnd, rightEnd, 0.5)); }

// =============================================================================================
// Edge trimming, arc directions, vehicle markers

void CSegment::TrimEdge(bool left, bool extend, bool atEnd, double fraction) {
  // Fractions that are tiny or negative do nothing, and larger ones are capped at a fifth of the
  // edge: asking for 0.5 on a 100 m straight edge moves the end by 20 m. Direction comes from
  // `extend`, not from the sign of the fraction.
  if (fraction < 1e-6) return;
  fraction = std::min(fraction, 0.2);
  const double g = extend ? -fraction : fraction;
  CDoublePoint& start = left ? leftStart : rightStart;
  CDoublePoint& middle = left ? leftMiddle : rightMiddle;
  CDoublePoint& end = left ? leftEnd : rightEnd;
  if (!curved) {
    if (atEnd)
      end = end + (start - end) * g;
    else
      start = start + (end - start) * g;
    return;
  }
  const double r = left ? leftRadius : rightRadius;
  const bool ccw = IsCounterclockwise();
  const double startAngle = AngleOn(arcCentre, r, start);
  const double endAngle = AngleOn(arcCentre, r, end);
  const double span = GetArcSpan(startAngle, endAngle);
  const bool senseBefore = IsArcCounterclockwise(start, middle, end);
  CDoublePoint& moved = atEnd ? end : start;
  // A copy is needed because `moved` refers to the stored point itself, which is about to be
  // overwritten.
  const CDoublePoint previous = moved;
  double angle;
  if (atEnd)
    angle = ccw ? endAngle - g * span : endAngle + g * span;
  else
    angle = ccw ? startAngle + g * span : startAngle - g * span;
  moved = OnCircle(arcCentre, r, angle);
  // Extending a nearly closed arc can carry one end past the other. A span of 5.5 extended by 0.2
  // becomes 6.6, more than a full turn, and the three points would then read as turning the other
  // way, so the move is undone.
  if (IsArcCounterclockwise(start, middle, end) != senseBefore) moved = previous;
}

bool CSegment::GetArcDirectionVector(const CDoublePoint& p, bool flag, bool useMeanRadius, CDoublePoint& out) const {
  if (!curved) return false;
  const double r = useMeanRadius ? (leftRadius + rightRadius) / 2.0 : leftRadius;
  const double a = AngleOn(arcCentre, r, p);
  const bool ccw = IsCounterclockwise();
  // With `flag` set the target lies ahead in the direction of travel, which is a growing angle on
  // a counterclockwise arc and a shrinking one on a clockwise arc. Without it the target lies
  // behind.
  const double target = (ccw && flag) || (!ccw && !flag) ? a + 0.2 : a - 0.2;
  out = OnCircle(arcCentre, r, target) - p;
  return true;
}

void CSegment::GetVehicleMarkerPoints(double fromStart, double length, double segmentLength, int lane,
                                      std::array<CDoublePoint, 4>& out) const {
  // Half the opening angle of the marker seen from one of its ends, chosen so that the corners lie
  // about a metre to either side. For a length of 5 the angle is 0.197 and the offset 5 *
  // sin(0.197), about 0.98 m.
  const double q = std::atan(1.0 / length);
  const double along = segmentLength > 0.0 ? length / segmentLength : 0.0;
  // `fromStart` counts from the upstream end, so it is turned round here. With 0.4 and a 5 m
  // vehicle on a 100 m segment, the front p1 is at fraction 0.6 and the rear p2 at 0.65, both on
  // the lane's centre line.
  const CDoublePoint p1 = GetLanePointAt(1.0 - fromStart, lane + 0.5);
  const CDoublePoint p2 = GetLanePointAt(1.0 - fromStart + along, lane + 0.5);
  // The corners follow the marker's outline: rear left, rear right, front right, front left. Keep
  // this order if the points are to be joined up as a polygon, because swapping two of them would
  // make its sides cross.
  out[0] = p1 + Rotate(p2 - p1, -q);
  out[1] = p1 + Rotate(p2 - p1, q);
  out[2] = p2 + Rotate(p1 - p2, -q);
  out[3] = p2 + Rotate(p1 - p2, q);
}
