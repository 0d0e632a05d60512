#pragma once

#include <vector>

#include "core/MathVector.h"
#include "core/SparseMatrix.h"

// Finds x >= 0 minimising ||A*x - b|| for a sparse A by the active-set method of Lawson and
// Hanson (tolerance 1e-10): the fixed column with the largest positive gradient is freed, the
// least-squares problem over the free columns is solved, and where that solution leaves the
// non-negative region the point steps back and the columns that reach 0 are fixed again.
//
// The sub-problems are solved exactly from a QR factorisation of the free columns that is updated
// as columns are freed (two Gram-Schmidt passes) and fixed (plane rotations), so a step costs
// work in proportion to the rows times the free columns. Where that factor would not fit in
// memory (very large sparse problems), each sub-problem is solved by LSQR over the free columns
// instead. The OD estimator's large problems go to CBoundedLeastSquares.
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
  // Largest factor of the free columns, in doubles, before sub-problems go to LSQR (tests lower
  // it to exercise that path).
  void SetDenseFactorLimit(double doubles) { denseFactorLimit_ = doubles; }

 private:
  CSparseMatrix matrix_;
  CMathVector target_;
  int stepLimit_ = -1;
  double denseFactorLimit_ = 16.0 * 1024 * 1024;
};
