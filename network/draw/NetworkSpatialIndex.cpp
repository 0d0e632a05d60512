/*
 * Finds the elements of a traffic network that lie near a box or rectangle, so that a caller need
 * not walk the whole network. A query first catches up with the network's revision, then builds
 * the element arrays and the grid it needs if they are missing, asks the grid for item numbers and
 * turns those into element pointers. An item number is the element's position in its array, so
 * arrays, ordinals, grids and corner boxes must gain and lose entries together. After small edits
 * the held data is patched from the network's change log, otherwise it is dropped and built again
 * on demand. Answers come in array order and are candidates by bounding box, except
 * SegmentsInRect, which finishes with the exact test.
 */
#include "network/draw/NetworkSpatialIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <span>

#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Stands for an element that cannot be placed. It is not finite, so CGridLayer::Build puts it in
// the list that cell lookups always add.
const CWorldBox kEverywhere{-kInf, -kInf, kInf, kInf};

// An item spanning more cells than this is kept aside and looked at by every query.
constexpr std::size_t kMaxCellsPerItem = 64;

// A box of zero size still counts as holding its point; only min greater than max means empty.
CWorldBox BoxOfPoint(const CDoublePoint& p) { return {p.x, p.y, p.x, p.y}; }

CDoublePoint Rounded(const CDoublePoint& p) {
  return {static_cast<double>(RoundToInt(p.x)), static_cast<double>(RoundToInt(p.y))};
}

// Whether the angle a (radians) lies in the counterclockwise range from lo to hi, both in
// [0, 2π) and widened by eps; a range with lo > hi runs through angle 0.
bool AngleInRange(double a, double lo, double hi, double eps) {
  // With lo = 6.0 and hi = 0.5 the range runs through 0: 6.2 passes by the first half of the
  // second test, 0.2 by the second half, and 3.0 by neither.
  if (lo <= hi) return a >= lo - eps && a <= hi + eps;
  return a >= lo - eps || a <= hi + eps;
}

// Box of the points a segment's HitTest can accept: its outline quadrilateral (straight), or the
// part of the ring between its radii whose angles the test lets through (arc); with the rounded
// outline points for its rectangle test.
CWorldBox SegmentBox(const CSegment& s) {
  CWorldBox box = BoxOfPoint(Rounded(s.leftStart));
  box.Include(Rounded(s.leftEnd));
  box.Include(Rounded(s.rightStart));
  box.Include(Rounded(s.rightEnd));
  // Rounding to the nearest whole number moves a corner by at most half a metre along each axis,
  // so one metre more holds the unrounded quadrilateral as well.
  if (!s.curved) {
    box.Inflate(1.0);
    return box;
  }
  box.Include(Rounded(s.leftMiddle));
  box.Include(Rounded(s.rightMiddle));
  const CDoublePoint& c = s.arcCentre;
  const double rMax = std::max(s.leftRadius, s.rightRadius);
  const double rMin = std::max(0.0, std::min(s.leftRadius, s.rightRadius));
  // Written as a negated comparison so that a NaN radius fails it too. Geometry that gives no
  // usable ring is made a candidate for every query, leaving the decision to the exact test.
  if (!(rMax >= 0.0) || !std::isfinite(rMax) || !std::isfinite(c.x) || !std::isfinite(c.y)) return kEverywhere;
  // The angles the test compares with, as it computes them.
  const auto angle = [&](double r, const CDoublePoint& p) {
    double a;
    CNetworkElement::PointAngleOnCircle(c, r, p, a);
    return a;
  };
  const double gS = angle(s.leftRadius, s.leftStart), gE = angle(s.leftRadius, s.leftEnd);
  const double hS = angle(s.rightRadius, s.rightStart), hE = angle(s.rightRadius, s.rightEnd);
  double lo, hi;
  bool whole = false;
  if (s.IsCounterclockwise()) {
    // The two edges may begin and end at slightly different angles, so the range is the union of
    // both: the earlier start and the later end.
    lo = std::min(gS, hS);
    hi = std::max(gE, hE);
    if (gS > gE && hS > hE) {
      // With starts 5.0 and 5.1 and ends 1.0 and 0.9 the range is 5.0 through 0 to 1.0, and lo >
      // hi marks the wrap. With starts 3 and 6 and ends 1 and 5, lo = 3 and hi = 5 overlap, so no
      // angle is excluded.
      whole = lo <= hi;  // "a >= lo or a <= hi" then holds everywhere
    } else if (lo > hi) {
      box.Inflate(1.0);  // the test never holds; the outline points cover the rectangle test
      return box;
    }
  } else {
    // A clockwise arc runs from its start down to its end, so the ends give the lower limit and
    // the starts the upper one.
    lo = std::min(gE, hE);
    hi = std::max(gS, hS);
    if (gS < gE && hS < hE) {
      whole = lo <= hi;
    } else if (lo > hi) {
      box.Inflate(1.0);
      return box;
    }
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) return kEverywhere;
  if (whole) {
    box.Include({c.x - rMax, c.y - rMax});
    box.Include({c.x + rMax, c.y + rMax});
  } else {
    // The angles above use the shortened π; widen the range well past that difference.
    constexpr double eps = 1e-5;
    const auto at = [&](double r, double a) { return CDoublePoint{c.x + r * std::cos(a), c.y + r * std::sin(a)}; };
    // The corners of the ring's part lie at its first and last angle on both radii. The points
    // just beyond them keep the box large enough when the test's angles differ slightly from
    // these.
    for (const double a : {lo - eps, lo, hi, hi + eps}) {
      box.Include(at(rMin, a));
      box.Include(at(rMax, a));
    }
    const double quarter = 3.14159265358979323846 / 2.0;
    // Between its end angles an arc reaches furthest left, right, up or down only at multiples of
    // a quarter turn, so these points of the outer circle are added when the range holds them. The
    // second check shifts the angle by a full turn down to zero or below. A range that runs
    // through angle 0 accepts that shifted value, so such an arc takes in all four points; the box
    // may then be larger than needed but not too small.
    for (int k = 0; k <= 4; ++k) {
      const double a = k * quarter;
      if (AngleInRange(a, lo, hi, eps) || AngleInRange(a - 4 * quarter, lo, hi, eps)) box.Include(at(rMax, a));
    }
  }
  // An angle error of 1e-5 moves a point by radius times 1e-5, so the margin grows with the
  // radius: 1.05 m at a radius of 5000 m.
  box.Inflate(1.0 + rMax * 1e-5);
  return box;
}

// An arc meets a rectangle when one of its outline points lies within the circle around the
// rectangle: the box of that circle (a metre wider), which holds the rectangle too.
CWorldBox ArcReach(const CRect& rect) {
  // The halving is done on whole numbers and may drop half a metre, which the extra metre makes up
  // for. For a rectangle from 0 to 5 both ways the centre is (2, 2), the radius about 2.83 and the
  // box runs from about -1.83 to 5.83.
  const double cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  const double radius =
      CNetworkElement::Distance({static_cast<double>(rect.left), static_cast<double>(rect.top)}, {cx, cy});
  return CWorldBox::Around({cx, cy}, radius + 1.0);
}

CWorldBox SensorBox(const CSensor& sensor) {
  double z;
  if (!network_draw::SensorZoneFraction(sensor, z)) return {kInf, kInf, -kInf, -kInf};  // never hit
  CDoublePoint a1, a2, b1, b2;
  // The zone is boxed by two cross lines, half a fraction before the position and two and a half
  // after it: position 0.4 with z = 0.1 gives crosses at 0.35 and 0.65.
  network_draw::SensorCrossPoints(sensor, sensor.position - 0.5 * z, a1, a2);
  network_draw::SensorCrossPoints(sensor, sensor.position + 2.5 * z, b1, b2);
  CWorldBox box = BoxOfPoint(a1);
  box.Include(a2);
  box.Include(b1);
  box.Include(b2);
  box.Inflate(1.0);
  return box;
}

}  // namespace

// =============================================================================================
// Boxes

