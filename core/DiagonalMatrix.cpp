/*
 * Does arithmetic on a matrix stored as its diagonal alone, so products and inverses cost one
 * scaling per element instead of a full matrix product. Results that go to another matrix are
 * computed into a local buffer or from a local copy before the output is cleared or overwritten.
 * Operands whose sizes disagree make an operation return early with nothing changed and no error
 * reported, so callers check sizes themselves.
 */
#include "core/DiagonalMatrix.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/SparseMatrix.h"

void CDiagonalMatrix::SetIdentityMinus() {
  for (double& d : diagonal_) d = 1.0 - d;
}

void CDiagonalMatrix::Clear() {
  diagonal_.clear();
}

void CDiagonalMatrix::MultiplySparse(const CSparseMatrix& s, CMatrix& out) const {
  const int n = GetDiagonalSize();
  if (s.GetRows() != n) return;
  const int cols = s.GetCols();
  std::vector<CMatrixEntry> product;
  // Row r of the product is row r of S scaled by d[r]. Rows past S's slot count are not visited
  // and contribute no entries.
  for (int r = 0; r < std::min(n, s.GetRowSlotCount()); ++r) {
    for (const CSparseMatrix::Entry& e : s.RowEntries(r)) {
      if (e.column >= 0 && e.column < cols) product.push_back({r, e.column, diagonal_[r] * e.value});
    }
  }
  out.Clear();
  out.Resize(GetDiagonalSize(), cols);  // read after Clear, as out may be this matrix
  for (const CMatrixEntry& e : product) out.Set(e.row, e.column, e.value);
}

void CDiagonalMatrix::MultiplyDense(const CMatrix& a, CMatrix& out) const {
  const int n = GetDiagonalSize();
  if (a.GetRows() != n) return;
  const int cols = a.GetCols();
  // The buffer is row by row: with 3 columns, element (1, 2) lands at 1 * 3 + 2 = 5. It is filled
  // before out is written, so out may be the same object as A.
  std::vector<double> product(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(cols, 0)));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < cols; ++j) product[static_cast<std::size_t>(i) * cols + j] = a.Get(i, j) * diagonal_[i];
  }
  StoreInto(out, product, n, cols);
}

void CDiagonalMatrix::MultiplyDiagonal(const CDiagonalMatrix& e, CDiagonalMatrix& out) const {
  const int n = GetDiagonalSize();
  if (e.GetDiagonalSize() != n) return;
  std::vector<double> product(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) product[i] = e.GetEntry(i, i) * diagonal_[i];
  out.Clear();
  // The size is read after Clear, as out may be this matrix.
  out.SetSize(GetDiagonalSize());
  for (int i = 0; i < GetDiagonalSize(); ++i) out.SetEntry(i, i, product[i]);
}

void CDiagonalMatrix::SubtractDiagonal(const CDiagonalMatrix& e) {
  const int n = GetDiagonalSize();
  if (e.GetDiagonalSize() != n) return;
  for (int i = 0; i < n; ++i) diagonal_[i] -= e.GetEntry(i, i);
}

void CDiagonalMatrix::AddDiagonal(const CDiagonalMatrix& e) {
  const int n = GetDiagonalSize();
  if (e.GetDiagonalSize() != n) return;
  for (int i = 0; i < n; ++i) diagonal_[i] += e.GetEntry(i, i);
}

CDiagonalMatrix CDiagonalMatrix::Sqrt() const {
  CDiagonalMatrix root;
  root.diagonal_ = diagonal_;
  for (double& d : root.diagonal_) d = std::sqrt(d);
  return root;
}

// The negated root, not the reciprocal root: 4 becomes -2, not 0.5.
CDiagonalMatrix CDiagonalMatrix::NegSqrt() const {
  CDiagonalMatrix root;
  root.diagonal_ = diagonal_;
  for (double& d : root.diagonal_) d = -std::sqrt(d);
  return root;
}

// Old values are dropped even when the size stays the same; a negative n gives an empty diagonal.
void CDiagonalMatrix::SetSize(int n) {
  diagonal_.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
}

double CDiagonalMatrix::GetEntry(int i, int j) const {
  // Off-diagonal reads return before the range check, so only i = j needs an index within the
  // size. That check is an assert, absent when NDEBUG is defined.
  if (i != j) return 0.0;
  assert(i >= 0 && i < GetDiagonalSize());
  return diagonal_[static_cast<std::size_t>(i)];
}

void CDiagonalMatrix::SetEntry(int i, int j, double v) {
  if (i != j) return;
  assert(i >= 0 && i < GetDiagonalSize());
  diagonal_[static_cast<std::size_t>(i)] = v;
}

bool CDiagonalMatrix::InvertDiagonal(CDiagonalMatrix& out) const {
  // Read first: out may be this matrix.
  const std::vector<double> d = diagonal_;
  const int n = GetDiagonalSize();
  out.Clear();
  out.SetSize(n);
  for (int i = 0; i < n; ++i) {
    // For example, {2, 1e-9, 4} stops at the second element and leaves {0.5, 0, 0} in out.
    if (!(std::fabs(d[i]) >= 1e-8)) return false;  // also catches NaN
    out.SetEntry(i, i, 1.0 / d[i]);
  }
  return true;
}

void CDiagonalMatrix::AssignDiagonal(const CDiagonalMatrix& e) {
  diagonal_ = e.diagonal_;
}

bool CDiagonalMatrix::IsEqualDiagonal(const CDiagonalMatrix& e) const {
  // A NaN element makes the result false, even against itself, while 0.0 and -0.0 compare equal.
  return diagonal_ == e.diagonal_;
}

void CDiagonalMatrix::ToDense(CMatrix& out) const {
  const int n = GetDiagonalSize();
  std::vector<double> dense(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) dense[static_cast<std::size_t>(i) * n + i] = diagonal_[i];
  StoreInto(out, dense, n, n);
}

void CDiagonalMatrix::SetFromMatrixDiagonal(const CMatrix& a) {
  // A matrix that is not square leaves the present diagonal as it was.
  if (a.GetRows() != a.GetCols()) return;
  const int n = a.GetRows();
  std::vector<double> d(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) d[i] = a.Get(i, i);
  diagonal_ = std::move(d);
}

void CDiagonalMatrix::SetDiagonalFromVector(const std::vector<double>& v) {
  diagonal_ = v;
}
