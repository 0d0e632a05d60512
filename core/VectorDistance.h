#pragma once

#include <cstdint>

#include "core/Iterator.h"

// Distance between two sequences of doubles read through iterators, for convergence tests. A
// null iterator stands for a sequence of no items; the shorter sequence is extended with zeros.
// The iterators stay with the caller and are left at their end.
class CVectorDistance {
 public:
  virtual ~CVectorDistance() = default;
  virtual double Distance(CIterator<const double>* a, CIterator<const double>* b) const = 0;
};

// The largest |a_i - b_i|; 0 when there are no items at all.
class CMaxNormDistance : public CVectorDistance {
 public:
  double Distance(CIterator<const double>* a, CIterator<const double>* b) const override;
};

// (sum |a_i - b_i|^p)^(1/p); 0 when there are no items at all.
class CMinkowskiDistance : public CVectorDistance {
 public:
  explicit CMinkowskiDistance(std::uint16_t order) : order_(order) {}
  double Distance(CIterator<const double>* a, CIterator<const double>* b) const override;
  std::uint16_t GetOrder() const { return order_; }

 private:
  std::uint16_t order_;
};
