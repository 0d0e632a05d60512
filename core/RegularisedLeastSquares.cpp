/*
 * Minimises 1/2 sum d^2 (x - p)^2 + 1/2 ||B x - s||^2 over x >= 0 through its dual, which has one
 * unknown lambda for each row of B. SetStackedProblem splits the stacked matrix into d, p, B and
 * s, stores B by rows and by columns, and analyses once which rows couple; it has to accept a
 * problem before SolveFrom runs. SolveFrom then takes Newton steps on the dual with a halving
 * search, recovering x from lambda each time. FactorNewtonMatrix keeps the matrix it formed
 * between steps, so that a small change of the free set costs only a small update.
 */
#include "core/RegularisedLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ParallelBlocks.h"
#include "core/SparseMatrix.h"

namespace {

using parallel_blocks::ForEachBlock;
using parallel_blocks::kVectorBlock;
using parallel_blocks::SumOverBlocks;

// Sufficient decrease of the search along a Newton step, and its halvings.
constexpr double kArmijo = 1e-4;
constexpr int kHalvings = 40;
// Rows of the Newton matrix formed together (each its own column of the factor).
constexpr std::size_t kRowBlock = 16;
// The Newton matrix is formed afresh when more than one pair in this many changes sides.
constexpr std::size_t kFreshShare = 4;

}  // namespace

