#pragma once

#include <cstddef>
#include <vector>

class CSparseMatrix;

// A read-only copy of a sparse matrix laid out for products: the entries row by row (ascending
// columns) and column by column (ascending rows), each as plain index and value arrays. Only
// entries inside the shape are kept.
//
// A row's product sums its terms in ascending column order and a column's transposed product in
// ascending row order, the order of a pair-by-pair walk over the whole shape. Rows (and columns)
// are independent, so the products run on all cores and give the same bits on any number of
// threads.
class CCompressedSparseMatrix {
 public:
  CCompressedSparseMatrix() = default;
  // A's entries within rows [0, rows) and columns [0, cols).
  CCompressedSparseMatrix(const CSparseMatrix& a, int rows, int cols);
  // A's entries within its own shape.
  explicit CCompressedSparseMatrix(const CSparseMatrix& a);

  int GetRows() const { return rows_; }
  int GetCols() const { return cols_; }
  std::size_t GetEntryCount() const { return rowValue_.size(); }

  // y[r] = s * (f * y[r]) + (A x)[r] for every row (s = 0 ignores what y held). f lets a caller
  // keep a pending scale of y instead of a pass of its own over y.
  void MultiplyAddScaled(const double* x, double s, double* y, double f = 1.0) const;
  // x[c] = s * x[c] + (A^T (f * y))[c] for every column, f applied to each y[r] as it is read.
  void MultiplyTransposedAddScaled(const double* y, double s, double* x, double f = 1.0) const;
  // x[c] = (A^T y)[c] for every column c whose skip[c] is 0; x[c] = 0 where it is not.
  void MultiplyTransposedSome(const double* y, const char* skip, double* x) const;
  // y = A x and x = A^T y.
  void Multiply(const double* x, double* y) const { MultiplyAddScaled(x, 0.0, y); }
  void MultiplyTransposed(const double* y, double* x) const { MultiplyTransposedAddScaled(y, 0.0, x); }

  // Column c's entries: rows and values in ascending row order.
  std::size_t ColumnBegin(int c) const { return colStart_[static_cast<std::size_t>(c)]; }
  std::size_t ColumnEnd(int c) const { return colStart_[static_cast<std::size_t>(c) + 1]; }
  const int* ColumnRows() const { return colRow_.data(); }
  const double* ColumnValues() const { return colValue_.data(); }

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<std::size_t> rowStart_;
  std::vector<int> rowColumn_;
  std::vector<double> rowValue_;
  std::vector<std::size_t> colStart_;
  std::vector<int> colRow_;
  std::vector<double> colValue_;
};
