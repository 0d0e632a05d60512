/*
 * Dense row-major linear algebra: shaping, arithmetic, products, two inversions and the Cholesky
 * factor. The logical counts are held apart from the storage counts, and operations compare the
 * two through HasDenseStorage before they touch elements. Results bound for another matrix are
 * computed in a local array and handed to StoreInto last, so out may be this matrix or an operand.
 * The inversions and Cholesky hand over their working copy even when a pivot fails, so callers
 * must look at the returned flag before using out.
 */
#include "core/Matrix.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "core/MathVector.h"

namespace {

// The test is absolute, whatever the size of the other elements: 1e-17 vanishes beside 1.0, 1e-15
// does not.
bool IsNegligible(double p) { return std::fabs(p) + 1.0 == 1.0; }

}  // namespace

// The stride is the storage's column count, not colCount_: in a 2 x 3 storage (1, 2) maps to 1 * 3
// + 2 = 5. The range is checked only where assert is enabled.
std::size_t CMatrix::Index(int row, int col) const {
  assert(row >= 0 && row < dataRows_ && col >= 0 && col < dataCols_);
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(dataCols_) +
         static_cast<std::size_t>(col);
}

void CMatrix::ResizeStorage(int rows, int cols) {
  // Negative counts become 0 here, since cast to size_t they would ask for an enormous block.
  dataRows_ = std::max(rows, 0);
  dataCols_ = std::max(cols, 0);
  data_.assign(static_cast<std::size_t>(dataRows_) * static_cast<std::size_t>(dataCols_), 0.0);
}

void CMatrix::DropStorage() {
  data_.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back.
  data_.shrink_to_fit();
  dataRows_ = 0;
  dataCols_ = 0;
}

void CMatrix::SetData(const std::vector<std::vector<double>>& rows) {
  Clear();
  const int rowCount = static_cast<int>(rows.size());
  const int colCount = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  rowCount_ = rowCount;
  colCount_ = colCount;
  ResizeStorage(rowCount, colCount);
  for (int i = 0; i < rowCount; ++i) {
    const std::vector<double>& row = rows[i];
    const int n = std::min(colCount, static_cast<int>(row.size()));
    // Cells past a short row keep the zeros from ResizeStorage: {{1, 2}, {3}} gives the rows 1 2
    // and 3 0.
    for (int j = 0; j < n; ++j) At(i, j) = row[j];
  }
}

void CMatrix::SetColumns(const std::vector<std::vector<double>>& columns) {
  Clear();
  const int colCount = static_cast<int>(columns.size());
  const int rowCount = columns.empty() ? 0 : static_cast<int>(columns.front().size());
  rowCount_ = rowCount;
  colCount_ = colCount;
  ResizeStorage(rowCount, colCount);
  for (int j = 0; j < colCount; ++j) {
    const std::vector<double>& column = columns[j];
    const int n = std::min(rowCount, static_cast<int>(column.size()));
    for (int i = 0; i < n; ++i) At(i, j) = column[i];
  }
}

void CMatrix::Transpose(CMatrix& out) const {
  if (!HasDenseStorage()) return;
  std::vector<double> t(data_.size());
  for (int i = 0; i < rowCount_; ++i) {
    for (int j = 0; j < colCount_; ++j) {
      // The result's rows are rowCount_ long: in a 2 x 3 matrix, element (0, 2) moves from
      // position 2 to 2 * 2 + 0 = 4.
      t[static_cast<std::size_t>(j) * rowCount_ + i] = At(i, j);
    }
  }
  StoreInto(out, t, colCount_, rowCount_);
}

void CMatrix::AppendColumns(const CMatrix& b) {
  if (b.GetRows() != rowCount_ || !HasDenseStorage() || !b.HasDenseStorage()) return;
  const int cols = colCount_ + b.colCount_;
  // Longer rows shift every later element in row-major order, so the join needs a new array.
  std::vector<double> joined(static_cast<std::size_t>(rowCount_) * cols);
  for (int i = 0; i < rowCount_; ++i) {
    double* dst = joined.data() + static_cast<std::size_t>(i) * cols;
    for (int j = 0; j < colCount_; ++j) dst[j] = At(i, j);
    for (int j = 0; j < b.colCount_; ++j) dst[colCount_ + j] = b.At(i, j);
  }
  // Counts and storage change only after the copying, because At computes positions from
  // dataCols_; this also lets b be this matrix.
  colCount_ = cols;
  dataCols_ = cols;
  data_ = std::move(joined);
}

