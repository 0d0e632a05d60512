/*
 * Builds e^x by writing a scaled, offset x straight into the high word of a double: x = 0 gives
 * the word 1072632447, which reads as about 0.971.
 */
#include "paths/FastExp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

double FastExp(double x) {
  constexpr double kScale = 1512775.0;
  constexpr double kOffset = 1072632447.0;
  if (std::isnan(x)) return x;
  if (x < -709.0) return 0.0;
  if (x > 709.78) return std::numeric_limits<double>::max();
  const auto high = static_cast<std::int32_t>(x * kScale + kOffset);
  const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32;
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}