// The first n rows must be the diagonal block and the remaining ones become B. All checks come
// before the first member is written, so a refused problem leaves the previous one in place.
// Missing right-hand side values count as 0, and entries outside the columns are skipped.
bool CRegularisedLeastSquares::SetStackedProblem(const CSparseMatrix& m, const std::vector<double>& rhs) {
  const int cols = m.GetCols();
  const int rows = m.GetRows();
  if (cols < 0 || rows < cols) return false;
  const std::size_t n = static_cast<std::size_t>(cols);
  const std::size_t stackedRows = static_cast<std::size_t>(rows);
  const auto rhsAt = [&](std::size_t i) { return i < rhs.size() ? rhs[i] : 0.0; };

  std::vector<double> d2(n);
  std::vector<double> p(n);
  for (std::size_t j = 0; j < n; ++j) {
    double weight = 0.0;
    int count = 0;
    for (const CSparseMatrix::Entry& e : m.RowEntries(static_cast<int>(j))) {
      if (e.column < 0 || e.column >= cols) continue;
      if (static_cast<std::size_t>(e.column) != j) return false;
      weight = e.value;
      ++count;
    }
    // A count other than 1 catches both a missing and a repeated diagonal entry, and the negated
    // comparison also refuses NaN. The later divisions by d2_ need a positive weight.
    if (count != 1 || !(weight > 0.0) || !std::isfinite(weight)) return false;
    d2[j] = weight * weight;
    // The stacked row reads d * x = d * p, so its right-hand side is divided by the weight once:
    // weight 2 and value 6 give d^2 = 4 and p = 3.
    p[j] = rhsAt(j) / weight;
  }

  n_ = n;
  m_ = stackedRows - n;
  d2_ = std::move(d2);
  p_ = std::move(p);
  s_.assign(m_, 0.0);
  rowStart_.assign(m_ + 1, 0);
  rowColumn_.clear();
  rowValue_.clear();
  for (std::size_t i = 0; i < m_; ++i) {
    s_[i] = rhsAt(n + i);
    for (const CSparseMatrix::Entry& e : m.RowEntries(static_cast<int>(n + i))) {
      if (e.column < 0 || e.column >= cols) continue;
      rowColumn_.push_back(e.column);
      rowValue_.push_back(e.value);
    }
    rowStart_[i + 1] = rowColumn_.size();
  }
  colStart_.assign(n_ + 1, 0);
  // Counts are stored one place ahead so that the running sum turns them into starts: columns 0,
  // 2, 0 with n = 3 give counts 0, 2, 0, 1 and starts 0, 2, 2, 3.
  for (int c : rowColumn_) ++colStart_[static_cast<std::size_t>(c) + 1];
  for (std::size_t j = 0; j < n_; ++j) colStart_[j + 1] += colStart_[j];
  colRow_.assign(rowColumn_.size(), 0);
  colValue_.assign(rowColumn_.size(), 0.0);
  std::vector<std::size_t> inColumn(rowColumn_.size());  // where each row entry stands in its column
  std::vector<std::size_t> fill(colStart_.begin(), colStart_.end() - 1);
  for (std::size_t i = 0; i < m_; ++i)
    for (std::size_t e = rowStart_[i]; e < rowStart_[i + 1]; ++e) {
      // Rows are visited in ascending order, so each column lists its rows in ascending order too.
      // The neighbour search below relies on this to find later rows in the slots after its own.
      const std::size_t at = fill[static_cast<std::size_t>(rowColumn_[e])]++;
      colRow_[at] = static_cast<int>(i);
      colValue_[at] = rowValue_[e];
      inColumn[e] = at;
    }

  // Rows without entries do not couple to anything: their Newton step is their own.
  coupled_.clear();
  coupledIndex_.assign(m_, -1);
  for (std::size_t i = 0; i < m_; ++i)
    if (rowStart_[i + 1] > rowStart_[i]) {
      coupledIndex_[i] = static_cast<int>(coupled_.size());
      coupled_.push_back(static_cast<int>(i));
    }
  // Two rows couple when some column holds both: each row with the later rows of its columns.
  std::vector<std::vector<int>> neighbours(coupled_.size());
  // Holds the last c that listed a row, so two rows sharing several columns are paired once and
  // nothing needs clearing between rows.
  std::vector<int> seen(m_, -1);
  for (std::size_t c = 0; c < coupled_.size(); ++c) {
    const std::size_t a = static_cast<std::size_t>(coupled_[c]);
    for (std::size_t e = rowStart_[a]; e < rowStart_[a + 1]; ++e) {
      const std::size_t j = static_cast<std::size_t>(rowColumn_[e]);
      for (std::size_t f = inColumn[e] + 1; f < colStart_[j + 1]; ++f) {
        const std::size_t b = static_cast<std::size_t>(colRow_[f]);
        if (seen[b] == static_cast<int>(c)) continue;
        seen[b] = static_cast<int>(c);
        neighbours[c].push_back(coupledIndex_[b]);
      }
    }
  }
  cholesky_.Analyze(static_cast<int>(coupled_.size()), neighbours);
  factorValues_.assign(cholesky_.GetEntryCount(), 0.0);
  formed_.assign(cholesky_.GetEntryCount(), 0.0);
  // An empty set marks formed_ as holding no matrix, which forces the next one to be formed
  // afresh.
  formedFree_.clear();

  // Each column is sorted again, now by the position its rows take in the factor. The slots from a
  // row's own onwards are then the entries at and below the diagonal of that row's factor column.
  // Positions 5, 2, 7 become 2, 5, 7 with from = 1, 0, 2.
  const std::vector<int>& position = cholesky_.Positions();
  colPosition_.assign(colRow_.size(), 0);
  colPositionValue_.assign(colRow_.size(), 0.0);
  std::vector<std::size_t> sortedAt(colRow_.size());  // column slot by row -> column slot by position
  std::vector<std::size_t> from(colRow_.size());      // and back
  for (std::size_t j = 0; j < n_; ++j) {
    // A column holds a few entries: sorted by insertion.
    const std::size_t first = colStart_[j];
    for (std::size_t f = first; f < colStart_[j + 1]; ++f) {
      const int at = position[static_cast<std::size_t>(coupledIndex_[static_cast<std::size_t>(colRow_[f])])];
      std::size_t g = f;
      for (; g > first && colPosition_[g - 1] > at; --g) {
        colPosition_[g] = colPosition_[g - 1];
        from[g] = from[g - 1];
      }
      colPosition_[g] = at;
      from[g] = f;
    }
    for (std::size_t f = first; f < colStart_[j + 1]; ++f) {
      colPositionValue_[f] = colValue_[from[f]];
      sortedAt[from[f]] = f;
    }
  }
  rowEntryInColumn_.assign(rowColumn_.size(), 0);
  rowEntryColumnEnd_.assign(rowColumn_.size(), 0);
  rowEntryScaled_.assign(rowColumn_.size(), 0.0);
  for (std::size_t e = 0; e < rowColumn_.size(); ++e) {
    const std::size_t j = static_cast<std::size_t>(rowColumn_[e]);
    // Chains the two sorts: row entry to slot by row, then to slot by position. With the column's
    // end and the value already divided by d^2, forming the matrix needs no search.
    rowEntryInColumn_[e] = sortedAt[inColumn[e]];
    rowEntryColumnEnd_[e] = colStart_[j + 1];
    rowEntryScaled_[e] = rowValue_[e] / d2_[j];
  }
  return true;
}

