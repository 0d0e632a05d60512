/*
 * Stores a matrix as one vector of entries per row, sorted by column, with storedCount_ kept in
 * step. Most writes go through Set, which keeps the order and the count; code that fills rows
 * directly must do both itself. Row slots are created on demand and Set does not check the shape,
 * so entries may lie outside it, and several operations filter them. Operations with an output
 * matrix collect their result before they resize it.
 */
#include "core/SparseMatrix.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

using Entry = CSparseMatrix::Entry;

// The first entry of the row (sorted by column) at or after the column.
template <typename Row>
auto FindColumn(Row& row, int col) {
  return std::lower_bound(row.begin(), row.end(), col,
                          [](const Entry& e, int c) { return e.column < c; });
}

// The row's entry of the column, or null when the row does not store it.
const Entry* FindEntry(std::span<const Entry> row, int col) {
  // The search may stop at a later column: looking for 3 among 2 and 5 finds 5, which means column
  // 3 is not stored.
  const auto it = FindColumn(row, col);
  return it != row.end() && it->column == col ? &*it : nullptr;
}

// a(r, c) = op(a(r, c), b(r, c)) for every entry b stores, when the shapes agree; b may be a.
template <typename Op>
void CombineStored(CSparseMatrix& a, const CSparseMatrix& b, Op op) {
  if (b.GetRows() != a.GetRows() || b.GetCols() != a.GetCols()) return;
  // Otherwise Set would write into the very rows being walked.
  if (&b == &a) {
    const CSparseMatrix copy(b);
    CombineStored(a, copy, op);
    return;
  }
  for (int r = 0; r < b.GetRowSlotCount(); ++r) {
    // Entries that only a stores are left alone, without a call of op. A result of zero is stored
    // like any other value, so 3 - 3 leaves an entry of 0.
    for (const Entry& e : b.RowEntries(r)) a.Set(r, e.column, op(a.GetEntry(r, e.column), e.value));
  }
}

}  // namespace

void CSparseMatrix::DropEntries() {
  rows_.clear();
  // clear alone would keep the capacity of the row table.
  rows_.shrink_to_fit();
  storedCount_ = 0;
}

std::vector<Entry>& CSparseMatrix::RowFor(int row) {
  const std::size_t r = static_cast<std::size_t>(row);
  // Growing the table may move the rows, so a reference returned earlier must not be used after a
  // call that grows it.
  if (r >= rows_.size()) rows_.resize(r + 1);
  return rows_[r];
}

// Creates the row slot if needed but no entries, so storedCount_ stays as it is.
void CSparseMatrix::ReserveRow(int row, std::size_t entries) {
  if (row < 0) return;
  RowFor(row).reserve(entries);
}

// Turns A into I - A on the stored entries: a diagonal 0.25 becomes 0.75, an off-diagonal 2
// becomes -2. A diagonal that is not stored gets no entry.
void CSparseMatrix::SetIdentityMinus() {
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    for (Entry& e : rows_[r]) {
      e.value = (static_cast<std::size_t>(e.column) == r && e.column >= 0) ? 1.0 - e.value : -e.value;
    }
  }
}

void CSparseMatrix::Clear() {
  DropEntries();
  CMatrix::Clear();
}

// Sets the new shape and drops all entries; nothing is carried over from the old contents.
void CSparseMatrix::Resize(int rows, int cols) {
  DropEntries();
  CMatrix::Clear();
  rowCount_ = rows;
  colCount_ = cols;
}

void CSparseMatrix::Set(int row, int col, double value) {
  assert(row >= 0 && "sparse rows are indexed from 0");
  if (row < 0) return;
  std::vector<Entry>& entries = RowFor(row);
  // Filling a row in ascending column order ends here each time, with no search and no shifting of
  // entries.
  if (entries.empty() || entries.back().column < col) {
    entries.push_back({col, value});
    ++storedCount_;
    return;
  }
  // The last column is at least col at this point, so the search cannot return the end and the
  // result can be read at once.
  const auto it = FindColumn(entries, col);
  if (it->column == col) {
    it->value = value;
  } else {
    entries.insert(it, {col, value});
    ++storedCount_;
  }
}

double CSparseMatrix::GetEntry(int row, int col) const {
  const Entry* e = FindEntry(RowEntries(row), col);
  return e != nullptr ? e->value : 0.0;
}

// Works on a dense n x n copy, so memory grows with the square of n however few entries are
// stored. A matrix that is not square returns before out is touched; after that StoreInto runs
// whether or not the elimination succeeded, so the result must be judged by the returned flag.
bool CSparseMatrix::Invert(CMatrix& out) const {
  if (rowCount_ != colCount_) return false;
  const int n = rowCount_;
  std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  for (int r = 0; r < std::min(n, GetRowSlotCount()); ++r) {
    for (const Entry& e : RowEntries(r)) {
      // An entry outside the shape would land in another row of the copy or beyond its end.
      if (InShape(r, e.column)) a[static_cast<std::size_t>(r) * n + e.column] = e.value;
    }
  }
  const bool ok = GaussJordanInvert(a, n);
  StoreInto(out, a, n, n);
  return ok;
}

