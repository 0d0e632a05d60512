// Lookup in the grade/length passenger-car-equivalent table.

#include <algorithm>
#include <iterator>

#include "network/TrafficNetwork.h"

namespace {

// A truck counts as one car when the table cannot say otherwise.
constexpr double kNeutralPce = 1.0;

// The element with the largest key not above x; the first element when x lies below every key,
// the last when x lies at or above the last key. No interpolation between classes: the table's
// keys are the lower bounds of their classes. `last` for an empty range.
template <class It, class KeyOf>
It Bracket(It first, It last, double x, KeyOf keyOf) {
  if (first == last) return last;
  It above = std::upper_bound(first, last, x, [&keyOf](double v, const auto& e) { return v < keyOf(e); });
  return above == first ? first : std::prev(above);
}

}  // namespace

double CTrafficNetwork::LookupGradeLengthPce(double gradePercent, double truckPercent, double lengthMiles) const {
  const auto column = Bracket(pceColumnKeys.begin(), pceColumnKeys.end(), truckPercent,
                              [](int key) { return static_cast<double>(key); });
  if (column == pceColumnKeys.end()) return kNeutralPce;
  const auto columnIndex = static_cast<std::size_t>(column - pceColumnKeys.begin());

  const auto grade = Bracket(gradeLengthPceTable.begin(), gradeLengthPceTable.end(), gradePercent,
                             [](const auto& entry) { return static_cast<double>(entry.first); });
  if (grade == gradeLengthPceTable.end()) return kNeutralPce;
  const std::vector<CPceTableRow>& rows = grade->second;

  const auto row = Bracket(rows.begin(), rows.end(), lengthMiles, [](const CPceTableRow& r) { return r.lengthKey; });
  if (row == rows.end() || columnIndex >= row->values.size()) return kNeutralPce;
  return row->values[columnIndex];
}
