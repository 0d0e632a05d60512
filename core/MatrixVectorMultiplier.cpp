#include "core/MatrixVectorMultiplier.h"

#include <algorithm>

#include "core/DiagonalMatrix.h"
#include "core/MathVector.h"
#include "core/SparseMatrix.h"

bool CMatrixVectorMultiplier::MultiplyAugmented(const CMatrix& a, double lambda,
                                                const std::vector<double>& x,
                                                std::vector<double>& y) const {
  const int m = a.GetRows();
  const int n = a.GetCols();
  if (m < 0 || n < 0 || x.size() != static_cast<std::size_t>(n) + static_cast<std::size_t>(m)) {
    return false;
  }
  std::vector<double> result(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += a.Get(i, j) * x[j];
    result[i] = sum + lambda * x[static_cast<std::size_t>(n) + i];
  }
  y = std::move(result);
  return true;
}

bool CMatrixVectorMultiplier::Multiply(const CSparseMatrix& a, const CMathVector& x,
                                       std::vector<double>& y) const {
  const int m = a.GetRows();
  if (x.GetCount() != a.GetCols() || m < 0) return false;
  std::vector<double> result(static_cast<std::size_t>(m), 0.0);
  if (x.GetCount() > 0) {
    const int rows = std::min(m, a.GetRowSlotCount());
    for (int r = 0; r < rows; ++r) {
      double sum = 0.0;
      for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
        sum += e.value * *x.ElementAt(static_cast<unsigned int>(e.column));
      }
      result[r] = sum;
    }
  }
  y = std::move(result);
  return true;
}

bool CMatrixVectorMultiplier::MultiplyTransposed(const CSparseMatrix& a, const CMathVector& x,
                                                 std::vector<double>& y) const {
  const int n = a.GetCols();
  if (x.GetCount() != a.GetRows() || n < 0) return false;
  std::vector<double> result(static_cast<std::size_t>(n), 0.0);
  if (x.GetCount() > 0) {
    for (int r = 0; r < a.GetRowSlotCount(); ++r) {
      const double xr = *x.ElementAt(static_cast<unsigned int>(r));
      for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
        if (e.column >= 0 && e.column < n) result[e.column] += e.value * xr;
      }
    }
  }
  y = std::move(result);
  return true;
}

bool CMatrixVectorMultiplier::MultiplyDiagonal(const CDiagonalMatrix& d, const CMathVector& x,
                                               std::vector<double>& y) const {
  const int n = d.GetDiagonalSize();
  if (x.GetCount() != n) return false;
  const std::vector<double>& values = x.GetData();
  std::vector<double> result(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) result[i] = d.GetEntry(i, i) * values[i];
  y = std::move(result);
  return true;
}