CWorldBox CWorldBox::Covering(const CRect& rect) {
  // Works on a normalised copy, as a rectangle given with swapped corners would otherwise become
  // an empty box that meets nothing.
  CRect r = rect;
  r.NormalizeRect();
  return {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
          static_cast<double>(r.bottom)};
}

// The empty box {inf, inf, -inf, -inf} is not finite either, so callers that treat an unplaceable
// box as covering everything must test for empty first.
bool CWorldBox::IsFinite() const {
  return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY);
}

// An empty box of infinities is a valid start: the first point included becomes the whole box. A
// box that already covers everything stays so, whatever is added later.
void CWorldBox::Include(const CDoublePoint& p) {
  minX = std::min(minX, p.x);
  minY = std::min(minY, p.y);
  maxX = std::max(maxX, p.x);
  maxY = std::max(maxY, p.y);
  // A NaN coordinate makes the box unusable; mark it so that it covers everything.
  if (std::isnan(p.x) || std::isnan(p.y)) *this = kEverywhere;
}

// The infinite sides of an empty box stay where they are, so widening it by a finite amount does
// not make it meet anything.
void CWorldBox::Inflate(double d) {
  minX -= d;
  minY -= d;
  maxX += d;
  maxY += d;
}

// =============================================================================================
// Grid

namespace {

// The value at quantile q of v (v is reordered).
double Quantile(std::vector<double>& v, double q) {
  // The vector must not be empty, or size() - 1 wraps; Build returns before calling this when it
  // has no box to place. Of 1000 values, q = 0.0025 picks index 2 and q = 0.9975 index 996, so two
  // values lie before the one and three after the other. nth_element finds the value without a
  // full sort.
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1)));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace

// Lays the boxes out by counting sort: one pass counts the items of each cell, a running sum turns
// the counts into start positions, and a second pass writes the item numbers. Item numbers are the
// positions in the given vector. Items set aside by Append and Update go back into the cells here,
// so that list starts empty again.
void CGridLayer::Build(std::vector<CWorldBox> boxes) {
  boxes_ = std::move(boxes);
  everywhere_.clear();
  moved_.clear();
  cellItems_.clear();
  stamps_.assign(boxes_.size(), 0);
  stamp_ = 0;

  // The grid spans where nearly all items lie; a few strays far away (unset points, say) would
  // otherwise stretch every cell. Items outside fall into the border cells.
  std::vector<double> xs, ys, sides;
  for (CWorldBox& b : boxes_) {
    if (b.minX > b.maxX || b.minY > b.maxY) continue;  // empty: meets nothing
    if (!b.IsFinite()) {
      b = kEverywhere;
      continue;
    }
    xs.push_back((b.minX + b.maxX) / 2.0);
    ys.push_back((b.minY + b.maxY) / 2.0);
    sides.push_back(std::max(b.maxX - b.minX, b.maxY - b.minY));
  }
  nx_ = ny_ = 0;
  // A single entry, even with no cells, keeps the back() in Erase valid. While nx_ is 0, Query
  // walks the boxes and does not touch the cells.
  cellStart_.assign(1, 0);
  if (xs.empty()) {
    for (std::uint32_t i = 0; i < boxes_.size(); ++i)
      if (boxes_[i].minX <= boxes_[i].maxX) everywhere_.push_back(i);
    return;
  }
  const std::size_t n = xs.size();
  const double left = Quantile(xs, 0.0025), right = Quantile(xs, 0.9975);
  const double bottom = Quantile(ys, 0.0025), top = Quantile(ys, 0.9975);
  const double typicalSide = Quantile(sides, 0.5);
  // At least one metre each way, so that a single item, or items all on one horizontal or vertical
  // line, do not give a grid of zero size to divide by.
  const double width = std::max(right - left, 1.0);
  const double height = std::max(top - bottom, 1.0);
  // About one item per cell, but no smaller than a typical item.
  double cell = std::max(std::sqrt(width * height / static_cast<double>(n)), typicalSide);
  // For example, 400 items of side 50 spread over 2000 by 1000 give sqrt(2000000 / 400), about
  // 70.7, which exceeds 50; the grid then has 29 by 15 cells, well below its limit of 1616.
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = std::max(width, height);
  const double maxCells = 4.0 * static_cast<double>(n) + 16.0;
  nx_ = static_cast<int>(std::clamp(std::ceil(width / cell), 1.0, maxCells));
  ny_ = static_cast<int>(std::clamp(std::ceil(height / cell), 1.0, maxCells));
  // A long thin network can ask for far more cells than items. Halving both counts brings them
  // under the limit, which is at least 20, so the loop ends at the latest with one cell. The
  // product is taken as a double because two large ints could overflow.
  while (static_cast<double>(nx_) * ny_ > maxCells) {
    nx_ = std::max(1, nx_ / 2);
    ny_ = std::max(1, ny_ / 2);
  }
  x0_ = left;
  y0_ = bottom;
  cellW_ = width / nx_;
  cellH_ = height / ny_;

  const std::size_t cells = static_cast<std::size_t>(nx_) * ny_;
  cellStart_.assign(cells + 1, 0);
  std::vector<std::uint8_t> inGrid(boxes_.size(), 0);
  for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
    const CWorldBox& b = boxes_[i];
    if (b.minX > b.maxX || b.minY > b.maxY) continue;
    if (!b.IsFinite()) {
      everywhere_.push_back(i);
      continue;
    }
    const int x0 = CellX(b.minX), x1 = CellX(b.maxX), y0 = CellY(b.minY), y1 = CellY(b.maxY);
    // An item over 8 by 8 cells is still entered 64 times; one over 9 by 9 would need 81 entries
    // and is set aside instead.
    if (static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1) > kMaxCellsPerItem) {
      everywhere_.push_back(i);
      continue;
    }
    inGrid[i] = 1;
    // Counted one place further on, so that after the running sum entry c is where cell c starts
    // and entry c + 1 where it ends.
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) ++cellStart_[static_cast<std::size_t>(y) * nx_ + x + 1];
  }
  // Counts of 2, 0 and 3 become the starts 0, 2, 2 and the end 5; an empty cell has equal start
  // and end.
  for (std::size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  cellItems_.resize(cellStart_[cells]);
  // Holds the next free place of each cell while the items are written, leaving cellStart_ as the
  // finished table. The second pass must work out the same cells as the first, or entries would
  // run into a neighbouring cell.
  std::vector<std::uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
    if (!inGrid[i]) continue;
    const CWorldBox& b = boxes_[i];
    const int x0 = CellX(b.minX), x1 = CellX(b.maxX), y0 = CellY(b.minY), y1 = CellY(b.maxY);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) cellItems_[fill[static_cast<std::size_t>(y) * nx_ + x]++] = i;
  }
}

namespace {

// A box as a layer holds it: one that is not finite (and not empty) covers everything.
CWorldBox HeldBox(const CWorldBox& b) {
  // Empty is tested first: an empty box made of infinities would otherwise count as not finite and
  // turn into one that covers everything.
  if (b.minX > b.maxX || b.minY > b.maxY) return b;
  return b.IsFinite() ? b : kEverywhere;
}

}  // namespace

// The new item goes into the moved list rather than the cells, and each query that uses the cells
// reads that list too. Once the list passes its limit the layer is rebuilt; with 3200 items that
// is at more than 164 entries. The new item number is the old item count, so the caller must
// append to its own arrays at the same time.
void CGridLayer::Append(const CWorldBox& box) {
  const auto item = static_cast<std::uint32_t>(boxes_.size());
  boxes_.push_back(HeldBox(box));
  stamps_.push_back(0);
  moved_.push_back(item);
  if (moved_.size() > 64 + boxes_.size() / 32) Build(std::move(boxes_));
}

// The entries in the item's old cells stay. They do no harm, because a query tests the current box
// and its stamps keep an item from being reported twice, while the moved list makes the item found
// at its new place.
void CGridLayer::Update(std::uint32_t item, const CWorldBox& box) {
  boxes_[item] = HeldBox(box);
  if (std::find(moved_.begin(), moved_.end(), item) == moved_.end()) moved_.push_back(item);
  if (moved_.size() > 64 + boxes_.size() / 32) Build(std::move(boxes_));
}