void CSparseMatrix::TransposeSparse(CMatrix& out) const {
  // Collected first so that out may be this matrix.
  std::vector<CMatrixEntry> entries;
  entries.reserve(storedCount_);
  for (int r = 0; r < GetRowSlotCount(); ++r) {
    for (const Entry& e : RowEntries(r)) entries.push_back({e.column, r, e.value});
  }
  // Read before out is resized, which would overwrite them when out is this matrix.
  const int rows = colCount_;
  const int cols = rowCount_;
  out.Clear();
  out.Resize(rows, cols);
  // Row-major order keeps a sparse target's rows appending at their end.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CMatrixEntry& a, const CMatrixEntry& b) { return a.row < b.row; });
  for (const CMatrixEntry& e : entries) {
    // e.row was a column here, so this drops the entries that lay outside the old shape.
    if (e.row >= 0 && e.row < rows && e.column < cols) out.Set(e.row, e.column, e.value);
  }
}

void CSparseMatrix::AppendColumnsSparse(const CSparseMatrix& b) {
  if (b.GetRows() != rowCount_) return;
  // Widening this matrix and writing to it would change b during the walk.
  if (&b == this) {
    const CSparseMatrix copy(b);
    AppendColumnsSparse(copy);
    return;
  }
  // Taken before the widening: appending to 3 columns puts b's column 1 into column 4.
  const int offset = colCount_;
  SetCols(colCount_ + b.GetCols());
  for (int r = 0; r < b.GetRowSlotCount(); ++r) {
    for (const Entry& e : b.RowEntries(r)) Set(r, offset + e.column, e.value);
  }
}

void CSparseMatrix::AppendRowsSparse(const CSparseMatrix& b) {
  if (b.GetCols() != colCount_) return;
  if (&b == this) {
    const CSparseMatrix copy(b);
    AppendRowsSparse(copy);
    return;
  }
  const int offset = rowCount_;
  SetRows(rowCount_ + b.GetRows());
  for (int r = 0; r < b.GetRowSlotCount(); ++r) {
    const std::span<const Entry> entries = b.RowEntries(r);
    if (entries.empty() || offset + r < 0) continue;
    std::vector<Entry>& target = RowFor(offset + r);
    // An empty row can take b's sorted entries whole, but that bypasses Set, so the count is
    // raised by hand. A row that already holds entries is merged one by one to stay sorted.
    if (target.empty()) {
      target.assign(entries.begin(), entries.end());
      storedCount_ += entries.size();
    } else {
      for (const Entry& e : entries) Set(offset + r, e.column, e.value);
    }
  }
}

// Builds row r of the product as a sum of b's rows, each weighted by an entry of row r. If row r
// holds 2 in column 0 and 3 in column 2, and b's rows 0 and 2 hold 4 and 5 in column 1, column 1
// gathers 8 + 15 = 23. When the inner sizes differ, out is left unchanged.
void CSparseMatrix::MultiplySparse(const CSparseMatrix& b, CMatrix& out) const {
  if (b.GetRows() != colCount_) return;
  const int cols = b.GetCols();
  std::vector<CMatrixEntry> product;
  if (storedCount_ > 0 && b.storedCount_ > 0 && cols > 0) {
    // One dense accumulator row; only the columns a row touches are visited, so the work is
    // proportional to the products of stored entries, not to the column count.
    std::vector<double> acc(static_cast<std::size_t>(cols), 0.0);
    std::vector<char> touched(static_cast<std::size_t>(cols), 0);
    std::vector<int> used;
    for (int r = 0; r < GetRowSlotCount(); ++r) {
      const std::span<const Entry> row = RowEntries(r);
      if (row.empty()) continue;
      used.clear();
      for (const Entry& e : row) {
        for (const Entry& f : b.RowEntries(e.column)) {
          if (f.column < 0 || f.column >= cols) continue;
          // A flag of its own is needed because a sum can pass through zero midway; testing acc
          // instead would list the column twice.
          if (!touched[f.column]) {
            touched[f.column] = 1;
            used.push_back(f.column);
          }
          acc[f.column] += f.value * e.value;
        }
      }
      // Ascending columns let a sparse out append instead of inserting.
      std::sort(used.begin(), used.end());
      for (int k : used) {
        // Sums that cancel to exactly zero are not stored. Only the columns used are reset, which
        // leaves both work rows clean for the next row.
        if (acc[k] != 0.0) product.push_back({r, k, acc[k]});
        acc[k] = 0.0;
        touched[k] = 0;
      }
    }
  }
  // Both operands have been read by now, so out may be either of them.
  out.Clear();
  out.Resize(rowCount_, cols);
  for (const CMatrixEntry& e : product) {
    if (e.row < rowCount_) out.Set(e.row, e.column, e.value);
  }
}

