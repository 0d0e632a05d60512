#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/Iterator.h"
#include "core/Matrix.h"

// A matrix of doubles that stores only the entries written to it. Every written value is kept,
// zeros included, and nothing removes a single entry. The shape is the inherited row and column
// counts; stored entries are not tested against it (copies into another matrix skip entries
// outside the shape). Work and storage are proportional to the stored entries.
//
// Each row keeps its entries in one array sorted by column, so rows are walked in ascending
// column order and the matrix in ascending row order.
class CSparseMatrix : public CMatrix {
 public:
  struct Entry {
    int column;
    double value;
  };

  CSparseMatrix() = default;
  ~CSparseMatrix() override = default;

  // On the stored entries only: v -> 1 - v on the diagonal, v -> -v elsewhere.
  void SetIdentityMinus() override;
  // Drops every entry; 0 x 0.
  void Clear() override;
  // Sets the shape and drops every entry.
  void Resize(int rows, int cols) override;
  // Stores the value (creating the entry or replacing its value).
  void Set(int row, int col, double value) override;
  // The stored value (as GetEntry).
  double Get(int row, int col) const override { return GetEntry(row, col); }
  // Dense Gauss-Jordan inversion of the stored entries into a dense out; false when not square
  // or singular.
  bool Invert(CMatrix& out) const override;

  // out = this^T (cols x rows).
  virtual void TransposeSparse(CMatrix& out) const;
  // [this B] when the row counts agree.
  virtual void AppendColumnsSparse(const CSparseMatrix& b);
  // [this; B] when the column counts agree.
  virtual void AppendRowsSparse(const CSparseMatrix& b);
  // out = this * B when B's rows equal this's columns; sums that are exactly 0.0 are not stored.
  virtual void MultiplySparse(const CSparseMatrix& b, CMatrix& out) const;
  // this(r, c) -= B(r, c) for every entry B stores, when the shapes agree.
  virtual void SubtractSparse(const CSparseMatrix& b);
  virtual void AddSparse(const CSparseMatrix& b);
  // 0.0 when the entry is not stored; creates nothing.
  virtual double GetEntry(int row, int col) const;
  // this(r, c) = B(r, c) for every row r of B that stores column c.
  virtual void CopyColumn(const CSparseMatrix& b, int col);
  // Every element of the dense A stored, zeros included.
  virtual void SetFromDense(const CMatrix& a);
  virtual void ToDense(CMatrix& out) const;
  // The first n columns only.
  virtual void ToDenseLeftColumns(CMatrix& out, int n) const;
  virtual void AssignSparse(const CSparseMatrix& b);
  // Same stored rows, columns and exactly equal values; the shapes are not compared.
  virtual bool IsEqualSparse(const CSparseMatrix& b) const;

  // Fast read access for numeric kernels: the stored entries of a row, ascending by column
  // (empty for a row without entries), and the number of row slots (one past the highest
  // stored row).
  std::span<const Entry> RowEntries(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
    return rows_[static_cast<std::size_t>(row)];
  }
  int GetRowSlotCount() const { return static_cast<int>(rows_.size()); }
  std::size_t GetStoredEntryCount() const { return storedCount_; }
  // Capacity hint for filling a row.
  void ReserveRow(int row, std::size_t entries);

 private:
  void DropEntries();
  std::vector<Entry>& RowFor(int row);
  bool InShape(int row, int col) const { return row < rowCount_ && col >= 0 && col < colCount_; }

  std::vector<std::vector<Entry>> rows_;
  std::size_t storedCount_ = 0;
};

// The sparse matrix the OD estimator holds.
class COdSparseMatrix : public CSparseMatrix {};

// One stored entry handed out by an entry iterator.
struct CMatrixEntry {
  int row = 0;
  int column = 0;
  double value = 0.0;
};

// Entries copied out of a sparse matrix.
class CMatrixEntryList {
 public:
  virtual ~CMatrixEntryList() = default;
  std::vector<CMatrixEntry> entries;
  int GetCount() const { return static_cast<int>(entries.size()); }
};

// Walks an entry list by position; owns the list.
class CMatrixEntryIterator final : public CIterator<CMatrixEntry> {
 public:
  explicit CMatrixEntryIterator(std::unique_ptr<CMatrixEntryList> list) : list_(std::move(list)) {}

  void Reset(std::unique_ptr<CMatrixEntryList> list) {
    list_ = std::move(list);
    position_ = 0;
  }
  void First() override { position_ = 0; }
  void Next() override { ++position_; }
  bool IsDone() const override { return !list_ || position_ >= list_->GetCount(); }
  CMatrixEntry* CurrentItem() const override {
    return IsDone() ? nullptr : &list_->entries[static_cast<std::size_t>(position_)];
  }

 private:
  std::unique_ptr<CMatrixEntryList> list_;
  int position_ = 0;
};

// The assignment matrix: a sparse matrix whose rows and columns can be walked entry by entry.
class CIterableSparseMatrix : public CSparseMatrix {
 public:
  // The entries of a row in ascending column order; null when the row stores nothing.
  std::unique_ptr<CMatrixEntryIterator> CreateRowIterator(int row) const;
  // The entries of a column in ascending row order (possibly none).
  std::unique_ptr<CMatrixEntryIterator> CreateColumnIterator(int col) const;
  // out cleared, given this shape and every stored entry.
  void CopyTo(CSparseMatrix& out) const;
};
