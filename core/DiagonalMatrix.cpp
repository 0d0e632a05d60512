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
  size_ = 0;
}

void CDiagonalMatrix::MultiplySparse(const CSparseMatrix& s, CMatrix& out) const {
  if (s.GetRows() != size_) return;
  const int cols = s.GetCols();
  std::vector<CMatrixEntry> product;
  for (int r = 0; r < std::min(size_, s.GetRowSlotCount()); ++r) {
    for (const CSparseMatrix::Entry& e : s.RowEntries(r)) {
      if (e.column >= 0 && e.column < cols) product.push_back({r, e.column, diagonal_[r] * e.value});
    }
  }
  out.Clear();
  out.Resize(size_, cols);
  for (const CMatrixEntry& e : product) out.Set(e.row, e.column, e.value);
}

void CDiagonalMatrix::MultiplyDense(const CMatrix& a, CMatrix& out) const {
  if (a.GetRows() != size_) return;
  const int cols = a.GetCols();
  std::vector<double> product(static_cast<std::size_t>(size_) * static_cast<std::size_t>(std::max(cols, 0)));
  for (int i = 0; i < size_; ++i) {
    for (int j = 0; j < cols; ++j) product[static_cast<std::size_t>(i) * cols + j] = a.Get(i, j) * diagonal_[i];
  }
  StoreInto(out, product, size_, cols);
}

void CDiagonalMatrix::MultiplyDiagonal(const CDiagonalMatrix& e, CDiagonalMatrix& out) const {
  if (e.GetDiagonalSize() != size_) return;
  std::vector<double> product(static_cast<std::size_t>(size_));
  for (int i = 0; i < size_; ++i) product[i] = e.GetEntry(i, i) * diagonal_[i];
  out.Clear();
  out.SetSize(size_);
  for (int i = 0; i < size_; ++i) out.SetEntry(i, i, product[i]);
}

void CDiagonalMatrix::SubtractDiagonal(const CDiagonalMatrix& e) {
  if (e.GetDiagonalSize() != size_) return;
  for (int i = 0; i < size_; ++i) diagonal_[i] -= e.GetEntry(i, i);
}

void CDiagonalMatrix::AddDiagonal(const CDiagonalMatrix& e) {
  if (e.GetDiagonalSize() != size_) return;
  for (int i = 0; i < size_; ++i) diagonal_[i] += e.GetEntry(i, i);
}

CDiagonalMatrix CDiagonalMatrix::Sqrt() const {
  CDiagonalMatrix root;
  root.SetSize(size_);
  for (int i = 0; i < size_; ++i) root.diagonal_[i] = std::sqrt(diagonal_[i]);
  return root;
}

CDiagonalMatrix CDiagonalMatrix::NegSqrt() const {
  CDiagonalMatrix root;
  root.SetSize(size_);
  for (int i = 0; i < size_; ++i) root.diagonal_[i] = -std::sqrt(diagonal_[i]);
  return root;
}

void CDiagonalMatrix::SetSize(int n) {
  size_ = n > 0 ? n : 0;
  diagonal_.assign(static_cast<std::size_t>(size_), 0.0);
}

double CDiagonalMatrix::GetEntry(int i, int j) const {
  if (i != j) return 0.0;
  assert(i >= 0 && i < size_);
  return diagonal_[static_cast<std::size_t>(i)];
}

void CDiagonalMatrix::SetEntry(int i, int j, double v) {
  if (i != j) return;
  assert(i >= 0 && i < size_);
  diagonal_[static_cast<std::size_t>(i)] = v;
}

bool CDiagonalMatrix::InvertDiagonal(CDiagonalMatrix& out) const {
  // Read first: out may be this matrix.
  const std::vector<double> d = diagonal_;
  const int n = size_;
  out.Clear();
  out.SetSize(n);
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(d[i]) >= 1e-8)) return false;  // also catches NaN
    out.SetEntry(i, i, 1.0 / d[i]);
  }
  return true;
}

void CDiagonalMatrix::AssignDiagonal(const CDiagonalMatrix& e) {
  diagonal_ = e.diagonal_;
  size_ = e.size_;
}

bool CDiagonalMatrix::IsEqualDiagonal(const CDiagonalMatrix& e) const {
  return diagonal_ == e.diagonal_;
}

void CDiagonalMatrix::ToDense(CMatrix& out) const {
  std::vector<double> dense(static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_), 0.0);
  for (int i = 0; i < size_; ++i) dense[static_cast<std::size_t>(i) * size_ + i] = diagonal_[i];
  StoreInto(out, dense, size_, size_);
}

void CDiagonalMatrix::SetFromMatrixDiagonal(const CMatrix& a) {
  if (a.GetRows() != a.GetCols()) return;
  const int n = a.GetRows();
  std::vector<double> d(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) d[i] = a.Get(i, i);
  Clear();
  SetSize(n);
  diagonal_ = std::move(d);
}

void CDiagonalMatrix::SetDiagonalFromVector(const std::vector<double>& v) {
  std::vector<double> copy = v;
  Clear();
  SetSize(static_cast<int>(copy.size()));
  diagonal_ = std::move(copy);
}
