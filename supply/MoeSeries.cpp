/*
 * Collects observations in lists closed per period and reduces a window of them to one value per
 * element: sums for flows, means for speeds and point values. Each Aggregate clips its window with
 * Cover, sends every observation's element through a place functor and rebuilds values_ from zero;
 * the writers and value iterators then work from values_ alone. So periods have to be closed and
 * the period length set before aggregating, and the overload without a slot table also needs the
 * element count.
 */
#include "supply/MoeSeries.h"

#include <algorithm>

#include "platform/CLocale.h"

namespace {

// The closed periods a window covers, clipped to those that exist: [first, last).
struct CoveredPeriods {
  std::size_t first = 0;
  std::size_t last = 0;
};

CoveredPeriods Cover(unsigned start, unsigned end, int periodLength, std::size_t closed) {
  // No period length means an empty window, which also avoids dividing by zero.
  if (periodLength <= 0) return {};
  const auto p = static_cast<unsigned>(periodLength);
  // Both bounds round down to whole periods: with P = 300 and enough closed periods, 450 to 1000
  // covers periods 1 and 2, the seconds 300 to 900. Clipping first against last keeps the range
  // valid, and empty when the window lies beyond the closed periods.
  const std::size_t last = std::min<std::size_t>(end / p, closed);
  const std::size_t first = std::min<std::size_t>(start / p, last);
  return {first, last};
}

// Moves the current list to the closed periods; the next list grows from the pool.
template <class T>
void CloseInto(CChunkList<T>& current, std::vector<CChunkList<T>>& closed, CChunkPool<T>& pool) {
  closed.push_back(std::move(current));
  // A fresh list gives the next period an empty start, whatever the move left behind.
  current = CChunkList<T>(&pool);
}

// Where an element's value goes: the index of its id, below the element count.
struct IdPlaces {
  std::size_t n;
  std::size_t operator()(int element) const {
    // n itself stands for no place; the aggregators skip any place at or beyond n.
    return element >= 0 && static_cast<std::size_t>(element) < n ? static_cast<std::size_t>(element) : n;
  }
};

// Or its place in the table; n (none) for an element it does not have.
struct SlotPlaces {
  const CElementSlots& slots;
  std::size_t n;
  std::size_t operator()(int element) const {
    const int slot = slots.SlotOf(element);
    return slot >= 0 ? static_cast<std::size_t>(slot) : n;
  }
};

std::size_t CountOf(int elementCount) { return elementCount > 0 ? static_cast<std::size_t>(elementCount) : 0; }

// Mean per element of the values the window's periods observed; elements without observations 0.
template <class T, class ValueOf, class PlaceOf>
void AggregateMean(const std::vector<CChunkList<T>>& closed, CoveredPeriods periods, std::size_t n,
                   std::vector<int>& counts, std::vector<double>& values, ValueOf valueOf, PlaceOf placeOf) {
  // Starting from zero keeps a repeated call from adding to the earlier result.
  counts.assign(n, 0);
  values.assign(n, 0.0);
  for (std::size_t k = periods.first; k < periods.last; ++k) {
    for (const T& o : closed[k]) {
      const std::size_t at = placeOf(o.element);
      if (at >= n) continue;
      values[at] += valueOf(o);
      ++counts[at];
    }
  }
  // Observations of 10, 14 and 15 give 39 / 3 = 13. Elements without any skip the division and
  // stay 0 instead of becoming NaN, so a 0 does not tell whether anything was observed.
  for (std::size_t i = 0; i < n; ++i)
    if (counts[i] != 0) values[i] /= static_cast<double>(counts[i]);
}

// Sum per element of the values the window's periods observed.
template <class PlaceOf>
void AggregateSum(const std::vector<CFlowPeriod>& closed, CoveredPeriods periods, std::size_t n,
                  std::vector<double>& values, PlaceOf placeOf) {
  values.assign(n, 0.0);
  for (std::size_t k = periods.first; k < periods.last; ++k) {
    for (const CFlowObservation& o : closed[k].items) {
      const std::size_t at = placeOf(o.element);
      if (at < n) values[at] += o.value;
    }
  }
}

std::unique_ptr<CValueIterator> IterateValues(const std::vector<double>& values) {
  if (values.empty()) return nullptr;
  return std::make_unique<CValueIterator>(values);
}


// The overloads pick the averaged field by observation type, which lets CMeanSeries share one
// Aggregate. Another observation type needs an overload here.
double MeanValueOf(const CSpeedObservation& o) { return o.speed; }
double MeanValueOf(const CPointObservation& o) { return o.value; }

CWriteResult WriteRowOfValues(const std::string& path, const std::vector<double>& values, const char* format) {
  std::string text;
  // The format brings its own separator: with "%.2f\t", 3.14159 and 2 become 3.14 and 2.00, each
  // followed by a tab. Without values the row is just a line end.
  for (double v : values) platform::AppendFormatC(text, format, v);
  text += '\n';
  return AppendRecordTo(path, text);
}

template <class T>
void RemoveElementFrom(CChunkList<T>& list, int element) {
  list.RemoveIf([element](const T& o) { return o.element == element; });
}

}  // namespace

// ---- CFlowSeries ----

void CFlowSeries::AddObservation(const CFlowObservation& observation) {
  current_.items.push_back(observation);
  // At 300 seconds a period, an observation at second 650 sets index 2. The last one added
  // decides, and without a period length the index is 0.
  currentPeriod_ = periodLength_ > 0
                       ? static_cast<int>(static_cast<unsigned>(observation.time) / static_cast<unsigned>(periodLength_))
                       : 0;
  current_.key = currentPeriod_;
}

