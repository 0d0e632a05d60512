#include "core/SparseCholesky.h"

#include <algorithm>
#include <cmath>
#include <utility>

void CSparseCholesky::Analyze(int n, const std::vector<std::vector<int>>& neighbours) {
  const std::size_t size = static_cast<std::size_t>(std::max(n, 0));
  // The elimination graph: each unknown's remaining neighbours, both ways, without repeats.
  std::vector<std::vector<int>> adjacent(size);
  for (std::size_t i = 0; i < size && i < neighbours.size(); ++i)
    for (int j : neighbours[i])
      if (j >= 0 && static_cast<std::size_t>(j) < size && static_cast<std::size_t>(j) != i) {
        adjacent[i].push_back(j);
        adjacent[static_cast<std::size_t>(j)].push_back(static_cast<int>(i));
      }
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

  // Unknowns by their number of remaining neighbours, in doubly linked lists per count; the next
  // unknown is the first of the lowest non-empty list.
  std::vector<int> head(size + 1, -1);
  std::vector<int> after(size, -1);
  std::vector<int> before(size, -1);
  const auto link = [&](int u) {
    const std::size_t degree = adjacent[static_cast<std::size_t>(u)].size();
    after[static_cast<std::size_t>(u)] = head[degree];
    before[static_cast<std::size_t>(u)] = -1;
    if (head[degree] >= 0) before[static_cast<std::size_t>(head[degree])] = u;
    head[degree] = u;
  };
  const auto unlink = [&](int u) {
    const std::size_t degree = adjacent[static_cast<std::size_t>(u)].size();
    const int b = before[static_cast<std::size_t>(u)];
    const int a = after[static_cast<std::size_t>(u)];
    if (b >= 0) after[static_cast<std::size_t>(b)] = a; else head[degree] = a;
    if (a >= 0) before[static_cast<std::size_t>(a)] = b;
  };
  for (std::size_t i = size; i-- > 0;) link(static_cast<int>(i));

  // Eliminating v joins its remaining neighbours into a clique: their patterns in L.
  order_.clear();
  order_.reserve(size);
  std::vector<std::vector<int>> pattern(size);
  std::size_t lowest = 0;
  for (std::size_t taken = 0; taken < size; ++taken) {
    while (head[lowest] < 0) ++lowest;
    const int v = head[lowest];
    unlink(v);
    order_.push_back(v);
    std::vector<int>& of = adjacent[static_cast<std::size_t>(v)];
    for (int u : of) {
      std::vector<int>& au = adjacent[static_cast<std::size_t>(u)];
      unlink(u);
      ++stamp;
      std::size_t kept = 0;
      for (int x : au)
        if (x != v) {
          mark[static_cast<std::size_t>(x)] = stamp;
          au[kept++] = x;
        }
      au.resize(kept);
      for (int x : of)
        if (x != u && mark[static_cast<std::size_t>(x)] != stamp) au.push_back(x);
      link(u);
      lowest = std::min(lowest, au.size());
    }
    pattern[static_cast<std::size_t>(v)] = std::move(of);
    of.clear();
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
    for (int u : pattern[static_cast<std::size_t>(order_[k])]) rows_.push_back(position_[static_cast<std::size_t>(u)]);
    std::sort(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.end());
    for (std::size_t p = first; p < rows_.size(); ++p) ++rowCount[static_cast<std::size_t>(rows_[p])];
  }
  start_[size] = rows_.size();

  rowStart_.assign(size + 1, 0);
  for (std::size_t k = 0; k < size; ++k) rowStart_[k + 1] = rowStart_[k] + rowCount[k];
  rowColumns_.assign(rowStart_[size], 0);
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
  std::vector<std::size_t> next(n);
  for (std::size_t j = 0; j < n; ++j) next[j] = start_[j] + 1;
  const int* rows = rows_.data();
  double* l = values.data();
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t p = start_[k]; p < start_[k + 1]; ++p) w[static_cast<std::size_t>(rows[p])] = l[p];
    for (std::size_t r = rowStart_[k]; r < rowStart_[k + 1]; ++r) {
      const std::size_t j = static_cast<std::size_t>(rowColumns_[r]);
      const std::size_t p = next[j]++;
      const double lkj = l[p];
      for (std::size_t q = p; q < start_[j + 1]; ++q) w[static_cast<std::size_t>(rows[q])] -= l[q] * lkj;
    }
    const double d = w[k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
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
  for (std::size_t k = n; k-- > 0;) {
    double yk = y[k];
    for (std::size_t p = start_[k] + 1; p < start_[k + 1]; ++p) yk -= l[p] * y[static_cast<std::size_t>(rows[p])];
    y[k] = yk / l[start_[k]];
  }
  for (std::size_t k = 0; k < n; ++k) x[order_[k]] = y[k];
}