void CMatrix::AppendRows(const CMatrix& b) {
  if (b.GetCols() != colCount_ || !HasDenseStorage() || !b.HasDenseStorage()) return;
  // Copy first: b may be this matrix.
  std::vector<double> tail = b.data_;
  // With equal column counts, new rows simply follow the old ones in row-major order.
  data_.insert(data_.end(), tail.begin(), tail.end());
  rowCount_ += b.rowCount_;
  dataRows_ = rowCount_;
}

void CMatrix::SetIdentityMinus() {
  if (rowCount_ != colCount_ || rowCount_ == 0 || !HasDenseStorage()) return;
  for (int i = 0; i < rowCount_; ++i) {
    for (int j = 0; j < colCount_; ++j) {
      double& a = At(i, j);
      // A 0.3 on the diagonal becomes 0.7, and a 0.3 elsewhere becomes -0.3.
      a = (i == j) ? 1.0 - a : -a;
    }
  }
}

void CMatrix::Scale(double x) {
  if (rowCount_ != colCount_ || !HasDenseStorage()) return;
  for (double& a : data_) a = x * a;
}

void CMatrix::Multiply(const CMatrix& b, CMatrix& out) const {
  if (b.GetRows() != colCount_ || !HasDenseStorage() || !b.HasDenseStorage()) return;
  const int n = b.colCount_;
  std::vector<double> product(static_cast<std::size_t>(rowCount_) * n, 0.0);
  // Row by row with the k loop outside the j loop: each element still sums its terms in
  // increasing k from 0.0.
  for (int i = 0; i < rowCount_; ++i) {
    double* acc = product.data() + static_cast<std::size_t>(i) * n;
    for (int k = 0; k < colCount_; ++k) {
      const double a = At(i, k);
      const double* brow = b.data_.data() + static_cast<std::size_t>(k) * n;
      // Both pointers advance along contiguous rows, which suits the cache better than walking
      // down a column of b.
      for (int j = 0; j < n; ++j) acc[j] += brow[j] * a;
    }
  }
  StoreInto(out, product, rowCount_, n);
}

void CMatrix::Clear() {
  DropStorage();
  rowCount_ = 0;
  colCount_ = 0;
}

void CMatrix::Subtract(const CMatrix& b) {
  if (b.GetRows() != rowCount_ || b.GetCols() != colCount_ || !HasDenseStorage() ||
      !b.HasDenseStorage()) {
    return;
  }
  // Equal shapes and dense storage make one flat index address the same cell in both matrices.
  for (std::size_t k = 0; k < data_.size(); ++k) data_[k] -= b.data_[k];
}

void CMatrix::AddToDiagonal(double x) {
  if (rowCount_ != colCount_ || !HasDenseStorage()) return;
  for (int i = 0; i < rowCount_; ++i) At(i, i) += x;
}

void CMatrix::Add(const CMatrix& b) {
  if (b.GetRows() != rowCount_ || b.GetCols() != colCount_ || !HasDenseStorage() ||
      !b.HasDenseStorage()) {
    return;
  }
  for (std::size_t k = 0; k < data_.size(); ++k) data_[k] += b.data_[k];
}

void CMatrix::Resize(int rows, int cols) {
  // A negative count is kept here while the storage count becomes 0, so HasDenseStorage then fails
  // and the dense operations refuse the matrix.
  rowCount_ = rows;
  colCount_ = cols;
  ResizeStorage(rows, cols);
}

double CMatrix::Get(int row, int col) const { return At(row, col); }

void CMatrix::Set(int row, int col, double value) { At(row, col) = value; }

