/*
 * Factors and solves sparse symmetric systems in three steps that must run in order: Analyze,
 * Factor, Solve. Analyze plays the elimination through on a graph, as bit rows or as lists
 * depending on size, and from each unknown's neighbours at its turn lays out the columns of L plus
 * an index of them by row. Factor fills that layout numerically and Solve runs through it forwards
 * and backwards. Both are const and work on the caller's values, so one analysis serves many sets
 * of values.
 */
#include "core/SparseCholesky.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace {

// Set bits of a word, without a library call where the compiler may not assume an instruction.
inline std::size_t CountBits(std::uint64_t x) {
  // Counts within ever wider fields: first each pair of bits becomes its own count (binary 11
  // becomes 3 - 1 = 2), then the pairs are summed into fours and the fours into bytes.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  // The multiplication sums the eight byte counts into the top byte; the largest sum, 64, fits
  // there.
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// The elimination graph as neighbour lists: eliminating v joins its remaining
// neighbours into a clique. Work grows with the fill.
class NeighbourLists {
 public:
  // The lists must be symmetric and free of repeats, since Degree is simply a list's length.
  explicit NeighbourLists(std::vector<std::vector<int>> adjacent)
      : adjacent_(std::move(adjacent)), mark_(adjacent_.size(), 0) {}
  std::size_t Degree(int u) const { return adjacent_[static_cast<std::size_t>(u)].size(); }
  // v's remaining neighbours, and v leaves the graph joining them.
  std::vector<int> Eliminate(int v, const std::function<void(int)>& before, const std::function<void(int)>& after) {
    // Moving the list out leaves v without neighbours; the loop below takes v out of the others'
    // lists.
    std::vector<int> of = std::move(adjacent_[static_cast<std::size_t>(v)]);
    for (int u : of) {
      // before and after bracket the change to u's neighbours, so that MinimumDegree can unlist u
      // and list it again under its new degree.
      before(u);
      std::vector<int>& au = adjacent_[static_cast<std::size_t>(u)];
      // A fresh stamp makes all earlier marks stale at once, so mark_ never needs clearing between
      // neighbours.
      ++stamp_;
      std::size_t kept = 0;
      for (int x : au)
        if (x != v) {
          mark_[static_cast<std::size_t>(x)] = stamp_;
          au[kept++] = x;
        }
      au.resize(kept);
      // Adds the members of the clique that u did not have yet; u itself is in the list and is
      // skipped.
      for (int x : of)
        if (x != u && mark_[static_cast<std::size_t>(x)] != stamp_) au.push_back(x);
      after(u);
    }
    return of;
  }

 private:
  std::vector<std::vector<int>> adjacent_;
  std::vector<std::size_t> mark_;
  std::size_t stamp_ = 0;
};

// The same as one bit row per unknown: a join is a few words of or, for graphs small enough that
// n^2 bits stay cheap.
class NeighbourBits {
 public:
  // Rows are rounded up to whole words, so 65 unknowns take 2 words each. The starting degrees are
  // list lengths, which is right only for lists without repeats.
  explicit NeighbourBits(const std::vector<std::vector<int>>& adjacent)
      : n_(adjacent.size()), words_((n_ + 63) / 64), bits_(n_ * words_, 0), degree_(n_, 0) {
    for (std::size_t i = 0; i < n_; ++i) {
      for (int j : adjacent[i]) Row(i)[static_cast<std::size_t>(j) / 64] |= std::uint64_t{1} << (j % 64);
      degree_[i] = adjacent[i].size();
    }
  }
  std::size_t Degree(int u) const { return degree_[static_cast<std::size_t>(u)]; }
  std::vector<int> Eliminate(int v, const std::function<void(int)>& before, const std::function<void(int)>& after) {
    std::vector<int> of;
    const std::uint64_t* rv = Row(static_cast<std::size_t>(v));
    // Each round takes the lowest set bit and clears it, so the neighbours come out in ascending
    // order.
    for (std::size_t w = 0; w < words_; ++w)
      for (std::uint64_t bits = rv[w]; bits != 0; bits &= bits - 1)
        of.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    for (int u : of) {
      before(u);
      std::uint64_t* ru = Row(static_cast<std::size_t>(u));
      std::size_t degree = 0;
      for (std::size_t w = 0; w < words_; ++w) {
        // v's row contains u, so the join would make u its own neighbour; that bit is cleared, and
        // so is v's, as v is leaving. The degree is counted again in the same pass.
        ru[w] |= rv[w];
        if (w == static_cast<std::size_t>(u) / 64) ru[w] &= ~(std::uint64_t{1} << (u % 64));
        if (w == static_cast<std::size_t>(v) / 64) ru[w] &= ~(std::uint64_t{1} << (v % 64));
        degree += CountBits(ru[w]);
      }
      degree_[static_cast<std::size_t>(u)] = degree;
      after(u);
    }
    return of;
  }

 private:
  std::uint64_t* Row(std::size_t i) { return bits_.data() + i * words_; }
  std::size_t n_;
  std::size_t words_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::size_t> degree_;
};

// Up to this many unknowns the elimination graph is kept as bit rows.
constexpr std::size_t kBitRows = 8192;

// Minimum degree: repeatedly the unknown with the fewest remaining neighbours (found through
// doubly linked lists per degree, the latest joined first), its neighbours at that moment its
// pattern in the factor.
template <class Graph>
void MinimumDegree(Graph& graph, std::size_t size, std::vector<int>& order, std::vector<std::vector<int>>& pattern) {
  std::vector<int> head(size + 1, -1);
  std::vector<int> after(size, -1);
  std::vector<int> before(size, -1);
  std::vector<std::size_t> listed(size, 0);  // the degree under which an unknown is listed
  const auto link = [&](int u) {
    const std::size_t degree = graph.Degree(u);
    listed[static_cast<std::size_t>(u)] = degree;
    after[static_cast<std::size_t>(u)] = head[degree];
    before[static_cast<std::size_t>(u)] = -1;
    if (head[degree] >= 0) before[static_cast<std::size_t>(head[degree])] = u;
    head[degree] = u;
  };
  // Goes by the degree recorded in listed, the list u actually stands in, whatever the graph says
  // by now.
  const auto unlink = [&](int u) {
    const std::size_t degree = listed[static_cast<std::size_t>(u)];
    const int b = before[static_cast<std::size_t>(u)];
    const int a = after[static_cast<std::size_t>(u)];
    if (b >= 0) after[static_cast<std::size_t>(b)] = a; else head[degree] = a;
    if (a >= 0) before[static_cast<std::size_t>(a)] = b;
  };
  // link puts an unknown at the head of its list, so going from the last index down leaves the
  // lowest index first in each starting list.
  for (std::size_t i = size; i-- > 0;) link(static_cast<int>(i));
  order.clear();
  order.reserve(size);
  pattern.assign(size, {});
  // Never above the smallest listed degree: it moves up only past empty lists and comes down when
  // a relinked neighbour has a smaller degree. The search for a non-empty list therefore stops as
  // long as an unknown is left.
  std::size_t lowest = 0;
  for (std::size_t taken = 0; taken < size; ++taken) {
    while (head[lowest] < 0) ++lowest;
    const int v = head[lowest];
    unlink(v);
    order.push_back(v);
    pattern[static_cast<std::size_t>(v)] = graph.Eliminate(v, unlink, [&](int u) {
      link(u);
      lowest = std::min(lowest, graph.Degree(u));
    });
  }
}

}  // namespace

