#pragma once

#include <cstdint>
#include <memory>

#include "core/Iterator.h"
#include "core/VectorDistance.h"

// Decides when a simulate-and-correct loop may stop: two sequences of doubles are compared
// through a vector distance, and the loop has converged when the squared distance is not above
// the threshold. The estimation controller compares measured with simulated sensor flows, the
// prediction controller the link travel times of two passes.
//
// The sequences stay with the caller; the test only walks them. The distance defaults to the
// Euclidean one, so the squared distance is the sum of squared element differences.
class CConvergenceTest {
 public:
  explicit CConvergenceTest(double threshold) : threshold_(threshold) {}
  CConvergenceTest(const CConvergenceTest&) = delete;
  CConvergenceTest& operator=(const CConvergenceTest&) = delete;
  virtual ~CConvergenceTest() = default;

  virtual bool IsIdle() const { return state_ == kIdle; }
  virtual bool IsRunning() const { return state_ == kRunning; }
  // The argument some callers pass is of no consequence.
  virtual void Reset(int = 0) { state_ = kIdle; }
  virtual void Start() { state_ = kRunning; }

  // Each choice replaces the previous one.
  virtual void UseEuclideanDistance();
  virtual void UsePNormDistance(std::uint16_t p);
  virtual void UseMaxDistance();

  virtual double GetThreshold() const { return threshold_; }
  virtual void SetThreshold(double threshold) { threshold_ = threshold; }
  // Converged unless the squared distance is above the threshold (a distance that is not a
  // number counts as converged).
  virtual bool IsConverged();
  // The square of the chosen distance between the two sequences (Euclidean when none was
  // chosen); a missing sequence reads as no items.
  virtual double GetDistance();
  virtual void SetVectors(CIterator<const double>* first, CIterator<const double>* second) {
    first_ = first;
    second_ = second;
  }

 private:
  static constexpr int kIdle = 0;
  static constexpr int kRunning = 1;

  double threshold_;
  int state_ = kIdle;
  CIterator<const double>* first_ = nullptr;
  CIterator<const double>* second_ = nullptr;
  std::unique_ptr<CVectorDistance> distance_;
};