void CSparseMatrix::SubtractSparse(const CSparseMatrix& b) {
  CombineStored(*this, b, [](double x, double y) { return x - y; });
}

void CSparseMatrix::AddSparse(const CSparseMatrix& b) {
  CombineStored(*this, b, [](double x, double y) { return x + y; });
}

// Copies only what b stores in the column: where b has no entry, the value already here stays. The
// shapes are not compared.
void CSparseMatrix::CopyColumn(const CSparseMatrix& b, int col) {
  for (int r = 0; r < b.GetRowSlotCount(); ++r) {
    if (const Entry* e = FindEntry(b.RowEntries(r), col)) Set(r, col, e->value);
  }
}

// Stores every element, zeros included, so the result has rows * cols entries.
void CSparseMatrix::SetFromDense(const CMatrix& a) {
  const int rows = a.GetRows();
  const int cols = a.GetCols();
  Clear();
  Resize(rows, cols);
  for (int i = 0; i < rows; ++i) {
    // A negative column count would turn into a huge unsigned size, hence the lower limit of 0.
    ReserveRow(i, static_cast<std::size_t>(std::max(cols, 0)));
    for (int j = 0; j < cols; ++j) Set(i, j, a.Get(i, j));
  }
}

void CSparseMatrix::ToDense(CMatrix& out) const { ToDenseLeftColumns(out, colCount_); }

void CSparseMatrix::ToDenseLeftColumns(CMatrix& out, int n) const {
  const int rows = rowCount_;
  std::vector<CMatrixEntry> entries;
  for (int r = 0; r < std::min(rows, GetRowSlotCount()); ++r) {
    for (const Entry& e : RowEntries(r)) {
      // With n = 2, a row that stores columns 0, 1 and 4 passes on the first two.
      if (e.column >= 0 && e.column < n) entries.push_back({r, e.column, e.value});
    }
  }
  out.Clear();
  out.Resize(rows, n);
  for (const CMatrixEntry& e : entries) out.Set(e.row, e.column, e.value);
}

void CSparseMatrix::AssignSparse(const CSparseMatrix& b) {
  // Clear would otherwise wipe the source before it is copied.
  if (&b == this) return;
  Clear();
  rowCount_ = b.rowCount_;
  colCount_ = b.colCount_;
  rows_ = b.rows_;
  storedCount_ = b.storedCount_;
}

// Compares what is stored, not what the matrices read as: a stored 0 differs from an absent entry,
// and the shapes play no part. A NaN makes the result false, even against itself.
bool CSparseMatrix::IsEqualSparse(const CSparseMatrix& b) const {
  if (storedCount_ != b.storedCount_) return false;
  const int slots = std::max(GetRowSlotCount(), b.GetRowSlotCount());
  for (int r = 0; r < slots; ++r) {
    const std::span<const Entry> x = RowEntries(r);
    const std::span<const Entry> y = b.RowEntries(r);
    if (x.size() != y.size()) return false;
    for (std::size_t k = 0; k < x.size(); ++k) {
      if (x[k].column != y[k].column || !(x[k].value == y[k].value)) return false;
    }
  }
  return true;
}

// A row without entries gives null, so callers must test the result; CreateColumnIterator returns
// an iterator even when its list is empty. Both walk a copied list, so later changes to the matrix
// do not show in it.
std::unique_ptr<CMatrixEntryIterator> CIterableSparseMatrix::CreateRowIterator(int row) const {
  const std::span<const Entry> entries = RowEntries(row);
  if (entries.empty()) return nullptr;
  auto list = std::make_unique<CMatrixEntryList>();
  list->entries.reserve(entries.size());
  for (const Entry& e : entries) list->entries.push_back({row, e.column, e.value});
  return std::make_unique<CMatrixEntryIterator>(std::move(list));
}

std::unique_ptr<CMatrixEntryIterator> CIterableSparseMatrix::CreateColumnIterator(int col) const {
  auto list = std::make_unique<CMatrixEntryList>();
  for (int r = 0; r < GetRowSlotCount(); ++r) {
    // One binary search per row, since entries are ordered within rows only.
    if (const Entry* e = FindEntry(RowEntries(r), col)) list->entries.push_back({r, col, e->value});
  }
  return std::make_unique<CMatrixEntryIterator>(std::move(list));
}

void CIterableSparseMatrix::CopyTo(CSparseMatrix& out) const {
  if (&out == this) return;
  out.AssignSparse(*this);
}