// Every item after the erased one moves down by one number, so the caller must erase the same
// position from its own arrays. All lists are rewritten, which costs time in proportion to the
// whole layer.
void CGridLayer::Erase(std::uint32_t item) {
  boxes_.erase(boxes_.begin() + item);
  stamps_.erase(stamps_.begin() + item);
  // Renumbered in place: a cell loses its entry of the item, the later ones move down.
  const auto renumber = [item](std::vector<std::uint32_t>& list) {
    std::erase(list, item);
    for (std::uint32_t& i : list)
      if (i > item) --i;
  };
  renumber(everywhere_);
  renumber(moved_);
  std::size_t kept = 0;
  std::uint32_t start = 0;
  // Compacts the entries in place. The old end of each cell is read before its table entry is
  // overwritten, and start carries it to the next cell. With starts {0, 2, 3} and items {4, 7, 9},
  // erasing 7 leaves starts {0, 1, 2} and items {4, 8}.
  for (std::size_t c = 0; c + 1 < cellStart_.size(); ++c) {
    const std::uint32_t end = cellStart_[c + 1];
    cellStart_[c] = static_cast<std::uint32_t>(kept);
    for (std::uint32_t k = start; k < end; ++k) {
      const std::uint32_t i = cellItems_[k];
      if (i != item) cellItems_[kept++] = i > item ? i - 1 : i;
    }
    start = end;
  }
  cellStart_.back() = static_cast<std::uint32_t>(kept);
  cellItems_.resize(kept);
}

// Gives the items whose boxes meet q in ascending item number, whichever of its ways it takes, and
// clears what out held before. Although const, it writes the stamps, so two queries on the same
// layer must not run at once.
void CGridLayer::Query(const CWorldBox& q, std::vector<std::uint32_t>& out) const {
  out.clear();
  const std::uint32_t n = static_cast<std::uint32_t>(boxes_.size());
  if (std::isnan(q.minX) || std::isnan(q.minY) || std::isnan(q.maxX) || std::isnan(q.maxY)) {
    // A query nobody can place: every item is a candidate, the exact tests decide.
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(i);
    return;
  }
  const bool coversGrid = nx_ == 0 || (q.minX <= x0_ && q.minY <= y0_ && q.maxX >= x0_ + cellW_ * nx_ &&
                                       q.maxY >= y0_ + cellH_ * ny_);
  if (coversGrid) {
    // The whole view: walking the boxes in order beats gathering and sorting cells.
    for (std::uint32_t i = 0; i < n; ++i)
      if (boxes_[i].Meets(q)) out.push_back(i);
    return;
  }
  const int x0 = CellX(q.minX), x1 = CellX(q.maxX), y0 = CellY(q.minY), y1 = CellY(q.maxY);
  // Walking starts when the query covers more than a quarter of the cells: in a grid of 30 by 20,
  // from 151 cells on. The product is widened to 64 bits before it is multiplied up.
  if (static_cast<std::int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) * 4 > static_cast<std::int64_t>(nx_) * ny_) {
    // A large part of the grid: an item spans several cells, so walking the boxes in order is
    // sooner. The cells hold every item but the empty ones, which meet nothing.
    for (std::uint32_t i = 0; i < n; ++i) {
      const CWorldBox& b = boxes_[i];
      if (b.minX <= b.maxX && b.minY <= b.maxY && b.Meets(q)) out.push_back(i);
    }
    return;
  }
  // A new stamp value for each query makes all earlier marks stale without clearing them. Zero is
  // kept for items not yet seen, which is what Build and Append give them.
  if (++stamp_ == 0) {  // wrapped: forget every earlier query
    std::fill(stamps_.begin(), stamps_.end(), 0);
    stamp_ = 1;
  }
  std::size_t visited = 0;
  for (int y = y0; y <= y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * nx_;
    // Cells of one row lie next to each other in the table, so the row's stretch from x0 to x1 is
    // read as one run of entries.
    for (std::uint32_t k = cellStart_[row + x0]; k < cellStart_[row + x1 + 1]; ++k) {
      const std::uint32_t i = cellItems_[k];
      if (stamps_[i] == stamp_) continue;
      stamps_[i] = stamp_;
      ++visited;
      if (boxes_[i].Meets(q)) out.push_back(i);
    }
  }
  // Items set aside are in no cell, or in outdated ones, so they are looked at wherever the query
  // lies.
  for (const std::vector<std::uint32_t>* aside : {&everywhere_, &moved_}) {
    for (const std::uint32_t i : *aside) {
      if (stamps_[i] == stamp_) continue;
      stamps_[i] = stamp_;
      ++visited;
      if (boxes_[i].Meets(q)) out.push_back(i);
    }
  }
  // Cells give items out of order, and the result must be ascending. With 16000 items, more than
  // 1000 visited means one pass over the stamps instead of a sort.
  if (visited > n / 16) {
    // A large part of the layer: the stamps already say which items were seen, in order.
    out.clear();
    for (std::uint32_t i = 0; i < n; ++i)
      if (stamps_[i] == stamp_ && boxes_[i].Meets(q)) out.push_back(i);
  } else {
    std::sort(out.begin(), out.end());
  }
}

// =============================================================================================
// The network's index

namespace {

// Takes a list's elements a step at a time, so that several lists can be walked side by side;
// with their list ordinals when asked.
template <class T>
class ListWalk {
 public:
  // A walk that is not wanted starts at its own end and leaves the arrays alone, so a list that is
  // already built keeps its contents while the others are walked. The wanted arrays are cleared
  // and refilled, keeping items, typed pointers and ordinals at matching positions.
  template <class Items>
  ListWalk(const std::list<T>& list, Items& items, std::vector<T*>& typed, bool wanted,
           std::vector<std::uint32_t>* ordinals = nullptr)
      : at_(list.begin()), end_(wanted ? list.end() : list.begin()), items_(items.items), typed_(typed),
        ordinals_(wanted ? ordinals : nullptr) {
    if (!wanted) return;
    items_.clear();
    typed_.clear();
    items_.reserve(list.size());
    typed_.reserve(list.size());
    if (ordinals_ != nullptr) {
      ordinals_->clear();
      ordinals_->reserve(list.size());
    }
  }
  // Takes the next element; false once the list is done.
  bool Step() {
    if (at_ == end_) return false;
    T* e = const_cast<T*>(&*at_);  // the index hands out what the network owns
    ++at_;
    items_.push_back(e);
    typed_.push_back(e);
    if (ordinals_ != nullptr) ordinals_->push_back(e->GetListOrdinal());
    return true;
  }

 private:
  typename std::list<T>::const_iterator at_, end_;
  std::vector<void*>& items_;
  std::vector<T*>& typed_;
  std::vector<std::uint32_t>* ordinals_;
};

// Takes a whole list at once.
template <class T, class Items>
void TakeList(const std::list<T>& list, Items& items, std::vector<T*>& typed,
              std::vector<std::uint32_t>* ordinals = nullptr) {
  ListWalk<T> walk(list, items, typed, true, ordinals);
  while (walk.Step()) {
  }
}

}  // namespace

CNetworkSpatialIndex::CNetworkSpatialIndex() = default;
CNetworkSpatialIndex::~CNetworkSpatialIndex() = default;

// Catches up first, so the value returned is the network's current revision and the held data has
// been brought in line with it.
std::uint64_t CNetworkSpatialIndex::Revision(const CTrafficNetwork& net) {
  CheckNetwork(net);
  return revision_;
}