// y = B x. Each block writes only its own rows of y, so the blocks need no locking.
void CRegularisedLeastSquares::Multiply(const double* x, double* y) const {
  const std::size_t* start = rowStart_.data();
  const int* column = rowColumn_.data();
  const double* value = rowValue_.data();
  ForEachBlock(m_, kVectorBlock / 8, rowColumn_.size(), [=](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      double sum = 0.0;
      for (std::size_t e = start[i]; e < start[i + 1]; ++e) sum += value[e] * x[column[e]];
      y[i] = sum;
    }
  });
}

// x = B^T y, read from the column copy of B so that each x[j] is summed by one block; going
// through the rows would have several blocks adding to the same x[j].
void CRegularisedLeastSquares::MultiplyTransposed(const double* y, double* x) const {
  const std::size_t* start = colStart_.data();
  const int* row = colRow_.data();
  const double* value = colValue_.data();
  ForEachBlock(n_, kVectorBlock, colRow_.size(), [=](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      double sum = 0.0;
      for (std::size_t e = start[j]; e < start[j + 1]; ++e) sum += value[e] * y[row[e]];
      x[j] = sum;
    }
  });
}

// Builds I + B_F D^-1 B_F^T over the coupled rows, where F is the set of free columns and D holds
// d^2, then factors it. Returns false when the factorisation fails.
bool CRegularisedLeastSquares::FactorNewtonMatrix(const std::vector<char>& isFree) {
  const std::size_t size = coupled_.size();
  const std::vector<int>& order = cholesky_.Order();
  const std::vector<int>& rows = cholesky_.Rows();
  std::vector<std::size_t> changed;
  if (formedFree_.size() == n_)
    for (std::size_t j = 0; j < n_; ++j)
      if (isFree[j] != formedFree_[j]) changed.push_back(j);
  // With n = 1000, 250 changed columns are still updated in place, while 251 cause a fresh build.
  if (formedFree_.size() != n_ || changed.size() * kFreshShare > n_) {
    // Formed afresh: column k of the factor's input holds row order[k] of the matrix at and below
    // the diagonal, each column on its own from the pairs of its row.
    double* values = formed_.data();
    ForEachBlock(size, kRowBlock, rowColumn_.size(), [&](std::size_t begin, std::size_t end) {
      // One scratch column serves the whole block. Each entry is set back to 0 as it is gathered,
      // because the next k starts from a zero column.
      std::vector<double> w(size, 0.0);
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t a = static_cast<std::size_t>(coupled_[static_cast<std::size_t>(order[k])]);
        for (std::size_t e = rowStart_[a]; e < rowStart_[a + 1]; ++e) {
          if (!isFree[static_cast<std::size_t>(rowColumn_[e])]) continue;
          const double coefficient = rowEntryScaled_[e];
          for (std::size_t f = rowEntryInColumn_[e]; f < rowEntryColumnEnd_[e]; ++f)
            w[static_cast<std::size_t>(colPosition_[f])] += coefficient * colPositionValue_[f];
        }
        const std::size_t first = cholesky_.ColumnStart(static_cast<int>(k));
        const std::size_t last = cholesky_.ColumnStart(static_cast<int>(k) + 1);
        for (std::size_t q = first; q < last; ++q) {
          double& v = w[static_cast<std::size_t>(rows[q])];
          // The first slot of a factor column is its diagonal, which takes the 1 of the identity;
          // slots that no free column reaches stay 0.
          values[q] = q == first ? 1.0 + v : v;
          v = 0.0;
        }
      }
    });
  } else {
    // Near the optimum few pairs change sides: their terms come and go.
    for (std::size_t j : changed) {
      // A column that becomes free adds its outer product over d^2 and one that is fixed takes it
      // away. With values 1 and 3 at positions 2 and 5 and d^2 = 4, freeing adds 0.25 and 2.25 to
      // the two diagonals and 0.75 at row 5 of column 2.
      const double sign = isFree[j] ? 1.0 : -1.0;
      const double scale = sign / d2_[j];
      for (std::size_t f = colStart_[j]; f < colStart_[j + 1]; ++f) {
        const int k = colPosition_[f];
        const std::size_t first = cholesky_.ColumnStart(k);
        const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = rows.begin() + static_cast<std::ptrdiff_t>(cholesky_.ColumnStart(k + 1));
        const double coefficient = scale * colPositionValue_[f];
        for (std::size_t g = f; g < colStart_[j + 1]; ++g) {
          // The diagonal is known to come first; the other rows are found by bisection, which
          // needs the rows of a factor column in ascending order.
          const std::size_t q = g == f ? first : static_cast<std::size_t>(std::lower_bound(begin + 1, end, colPosition_[g]) - rows.begin());
          formed_[q] += coefficient * colPositionValue_[g];
        }
      }
    }
  }
  formedFree_ = isFree;
  // The factorisation works on a copy, since the next update has to add to the matrix itself and
  // not to its factor.
  factorValues_ = formed_;
  return cholesky_.Factor(factorValues_);
}