// Works in place: once a pivot column is eliminated, its cells hold a column of the growing
// inverse instead of zeros and a one. The row and column swaps are recorded for each step and
// undone at the end.
bool CMatrix::GaussJordanInvert(std::vector<double>& a, int n) {
  const std::size_t stride = static_cast<std::size_t>(n);
  auto el = [&a, stride](int r, int c) -> double& { return a[r * stride + c]; };
  std::vector<int> pivotRow(stride), pivotCol(stride);
  for (int i = 0; i < n; ++i) {
    // Full pivoting: the first largest magnitude in the remaining block.
    double largest = 0.0;
    int pr = i, pc = i;
    for (int k = i; k < n; ++k) {
      for (int j = i; j < n; ++j) {
        const double m = std::fabs(el(k, j));
        // The strict comparison keeps the first of equal magnitudes. If the remaining block is all
        // zeros, pr and pc stay at i and the pivot test below fails.
        if (m > largest) {
          largest = m;
          pr = k;
          pc = j;
        }
      }
    }
    pivotRow[i] = pr;
    pivotCol[i] = pc;
    if (IsNegligible(el(pr, pc))) return false;
    if (pr != i) {
      // Whole rows are swapped, finished columns included, because those already hold parts of the
      // inverse.
      std::swap_ranges(&el(i, 0), &el(i, 0) + n, &el(pr, 0));
    }
    if (pc != i) {
      for (int k = 0; k < n; ++k) std::swap(el(k, i), el(k, pc));
    }
    double* pivot = &el(i, 0);
    // For the rows 4 2 and 2 2, step 0 leaves 0.25 0.5 and -0.5 1; step 1 then gives the inverse,
    // 0.5 -0.5 and -0.5 1.
    pivot[i] = 1.0 / pivot[i];
    const double inv = pivot[i];
    for (int j = 0; j < n; ++j) {
      if (j != i) pivot[j] = inv * pivot[j];
    }
    for (int k = 0; k < n; ++k) {
      if (k == i) continue;
      double* row = &el(k, 0);
      const double f = row[i];
      // Column i is left out of both loops, as its old values are still needed for the scaling by
      // -inv below.
      for (int j = 0; j < i; ++j) row[j] -= f * pivot[j];
      for (int j = i + 1; j < n; ++j) row[j] -= f * pivot[j];
    }
    for (int k = 0; k < n; ++k) {
      if (k != i) el(k, i) = -inv * el(k, i);
    }
  }
  // Swaps are undone last to first with the roles exchanged: a column swap in the matrix is a row
  // swap in its inverse, and the reverse.
  for (int i = n - 1; i >= 0; --i) {
    if (pivotCol[i] != i) std::swap_ranges(&el(i, 0), &el(i, 0) + n, &el(pivotCol[i], 0));
    if (pivotRow[i] != i) {
      for (int k = 0; k < n; ++k) std::swap(el(k, i), el(k, pivotRow[i]));
    }
  }
  return true;
}

// values must not be out's own storage, which Clear discards. After the swap it holds out's former
// zeros, so callers should not read it again.
void CMatrix::StoreInto(CMatrix& out, std::vector<double>& values, int rows, int cols) {
  out.Clear();
  out.Resize(rows, cols);
  if (out.dataRows_ == rows && out.dataCols_ == cols && out.data_.size() == values.size()) {
    out.data_.swap(values);
    return;
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      // Reached when Resize did not give out matching dense storage; the virtual Set then places
      // each element.
      out.Set(i, j, values[static_cast<std::size_t>(i) * cols + j]);
    }
  }
}

bool CMatrix::Invert(CMatrix& out) const {
  if (rowCount_ != colCount_ || !HasDenseStorage()) return false;
  std::vector<double> a = data_;
  const bool ok = GaussJordanInvert(a, rowCount_);
  StoreInto(out, a, rowCount_, colCount_);
  return ok;
}

