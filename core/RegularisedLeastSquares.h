#pragma once

#include <cstddef>
#include <vector>

#include "core/SparseCholesky.h"

class CSparseMatrix;

// Finds x >= 0 minimising sum_j d_j^2 (x_j - p_j)^2 + ||B x - s||^2 for positive weights d, a prior
// p and a sparse B of few rows: the shape of the OD estimation pass, where every OD pair is pulled
// towards its prior and the sensors' counts, far fewer than the pairs, pull the pairs that pass
// them. The optimum is unique.
//
// It works on the dual, one unknown per row of B (lambda, the optimum's residual B x - s): x(lambda)
// = max(0, p - B^T lambda / d^2), and a semismooth Newton method whose steps solve with
// I + B_F D_F^-2 B_F^T (F the pairs above their bound) by a sparse Cholesky factor. From a start
// near the optimum it takes a handful of steps, each a few products with B and one factorisation
// of a matrix of the size of B's non-empty rows. It ends when the projected gradient of the
// problem in x is at most the tolerance times the largest component of the gradient at 0, as
// CBoundedLeastSquares does.
//
// Products and sums run on fixed blocks, so the result is the same on any number of threads.
class CRegularisedLeastSquares {
 public:
  // Why a solve ended: 0 optimal within the tolerance; 1 no further decrease possible at working
  // precision; 2 the step limit.
  struct Report {
    int termination = 0;
    int steps = 0;                   // Newton steps
    double projectedGradient = 0.0;  // largest component, relative to the gradient at 0
  };

  // The stacked form [diag(d); B] x ~ [d . p; s] with m's first n rows diagonal: row j holding
  // only (j, j) with a positive, finite weight. False (and no problem set) otherwise; entries
  // outside m's shape are ignored, missing right-hand side values count as 0.
  bool SetStackedProblem(const CSparseMatrix& m, const std::vector<double>& rhs);
  // x becomes n values >= 0, the search starting from `start` (negative values taken as 0; a
  // start of another size: the prior's positive part).
  void SolveFrom(const std::vector<double>& start, std::vector<double>& x);

  void SetTolerance(double tolerance) { tolerance_ = tolerance; }
  const Report& GetLastReport() const { return report_; }

 private:
  // B x, B^T y on the stored rows and columns.
  void Multiply(const double* x, double* y) const;
  void MultiplyTransposed(const double* y, double* x) const;
  // The Newton matrix I + B_F D_F^-2 B_F^T of the coupled rows, formed afresh or from the last one
  // where few pairs changed sides, and its factor in factorValues_.
  bool FactorNewtonMatrix(const std::vector<char>& isFree);

  std::size_t n_ = 0;  // pairs
  std::size_t m_ = 0;  // rows of B
  std::vector<double> d2_;  // squared weights
  std::vector<double> p_;
  std::vector<double> s_;
  // B by rows and by columns.
  std::vector<std::size_t> rowStart_;
  std::vector<int> rowColumn_;
  std::vector<double> rowValue_;
  std::vector<std::size_t> colStart_;
  std::vector<int> colRow_;
  std::vector<double> colValue_;
  // The rows that hold entries (the others do not couple), their place among them, and the factor.
  std::vector<int> coupled_;
  std::vector<int> coupledIndex_;  // row -> index among the coupled rows, -1 for none
  CSparseCholesky cholesky_;
  std::vector<double> factorValues_;
  // The Newton matrix last formed (before factoring) and the pairs that were free in it.
  std::vector<double> formed_;
  std::vector<char> formedFree_;
  // B's columns again with their rows as factor positions, ascending, and for each entry of B by
  // rows where its row stands in that list: the entries from there on are the ones of its column
  // in the factor.
  std::vector<int> colPosition_;
  std::vector<double> colPositionValue_;
  std::vector<std::size_t> rowEntryInColumn_;
  std::vector<std::size_t> rowEntryColumnEnd_;
  std::vector<double> rowEntryScaled_;  // the entry over its column's squared weight

  double tolerance_ = 1e-10;
  int stepLimit_ = 200;
  Report report_;
};
