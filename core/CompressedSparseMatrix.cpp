#include "core/CompressedSparseMatrix.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/LineSums.h"
#include "core/ParallelBlocks.h"
#include "core/SparseMatrix.h"

namespace {

// Rows (or columns) per block of a product.
constexpr std::size_t kLineBlock = 1024;

// The stretch of one row's (or column's) entries in the arrays.
struct Range {
  std::size_t first;
  std::size_t count;
  std::size_t size() const { return count; }
};

}  // namespace

CCompressedSparseMatrix::CCompressedSparseMatrix(const CSparseMatrix& a)
    : CCompressedSparseMatrix(a, a.GetRows(), a.GetCols()) {}

CCompressedSparseMatrix::CCompressedSparseMatrix(const CSparseMatrix& a, int rows, int cols)
    : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)) {
  using parallel_blocks::ForEachBlock;
  const std::size_t m = static_cast<std::size_t>(rows_);
  const std::size_t n = static_cast<std::size_t>(cols_);
  const std::size_t stored = static_cast<std::size_t>(std::min(rows_, a.GetRowSlotCount()));
  const int colLimit = cols_;
  // A row keeps its entries sorted by column, so those within the shape are one stretch.
  auto inShape = [&a, colLimit](std::size_t r) {
    const std::span<const CSparseMatrix::Entry> row = a.RowEntries(static_cast<int>(r));
    auto below = [](const CSparseMatrix::Entry& e, int c) { return e.column < c; };
    const auto first = std::lower_bound(row.begin(), row.end(), 0, below);
    const auto last = std::lower_bound(first, row.end(), colLimit, below);
    return row.subspan(static_cast<std::size_t>(first - row.begin()), static_cast<std::size_t>(last - first));
  };

  // Rows: counts, their running sum, then the entries, each row on its own.
  rowStart_.assign(m + 1, 0);
  std::size_t* rowStart = rowStart_.data();
  ForEachBlock(stored, kLineBlock, stored, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) rowStart[r + 1] = inShape(r).size();
  });
  for (std::size_t r = 0; r < m; ++r) rowStart[r + 1] += rowStart[r];
  const std::size_t count = rowStart[m];
  rowColumn_.resize(count);
  rowValue_.resize(count);
  colRow_.resize(count);
  colValue_.resize(count);
  int* rowColumn = rowColumn_.data();
  double* rowValue = rowValue_.data();
  ForEachBlock(stored, kLineBlock, count + stored, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      std::size_t k = rowStart[r];
      for (const CSparseMatrix::Entry& e : inShape(r)) {
        rowColumn[k] = e.column;
        rowValue[k] = e.value;
        ++k;
      }
    }
  });

  // Columns: the rows are cut into a number of chunks fixed by the size of the matrix (never by
  // the threads); each chunk counts its entries per column, and a column's entries from chunk t
  // go after those of the earlier chunks. Within a chunk rows are visited in ascending order, so
  // every column lists its rows in ascending order.
  colStart_.assign(n + 1, 0);
  const std::size_t chunks = std::clamp<std::size_t>(count / (1u << 16), 1, 16);
  const std::size_t chunkRows = (m + chunks - 1) / std::max<std::size_t>(chunks, 1);
  std::vector<std::uint32_t> chunkCount(chunks * n, 0);  // [chunk][column]
  std::uint32_t* counts = chunkCount.data();
  ForEachBlock(chunks, 1, count, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      std::uint32_t* own = counts + t * n;
      const std::size_t last = std::min(m, (t + 1) * chunkRows);
      for (std::size_t k = rowStart[std::min(m, t * chunkRows)]; k < rowStart[last]; ++k) ++own[rowColumn[k]];
    }
  });
  std::size_t* colStart = colStart_.data();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t total = 0;
    for (std::size_t t = 0; t < chunks; ++t) total += counts[t * n + c];
    colStart[c + 1] = colStart[c] + total;
  }
  // Where each chunk's entries of a column begin.
  std::vector<std::size_t> next(chunks * n);
  std::size_t* nextSlot = next.data();
  ForEachBlock(n, kLineBlock, n * chunks, [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c) {
      std::size_t slot = colStart[c];
      for (std::size_t t = 0; t < chunks; ++t) {
        nextSlot[t * n + c] = slot;
        slot += counts[t * n + c];
      }
    }
  });
  int* colRow = colRow_.data();
  double* colValue = colValue_.data();
  ForEachBlock(chunks, 1, count, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      std::size_t* own = nextSlot + t * n;
      const std::size_t last = std::min(m, (t + 1) * chunkRows);
      for (std::size_t r = std::min(m, t * chunkRows); r < last; ++r) {
        for (std::size_t k = rowStart[r]; k < rowStart[r + 1]; ++k) {
          const std::size_t slot = own[rowColumn[k]]++;
          colRow[slot] = static_cast<int>(r);
          colValue[slot] = rowValue[k];
        }
      }
    }
  });
}

