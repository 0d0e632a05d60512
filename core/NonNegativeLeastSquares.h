#pragma once

#include <vector>

#include "core/MathVector.h"
#include "core/SparseMatrix.h"

// Finds x >= 0 minimising ||A*x - b|| for a sparse A by the active-set method of Lawson and
// Hanson, with LSQR for the unconstrained sub-problems over the free columns (tolerance 1e-10).
// The OD estimator hands it the assignment matrix and the measurements of a window.
class CNonNegativeLeastSquares {
 public:
  CNonNegativeLeastSquares() = default;
  virtual ~CNonNegativeLeastSquares() = default;

  void SetProblem(const CSparseMatrix& a, const std::vector<double>& b);
  // x becomes A's column count of values, every one >= 0. Running out of memory throws
  // std::bad_alloc.
  void Solve(std::vector<double>& x);

  // Bound on the step-backs of one solve (a negative value restores the default, three times
  // the column count). When it is reached the solve ends with the last feasible point.
  void SetStepLimit(int limit) { stepLimit_ = limit; }

 private:
  CSparseMatrix matrix_;
  CMathVector target_;
  int stepLimit_ = -1;
};