// A start of the wrong length is replaced by p, and negative values are raised to 0. Termination
// is 0 when the tolerance is met, 2 at the step limit, and 1 when the factorisation or the search
// gives no further step.
void CRegularisedLeastSquares::SolveFrom(const std::vector<double>& start, std::vector<double>& xOut) {
  report_ = Report();
  // Each solve forms its first matrix afresh, so rounding gathered by updates in an earlier solve
  // does not carry over.
  formedFree_.clear();
  const std::size_t n = n_;
  const std::size_t m = m_;
  std::vector<double> x(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) x[j] = std::max(start.size() == n ? start[j] : p_[j], 0.0);
  std::vector<double> g(n), h(n), gp(n), xt(n), gt(n);
  std::vector<double> lambda(m), r(m), grad(m), delta(m), lambdaT(m), coupledStep(coupled_.size());
  std::vector<char> isFree(n, 0);
  const double* d2 = d2_.data();
  const double* p = p_.data();

  // The scale of the tolerance: the gradient at 0, d^2 p + B^T s.
  MultiplyTransposed(s_.data(), gp.data());
  double scale = 0.0;
  for (std::size_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(d2[j] * p[j] + gp[j]));

  // The dual's value (up to a constant) at lambda, with x = x(lambda).
  const auto dualValue = [&](const std::vector<double>& lam, const std::vector<double>& at) {
    // Computes 1/2 sum d^2 x^2 + 1/2 |lambda|^2 + s^T lambda. This is the dual only if the x
    // passed in belongs to the same lambda.
    const double* xa = at.data();
    const double primal = SumOverBlocks(n, kVectorBlock, n, [=](std::size_t begin, std::size_t end) {
      double sum = 0.0;
      for (std::size_t j = begin; j < end; ++j) sum += d2[j] * xa[j] * xa[j];
      return sum;
    });
    double dual = 0.0;
    for (std::size_t i = 0; i < m; ++i) dual += lam[i] * (0.5 * lam[i] + s_[i]);
    return 0.5 * primal + dual;
  };
  // x(lambda) from gl = B^T lambda: max(0, p - gl / d^2).
  const auto primalPoint = [&](const std::vector<double>& gl, std::vector<double>& out) {
    const double* gv = gl.data();
    double* o = out.data();
    ForEachBlock(n, kVectorBlock, n, [=](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) o[j] = std::max(p[j] - gv[j] / d2[j], 0.0);
    });
  };

  // lambda starts as the residual of the start point (right at the optimum), or at 0 (x the
  // prior's positive part), whichever the dual prefers.
  Multiply(x.data(), r.data());
  for (std::size_t i = 0; i < m; ++i) lambda[i] = r[i] - s_[i];
  MultiplyTransposed(lambda.data(), g.data());
  // From here on g = B^T lambda and x = x(lambda) hold together with lambda; the three are always
  // swapped as a set.
  primalPoint(g, x);
  std::fill(lambdaT.begin(), lambdaT.end(), 0.0);
  std::fill(gt.begin(), gt.end(), 0.0);
  primalPoint(gt, xt);
  if (dualValue(lambdaT, xt) < dualValue(lambda, x)) {
    lambda.swap(lambdaT);
    g.swap(gt);
    x.swap(xt);
  }

  int termination = 1;
  for (;;) {
    // The residual, the dual gradient and the projected gradient of the problem in x.
    Multiply(x.data(), r.data());
    for (std::size_t i = 0; i < m; ++i) {
      r[i] -= s_[i];
      // The gradient of the dual is lambda - (B x - s), so it vanishes when lambda equals the
      // residual of its own x.
      grad[i] = lambda[i] - r[i];
    }
    MultiplyTransposed(r.data(), gp.data());
    double pg = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double gj = d2[j] * (x[j] - p[j]) + gp[j];
      // At x = 0 only a negative gradient counts, because a positive one asks for a move the bound
      // forbids: gradient 3 counts as 0 and -3 as 3.
      pg = std::max(pg, std::fabs(x[j] > 0.0 ? gj : std::min(gj, 0.0)));
    }
    // When the gradient at 0 vanishes, the first projected gradient serves as the scale instead.
    if (!(scale > 0.0)) scale = pg;
    report_.projectedGradient = scale > 0.0 ? pg / scale : 0.0;
    if (!(pg > tolerance_ * scale)) {
      termination = 0;
      break;
    }
    // Tested after convergence, so a point that meets the tolerance on the last allowed step still
    // reports 0.
    if (report_.steps >= stepLimit_) {
      termination = 2;
      break;
    }
    ++report_.steps;

    // The Newton step: the coupled rows through the factor, the others on their own.
    for (std::size_t j = 0; j < n; ++j) isFree[j] = p[j] - g[j] / d2[j] > 0.0;
    if (!FactorNewtonMatrix(isFree)) break;
    // Rows without entries have only the identity in the Newton matrix, so -grad is already their
    // step; the coupled rows are overwritten by the solve.
    for (std::size_t i = 0; i < m; ++i) delta[i] = -grad[i];
    for (std::size_t c = 0; c < coupled_.size(); ++c) coupledStep[c] = delta[static_cast<std::size_t>(coupled_[c])];
    cholesky_.Solve(factorValues_, coupledStep.data());
    for (std::size_t c = 0; c < coupled_.size(); ++c) delta[static_cast<std::size_t>(coupled_[c])] = coupledStep[c];
    // With h = B^T delta, each trial gets its g as g + step * h and needs no further product with
    // B^T.
    MultiplyTransposed(delta.data(), h.data());

    // Search along the step, halving until the dual falls enough.
    double slope = 0.0;
    for (std::size_t i = 0; i < m; ++i) slope += grad[i] * delta[i];
    // The dual can fall along delta only if this slope is negative; the negated test also stops on
    // NaN.
    if (!(slope < 0.0)) break;
    const double before = dualValue(lambda, x);
    bool accepted = false;
    double step = 1.0;
    // Tries the full step first, then up to 40 halvings, the last at 2^-40.
    for (int halving = 0; halving <= kHalvings; ++halving, step *= 0.5) {
      const double* gv = g.data();
      const double* hv = h.data();
      double* gtv = gt.data();
      ForEachBlock(n, kVectorBlock, n, [=](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) gtv[j] = gv[j] + step * hv[j];
      });
      primalPoint(gt, xt);
      for (std::size_t i = 0; i < m; ++i) lambdaT[i] = lambda[i] + step * delta[i];
      // With slope -8 and step 0.5 the dual must fall by at least 1e-4 * 0.5 * 8 = 0.0004.
      if (dualValue(lambdaT, xt) <= before + kArmijo * step * slope) {
        accepted = true;
        break;
      }
    }
    if (!accepted) break;
    lambda.swap(lambdaT);
    g.swap(gt);
    x.swap(xt);
  }
  report_.termination = termination;
  // Whatever ended the loop, the caller gets the x of the last accepted lambda, which primalPoint
  // has kept at or above 0.
  xOut = std::move(x);
}
