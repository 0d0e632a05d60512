#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <span>
#include <vector>

// The point set of a polygon region as the system's regions define it, for hit tests.
//
// Rule: the region is the set of integer points (x, y) that the polygon's scan conversion
// covers. On the row y, an edge from (x1, y1) to (x2, y2) takes part when
// min(y1, y2) <= y < max(y1, y2) (horizontal edges never do); it crosses the row at the
// exact x = x1 + (y - y1)(x2 - x1)/(y2 - y1). A point lies inside when the crossings at or
// left of it (crossing x <= point x) give an odd count (alternate) or a non-zero sum of edge
// directions, +1 for edges going up in y and -1 going down (winding).
// Consequences: a point on an upper or left boundary is inside, one on a lower or right
// boundary is outside; the polygon (0,0),(10,0),(10,10),(0,10) holds exactly the points with
// 0 <= x < 10 and 0 <= y < 10, as the rectangle CRect(0,0,10,10) does; a lone lowest vertex
// and a lone highest vertex are outside; a polygon without area holds no point.
namespace platform {

class PolygonRegion {
 public:
  PolygonRegion(std::span<const CPoint> points, FillMode mode);

  bool Contains(CPoint point) const;
  // True when any point of the rectangle (left <= x < right, top <= y < bottom, corners
  // taken in any order) lies in the region; an empty rectangle meets nothing.
  bool IntersectsRect(const CRect& rect) const;
  bool IsEmpty() const;

 private:
  struct Crossing {
    int x;  // the first integer column at or right of the exact crossing
    int direction;
  };
  // The crossing of the row y by the edge from point i to the next; false when it has none.
  bool EdgeCrossing(std::size_t i, int y, Crossing& crossing) const;
  // Crossings of the row y, sorted by x.
  void RowCrossings(int y, std::vector<Crossing>& out) const;
  bool RowMeetsColumns(int y, int left, int right, std::vector<Crossing>& scratch) const;

  std::vector<CPoint> points_;
  FillMode mode_;
  int minY_ = 0;
  int maxY_ = 0;  // rows minY_ <= y < maxY_ can hold points
  int minX_ = 0;
  int maxX_ = 0;
};

}  // namespace platform