void CFlowSeries::ClearObservations() {
  current_.items.clear();
  current_.key = 0;
  currentPeriod_ = 0;
}

void CFlowSeries::ClosePeriod() {
  // Aggregation finds a period by its position in closed_, not by its key. A period without
  // observations must therefore be closed too, or the later ones move forward by one.
  closed_.push_back(std::move(current_));
  current_ = CFlowPeriod{0, CChunkList<CFlowObservation>(&pool_)};
  currentPeriod_ = 0;
}

void CFlowSeries::Reset() {
  current_.items.clear();
  current_.key = 0;
  closed_.clear();
  values_.clear();
  // The period length survives a reset, but the element count has to be set again unless the next
  // aggregation takes a slot table.
  elementCount_ = 0;
  currentPeriod_ = 0;
}

void CFlowSeries::Aggregate(unsigned start, unsigned end) {
  const std::size_t n = CountOf(elementCount_);
  AggregateSum(closed_, Cover(start, end, periodLength_, closed_.size()), n, values_, IdPlaces{n});
}

void CFlowSeries::Aggregate(unsigned start, unsigned end, const CElementSlots& slots) {
  // The table's count replaces the one set before and stays in force for later calls without a
  // table.
  elementCount_ = slots.GetCount();
  const std::size_t n = CountOf(elementCount_);
  const CoveredPeriods periods = Cover(start, end, periodLength_, closed_.size());
  // Ids that are their places (as a save leaves them) need no table.
  if (slots.IsIdentity()) {
    AggregateSum(closed_, periods, n, values_, IdPlaces{n});
  } else {
    AggregateSum(closed_, periods, n, values_, SlotPlaces{slots, n});
  }
}

std::unique_ptr<CValueIterator> CFlowSeries::CreateValueIterator() const { return IterateValues(values_); }

CWriteResult CFlowSeries::WriteRow(const std::string& path) const { return WriteRowOfValues(path, values_, "%g\t"); }

CWriteResult CFlowSeries::WriteBlock(const std::string& path, unsigned header) const {
  std::string text = platform::FormatC("%u\n{\n", header);
  // The index is the position in values_, and the cast drops the fraction: 7.9 is written as 7.
  for (std::size_t i = 0; i < values_.size(); ++i)
    platform::AppendFormatC(text, "\t%d\t1\t%d\n", static_cast<int>(i), static_cast<int>(values_[i]));
  text += "}\n";
  return AppendRecordTo(path, text);
}

// ---- CObservationPeriods, CMeanSeries ----

template <class Observation>
void CObservationPeriods<Observation>::ClosePeriod() {
  CloseInto(current_, closed_, pool_);
}

template <class Observation>
void CObservationPeriods<Observation>::Reset() {
  current_.clear();
  closed_.clear();
}

template <class Observation>
void CObservationPeriods<Observation>::RemoveElement(int element) {
  // Only observations are dropped; values already aggregated keep the element's share until the
  // next Aggregate.
  RemoveElementFrom(current_, element);
  for (auto& period : closed_) RemoveElementFrom(period, element);
}

template <class Observation>
void CMeanSeries<Observation>::Aggregate(unsigned start, unsigned end) {
  const std::size_t n = CountOf(elementCount_);
  // closed_ needs this-> because it belongs to a base class that depends on the template
  // parameter.
  AggregateMean(this->closed_, Cover(start, end, periodLength_, this->closed_.size()), n, counts_, values_,
                [](const Observation& o) { return MeanValueOf(o); }, IdPlaces{n});
}

template <class Observation>
void CMeanSeries<Observation>::Aggregate(unsigned start, unsigned end, const CElementSlots& slots) {
  elementCount_ = slots.GetCount();
  const std::size_t n = CountOf(elementCount_);
  const CoveredPeriods periods = Cover(start, end, periodLength_, this->closed_.size());
  const auto valueOf = [](const Observation& o) { return MeanValueOf(o); };
  // The two functors are different types, so the choice is made once per call and not for each
  // observation.
  if (slots.IsIdentity()) {
    AggregateMean(this->closed_, periods, n, counts_, values_, valueOf, IdPlaces{n});
  } else {
    AggregateMean(this->closed_, periods, n, counts_, values_, valueOf, SlotPlaces{slots, n});
  }
}

template <class Observation>
std::unique_ptr<CValueIterator> CMeanSeries<Observation>::CreateValueIterator() const {
  return IterateValues(values_);
}

template <class Observation>
CWriteResult CMeanSeries<Observation>::WriteValueRow(const std::string& path, const char* format) const {
  return WriteRowOfValues(path, values_, format);
}

// The template members are defined in this source file, so other sources link against these
// instantiations; a series over another observation type needs its own pair.
template class CObservationPeriods<CSpeedObservation>;
template class CObservationPeriods<CPointObservation>;
template class CMeanSeries<CSpeedObservation>;
template class CMeanSeries<CPointObservation>;

// ---- CSpeedSeries ----

void CSpeedSeries::Reset() {
  // The base version is not virtual and leaves values_ alone, so the values are emptied only when
  // the call is made on a CSpeedSeries. Element count and period length are kept.
  CObservationPeriods<CSpeedObservation>::Reset();
  values_.clear();
}

CWriteResult CSpeedSeries::WriteBlock(const std::string& path, unsigned header) const {
  std::string text = platform::FormatC("%u\n{\n", header);
  // Speeds keep two decimals here, unlike the flow block's whole numbers; an element without
  // observations is written as 0.00.
  for (std::size_t i = 0; i < values_.size(); ++i)
    platform::AppendFormatC(text, "\t%d\t2\t%.2f\n", static_cast<int>(i), values_[i]);
  text += "}\n";
  return AppendRecordTo(path, text);
}

