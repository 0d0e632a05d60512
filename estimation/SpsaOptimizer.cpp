/*
 * Holds the arithmetic of an SPSA search: bounds around theta, random perturbation, gradient
 * estimate and step. One of the two setters supplies theta and its bounds first; then each
 * iteration runs Perturb, EstimateGradient and Update in that order. Perturb leaves theta where it
 * is, and the caller carries ak, ck and delta from it to the later calls.
 */
#include "estimation/SpsaOptimizer.h"

#include <cmath>
#include <vector>

#include "core/RandomStream.h"

void CSpsaOptimizer::ResetGains() {
  a_ = 20.0;
  bigA_ = 100.0;
  c_ = 1.9;
  alpha_ = 0.602;
  gamma_ = 0.101;
}

void CSpsaOptimizer::SetParameters(const CMathVector& theta, const CMathVector& lower,
                                   const CMathVector& upper) {
  theta_.Assign(theta);
  lower_ = ElementwiseMin(theta, lower);
  upper_ = ElementwiseMax(theta, upper);
}

void CSpsaOptimizer::SetCalibrationBounds(const CMathVector& theta, int odCount,
                                          int /*odIntervalCount*/, BoundMultipliers od,
                                          int coefficientCount, BoundMultipliers coefficients,
                                          int speedDensityCount, BoundMultipliers speedDensity,
                                          int /*capacityCount*/, BoundMultipliers capacities) {
  theta_.Assign(theta);
  const std::vector<double>& t = theta_.GetData();
  const std::size_t n = t.size();
  lower_.SetSize(static_cast<int>(n));
  upper_.SetSize(static_cast<int>(n));
  std::vector<double>& lo = lower_.GetData();
  std::vector<double>& up = upper_.GetData();
  // Added as long long so that large counts cannot overflow int. With counts 4, 3 and 2, indices
  // 0-3 take od, 4-6 coefficients, 7-8 speedDensity and 9 onwards capacities.
  const long long coefficientEnd = static_cast<long long>(odCount) + coefficientCount;
  const long long speedDensityEnd = coefficientEnd + speedDensityCount;
  for (std::size_t i = 0; i < n; ++i) {
    const long long k = static_cast<long long>(i);
    const BoundMultipliers& m = k < odCount           ? od
                                : k < coefficientEnd  ? coefficients
                                : k < speedDensityEnd ? speedDensity
                                                      : capacities;
    lo[i] = t[i] * m.lower;
    up[i] = t[i] * m.upper;
  }
}

CMathVector CSpsaOptimizer::Clip(const CMathVector& v) const {
  CMathVector clipped(v);
  if (upper_.GetCount() == v.GetCount()) clipped = ElementwiseMin(clipped, upper_);
  if (lower_.GetCount() == v.GetCount()) clipped = ElementwiseMax(clipped, lower_);
  return clipped;
}

void CSpsaOptimizer::Perturb(int k, double& ak, double& ck, CMathVector& thetaPlus,
                             CMathVector& thetaMinus, CMathVector& delta) {
  if (k <= 0 || theta_.GetCount() == 0) return;
  // Both gains shrink as k grows; bigA_ damps the first steps. With the default constants, k = 1
  // gives ak of about 1.243 and ck = 1.9, and k = 10 gives ck of about 1.506.
  ak = a_ / std::pow(k + bigA_, alpha_);
  ck = c_ / std::pow(static_cast<double>(k), gamma_);

  CRandomStream stream;
  if (seed_) {
    stream.SetSeed(*seed_);
  } else {
    stream.ResetSeed();
  }
  const std::vector<double>& t = theta_.GetData();
  std::vector<double> d(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    // For theta 10 the element is 1.5 or -1.5; at ck 1.9 the points lie 2.85 either side, at 12.85
    // and 7.15 before clipping.
    d[i] = stream.Bernoulli(0.5) * relativeStep_ * t[i];
  }
  delta.AssignVector(d);
  const CMathVector step = delta.Scaled(ck);
  thetaPlus = Clip(theta_.Add(step));
  thetaMinus = Clip(theta_.Subtract(step));
}

void CSpsaOptimizer::EstimateGradient(double yPlus, double yMinus, double ck,
                                      const CMathVector& delta, CMathVector& g) const {
  const std::vector<double>& d = delta.GetData();
  std::vector<double> out(d.size(), 0.0);
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Values 110 and 100 with ck 1.9 and d 1.5 give 10 / 5.7, about 1.754; with d -1.5 the sign
    // flips.
    if (d[i] != 0.0) out[i] = (yPlus - yMinus) / (ck * d[i] * 2.0);
  }
  g.AssignVector(out);
}

void CSpsaOptimizer::Update(double ak, const CMathVector& g, CMathVector& newTheta) {
  const std::vector<double>& t = theta_.GetData();
  const std::vector<double>& grad = g.GetData();
  // Starts as a copy of theta, so elements beyond a shorter gradient keep their value.
  std::vector<double> moved(t);
  for (std::size_t i = 0; i < t.size() && i < grad.size(); ++i) {
    // Theta 10, ak 1.243 and gradient 1.754 move the element by about 3.27, to 6.73.
    moved[i] = t[i] - ak * (t[i] * grad[i]) * relativeStep_;
  }
  // Assigned only after the loop, because t refers to theta_'s own data.
  theta_ = Clip(CMathVector(std::move(moved)));
  newTheta.Assign(theta_);
}
