/*
 * Measures how far apart two sequences are. Both distances first copy the iterators' items into
 * vectors and take the absolute differences, then reduce these to one number, either the largest
 * or the p-th root of the summed p-th powers.
 */
#include "core/VectorDistance.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// |a_i - b_i| for the two sequences, the shorter one extended with zeros; a null iterator reads
// as no items.
std::vector<double> Deviations(CIterator<const double>* a, CIterator<const double>* b) {
  auto read = [](CIterator<const double>* it) {
    std::vector<double> values;
    if (it == nullptr) return values;
    for (it->First(); !it->IsDone(); it->Next()) values.push_back(*it->CurrentItem());
    return values;
  };
  std::vector<double> x = read(a);
  std::vector<double> y = read(b);
  const std::size_t n = std::max(x.size(), y.size());
  x.resize(n, 0.0);
  y.resize(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::fabs(x[i] - y[i]);
  return x;
}

}  // namespace

double CMaxNormDistance::Distance(CIterator<const double>* a, CIterator<const double>* b) const {
  double largest = 0.0;
  bool any = false;
  for (double d : Deviations(a, b)) {
    // The first deviation is taken unconditionally; if it is NaN it stays the result, since no
    // later comparison with it holds.
    if (!any || d > largest) largest = d;
    any = true;
  }
  return largest;
}

double CMinkowskiDistance::Distance(CIterator<const double>* a, CIterator<const double>* b) const {
  if (a == nullptr && b == nullptr) return 0.0;
  const std::vector<double> deviations = Deviations(a, b);
  if (deviations.empty()) return 0.0;
  const double p = order_;
  double sum = 0.0;
  // Deviations 3 and 4 with order 2 sum to 25, and the root gives 5.
  for (double d : deviations) sum += std::pow(d, p);
  return std::pow(sum, 1.0 / p);
}
