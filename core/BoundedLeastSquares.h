#pragma once

#include <vector>

#include "core/CompressedSparseMatrix.h"

class CSparseMatrix;

// Finds x >= 0 minimising ||A*x - b|| for a large sparse A, with work in proportion to the stored
// entries: a projected Newton method. Each outer step frees the components that are positive or
// whose gradient points into the region, solves the least-squares problem over them for a step
// by conjugate gradients (CGLS, never forming A^T A), and searches along the step projected onto
// x >= 0. It ends when the projected gradient is at most the tolerance times ||A^T b||.
//
// Where the optimum is unique (A of full column rank, as for the OD estimation pass whose
// stacked matrix holds a positive diagonal block) it is the one CNonNegativeLeastSquares finds,
// within the tolerance. A warm start from a nearby point (the previous pass's estimate) saves
// outer steps.
//
// Every product and sum runs on fixed blocks, so the result is the same on any number of threads.
class CBoundedLeastSquares {
 public:
  // Why a solve ended: 0 optimal within the tolerance (b or A^T b is 0 included); 1 no further
  // decrease possible at working precision; 2 the outer step limit.
  struct Report {
    int termination = 0;
    int outerIterations = 0;
    int innerIterations = 0;
    double projectedGradient = 0.0;  // largest component, relative to ||A^T b|| (largest)
  };

  CBoundedLeastSquares() = default;
  virtual ~CBoundedLeastSquares() = default;

  // A (m x n, entries outside the shape ignored) and b (m values; missing ones count as 0).
  void SetProblem(const CSparseMatrix& a, const std::vector<double>& b);
  // x becomes n values, every one >= 0; the search starts from 0.
  void Solve(std::vector<double>& x);
  // The same from a start point (n values; negative ones are taken as 0, a start of another
  // size as 0).
  void SolveFrom(const std::vector<double>& start, std::vector<double>& x);

  // Relative projected-gradient tolerance (default 1e-10).
  void SetTolerance(double tolerance) { tolerance_ = tolerance; }
  void SetOuterLimit(int limit) { outerLimit_ = limit; }
  const Report& GetLastReport() const { return report_; }

 private:
  CCompressedSparseMatrix a_;
  std::vector<double> b_;
  double tolerance_ = 1e-10;
  int outerLimit_ = 500;
  Report report_;
};
