#include "core/NonNegativeLeastSquares.h"

#include <algorithm>
#include <cmath>

#include "core/LsqrSolver.h"
#include "core/MatrixVectorMultiplier.h"

namespace {

constexpr double kEpsilon = 1e-10;

// S = the columns of A whose index is free, the others absent.
void BuildSubproblem(const CSparseMatrix& a, const std::vector<char>& isFree, CSparseMatrix& s) {
  s.Resize(a.GetRows(), a.GetCols());
  const int n = static_cast<int>(isFree.size());
  for (int r = 0; r < a.GetRowSlotCount(); ++r) {
    for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
      if (e.column >= 0 && e.column < n && isFree[e.column]) s.Set(r, e.column, e.value);
    }
  }
}

}  // namespace

void CNonNegativeLeastSquares::SetProblem(const CSparseMatrix& a, const std::vector<double>& b) {
  matrix_.AssignSparse(a);
  target_.AssignVector(b);
}

void CNonNegativeLeastSquares::Solve(std::vector<double>& xOut) {
  const int n = std::max(matrix_.GetCols(), 0);
  const int m = std::max(matrix_.GetRows(), 0);
  const int stepLimit = stepLimit_ >= 0 ? stepLimit_ : 3 * n;
  int steps = 0;

  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  if (target_.GetCount() != m) {
    xOut = x;
    return;
  }
  std::vector<char> isFree(static_cast<std::size_t>(n), 0);  // P; the rest is Z
  CSparseMatrix s;
  s.Resize(m, n);

  CMatrixVectorMultiplier multiplier;
  CLsqrSolver lsqr;
  std::vector<double> ax, w(static_cast<std::size_t>(n), 0.0), z;

  for (;;) {
    // Gradient w = A^T (b - A x).
    multiplier.Multiply(matrix_, CMathVector(x), ax);
    multiplier.MultiplyTransposed(matrix_, target_.Subtract(CMathVector(ax)), w);

    // The fixed column with the largest positive gradient (the first on ties) is freed.
    int t = -1;
    for (int j = 0; j < n; ++j) {
      if (!isFree[j] && w[j] > kEpsilon && (t < 0 || w[j] > w[t])) t = j;
    }
    if (t < 0) break;
    isFree[t] = 1;
    s.CopyColumn(matrix_, t);

    bool limitReached = false;
    for (;;) {
      z.assign(static_cast<std::size_t>(n), 0.0);
      lsqr.Solve(s, target_.GetData(), z);
      bool allPositive = true;
      for (int j = 0; j < n; ++j) {
        if (!isFree[j]) {
          z[j] = 0.0;
        } else if (!(z[j] > kEpsilon)) {
          allPositive = false;
        }
      }
      if (allPositive) {
        x = z;
        break;
      }
      if (++steps > stepLimit) {
        limitReached = true;
        break;
      }
      // Step from x towards z as far as the free components stay non-negative. A component
      // that stays where it is (x = z) sets no bound.
      double alpha = 1.0;
      bool bounded = false;
      for (int j = 0; j < n; ++j) {
        if (!isFree[j] || z[j] > kEpsilon || x[j] == z[j]) continue;
        const double candidate = x[j] / (x[j] - z[j]);
        if (!bounded || candidate < alpha) {
          alpha = candidate;
          bounded = true;
        }
      }
      for (int k = 0; k < n; ++k) x[k] += alpha * (z[k] - x[k]);
      bool dropped = false;
      for (int j = 0; j < n; ++j) {
        if (isFree[j] && std::fabs(x[j]) <= kEpsilon) {
          isFree[j] = 0;
          dropped = true;
        }
      }
      if (dropped) BuildSubproblem(matrix_, isFree, s);
    }
    if (limitReached) {
      // End with the last feasible point: fixed components at 0, rounding below 0 removed.
      for (int j = 0; j < n; ++j) x[j] = isFree[j] ? std::max(x[j], 0.0) : 0.0;
      break;
    }
  }
  xOut = std::move(x);
}
