/*
 * Draws uniform, normal and two-valued random numbers from one 32-bit state. Uniform advances that
 * state and the other draws are built on it, so a seed and the order of calls together fix every
 * value.
 */
#include "core/RandomStream.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace {

std::atomic<int> streamCounter{0};

constexpr std::int32_t kQuotient = CRandomStream::kModulus / CRandomStream::kMultiplier;   // 44488
constexpr std::int32_t kRemainder = CRandomStream::kModulus % CRandomStream::kMultiplier;  // 3399
constexpr double kScale = 1.0 / 2147483647.0;
constexpr double kTwoPi = 6.2831852;

}  // namespace

CRandomStream::CRandomStream() : number_(streamCounter.fetch_add(1, std::memory_order_relaxed)) {}

std::int32_t CRandomStream::ResetSeed() {
  state_ = static_cast<std::int32_t>(std::time(nullptr));
  return state_;
}

std::int32_t CRandomStream::SetSeed(std::int32_t seed) {
  state_ = seed;
  return state_;
}

// Splitting s by kQuotient keeps both products below 2^31, so the step never overflows: state 1
// gives 48271 * 1 - 3399 * 0 = 48271. A state of 0 becomes kModulus and stays there.
double CRandomStream::Uniform() {
  const std::int32_t s = state_;
  std::int32_t next = kMultiplier * (s % kQuotient) - kRemainder * (s / kQuotient);
  if (next <= 0) next += kModulus;
  state_ = next;
  return next * kScale;
}

double CRandomStream::Normal(double mean, double sd) {
  const double u1 = Uniform();
  const double u2 = Uniform();
  // u1 = 1 makes c zero, and the mean is returned with both draws already spent.
  const double c = -2.0 * std::log(u1);
  if (c > 0.0) return mean + std::sin(kTwoPi * u2) * std::sqrt(c) * sd;
  return mean;
}

double CRandomStream::TruncatedNormal(double mean, double sd, double k) {
  const double r = Normal(mean, sd);
  const double d = sd * k;
  if (r >= mean - d && r <= mean + d) return r;
  return mean + UniformRange(-d, d);
}

int CRandomStream::Bernoulli(double p) { return Uniform() < p ? 1 : -1; }

double CRandomStream::UniformRange(double a, double b) { return a + Uniform() * (b - a); }