void CSparseCholesky::Analyze(int n, const std::vector<std::vector<int>>& neighbours) {
  const std::size_t size = static_cast<std::size_t>(std::max(n, 0));
  // The graph of the pattern: each unknown's neighbours, both ways, without repeats.
  std::vector<std::vector<int>> adjacent(size);
  // Each coupling is entered on both sides, whichever triangle it came from. Unknowns beyond the
  // end of neighbours simply have none of their own.
  for (std::size_t i = 0; i < size && i < neighbours.size(); ++i)
    for (int j : neighbours[i])
      if (j >= 0 && static_cast<std::size_t>(j) < size && static_cast<std::size_t>(j) != i) {
        adjacent[i].push_back(j);
        adjacent[static_cast<std::size_t>(j)].push_back(static_cast<int>(i));
      }
  // A coupling given in both triangles now stands twice in each list; marking with a new stamp per
  // row keeps the first of each.
  std::vector<std::size_t> mark(size, 0);
  std::size_t stamp = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::vector<int>& a = adjacent[i];
    ++stamp;
    std::size_t kept = 0;
    for (int j : a)
      if (mark[static_cast<std::size_t>(j)] != stamp) {
        mark[static_cast<std::size_t>(j)] = stamp;
        a[kept++] = j;
      }
    a.resize(kept);
  }

  std::vector<std::vector<int>> pattern;
  if (size <= kBitRows) {
    NeighbourBits graph(adjacent);
    MinimumDegree(graph, size, order_, pattern);
  } else {
    NeighbourLists graph(std::move(adjacent));
    MinimumDegree(graph, size, order_, pattern);
  }

  position_.assign(size, 0);
  for (std::size_t k = 0; k < size; ++k) position_[static_cast<std::size_t>(order_[k])] = static_cast<int>(k);
  start_.assign(size + 1, 0);
  rows_.clear();
  std::vector<std::size_t> rowCount(size, 0);
  for (std::size_t k = 0; k < size; ++k) {
    start_[k] = rows_.size();
    rows_.push_back(static_cast<int>(k));
    const std::size_t first = rows_.size();
    // These neighbours were still in the graph when this unknown was eliminated, so their
    // positions are all greater than k. Sorting starts after the diagonal, which stays first.
    for (int u : pattern[static_cast<std::size_t>(order_[k])]) rows_.push_back(position_[static_cast<std::size_t>(u)]);
    std::sort(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.end());
    for (std::size_t p = first; p < rows_.size(); ++p) ++rowCount[static_cast<std::size_t>(rows_[p])];
  }
  start_[size] = rows_.size();

  // Running sums turn the counts into row starts: counts 0, 1, 2 give starts 0, 0, 1, 3.
  rowStart_.assign(size + 1, 0);
  for (std::size_t k = 0; k < size; ++k) rowStart_[k + 1] = rowStart_[k] + rowCount[k];
  rowColumns_.assign(rowStart_[size], 0);
  // The next free slot of each row. Columns are visited in ascending order, so each row's list
  // comes out ascending too.
  std::vector<std::size_t> fill(rowStart_.begin(), rowStart_.end() - 1);
  for (std::size_t j = 0; j < size; ++j)
    for (std::size_t p = start_[j] + 1; p < start_[j + 1]; ++p)
      rowColumns_[fill[static_cast<std::size_t>(rows_[p])]++] = static_cast<int>(j);
}

