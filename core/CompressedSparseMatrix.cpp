#include "core/CompressedSparseMatrix.h"

#include <algorithm>

#include "core/LineSums.h"
#include "core/ParallelBlocks.h"
#include "core/SparseMatrix.h"

namespace {

// Rows (or columns) per block of a product.
constexpr std::size_t kLineBlock = 1024;

}  // namespace

CCompressedSparseMatrix::CCompressedSparseMatrix(const CSparseMatrix& a)
    : CCompressedSparseMatrix(a, a.GetRows(), a.GetCols()) {}

CCompressedSparseMatrix::CCompressedSparseMatrix(const CSparseMatrix& a, int rows, int cols)
    : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)) {
  const std::size_t m = static_cast<std::size_t>(rows_);
  const std::size_t n = static_cast<std::size_t>(cols_);
  const int stored = std::min(rows_, a.GetRowSlotCount());

  rowStart_.assign(m + 1, 0);
  colStart_.assign(n + 1, 0);
  std::size_t count = 0;
  for (int r = 0; r < stored; ++r) {
    for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
      if (e.column >= 0 && e.column < cols_) {
        ++count;
        ++colStart_[static_cast<std::size_t>(e.column) + 1];
      }
    }
    rowStart_[static_cast<std::size_t>(r) + 1] = count;
  }
  for (std::size_t r = static_cast<std::size_t>(stored); r < m; ++r) rowStart_[r + 1] = count;
  for (std::size_t c = 0; c < n; ++c) colStart_[c + 1] += colStart_[c];

  rowColumn_.resize(count);
  rowValue_.resize(count);
  colRow_.resize(count);
  colValue_.resize(count);
  std::vector<std::size_t> next(colStart_.begin(), colStart_.end() - (n > 0 ? 1 : 0));
  std::size_t k = 0;
  for (int r = 0; r < stored; ++r) {
    for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
      if (e.column < 0 || e.column >= cols_) continue;
      rowColumn_[k] = e.column;
      rowValue_[k] = e.value;
      ++k;
      // Rows are visited in ascending order, so each column's list comes out sorted by row.
      const std::size_t slot = next[static_cast<std::size_t>(e.column)]++;
      colRow_[slot] = r;
      colValue_[slot] = e.value;
    }
  }
}

namespace {

// out[l] = s * out[l] + sum over line l's entries of value * x[index], for lines [begin, end).
void LineSums(const std::size_t* start, const int* index, const double* value, const double* x,
              double s, double* out, std::size_t begin, std::size_t end) {
  const bool keep = s != 0.0;
  struct Range {
    std::size_t first;
    std::size_t count;
    std::size_t size() const { return count; }
  };
  SumLinesFourAtATime(
      begin, end, [=](std::size_t l) { return Range{start[l], start[l + 1] - start[l]}; },
      [=](const Range& line, std::size_t t) {
        const std::size_t k = line.first + t;
        return value[k] * x[index[k]];
      },
      [=](std::size_t l, double sum) { out[l] = keep ? s * out[l] + sum : sum; });
}

}  // namespace

void CCompressedSparseMatrix::MultiplyAddScaled(const double* x, double s, double* y) const {
  const std::size_t* start = rowStart_.data();
  const int* column = rowColumn_.data();
  const double* value = rowValue_.data();
  parallel_blocks::ForEachBlock(
      static_cast<std::size_t>(rows_), kLineBlock, GetEntryCount() + static_cast<std::size_t>(rows_),
      [=](std::size_t begin, std::size_t end) { LineSums(start, column, value, x, s, y, begin, end); });
}

void CCompressedSparseMatrix::MultiplyTransposedAddScaled(const double* y, double s, double* x) const {
  const std::size_t* start = colStart_.data();
  const int* row = colRow_.data();
  const double* value = colValue_.data();
  parallel_blocks::ForEachBlock(
      static_cast<std::size_t>(cols_), kLineBlock, GetEntryCount() + static_cast<std::size_t>(cols_),
      [=](std::size_t begin, std::size_t end) { LineSums(start, row, value, y, s, x, begin, end); });
}