void CNetworkSpatialIndex::BuildItems(const CTrafficNetwork& net, Kind kind) {
  // Walking a list is a chain of dependent loads, each a miss on a city network. The node, link
  // and segment lists are mostly wanted together (a load, a first picture): those missing are
  // walked side by side, which keeps their misses in flight together.
  if (kind == kNodes || kind == kLinks || kind == kSegments) {
    // Lists that are already built are left out. When links are asked for with nodes built and
    // segments missing, links and segments are walked together; when only the asked list is
    // missing, the switch below takes it alone.
    const bool nodes = kind == kNodes || !items_[kNodes].built;
    const bool links = kind == kLinks || !items_[kLinks].built;
    const bool segments = kind == kSegments || !items_[kSegments].built;
    if (nodes + links + segments > 1) {
      ListWalk<CNode> n(net.Nodes(), items_[kNodes], arrays_.nodes, nodes, &nodeOrdinals_);
      ListWalk<CLink> l(net.Links(), items_[kLinks], arrays_.links, links, &linkOrdinals_);
      ListWalk<CSegment> s(net.Segments(), items_[kSegments], arrays_.segments, segments, &segmentOrdinals_);
      for (bool more = true; more;) {
        // Every walk takes its step each round, so no short-circuiting between them.
        const bool nodeMore = n.Step(), linkMore = l.Step(), segmentMore = s.Step();
        more = nodeMore || linkMore || segmentMore;
      }
      // Only the lists just walked are finished, since finishing marks their grids for rebuilding
      // and would throw away those still in use.
      for (const Kind k : {kNodes, kLinks, kSegments})
        if ((k == kNodes && nodes) || (k == kLinks && links) || (k == kSegments && segments)) FinishItems(k);
      return;
    }
  }
  Items& it = items_[kind];
  switch (kind) {
    case kNodes: TakeList(net.Nodes(), it, arrays_.nodes, &nodeOrdinals_); break;
    case kLinks: TakeList(net.Links(), it, arrays_.links, &linkOrdinals_); break;
    case kSegments: TakeList(net.Segments(), it, arrays_.segments, &segmentOrdinals_); break;
    case kLanes: TakeList(net.Lanes(), it, arrays_.lanes); break;
    case kSensors: TakeList(net.Sensors(), it, arrays_.sensors); break;
    case kDevices: TakeList(net.ControlDevices(), it, arrays_.devices); break;
    case kControllers: TakeList(net.SignalControllers(), it, arrays_.controllers); break;
    case kZones: TakeList(net.Zones(), it, arrays_.zones); break;
    case kKinds: break;
  }
  FinishItems(kind);
}

void CNetworkSpatialIndex::FinishItems(Kind kind) {
  Items& it = items_[kind];
  switch (kind) {
    case kNodes:
      // The positions are kept beside the nodes so that FollowChanges can tell where a node was
      // after it has moved or been removed, when the node itself no longer says.
      maxNodeRadiusCap_ = 0;
      nodePositions_.clear();
      nodePositions_.reserve(arrays_.nodes.size());
      for (const CNode* n : arrays_.nodes) {
        maxNodeRadiusCap_ = std::max(maxNodeRadiusCap_, n->drawRadiusCap);
        nodePositions_.push_back(n->GetPosition());
      }
      grids_[kNodeGrid].built = false;
      break;
    case kLinks:
      // A joint needs two segments, so links with fewer are left out. The ordinals are kept in the
      // same order as the links, which lets a single link be found and added or removed later.
      arrays_.linksWithJoints.clear();
      jointOrdinals_.clear();
      for (std::size_t k = 0; k < arrays_.links.size(); ++k) {
        if (k + network_draw::kPrefetchDistance < arrays_.links.size())
          network_draw::Prefetch(&arrays_.links[k + network_draw::kPrefetchDistance]->segments);
        CLink* l = arrays_.links[k];
        if (l->segments.size() >= 2) {
          arrays_.linksWithJoints.push_back(l);
          jointOrdinals_.push_back(linkOrdinals_[k]);
        }
      }
      grids_[kDrawnLinkGrid].built = false;
      grids_[kNodeLineGrid].built = false;
      break;
    case kSegments:
      grids_[kSegmentGrid].built = false;
      break;
    case kLanes:
      // Keeps the lanes of segments that are not the last of their link. A lane whose segment has
      // no link, or whose link has no last segment, is kept as well; a lane without a segment is
      // not.
      arrays_.lanesInsideLinks.clear();
      for (CLane* lane : arrays_.lanes) {
        const CSegment* s = lane->segment.Get();
        const CSegment* last = s && s->link ? s->link->GetLastSegment() : nullptr;
        if (s != nullptr && !(last != nullptr && last->id == s->id)) arrays_.lanesInsideLinks.push_back(lane);
      }
      break;
    case kSensors: grids_[kSensorGrid].built = false; break;
    case kDevices: grids_[kDeviceGrid].built = false; break;
    case kControllers: break;
    case kZones: grids_[kZoneGrid].built = false; break;
    case kKinds: break;
  }
  it.built = true;
  // Joint boxes are stored by position in linksWithJoints and made from segment outlines, so a new
  // list of either kind outdates them.
  if (kind == kLinks || kind == kSegments) jointBoxesBuilt_ = false;
}

// Has three outcomes: nothing to do, the held data patched from the change log, or the data
// dropped for rebuilding on demand. It must run before any built flag is read, because it may
// clear them.
void CNetworkSpatialIndex::CheckNetwork(const CTrafficNetwork& net) {
  const std::uint64_t revision = net.GetRevision();
  if (network_ == &net && revision == revision_) return;
  // FollowChanges reads revision_ as the point to start from, so the new revision is stored only
  // after it has returned.
  if (network_ == &net && FollowChanges(net)) {
    revision_ = revision;
    structureRevision_ = net.GetStructureRevision();
    return;
  }
  // The element arrays follow which elements the lists hold; the grids, their geometry.
  if (network_ != &net || net.GetStructureRevision() != structureRevision_) {
    // When only geometry changed the same elements are still in the lists, so the arrays stay and
    // just the grids go.
    for (Items& it : items_) it.built = false;
    structureRevision_ = net.GetStructureRevision();
  }
  network_ = &net;
  revision_ = revision;
  for (Grid& g : grids_) g.built = false;
  jointBoxesBuilt_ = false;
  areas_.clear();
  areasKnown_ = false;
}

// The ordinals must be ascending for the binary search. In {3, 7, 9} ordinal 7 gives position 1,
// and 8 gives -1.
std::ptrdiff_t CNetworkSpatialIndex::PositionOf(const std::vector<std::uint32_t>& ordinals, std::uint32_t ordinal) {
  const auto it = std::lower_bound(ordinals.begin(), ordinals.end(), ordinal);
  return it != ordinals.end() && *it == ordinal ? it - ordinals.begin() : -1;
}

// A link that lacks a node has no line and gets an empty box, so no query finds it but it still
// holds its item number.
CWorldBox CNetworkSpatialIndex::NodeLineBox(const CLink& l) {
  if (!l.upstreamNode || !l.downstreamNode) return {kInf, kInf, -kInf, -kInf};
  CWorldBox box = BoxOfPoint(l.upstreamNode->GetPosition());
  box.Include(l.downstreamNode->GetPosition());
  return box;
}

// A straight segment is solid when the centre of its corner box lies inside its outline. If that
// whole box is inside a rectangle, the centre is a point of both, which lets SegmentsInRect accept
// it without the exact test. Both vectors must already have an entry at k.
void CNetworkSpatialIndex::SetSegmentShape(std::size_t k, const CSegment& s) {
  CPoint quad[4];
  network_draw::RoundedOutline(s, quad);
  const CRect corners = network_draw::QuadBounds(quad);
  segmentCornerBoxes_[k] = corners;
  segmentShapes_[k] = s.curved                                                                  ? kArcShape
                      : network_draw::QuadContains(quad, network_draw::BoundsCentre(corners)) ? kSolidShape
                                                                                              : kStraightShape;
}