bool CSparseCholesky::Factor(std::vector<double>& values) const {
  const std::size_t n = order_.size();
  if (values.size() != rows_.size()) return false;
  // Left-looking: column k gathers the updates of every earlier column with an entry in row k.
  // next[j] walks down column j to its first row not above the column being formed.
  std::vector<double> w(n, 0.0);
  // Starts just below each diagonal.
  std::vector<std::size_t> next(n);
  for (std::size_t j = 0; j < n; ++j) next[j] = start_[j] + 1;
  const int* rows = rows_.data();
  double* l = values.data();
  for (std::size_t k = 0; k < n; ++k) {
    // Spreads column k over w by row, so that updates from other columns can be subtracted without
    // searching for their place.
    for (std::size_t p = start_[k]; p < start_[k + 1]; ++p) w[static_cast<std::size_t>(rows[p])] = l[p];
    for (std::size_t r = rowStart_[k]; r < rowStart_[k + 1]; ++r) {
      const std::size_t j = static_cast<std::size_t>(rowColumns_[r]);
      // Column j's rows ascend and j is visited once for each of them, in that order, so next[j]
      // stands exactly at row k here.
      const std::size_t p = next[j]++;
      const double lkj = l[p];
      // Starts at row k itself, so the diagonal gets its update as well. Every row touched belongs
      // to column k's pattern, because the elimination joined these rows; that is why clearing the
      // pattern's rows below leaves w all zero for the next column.
      for (std::size_t q = p; q < start_[j + 1]; ++q) w[static_cast<std::size_t>(rows[q])] -= l[q] * lkj;
    }
    const double d = w[k];
    // Written as a negation so that NaN fails too.
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    // For the matrix 4 2 / 2 5, column 0 becomes 2, 1; column 1 then has 5 - 1 * 1 = 4 left on its
    // diagonal, whose root is 2.
    const double lkk = std::sqrt(d);
    l[start_[k]] = lkk;
    w[k] = 0.0;
    for (std::size_t p = start_[k] + 1; p < start_[k + 1]; ++p) {
      double& wi = w[static_cast<std::size_t>(rows[p])];
      l[p] = wi / lkk;
      wi = 0.0;
    }
  }
  return true;
}

// Needs values from a Factor call that returned true. Solves L y = b and then L^T x = y, in
// positions; x is read completely before it is written. With the factor 2 / 1 2 and x = (8, 12),
// the forward pass gives (4, 4) and the backward pass (1, 2).
void CSparseCholesky::Solve(const std::vector<double>& values, double* x) const {
  const std::size_t n = order_.size();
  std::vector<double> y(n);
  for (std::size_t k = 0; k < n; ++k) y[k] = x[order_[k]];
  const int* rows = rows_.data();
  const double* l = values.data();
  for (std::size_t k = 0; k < n; ++k) {
    const double yk = y[k] / l[start_[k]];
    y[k] = yk;
    for (std::size_t p = start_[k] + 1; p < start_[k + 1]; ++p) y[static_cast<std::size_t>(rows[p])] -= l[p] * yk;
  }
  // A column of L is a row of L^T, so each unknown gathers from the later positions, which must
  // already be solved; hence the descending order.
  for (std::size_t k = n; k-- > 0;) {
    double yk = y[k];
    for (std::size_t p = start_[k] + 1; p < start_[k + 1]; ++p) yk -= l[p] * y[static_cast<std::size_t>(rows[p])];
    y[k] = yk / l[start_[k]];
  }
  for (std::size_t k = 0; k < n; ++k) x[order_[k]] = y[k];
}