// Each pass eliminates the pivot at (0, 0), moves the remaining triangle one place up and left,
// and puts the pivot's row at the bottom. After n passes each index has been the pivot once and
// the order is restored.
bool CMatrix::InvertSymmetric(CMatrix& out) const {
  if (rowCount_ != colCount_ || !HasDenseStorage()) return false;
  const int n = rowCount_;
  std::vector<double> a = data_;
  auto el = [&a, n](int r, int c) -> double& { return a[static_cast<std::size_t>(r) * n + c]; };
  std::vector<double> h(static_cast<std::size_t>(n), 0.0);
  bool ok = true;
  for (int m = n - 1; m >= 0 && ok; --m) {
    const double x = el(0, 0);
    if (IsNegligible(x)) {
      ok = false;
      break;
    }
    for (int i = 1; i < n; ++i) {
      const double t = el(i, 0);
      // Indices up to m have not been pivots yet and take the minus sign; later ones have. For the
      // rows 4 2 and 2 2, h[1] is -0.5 in both passes.
      h[i] = (i <= m) ? -(t / x) : t / x;
      // Reads row i and writes row i - 1, so with i rising nothing is overwritten before it is
      // used. h waits until after the loop because the bottom row is still being read.
      for (int k = 1; k <= i; ++k) el(i - 1, k - 1) = t * h[k] + el(i, k);
    }
    el(n - 1, n - 1) = 1.0 / x;
    for (int i = 1; i < n; ++i) el(n - 1, i - 1) = h[i];
  }
  if (ok) {
    for (int r = 0; r < n; ++r) {
      // The passes use the lower triangle only, so the upper one is stale until mirrored here.
      for (int j = r + 1; j < n; ++j) el(r, j) = el(j, r);
    }
  }
  StoreInto(out, a, n, n);
  return ok;
}

// Builds L column by column in a copy. The rows 4 2 and 2 2 give 2 0 and 1 1: sqrt(4), 2 / 2, then
// sqrt(2 - 1 * 1).
bool CMatrix::Cholesky(CMatrix& out) const {
  if (rowCount_ != colCount_ || !HasDenseStorage()) return false;
  const int n = rowCount_;
  std::vector<double> a = data_;
  auto row = [&a, n](int r) { return a.data() + static_cast<std::size_t>(r) * n; };
  auto factor = [&]() -> bool {
    if (n == 0) return true;
    const double c = a[0];
    if (c + 1.0 == 1.0 || c < 0.0) return false;
    a[0] = std::sqrt(c);
    for (int i = 1; i < n; ++i) row(i)[0] /= a[0];
    for (int k = 1; k < n; ++k) {
      double* rk = row(k);
      double sum = 0.0;
      for (int m = 0; m < k; ++m) sum += rk[m] * rk[m];
      rk[k] -= sum;
      const double d = rk[k];
      // A pivot that is negligible or negative after the subtraction means the matrix is not
      // positive definite.
      if (d + 1.0 == 1.0 || d < 0.0) return false;
      rk[k] = std::sqrt(d);
      for (int i = k + 1; i < n; ++i) {
        double* ri = row(i);
        double dot = 0.0;
        // Uses the first k values of rows i and k, which earlier columns have already made final.
        for (int m = 0; m < k; ++m) dot += ri[m] * rk[m];
        ri[k] -= dot;
        ri[k] /= rk[k];
      }
    }
    // Clears the input's values above the diagonal, which the factorisation never touched.
    for (int r = 0; r < n; ++r) std::fill(row(r) + r + 1, row(r) + n, 0.0);
    return true;
  };
  const bool ok = factor();
  StoreInto(out, a, n, n);
  return ok;
}

void CMatrix::SetFromMathVector(const CMathVector& v) {
  const int n = v.GetCount();
  Resize(n, 1);
  // ElementAt gives null only for an empty vector, and then this loop does not run.
  for (int i = 0; i < n; ++i) Set(i, 0, *v.ElementAt(static_cast<unsigned int>(i)));
}

void CMatrix::SetFromVector(const std::vector<double>& v) {
  const int n = static_cast<int>(v.size());
  Resize(n, 1);
  for (int i = 0; i < n; ++i) Set(i, 0, v[i]);
}

void CMatrix::SetFromVectorCopy(std::vector<double> v) {
  Clear();
  SetFromVector(v);
}

void CMatrix::Assign(const CMatrix& b) {
  if (&b == this) return;
  rowCount_ = b.rowCount_;
  colCount_ = b.colCount_;
  // Storage counts are copied as they are, so a mismatch with the logical counts carries over too.
  dataRows_ = b.dataRows_;
  dataCols_ = b.dataCols_;
  data_ = b.data_;
}

bool CMatrix::IsEqual(const CMatrix& b) const {
  // Logical counts are not compared, so a change by SetRows alone goes unnoticed. A NaN element
  // makes even a matrix and its copy unequal.
  return dataRows_ == b.dataRows_ && dataCols_ == b.dataCols_ && data_ == b.data_;
}
