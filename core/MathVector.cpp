/*
 * Element-wise arithmetic, clamped element access and the Euclidean norm of the numeric vector.
 * The three arithmetic members hand a small lambda to one shared helper, which checks the counts,
 * so they treat a mismatch alike; the free minimum and maximum check for themselves and return an
 * empty vector instead. Results are built in a local array and moved into a new vector, which
 * leaves the operands unchanged.
 */
#include "core/MathVector.h"

#include <cmath>

namespace {

template <typename Op>
CMathVector Combine(const std::vector<double>& a, const std::vector<double>& b, Op op) {
  // These zeros are the whole result on a mismatch: 3 elements against 2 give {0, 0, 0}.
  std::vector<double> out(a.size(), 0.0);
  if (a.size() == b.size()) {
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = op(a[i], b[i]);
  }
  return CMathVector(std::move(out));
}

}  // namespace

CMathVector CMathVector::Add(const CMathVector& b) const {
  return Combine(values_, b.values_, [](double x, double y) { return x + y; });
}

CMathVector CMathVector::Subtract(const CMathVector& b) const {
  return Combine(values_, b.values_, [](double x, double y) { return x - y; });
}

CMathVector CMathVector::MultiplyElements(const CMathVector& b) const {
  return Combine(values_, b.values_, [](double x, double y) { return x * y; });
}

double* CMathVector::ElementAt(unsigned int i) {
  // Must come first, because back() on an empty vector is undefined.
  if (values_.empty()) return nullptr;
  return i < values_.size() ? &values_[i] : &values_.back();
}

const double* CMathVector::ElementAt(unsigned int i) const {
  if (values_.empty()) return nullptr;
  return i < values_.size() ? &values_[i] : &values_.back();
}

double CMathVector::Norm() const {
  double sum = 0.0;
  for (double v : values_) sum += v * v;
  return std::sqrt(sum);
}

CMathVector CMathVector::Scaled(double x) const {
  std::vector<double> out(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) out[i] = x * values_[i];
  return CMathVector(std::move(out));
}

CMathVector ElementwiseMin(const CMathVector& a, const CMathVector& b) {
  if (a.GetCount() != b.GetCount()) return CMathVector();
  const std::vector<double>& x = a.GetData();
  const std::vector<double>& y = b.GetData();
  std::vector<double> out(x.size());
  // A NaN on either side makes the test false, so b's value is taken.
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = y[i] > x[i] ? x[i] : y[i];
  return CMathVector(std::move(out));
}

CMathVector ElementwiseMax(const CMathVector& a, const CMathVector& b) {
  if (a.GetCount() != b.GetCount()) return CMathVector();
  const std::vector<double>& x = a.GetData();
  const std::vector<double>& y = b.GetData();
  std::vector<double> out(x.size());
  // Here a NaN on either side yields a's value, the reverse of ElementwiseMin.
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = y[i] >= x[i] ? y[i] : x[i];
  return CMathVector(std::move(out));
}