void CNetworkSpatialIndex::UpdateJointMembership(CLink& link) {
  const std::uint32_t ordinal = link.GetListOrdinal();
  const auto at = std::lower_bound(jointOrdinals_.begin(), jointOrdinals_.end(), ordinal);
  // Taken as a number before anything is inserted or erased, as that makes the iterator invalid.
  // The same position then serves the link list, which must stay in step with the ordinals.
  const std::ptrdiff_t k = at - jointOrdinals_.begin();
  const bool held = at != jointOrdinals_.end() && *at == ordinal;
  const bool wanted = link.segments.size() >= 2;
  if (held == wanted) return;
  if (wanted) {
    jointOrdinals_.insert(at, ordinal);
    arrays_.linksWithJoints.insert(arrays_.linksWithJoints.begin() + k, &link);
  } else {
    jointOrdinals_.erase(at);
    arrays_.linksWithJoints.erase(arrays_.linksWithJoints.begin() + k);
  }
}

// Patches the arrays and built grids with the changes since revision_, in two stages: first the
// lists gain and lose elements in log order, then the touched elements get their boxes again. It
// returns false only before it has altered anything, so CheckNetwork can still drop everything.
bool CNetworkSpatialIndex::FollowChanges(const CTrafficNetwork& net) {
  std::span<const CNetworkChange> changes;
  if (!net.GetChangeLog().Since(revision_, changes)) return false;
  // Past so many changes a fresh build is as quick.
  if (changes.size() > 4096) return false;
  using EType = CNetworkChange::EType;
  using EKind = ENetworkElementKind;
  // An element that the same batch removes may be gone already, so its pointer must not be
  // followed. Such changes are handled by ordinal alone.
  const CRemovedInBatch removed(changes);
  // A list that is not built needs no patching: it is read whole from the network when next
  // wanted.
  const bool nodesHeld = items_[kNodes].built, linksHeld = items_[kLinks].built,
             segmentsHeld = items_[kSegments].built;
  // The area is told only when every old place of what changed is known: the nodes' positions
  // and the segments' boxes.
  bool areaKnown = nodesHeld && segmentsHeld && grids_[kSegmentGrid].built;
  CWorldBox area{kInf, kInf, -kInf, -kInf};
  bool named = false;
  const auto include = [&area](const CWorldBox& b) {
    // The infinite corners of an empty box would stretch the area over everything if they were
    // included.
    if (b.minX > b.maxX || b.minY > b.maxY) return;
    area.Include({b.minX, b.minY});
    area.Include({b.maxX, b.maxY});
  };
  // Elements to look at once the lists are in step: added or changed ones the batch kept.
  std::vector<std::uint32_t> nodesTouched, linksTouched, segmentsTouched;
  bool nodeRemoved = false;
  // Passing kGrids means the kind has no grid to invalidate.
  const auto invalidate = [this](Kind kind, GridKind grid) {
    items_[kind].built = false;
    if (grid != kGrids) grids_[grid].built = false;
  };
  for (const CNetworkChange& c : changes) {
    const bool kept = c.type != EType::kRemoved && !removed.Contains(c);
    switch (c.kind) {
      case EKind::kNode:
        if (!nodesHeld) break;
        if (c.type == EType::kAdded) {
          if (!kept) break;  // its removal below finds nothing to take out
          arrays_.nodes.push_back(static_cast<CNode*>(const_cast<void*>(c.element)));
          items_[kNodes].items.push_back(arrays_.nodes.back());
          nodeOrdinals_.push_back(c.ordinal);
          // Alive: the batch did not remove it.
          nodePositions_.push_back(static_cast<const CNode*>(c.element)->GetPosition());
          // An empty placeholder takes the next item number now, so that grid and arrays stay
          // aligned for later removals in the batch. The real box is set by Update in the second
          // stage.
          if (grids_[kNodeGrid].built) grids_[kNodeGrid].grid.Append({kInf, kInf, -kInf, -kInf});
          nodesTouched.push_back(c.ordinal);
        } else if (c.type == EType::kRemoved) {
          const std::ptrdiff_t k = PositionOf(nodeOrdinals_, c.ordinal);
          // Not found means the batch itself added the element, and that addition was skipped
          // above.
          if (k < 0) break;
          include(BoxOfPoint(nodePositions_[static_cast<std::size_t>(k)]));
          // The name of a removed element can no longer be read, so it is taken to have had one.
          named = true;
          arrays_.nodes.erase(arrays_.nodes.begin() + k);
          items_[kNodes].items.erase(items_[kNodes].items.begin() + k);
          nodeOrdinals_.erase(nodeOrdinals_.begin() + k);
          nodePositions_.erase(nodePositions_.begin() + k);
          if (grids_[kNodeGrid].built) grids_[kNodeGrid].grid.Erase(static_cast<std::uint32_t>(k));
          nodeRemoved = true;
        } else if (kept) {
          nodesTouched.push_back(c.ordinal);
        }
        break;
      case EKind::kLink:
        if (!linksHeld) break;
        if (c.type == EType::kAdded) {
          if (!kept) break;
          arrays_.links.push_back(static_cast<CLink*>(const_cast<void*>(c.element)));
          items_[kLinks].items.push_back(arrays_.links.back());
          linkOrdinals_.push_back(c.ordinal);
          if (grids_[kNodeLineGrid].built) grids_[kNodeLineGrid].grid.Append({kInf, kInf, -kInf, -kInf});
          // The value of this box does not matter: the grid is marked for rebuilding below, and
          // the entry only keeps the item numbers aligned until then.
          if (grids_[kDrawnLinkGrid].built) grids_[kDrawnLinkGrid].grid.Append(BoxOfPoint({0.0, 0.0}));
          linksTouched.push_back(c.ordinal);
        } else if (c.type == EType::kRemoved) {
          const std::ptrdiff_t k = PositionOf(linkOrdinals_, c.ordinal);
          if (k < 0) break;
          named = true;
          arrays_.links.erase(arrays_.links.begin() + k);
          items_[kLinks].items.erase(items_[kLinks].items.begin() + k);
          linkOrdinals_.erase(linkOrdinals_.begin() + k);
          for (const GridKind g : {kNodeLineGrid, kDrawnLinkGrid})
            if (grids_[g].built) grids_[g].grid.Erase(static_cast<std::uint32_t>(k));
          const std::ptrdiff_t j = PositionOf(jointOrdinals_, c.ordinal);
          if (j >= 0) {
            jointOrdinals_.erase(jointOrdinals_.begin() + j);
            arrays_.linksWithJoints.erase(arrays_.linksWithJoints.begin() + j);
          }
          jointBoxesBuilt_ = false;
        } else if (kept) {
          linksTouched.push_back(c.ordinal);
        }
        break;
      case EKind::kSegment:
        if (!segmentsHeld) break;
        if (c.type == EType::kAdded) {
          if (!kept) break;
          arrays_.segments.push_back(static_cast<CSegment*>(const_cast<void*>(c.element)));
          items_[kSegments].items.push_back(arrays_.segments.back());
          segmentOrdinals_.push_back(c.ordinal);
          if (grids_[kSegmentGrid].built) {
            // Grid, corner boxes and shapes share one numbering and grow together; all three
            // entries are filled in by the second stage.
            grids_[kSegmentGrid].grid.Append({kInf, kInf, -kInf, -kInf});
            segmentCornerBoxes_.emplace_back();
            segmentShapes_.push_back(kArcShape);
          }
          segmentsTouched.push_back(c.ordinal);
        } else if (c.type == EType::kRemoved) {
          const std::ptrdiff_t k = PositionOf(segmentOrdinals_, c.ordinal);
          if (k < 0) break;
          arrays_.segments.erase(arrays_.segments.begin() + k);
          items_[kSegments].items.erase(items_[kSegments].items.begin() + k);
          segmentOrdinals_.erase(segmentOrdinals_.begin() + k);
          if (grids_[kSegmentGrid].built) {
            // Read before the erase, since afterwards the number k belongs to the next segment.
            include(grids_[kSegmentGrid].grid.BoxOf(static_cast<std::uint32_t>(k)));
            grids_[kSegmentGrid].grid.Erase(static_cast<std::uint32_t>(k));
            segmentCornerBoxes_.erase(segmentCornerBoxes_.begin() + k);
            segmentShapes_.erase(segmentShapes_.begin() + k);
          }
          jointBoxesBuilt_ = false;
        } else if (kept) {
          segmentsTouched.push_back(c.ordinal);
        }
        break;
      case EKind::kLane:
      case EKind::kLaneGroup: {
        // Drawn inside their segments: a new or removed one comes with its segment's change, a
        // changed one changes its segment's picture.
        if (c.kind == EKind::kLane) invalidate(kLanes, kGrids);
        // The element is read only when it still exists and was merely changed; its segment is
        // then treated as touched.
        if (!kept || c.type != EType::kChanged) break;
        const CSegment* s = c.kind == EKind::kLane ? static_cast<const CLane*>(c.element)->segment.Get()
                                                   : static_cast<const CLaneGroup*>(c.element)->segment.Get();
        if (s != nullptr) segmentsTouched.push_back(s->GetListOrdinal());
        break;
      }
      // No earlier places are kept for the kinds from here on, so one such change makes the
      // changed area unknown for the whole batch.
      case EKind::kSensor: invalidate(kSensors, kSensorGrid); areaKnown = false; break;
      case EKind::kControlDevice: invalidate(kDevices, kDeviceGrid); areaKnown = false; break;
      case EKind::kSignalController: invalidate(kControllers, kGrids); areaKnown = false; break;
      case EKind::kZone: invalidate(kZones, kZoneGrid); areaKnown = false; break;
      case EKind::kLoader: areaKnown = false; break;
    }
    // Lanes inside links, sensors and devices are placed by their segments and links.
    if (c.kind == EKind::kSegment || c.kind == EKind::kLink) {
      invalidate(kLanes, kGrids);
      grids_[kSensorGrid].built = false;
      grids_[kDeviceGrid].built = false;
    }
  }

  // The lists are in step with the network: every element named now is held by it.
  const auto dedupe = [](std::vector<std::uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  // The order is nodes, segments, links, because each step adds to the later lists: a node touches
  // its links and their segments, a segment touches its link. Each list is therefore sorted and
  // stripped of repeats only just before it is used.
  dedupe(nodesTouched);
  if (nodesHeld) {
    for (const std::uint32_t ordinal : nodesTouched) {
      const std::ptrdiff_t k = PositionOf(nodeOrdinals_, ordinal);
      if (k < 0) continue;
      const CNode& node = *arrays_.nodes[static_cast<std::size_t>(k)];
      named |= !node.name.empty();
      CDoublePoint& seen = nodePositions_[static_cast<std::size_t>(k)];
      // Both the old and the new place belong to the area: something has to vanish from the one
      // and appear at the other.
      include(BoxOfPoint(seen));
      seen = node.GetPosition();
      include(BoxOfPoint(seen));
      // The value only grows here, so it remains an upper limit when a node's own cap is lowered.
      // It is worked out exactly again when a node was removed.
      maxNodeRadiusCap_ = std::max(maxNodeRadiusCap_, node.drawRadiusCap);
      if (grids_[kNodeGrid].built) grids_[kNodeGrid].grid.Update(static_cast<std::uint32_t>(k), BoxOfPoint(seen));
      // Its links' lines end at it; its area lies among their segments.
      for (const std::vector<CLinkRef>* list : {&node.inLinks, &node.outLinks}) {
        for (const CLinkRef& l : *list) {
          if (!l) continue;
          linksTouched.push_back(l->GetListOrdinal());
          for (const CSegmentRef& s : l->segments)
            if (s) segmentsTouched.push_back(s->GetListOrdinal());
        }
      }
    }
    if (nodeRemoved) {
      maxNodeRadiusCap_ = 0;
      for (const CNode* n : arrays_.nodes) maxNodeRadiusCap_ = std::max(maxNodeRadiusCap_, n->drawRadiusCap);
    }
  }
  dedupe(segmentsTouched);
  if (segmentsHeld) {
    for (const std::uint32_t ordinal : segmentsTouched) {
      const std::ptrdiff_t k = PositionOf(segmentOrdinals_, ordinal);
      if (k < 0) continue;
      const CSegment& s = *arrays_.segments[static_cast<std::size_t>(k)];
      if (const CLink* l = s.link.Get()) linksTouched.push_back(l->GetListOrdinal());
      if (!grids_[kSegmentGrid].built) continue;
      CGridLayer& grid = grids_[kSegmentGrid].grid;
      // The box is taken before and after the update, so the area covers where the segment was and
      // where it is now.
      include(grid.BoxOf(static_cast<std::uint32_t>(k)));
      grid.Update(static_cast<std::uint32_t>(k), SegmentBox(s));
      include(grid.BoxOf(static_cast<std::uint32_t>(k)));
      SetSegmentShape(static_cast<std::size_t>(k), s);
    }
    if (!segmentsTouched.empty()) jointBoxesBuilt_ = false;
  }
  dedupe(linksTouched);
  if (linksHeld) {
    for (const std::uint32_t ordinal : linksTouched) {
      const std::ptrdiff_t k = PositionOf(linkOrdinals_, ordinal);
      if (k < 0) continue;
      CLink& link = *arrays_.links[static_cast<std::size_t>(k)];
      named |= !link.name.empty();
      UpdateJointMembership(link);
      // Its line runs between its nodes, whose places are in the area already when they moved.
      const CWorldBox line = NodeLineBox(link);
      include(line);
      if (grids_[kNodeLineGrid].built) grids_[kNodeLineGrid].grid.Update(static_cast<std::uint32_t>(k), line);
      // Its segments (its name hangs from the last) and those of every link at its nodes: its lane
      // connections and turn lines cross them.
      if (grids_[kSegmentGrid].built) {
        // Segments the index does not hold are passed over. This runs after the segment step, so
        // the boxes read here are already the new ones.
        const auto includeSegments = [&](const CLink& l) {
          for (const CSegmentRef& s : l.segments) {
            const std::ptrdiff_t j = s ? PositionOf(segmentOrdinals_, s->GetListOrdinal()) : -1;
            if (j >= 0) include(grids_[kSegmentGrid].grid.BoxOf(static_cast<std::uint32_t>(j)));
          }
        };
        includeSegments(link);
        for (const CNode* end : {link.upstreamNode.Get(), link.downstreamNode.Get()}) {
          if (end == nullptr) continue;
          for (const std::vector<CLinkRef>* list : {&end->inLinks, &end->outLinks})
            for (const CLinkRef& l : *list)
              if (l) includeSegments(*l);
        }
      }
    }
    if (!linksTouched.empty()) jointBoxesBuilt_ = false;
  }
  // The drawn lines follow the drawing state, which is asked again at the next query.
  grids_[kDrawnLinkGrid].built = false;

  if (areaKnown) {
    // revision_ still holds the revision before this batch, so a known stretch begins there. The
    // entry itself carries the revision the batch leads up to.
    if (!areasKnown_) areasFrom_ = revision_;
    areas_.push_back({net.GetRevision(), area, named});
    if (areas_.size() > 256) {
      // The stretch now begins where the dropped entry ended. With entries for 10, 14 and 20,
      // dropping 10 means a question about changes since 8 is refused, while one since 10 is
      // answered from 14 and 20.
      areasFrom_ = areas_.front().revision;
      areas_.erase(areas_.begin());
    }
  } else {
    areas_.clear();
  }
  areasKnown_ = areaKnown;
  return true;
}

// Joins the areas of all batches later than the given revision. False means the area is not known,
// so the caller must reckon with a change anywhere; area and named are then left untouched. Asked
// about the current revision while areas are known, it returns true with an empty box.
bool CNetworkSpatialIndex::ChangedAreaSince(const CTrafficNetwork& net, std::uint64_t revision, CWorldBox& area,
                                            bool& named) {
  CheckNetwork(net);
  if (!areasKnown_ || revision < areasFrom_) return false;
  area = {kInf, kInf, -kInf, -kInf};
  named = false;
  for (const ChangedArea& a : areas_) {
    if (a.revision <= revision || a.box.minX > a.box.maxX) continue;
    area.Include({a.box.minX, a.box.minY});
    area.Include({a.box.maxX, a.box.maxY});
    named |= a.named;
  }
  return true;
}

void CNetworkSpatialIndex::EnsureItems(const CTrafficNetwork& net, Kind kind) {
  CheckNetwork(net);
  if (!items_[kind].built) BuildItems(net, kind);
}

// This getter and those below hand out the index's own arrays. A later call that catches up with a
// changed network may alter them, so neither the reference nor positions in it should be kept
// across an edit.
const std::vector<CNode*>& CNetworkSpatialIndex::AllNodes(const CTrafficNetwork& net) {
  EnsureItems(net, kNodes);
  return arrays_.nodes;
}
const std::vector<CLink*>& CNetworkSpatialIndex::AllLinks(const CTrafficNetwork& net) {
  EnsureItems(net, kLinks);
  return arrays_.links;
}
const std::vector<CLink*>& CNetworkSpatialIndex::LinksWithJoints(const CTrafficNetwork& net) {
  EnsureItems(net, kLinks);
  return arrays_.linksWithJoints;
}
const std::vector<CSegment*>& CNetworkSpatialIndex::AllSegments(const CTrafficNetwork& net) {
  EnsureItems(net, kSegments);
  return arrays_.segments;
}
const std::vector<CLane*>& CNetworkSpatialIndex::AllLanes(const CTrafficNetwork& net) {
  EnsureItems(net, kLanes);
  return arrays_.lanes;
}
const std::vector<CLane*>& CNetworkSpatialIndex::LanesInsideLinks(const CTrafficNetwork& net) {
  EnsureItems(net, kLanes);
  return arrays_.lanesInsideLinks;
}
const std::vector<CSensor*>& CNetworkSpatialIndex::AllSensors(const CTrafficNetwork& net) {
  EnsureItems(net, kSensors);
  return arrays_.sensors;
}
const std::vector<CControlDevice*>& CNetworkSpatialIndex::AllDevices(const CTrafficNetwork& net) {
  EnsureItems(net, kDevices);
  return arrays_.devices;
}
const std::vector<CSignalController*>& CNetworkSpatialIndex::AllControllers(const CTrafficNetwork& net) {
  EnsureItems(net, kControllers);
  return arrays_.controllers;
}
const std::vector<CZone*>& CNetworkSpatialIndex::AllZones(const CTrafficNetwork& net) {
  EnsureItems(net, kZones);
  return arrays_.zones;
}

// The grids of drawn lines and of node lines both number the links, so both lead to the link
// array.
CNetworkSpatialIndex::Kind CNetworkSpatialIndex::KindOf(GridKind grid) {
  switch (grid) {
    case kNodeGrid: return kNodes;
    case kSegmentGrid: return kSegments;
    case kSensorGrid: return kSensors;
    case kDeviceGrid: return kDevices;
    case kZoneGrid: return kZones;
    case kDrawnLinkGrid:
    case kNodeLineGrid:
    case kGrids: break;
  }
  return kLinks;
}

// Expects the matching element array to be built. It must push exactly one box for each element in
// array order, even an empty one, since the position of a box is its item number.
void CNetworkSpatialIndex::BuildGrid(GridKind kind) {
  std::vector<CWorldBox> boxes;
  switch (kind) {
    case kNodeGrid:
      boxes.reserve(arrays_.nodes.size());
      for (std::size_t k = 0; k < arrays_.nodes.size(); ++k) {
        if (k + network_draw::kPrefetchDistance < arrays_.nodes.size())
          network_draw::Prefetch(&arrays_.nodes[k + network_draw::kPrefetchDistance]->x);
        boxes.push_back(BoxOfPoint(arrays_.nodes[k]->GetPosition()));
      }
      break;
    case kSegmentGrid:
      boxes.reserve(arrays_.segments.size());
      segmentCornerBoxes_.clear();
      segmentShapes_.clear();
      for (std::size_t k = 0; k < arrays_.segments.size(); ++k) {
        if (k + network_draw::kPrefetchDistance < arrays_.segments.size()) {
          const CSegment* ahead = arrays_.segments[k + network_draw::kPrefetchDistance];
          network_draw::Prefetch(&ahead->leftStart);
          network_draw::Prefetch(&ahead->rightEnd);
          network_draw::Prefetch(&ahead->curved);
        }
        const CSegment* s = arrays_.segments[k];
        boxes.push_back(SegmentBox(*s));
        // SetSegmentShape writes to entry k, so the entry is made first.
        segmentCornerBoxes_.emplace_back();
        segmentShapes_.push_back(kArcShape);
        SetSegmentShape(k, *s);
      }
      break;
    case kSensorGrid:
      for (const CSensor* s : arrays_.sensors) boxes.push_back(SensorBox(*s));
      break;
    case kDeviceGrid:
      for (const CControlDevice* d : arrays_.devices) {
        CDoublePoint anchor;
        boxes.push_back(network_draw::DeviceAnchor(*d, anchor) ? BoxOfPoint(anchor) : CWorldBox{kInf, kInf, -kInf, -kInf});
      }
      break;
    case kZoneGrid:
      for (const CZone* z : arrays_.zones) {
        if (z->boundary.empty()) {
          boxes.push_back({kInf, kInf, -kInf, -kInf});  // contains no point
          continue;
        }
        CWorldBox box = BoxOfPoint(MakeDoublePoint(z->boundary.front()));
        for (const CPoint& p : z->boundary) box.Include(MakeDoublePoint(p));
        // A 20 m square reaches 10 m to each side of its centre; the other 2 m leave room for
        // rounding.
        box.Inflate(12.0);  // the point's 20 m square, rounded
        boxes.push_back(box);
      }
      break;
    case kDrawnLinkGrid:
      boxes.reserve(arrays_.links.size());
      for (const CLink* l : arrays_.links) {
        // A link with no recorded line takes a default-made one, which keeps the boxes in step
        // with the links.
        const CLink::CDrawnLine* line = drawnFrom_ != nullptr ? drawnFrom_->DrawnLineOf(*l) : nullptr;
        const CLink::CDrawnLine d = line != nullptr ? *line : CLink::CDrawnLine{};
        CWorldBox box = BoxOfPoint({d.x1, d.y1});
        box.Include({d.x2, d.y2});
        boxes.push_back(box);
      }
      break;
    case kNodeLineGrid:
      boxes.reserve(arrays_.links.size());
      for (const CLink* l : arrays_.links) boxes.push_back(NodeLineBox(*l));
      break;
    case kGrids: break;
  }
  grids_[kind].grid.Build(std::move(boxes));
  grids_[kind].built = true;
}

// The stored pointers are untyped, so T must be the element type that KindOf gives for the grid.
// The network check comes first because it may clear both built flags. The item numbers stay in
// scratch_ after the call, with scratch_[k] belonging to out[k].
template <class T>
void CNetworkSpatialIndex::Query(const CTrafficNetwork& net, GridKind grid, const CWorldBox& box, std::vector<T*>& out) {
  const Kind kind = KindOf(grid);
  CheckNetwork(net);
  if (!items_[kind].built) BuildItems(net, kind);
  if (!grids_[grid].built) BuildGrid(grid);
  grids_[grid].grid.Query(box, scratch_);
  const std::vector<void*>& items = items_[kind].items;
  out.clear();
  out.reserve(scratch_.size());
  for (const std::uint32_t i : scratch_) out.push_back(static_cast<T*>(items[i]));
}

// Nodes are held as bare points, so a caller that wants them by their drawn size must widen the
// box itself.
void CNetworkSpatialIndex::Nodes(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CNode*>& out) {
  Query(net, kNodeGrid, box, out);
}

int CNetworkSpatialIndex::MaxNodeRadiusCap(const CTrafficNetwork& net) {
  EnsureItems(net, kNodes);
  return maxNodeRadiusCap_;
}

void CNetworkSpatialIndex::Segments(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CSegment*>& out) {
  Query(net, kSegmentGrid, box, out);
}

// Gives positions in the array of AllSegments instead of pointers, in ascending order and without
// using scratch_.
void CNetworkSpatialIndex::SegmentPositions(const CTrafficNetwork& net, const CWorldBox& box,
                                            std::vector<std::uint32_t>& out) {
  CheckNetwork(net);
  if (!items_[kSegments].built) BuildItems(net, kSegments);
  if (!grids_[kSegmentGrid].built) BuildGrid(kSegmentGrid);
  grids_[kSegmentGrid].grid.Query(box, out);
}

void CNetworkSpatialIndex::EnsureJointBoxes(const CTrafficNetwork& net) {
  // Must come before the flag is tested: it catches up with the network and may clear the flag.
  const std::vector<CLink*>& links = LinksWithJoints(net);
  if (jointBoxesBuilt_) return;
  const CWorldBox none{kInf, kInf, -kInf, -kInf};
  // Boxes start empty and allSolid starts true; a segment that is curved, or whose outline misses
  // the centre of its box, clears it for the whole link.
  jointBoxes_.assign(links.size(), JointBoxes{none, none, true});
  for (std::size_t k = 0; k < links.size(); ++k) {
    JointBoxes& b = jointBoxes_[k];
    for (const CSegmentRef& ref : links[k]->segments) {
      const CSegment* s = ref.Get();
      if (s == nullptr) continue;
      // Straight and curved segments are boxed apart because they are compared with different
      // reaches of the query, the rectangle itself and the circle around it.
      CWorldBox& box = s->curved ? b.arcs : b.straight;
      for (int i = 0; i < 6; ++i) {
        if (!s->curved && (i == CSegment::kLeftMiddle || i == CSegment::kRightMiddle)) continue;
        box.Include(Rounded(s->GetOutlinePoint(i)));
      }
      if (s->curved) {
        b.allSolid = false;
      } else {
        CPoint quad[4];
        network_draw::RoundedOutline(*s, quad);
        if (!network_draw::QuadContains(quad, network_draw::BoundsCentre(network_draw::QuadBounds(quad)))) {
          b.allSolid = false;
        }
      }
    }
  }
  jointBoxesBuilt_ = true;
}

CNetworkSpatialIndex::JointQuery CNetworkSpatialIndex::MakeJointQuery(const CRect& rect) {
  JointQuery q;
  q.rect = rect;
  // JointLinkNear compares sides directly, which needs left <= right and top <= bottom.
  q.rect.NormalizeRect();
  // A straight outline meets the rectangle only within it; an arc's test looks for an outline
  // point within the circle around the rectangle.
  q.straight = CWorldBox::Covering(rect);
  q.arcs = ArcReach(rect);
  return q;
}

// False means that none of the link's segments can meet the rectangle, and allMeet is then left as
// it was. EnsureJointBoxes must have run, and k must be a position in linksWithJoints.
bool CNetworkSpatialIndex::JointLinkNear(const JointQuery& q, std::size_t k, bool& allMeet) const {
  const JointBoxes& b = jointBoxes_[k];
  if (!b.straight.Meets(q.straight) && !b.arcs.Meets(q.arcs)) return false;
  // Corner boxes of whole metres: inside means left <= min and max <= right (the right edge of
  // a region lies outside it), and the same for y.
  const CRect& r = q.rect;
  // With every segment solid and all corners inside, each one surely meets the rectangle. For a
  // rectangle from 0 to 100 both ways, corners from 10 to 100 still pass, while a corner at 101
  // sends the link back to the exact test.
  allMeet = b.allSolid && !r.IsRectEmpty() && b.straight.minX >= r.left && b.straight.maxX <= r.right &&
            b.straight.minY >= r.top && b.straight.maxY <= r.bottom;
  return true;
}

void CNetworkSpatialIndex::LinksWithJointsNear(const CTrafficNetwork& net, const CRect& rect,
                                                std::vector<const CLink*>& out, std::vector<std::uint8_t>& allMeet) {
  out.clear();
  allMeet.clear();
  EnsureJointBoxes(net);
  const std::vector<CLink*>& links = arrays_.linksWithJoints;
  const JointQuery q = MakeJointQuery(rect);
  for (std::size_t k = 0; k < links.size(); ++k) {
    bool all = false;
    if (!JointLinkNear(q, k, all)) continue;
    out.push_back(links[k]);
    allMeet.push_back(all ? 1 : 0);
  }
}

void CNetworkSpatialIndex::LinksWithJointsNear(const CTrafficNetwork& net, const CRect& rect,
                                                const std::vector<std::uint32_t>& among, std::vector<const CLink*>& out,
                                                std::vector<std::uint8_t>& allMeet) {
  out.clear();
  allMeet.clear();
  EnsureJointBoxes(net);
  const std::vector<CLink*>& links = arrays_.linksWithJoints;
  const JointQuery q = MakeJointQuery(rect);
  for (const std::uint32_t k : among) {
    bool all = false;
    // The numbers in among are positions in linksWithJoints; those past its end are skipped, and
    // the order of among is kept in the results.
    if (k >= links.size() || !JointLinkNear(q, k, all)) continue;
    out.push_back(links[k]);
    allMeet.push_back(all ? 1 : 0);
  }
}

void CNetworkSpatialIndex::SegmentsInRect(const CTrafficNetwork& net, const CRect& rect,
                                           std::vector<CSegment*>& out) {
  // The query reaches as far as an arc's test can (the circle around the rectangle); straight
  // outlines beyond the rectangle are most of what it finds away from the network's edges.
  Query(net, kSegmentGrid, ArcReach(rect), out);
  CRect r = rect;
  r.NormalizeRect();
  const bool empty = r.IsRectEmpty();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // Holds because Query has just filled both lists side by side. Results are packed to the front
    // of out, and kept never passes k, so the entries still to be read are intact.
    const std::uint32_t i = scratch_[k];  // the item number of out[k]
    const CRect& c = segmentCornerBoxes_[i];
    const SegmentShape shape = segmentShapes_[i];
    // Arcs skip the corner box test, because their exact test can accept them from the circle
    // around the rectangle even when their corners lie outside it.
    if (shape != kArcShape) {
      // A straight outline's points lie in [left, right) x [top, bottom) of its corner box: one
      // that misses the rectangle meets nothing of it, the segment need not be read.
      if (empty || c.right <= r.left || c.left >= r.right || c.bottom <= r.top || c.top >= r.bottom) continue;
      // Wholly inside and holding a point: it meets the rectangle without a closer look.
      if (shape == kSolidShape && c.left >= r.left && c.right <= r.right && c.top >= r.top && c.bottom <= r.bottom) {
        out[kept++] = out[k];
        continue;
      }
    }
    if (network_draw::SegmentMeetsRect(*out[k], rect)) out[kept++] = out[k];
  }
  out.resize(kept);
}