namespace {

// out[l] = s * (f * out[l]) + sum over line l's entries of value * (g * x[index]), for lines
// [begin, end); a factor of 1 is left out (it changes no bits).
void LineSums(const std::size_t* start, const int* index, const double* value, const double* x,
              double g, double s, double f, double* out, std::size_t begin, std::size_t end) {
  auto line = [=](std::size_t l) { return Range{start[l], start[l + 1] - start[l]}; };
  auto done = [=](std::size_t l, double sum) {
    out[l] = s == 0.0 ? sum : (f == 1.0 ? s * out[l] : s * (f * out[l])) + sum;
  };
  if (g == 1.0) {
    SumLinesFourAtATime(begin, end, line, [=](const Range& r, std::size_t t) {
      const std::size_t k = r.first + t;
      return value[k] * x[index[k]];
    }, done);
  } else {
    SumLinesFourAtATime(begin, end, line, [=](const Range& r, std::size_t t) {
      const std::size_t k = r.first + t;
      return value[k] * (g * x[index[k]]);
    }, done);
  }
}

}  // namespace

void CCompressedSparseMatrix::MultiplyAddScaled(const double* x, double s, double* y, double f) const {
  const std::size_t* start = rowStart_.data();
  const int* column = rowColumn_.data();
  const double* value = rowValue_.data();
  parallel_blocks::ForEachBlock(
      static_cast<std::size_t>(rows_), kLineBlock, GetEntryCount() + static_cast<std::size_t>(rows_),
      [=](std::size_t begin, std::size_t end) { LineSums(start, column, value, x, 1.0, s, f, y, begin, end); });
}

void CCompressedSparseMatrix::MultiplyTransposedAddScaled(const double* y, double s, double* x, double f) const {
  const std::size_t* start = colStart_.data();
  const int* row = colRow_.data();
  const double* value = colValue_.data();
  parallel_blocks::ForEachBlock(
      static_cast<std::size_t>(cols_), kLineBlock, GetEntryCount() + static_cast<std::size_t>(cols_),
      [=](std::size_t begin, std::size_t end) { LineSums(start, row, value, y, f, s, 1.0, x, begin, end); });
}

void CCompressedSparseMatrix::MultiplyTransposedSome(const double* y, const char* skip, double* x) const {
  const std::size_t* start = colStart_.data();
  const int* row = colRow_.data();
  const double* value = colValue_.data();
  parallel_blocks::ForEachBlock(
      static_cast<std::size_t>(cols_), kLineBlock, GetEntryCount() + static_cast<std::size_t>(cols_),
      [=](std::size_t begin, std::size_t end) {
        SumLinesFourAtATime(
            begin, end,
            [=](std::size_t c) { return skip[c] ? Range{0, 0} : Range{start[c], start[c + 1] - start[c]}; },
            [=](const Range& r, std::size_t t) {
              const std::size_t k = r.first + t;
              return value[k] * y[row[k]];
            },
            [=](std::size_t c, double sum) { x[c] = sum; });
      });
}
