#pragma once

#include <utility>
#include <vector>

// Numeric vector of the estimation and calibration code (SPSA parameters, bounds, perturbations).
// Arithmetic gives new vectors by value; the element count always equals the number of values.
class CMathVector {
 public:
  CMathVector() = default;
  explicit CMathVector(std::vector<double> values) : values_(std::move(values)) {}
  CMathVector(const CMathVector&) = default;
  CMathVector& operator=(const CMathVector&) = default;
  virtual ~CMathVector() = default;

  void Clear() { values_.clear(); }
  // n elements, all 0.0.
  void SetSize(int n) { values_.assign(n > 0 ? static_cast<std::size_t>(n) : 0u, 0.0); }
  int GetCount() const { return static_cast<int>(values_.size()); }
  std::vector<double>& GetData() { return values_; }
  const std::vector<double>& GetData() const { return values_; }
  void AssignVector(const std::vector<double>& values) { values_ = values; }
  void Assign(const CMathVector& other) { values_ = other.values_; }

  // Element-wise sum, difference and product. When the two counts differ the result is as many
  // zeros as this vector has elements.
  CMathVector Add(const CMathVector& b) const;
  CMathVector Subtract(const CMathVector& b) const;
  CMathVector MultiplyElements(const CMathVector& b) const;

  // Element i; an index at or beyond the count gives the last element (null for an empty vector).
  double* ElementAt(unsigned int i);
  const double* ElementAt(unsigned int i) const;

  // Euclidean norm, summed in index order.
  double Norm() const;
  CMathVector Scaled(double x) const;

 private:
  std::vector<double> values_;
};

// Element-wise minimum and maximum; an empty vector when the counts differ.
CMathVector ElementwiseMin(const CMathVector& a, const CMathVector& b);
CMathVector ElementwiseMax(const CMathVector& a, const CMathVector& b);
