#pragma once

#include <cstdint>

// A numbered stream of pseudo-random numbers on the minimal standard generator of Park and
// Miller (multiplier 48271, modulus 2^31 - 1, Schrage's method).
//
// A new stream has state 0 and is seeded by its owner: ResetSeed takes the current time in
// seconds (so streams seeded within one second give the same sequence), SetSeed a given value
// for runs and tests that must repeat. Seeds belong in 1 .. 2^31 - 2.
class CRandomStream {
 public:
  static constexpr std::int32_t kModulus = 2147483647;
  static constexpr std::int32_t kMultiplier = 48271;

  // Takes the next serial number of the process (the first stream gets 0).
  CRandomStream();
  virtual ~CRandomStream() = default;

  // Seeds from the clock; gives the new state.
  std::int32_t ResetSeed();
  // Seeds with a given value; gives the new state.
  std::int32_t SetSeed(std::int32_t seed);
  std::int32_t GetState() const { return state_; }
  int GetNumber() const { return number_; }

  // Advances the state and gives state / (2^31 - 1), in (0, 1].
  double Uniform();
  // Box-Muller draw (with 2*pi taken as 6.2831852).
  double Normal(double mean, double sd);
  // A normal draw kept when within mean +- sd*k, else replaced by a uniform value in that band.
  double TruncatedNormal(double mean, double sd, double k);
  // +1 when a uniform draw is below p, else -1.
  int Bernoulli(double p);
  // a + Uniform() * (b - a).
  double UniformRange(double a, double b);

 private:
  int number_;
  std::int32_t state_ = 0;
};