void CNetworkSpatialIndex::Sensors(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CSensor*>& out) {
  Query(net, kSensorGrid, box, out);
}

void CNetworkSpatialIndex::Devices(const CTrafficNetwork& net, const CWorldBox& box,
                                   std::vector<CControlDevice*>& out) {
  Query(net, kDeviceGrid, box, out);
}

void CNetworkSpatialIndex::Zones(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CZone*>& out) {
  Query(net, kZoneGrid, box, out);
}

void CNetworkSpatialIndex::DrawnLinks(const CTrafficNetwork& net, const CNetworkDrawState& state, const CWorldBox& box,
                                      std::vector<CLink*>& out) {
  CheckNetwork(net);
  // Another view's state, or a line recorded since, makes the grid outdated. The state must be
  // stored before the query below, because BuildGrid reads the lines through drawnFrom_.
  if (drawnFrom_ != &state || drawnLineRevision_ != state.DrawnLineRevision()) {
    grids_[kDrawnLinkGrid].built = false;
    drawnFrom_ = &state;
    drawnLineRevision_ = state.DrawnLineRevision();
  }
  Query(net, kDrawnLinkGrid, box, out);
}

void CNetworkSpatialIndex::NodeLines(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CLink*>& out) {
  // Finds links by the box around their two nodes, whether or not they have been drawn; a long
  // diagonal link is therefore a candidate well away from its line.
  Query(net, kNodeLineGrid, box, out);
}
