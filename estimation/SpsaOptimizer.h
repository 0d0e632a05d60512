#pragma once

#include <cstdint>
#include <optional>

#include "core/MathVector.h"

// State of a simultaneous perturbation stochastic approximation (SPSA) search over a vector of
// doubles: the current vector theta, a lower and an upper bound per element and the gain
// constants. It makes the two perturbed vectors of an iteration, turns two objective values into
// a gradient estimate and moves theta against it; the calibration and the signal optimisation
// evaluate the objective.
//
// Perturbations and steps are relative to theta: an element moves in proportion to its own
// value, so an element that is 0 never moves.
//
// The perturbation signs come from a stream seeded afresh for every iteration from the clock
// (so two iterations within one second draw the same pattern), or from a fixed seed when one is
// set, for runs that must repeat.
class CSpsaOptimizer {
 public:
  // A lower and an upper multiplier of a group of calibration elements.
  struct BoundMultipliers {
    double lower = 1.0;
    double upper = 1.0;
  };

  CSpsaOptimizer() = default;
  virtual ~CSpsaOptimizer() = default;

  // a 20, A 100, c 1.9, alpha 0.602, gamma 0.101; replications and the relative step stay.
  void ResetGains();

  // theta as given; the bounds are the element-wise minimum of theta and lower and maximum of
  // theta and upper, so theta lies inside them. A bound vector of another size than theta gives
  // empty bounds, which then clip nothing.
  void SetParameters(const CMathVector& theta, const CMathVector& lower, const CMathVector& upper);

  // theta as given; bounds as theta times the multipliers of each group in order: the first
  // odCount elements, the next coefficientCount, the next speedDensityCount, and every remaining
  // element with the capacity multipliers. The interval and capacity counts are part of the
  // calibration's layout but do not change the grouping.
  void SetCalibrationBounds(const CMathVector& theta, int odCount, int odIntervalCount,
                            BoundMultipliers od, int coefficientCount, BoundMultipliers coefficients,
                            int speedDensityCount, BoundMultipliers speedDensity,
                            int capacityCount, BoundMultipliers capacities);

  // The perturbation of iteration k (counted from 1): the gains a_k and c_k, theta +- c_k*delta
  // clipped into the bounds, and delta = +-relative step * theta (without c_k). Nothing changes
  // when k is not positive or theta is empty.
  void Perturb(int k, double& ak, double& ck, CMathVector& thetaPlus, CMathVector& thetaMinus,
               CMathVector& delta);
  // g_i = (yPlus - yMinus) / (2 * ck * delta_i); 0 where delta_i is 0 (an element of theta that
  // is 0 has no perturbation and so no gradient).
  void EstimateGradient(double yPlus, double yMinus, double ck, const CMathVector& delta,
                        CMathVector& g) const;
  // theta_i -= ak * theta_i * g_i * relative step, clipped into the bounds; theta and newTheta
  // both receive the result.
  void Update(double ak, const CMathVector& g, CMathVector& newTheta);

  int GetReplications() const { return replications_; }
  const CMathVector& GetTheta() const { return theta_; }
  const CMathVector& GetLowerBounds() const { return lower_; }
  const CMathVector& GetUpperBounds() const { return upper_; }

  // A fixed seed for the perturbation signs (every iteration then starts the stream from it);
  // none restores the clock.
  void SetSeed(std::optional<std::int32_t> seed) { seed_ = seed; }

 private:
  // First the minimum with the upper bounds, then the maximum with the lower bounds, so a lower
  // bound above its upper bound wins. Bounds of another size than v clip nothing.
  CMathVector Clip(const CMathVector& v) const;

  double a_ = 20.0;
  double bigA_ = 100.0;
  double c_ = 1.9;
  double alpha_ = 0.602;
  double gamma_ = 0.101;
  CMathVector lower_;
  CMathVector upper_;
  CMathVector theta_;
  int replications_ = 3;
  double relativeStep_ = 0.15;
  std::optional<std::int32_t> seed_;
};
