/*
 * Copies OD vectors and gives bounds-checked access to their values; an index's sign is tested
 * before the cast to size_t, which would turn -1 into a huge number.
 */
#include "supply/IntervalRecord.h"

void CIntervalRecord::Assign(const CIntervalRecord& other) {
  if (&other == this) return;
  Values = other.Values;
  Key.Assign(other.Key);
  Kind = other.Kind;
}

std::unique_ptr<CValueIterator> CIntervalRecord::CreateValueIterator() const {
  return std::make_unique<CValueIterator>(Values);
}

void CIntervalRecord::SetValue(int index, double value) {
  // An index past the end never grows the vector.
  if (index >= 0 && static_cast<std::size_t>(index) < Values.size()) Values[static_cast<std::size_t>(index)] = value;
}

double CIntervalRecord::GetValue(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < Values.size() ? Values[static_cast<std::size_t>(index)] : 0.0;
}
