/*
 * Answers hit tests by finding where the polygon's edges cross an integer row. The constructor
 * copies the points and takes their bounding box, by which the queries reject or clip early.
 * EdgeCrossing is the shared core: Contains tallies its crossings in edge order, while
 * IntersectsRect goes row by row through RowMeetsColumns, which needs them sorted into spans.
 */
#include "platform/PolygonRegion.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// ceil(num / den) for den > 0.
std::int64_t CeilDiv(std::int64_t num, std::int64_t den) {
  // Division truncates toward zero, which already rounds a negative quotient up: 7/2 gives 3 and
  // needs the extra one, -7/2 gives -3 and does not.
  std::int64_t q = num / den;
  return (num % den != 0 && num > 0) ? q + 1 : q;
}

}  // namespace

PolygonRegion::PolygonRegion(std::span<const CPoint> points, FillMode mode)
    : points_(points.begin(), points.end()), mode_(mode) {
  if (points_.empty()) return;
  minY_ = maxY_ = points_[0].y;
  minX_ = maxX_ = points_[0].x;
  for (const CPoint& p : points_) {
    minY_ = std::min(minY_, p.y);
    maxY_ = std::max(maxY_, p.y);
    minX_ = std::min(minX_, p.x);
    maxX_ = std::max(maxX_, p.x);
  }
}

bool PolygonRegion::EdgeCrossing(std::size_t i, int y, Crossing& crossing) const {
  CPoint a = points_[i];
  // The modulo joins the last point back to the first, closing the polygon.
  CPoint b = points_[(i + 1) % points_.size()];
  if (a.y == b.y) return false;
  int direction = b.y > a.y ? 1 : -1;
  // The direction is taken before the swap; afterwards the divisor is positive, and an edge gives
  // the same column whichever way it runs.
  if (direction < 0) std::swap(a, b);  // now a.y < b.y
  if (y < a.y || y >= b.y) return false;
  // Widened to 64 bits before multiplying. The edge (0,0)-(3,2) crosses row 1 at 1.5, so num 3 and
  // den 2 give column 2: x = 1 is left of it, x = 2 is not.
  std::int64_t num = static_cast<std::int64_t>(y - a.y) * (b.x - a.x);
  std::int64_t den = b.y - a.y;
  crossing = {static_cast<int>(a.x + CeilDiv(num, den)), direction};
  return true;
}

void PolygonRegion::RowCrossings(int y, std::vector<Crossing>& out) const {
  out.clear();
  Crossing crossing;
  for (size_t i = 0; i < points_.size(); ++i) {
    if (EdgeCrossing(i, y, crossing)) out.push_back(crossing);
  }
  std::sort(out.begin(), out.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
}

bool PolygonRegion::Contains(CPoint point) const {
  if (points_.size() < 3 || point.y < minY_ || point.y >= maxY_ || point.x < minX_ || point.x >= maxX_) {
    return false;
  }
  // Only which crossings lie at or left of the point matters, not their order: no list, no sort.
  int count = 0;
  int winding = 0;
  Crossing c;
  for (size_t i = 0; i < points_.size(); ++i) {
    if (!EdgeCrossing(i, point.y, c) || c.x > point.x) continue;
    ++count;
    winding += c.direction;
  }
  return mode_ == FillMode::Alternate ? (count % 2) != 0 : winding != 0;
}

bool PolygonRegion::RowMeetsColumns(int y, int left, int right, std::vector<Crossing>& scratch) const {
  RowCrossings(y, scratch);
  // Walk the spans between successive crossings; [spanStart, c.x) is inside when the state
  // before c says so.
  int count = 0;
  int winding = 0;
  for (size_t i = 0; i < scratch.size(); ++i) {
    ++count;
    winding += scratch[i].direction;
    bool inside = mode_ == FillMode::Alternate ? (count % 2) != 0 : winding != 0;
    // Past the last crossing a closed polygon is outside again, so no span starts there.
    if (!inside || i + 1 == scratch.size()) continue;
    int spanStart = scratch[i].x;
    int spanEnd = scratch[i + 1].x;
    // Crossings in the same column make an empty span, so the order the sort leaves them in does
    // not matter.
    if (spanStart < spanEnd && spanStart < right && left < spanEnd) return true;
  }
  return false;
}

bool PolygonRegion::IntersectsRect(const CRect& rect) const {
  CRect r = rect;
  r.NormalizeRect();
  if (r.IsRectEmpty() || points_.size() < 3) return false;
  int top = std::max(r.top, minY_);
  int bottom = std::min(r.bottom, maxY_);
  int left = std::max(r.left, minX_);
  int right = std::min(r.right, maxX_);
  if (top >= bottom || left >= right) return false;
  std::vector<Crossing> scratch;
  for (int y = top; y < bottom; ++y) {
    if (RowMeetsColumns(y, left, right, scratch)) return true;
  }
  return false;
}

bool PolygonRegion::IsEmpty() const {
  // Without area the box itself may be empty, which IntersectsRect answers with false; otherwise
  // rows are scanned until one holds a point.
  return !IntersectsRect(CRect(minX_, minY_, maxX_, maxY_));
}

}  // namespace platform
