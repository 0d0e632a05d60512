#pragma once

#include <cstddef>
#include <vector>

// The Cholesky factor L L^T of a sparse symmetric positive definite matrix whose pattern stays while
// its values change from one solve to the next. Analyze orders the unknowns by minimum degree (the
// unknown with the fewest remaining neighbours next, the lowest index among equals), which keeps
// the factor sparse, and lays out the factor's pattern; Factor takes the matrix's values on that
// pattern and turns them into L; Solve solves with it.
//
// The factor is stored by columns in the elimination order ("positions"): column k starts with its
// diagonal and lists the positions of its other rows in ascending order. The matrix's lower triangle
// in positions fits into the same layout, so the values handed to Factor use it too.
class CSparseCholesky {
 public:
  // The pattern of an n x n matrix: for each unknown the others it is coupled to (either triangle
  // or both; repeats, the diagonal and indices outside [0, n) are ignored).
  void Analyze(int n, const std::vector<std::vector<int>>& neighbours);

  int GetSize() const { return static_cast<int>(order_.size()); }
  std::size_t GetEntryCount() const { return rows_.size(); }
  // Position -> unknown, and unknown -> position.
  const std::vector<int>& Order() const { return order_; }
  const std::vector<int>& Positions() const { return position_; }
  // Column k's entries are [ColumnStart(k), ColumnStart(k + 1)); the first is the diagonal.
  std::size_t ColumnStart(int k) const { return start_[static_cast<std::size_t>(k)]; }
  // The position (row) of each entry.
  const std::vector<int>& Rows() const { return rows_; }

  // values (GetEntryCount() of them) holds the lower triangle of the matrix in positions, zeros
  // where the matrix has no entry; it becomes L. False (values then undefined) when a pivot is not
  // positive: the matrix is not positive definite as far as working precision tells.
  bool Factor(std::vector<double>& values) const;
  // x = A^-1 x for the factor in values, x indexed by unknown.
  void Solve(const std::vector<double>& values, double* x) const;

 private:
  std::vector<int> order_;
  std::vector<int> position_;
  std::vector<std::size_t> start_;
  std::vector<int> rows_;
  // For each position k, the columns j < k whose pattern holds row k, ascending.
  std::vector<std::size_t> rowStart_;
  std::vector<int> rowColumns_;
};
