#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/Iterator.h"
#include "core/TimeInterval.h"

// One OD vector of one OD interval: which source produced it (its kind code), the interval it
// belongs to, and one value per OD pair, indexed by the OD-pair index of the demand store.
class CIntervalRecord {
 public:
  CIntervalRecord() = default;
  CIntervalRecord(int kind, const CTimeInterval& key, std::vector<double> values)
      : Kind(kind), Key(key), Values(std::move(values)) {}
  CIntervalRecord(const CIntervalRecord&) = default;
  CIntervalRecord& operator=(const CIntervalRecord&) = default;
  virtual ~CIntervalRecord() = default;

  // Values, key and kind code of the other record.
  void Assign(const CIntervalRecord& other);
  // Over the values in index order; the caller owns it.
  std::unique_ptr<CValueIterator> CreateValueIterator() const;
  // Indexes outside the values are not stored (callers size the record first with Resize) and
  // read as 0.
  void SetValue(int index, double value);
  double GetValue(int index) const;
  // n values; new ones are 0, a smaller n drops the tail.
  void Resize(std::size_t n) { Values.resize(n, 0.0); }
  std::size_t GetSize() const { return Values.size(); }
  // The key has the interval's start and end.
  bool MatchesInterval(const CTimeInterval& interval) const { return Key == interval; }

  int Kind = 0;
  CTimeInterval Key{0, 0};
  std::vector<double> Values;
};
