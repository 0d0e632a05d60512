/*
 * Matrix-vector products for augmented, sparse and diagonal matrices. Sizes are checked before y
 * is touched, so a refused call leaves it alone. The sparse product splits its rows into blocks
 * and writes straight into y's storage, since each row yields one element of its own. The other
 * three build a local result and move it into y at the end; in the transposed product different
 * rows add into the same elements, and it runs as one plain loop.
 */
#include "core/MatrixVectorMultiplier.h"

#include <algorithm>

#include "core/DiagonalMatrix.h"
#include "core/LineSums.h"
#include "core/MathVector.h"
#include "core/ParallelBlocks.h"
#include "core/SparseMatrix.h"

namespace {

// Rows per block of the row-parallel product.
constexpr std::size_t kRowBlock = 1024;

}  // namespace

bool CMatrixVectorMultiplier::MultiplyAugmented(const CMatrix& a, double lambda,
                                                const std::vector<double>& x,
                                                std::vector<double>& y) const {
  const int m = a.GetRows();
  const int n = a.GetCols();
  // Negative counts are ruled out before the casts, which would turn them into huge sizes; adding
  // as size_t keeps n + m from overflowing int.
  if (m < 0 || n < 0 || x.size() != static_cast<std::size_t>(n) + static_cast<std::size_t>(m)) {
    return false;
  }
  std::vector<double> result(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += a.Get(i, j) * x[j];
    // The identity block picks one value from x's tail for each row: A = [1 2], lambda = 0.5 and x
    // = {3, 4, 6} give 3 + 8 + 3 = 14.
    result[i] = sum + lambda * x[static_cast<std::size_t>(n) + i];
  }
  y = std::move(result);
  return true;
}

bool CMatrixVectorMultiplier::Multiply(const CSparseMatrix& a, const CMathVector& x,
                                       std::vector<double>& y) const {
  const int m = a.GetRows();
  if (x.GetCount() != a.GetCols() || m < 0) return false;
  // y's storage is reused (a fresh block per product would cost page faults on large ones),
  // unless it is x's own.
  std::vector<double> own;
  std::vector<double>& result = &y == &x.GetData() ? own : y;
  // Every row up to the last stored one is written below; only those after it need zeros.
  const std::size_t rows = x.GetCount() > 0 ? static_cast<std::size_t>(std::min(m, a.GetRowSlotCount())) : 0;
  // Old values may survive the resize; with 5 rows and 3 row slots, the fill clears elements 3 and
  // 4 and the sums overwrite 0 to 2.
  result.resize(static_cast<std::size_t>(m));
  std::fill(result.begin() + static_cast<std::ptrdiff_t>(rows), result.end(), 0.0);
  if (rows > 0) {
    const double* values = x.GetData().data();
    // A column beyond the vector (or negative, taken as unsigned) reads its last element.
    const unsigned int last = static_cast<unsigned int>(x.GetCount() - 1);
    // Plain pointers keep the by-value captures cheap and aimed at the real data; capturing result
    // itself would copy the vector.
    double* out = result.data();
    const CSparseMatrix* matrix = &a;
    parallel_blocks::ForEachBlock(rows, kRowBlock, a.GetStoredEntryCount() + rows,
                                  [=](std::size_t begin, std::size_t end) {
      SumLinesFourAtATime(
          begin, end, [=](std::size_t r) { return matrix->RowEntries(static_cast<int>(r)); },
          [=](std::span<const CSparseMatrix::Entry> row, std::size_t t) {
            const CSparseMatrix::Entry& e = row[t];
            return e.value * values[std::min(static_cast<unsigned int>(e.column), last)];
          },
          [=](std::size_t r, double sum) { out[r] = sum; });
    });
  }
  // Here y is x's own storage, so it may be replaced only now that every row has read x.
  if (&result == &own) y = std::move(own);
  return true;
}

bool CMatrixVectorMultiplier::MultiplyTransposed(const CSparseMatrix& a, const CMathVector& x,
                                                 std::vector<double>& y) const {
  const int n = a.GetCols();
  if (x.GetCount() != a.GetRows() || n < 0) return false;
  // Must start at zero: the loop accumulates, and columns without entries are never written.
  std::vector<double> result(static_cast<std::size_t>(n), 0.0);
  // With x non-empty ElementAt cannot return null, and a row slot beyond x's count reads its last
  // value.
  if (x.GetCount() > 0) {
    for (int r = 0; r < a.GetRowSlotCount(); ++r) {
      const double xr = *x.ElementAt(static_cast<unsigned int>(r));
      for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
        // The column is a write position here, so entries outside the shape are skipped, whereas
        // Multiply lets them read x's last element.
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
  // Only the diagonal is read: entries 2 and 3 with x = {5, 7} give {10, 21}.
  for (int i = 0; i < n; ++i) result[i] = d.GetEntry(i, i) * values[i];
  y = std::move(result);
  return true;
}
