/*
 * Keeps travel-time records by closed period, and beside them a period-by-segment table whose
 * missing keys can be interpolated. Records gather in the current list until ClosePeriod moves
 * them to the closed ones, which the period iterators read. Nothing here copies records into the
 * table: InitTable sizes it, SetValue fills it, and CarryLastPeriod saves its last row so that
 * Interpolate has an earlier neighbour in the next build.
 */
#include "supply/MoeRecordTable.h"

namespace {

// Over the records of one closed period.
class CRecordIterator final : public CIterator<const CTravelRecord> {
 public:
  // The list is referred to, not copied. Closing another period may reallocate the vector that
  // holds it and Reset empties that vector, so an iterator must be finished with before either
  // call.
  explicit CRecordIterator(const CChunkList<CTravelRecord>& list) : list_(list) {}
  void First() override { index_ = 0; }
  void Next() override { ++index_; }
  bool IsDone() const override { return index_ >= list_.size(); }
  const CTravelRecord* CurrentItem() const override { return IsDone() ? nullptr : &list_[index_]; }

 private:
  const CChunkList<CTravelRecord>& list_;
  std::size_t index_ = 0;
};

// A miss leaves value untouched, and the result tells an absent key from a stored 0.
bool FindKey(const CMoeRecordTable::Row& row, int segment, int key, double& value) {
  if (segment < 0 || static_cast<std::size_t>(segment) >= row.size()) return false;
  const auto it = row[segment].find(key);
  if (it == row[segment].end()) return false;
  value = it->second;
  return true;
}

}  // namespace

void CMoeRecordTable::ClosePeriod() {
  closed_.push_back(std::move(current_));
  current_ = CChunkList<CTravelRecord>(&pool_);
  spare_ = 0;
}

void CMoeRecordTable::Reset() {
  current_.clear();
  closed_.clear();
  rows_.clear();
  carry_.clear();
  spare_ = 0;
}

std::unique_ptr<CIterator<const CTravelRecord>> CMoeRecordTable::CreatePeriodIterator(int period) const {
  if (period < 0 || static_cast<std::size_t>(period) >= closed_.size() || closed_[period].empty()) return nullptr;
  return std::make_unique<CRecordIterator>(closed_[period]);
}

void CMoeRecordTable::InitTable(int periods, int segments) {
  const std::size_t n = segments > 0 ? static_cast<std::size_t>(segments) : 0;
  rows_.resize(periods > 0 ? static_cast<std::size_t>(periods) : 0);
  for (Row& row : rows_) row.resize(n);
  carry_.resize(n);
}

bool CMoeRecordTable::SetValue(int segment, int key, int period, double value) {
  if (period < 0 || static_cast<std::size_t>(period) >= rows_.size()) return false;
  Row& row = rows_[period];
  if (segment < 0 || static_cast<std::size_t>(segment) >= row.size()) return false;
  row[segment][key] = value;
  return true;
}

bool CMoeRecordTable::GetCell(int segment, int period, Cell& out) const {
  out.clear();
  if (period < 0 || static_cast<std::size_t>(period) >= rows_.size()) return false;
  const Row& row = rows_[period];
  if (segment < 0 || static_cast<std::size_t>(segment) >= row.size()) return false;
  out = row[segment];
  return true;
}

void CMoeRecordTable::CarryLastPeriod() {
  if (!rows_.empty()) carry_ = rows_.back();
}

bool CMoeRecordTable::Interpolate(int segment, int key, int period) {
  if (period < 0 || static_cast<std::size_t>(period) >= rows_.size()) return false;
  if (segment < 0 || static_cast<std::size_t>(segment) >= rows_[period].size() ||
      static_cast<std::size_t>(segment) >= carry_.size())
    return false;
  double a = 0.0;
  int qa = -1;
  // Stops at the nearest row that has the key, so gaps of several periods are bridged.
  for (int q = period - 1; q >= 1; --q) {
    if (FindKey(rows_[q], segment, key, a)) {
      qa = q;
      break;
    }
  }
  if (qa < 0 && FindKey(carry_, segment, key, a)) qa = 0;
  double b = 0.0;
  int qb = -1;
  for (int q = period + 1; q < static_cast<int>(rows_.size()); ++q) {
    if (FindKey(rows_[q], segment, key, b)) {
      qb = q;
      break;
    }
  }
  double result = 0.0;
  if (qa < 0 && qb < 0) return false;
  // With a neighbour on one side only, its value is taken over unchanged.
  if (qb < 0) {
    result = a;
  } else if (qa < 0) {
    result = b;
  } else {
    // With 10 s at period 2 and 16 s at period 5, period 3 gets w = 1/3 and 12 s. The divisor is
    // at least 1, because qb lies after period and qa never does; for period 0 the carry-over row
    // gives w = 0, hence its own value.
    const double w = static_cast<double>(period - qa) / static_cast<double>(qb - qa);
    result = (1.0 - w) * a + w * b;
  }
  // Replaces a value the cell already had for the key, and later calls use the result as a
  // neighbour like a measured one.
  rows_[period][segment][key] = result;
  return true;
}
