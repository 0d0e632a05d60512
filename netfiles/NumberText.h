#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The values of number tokens as the "C" library's lenient conversions give them (AtolC and
// AtofC, platform/CLocale.h), for readers that convert millions of them. The usual texts, signed
// decimal digits with an optional point and exponent, are converted here; any other text goes to
// the library, so every text gives exactly the library's value.
//   NumberTextToLong(text)   == platform::AtolC(text's characters)
//   NumberTextToDouble(text) == platform::AtofC(text's characters)
// Both are in line: a large file has millions of numbers, and a call costs as much as their digits.

namespace number_text {
// The texts the inline conversions below leave: the library's conversions on them.
long LibraryLong(std::string_view text);
// Any text but a plain whole number of up to 15 digits.
double OtherDouble(std::string_view text);

// Whether `text` is an optional sign and 1 to `maxDigits` digits (at most 18, which add up without
// overflow); then their value and whether the sign is '-'.
inline bool WholeDigits(std::string_view text, std::ptrdiff_t maxDigits, long long& magnitude, bool& negative) {
  const char* p = text.data();
  const char* const end = p + text.size();
  negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  if (p == end || end - p > maxDigits) return false;
  magnitude = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    magnitude = magnitude * 10 + digit;
  }
  return true;
}
}  // namespace number_text

inline long NumberTextToLong(std::string_view text) {
  long long value = 0;
  bool negative = false;
  if (!number_text::WholeDigits(text, 18, value, negative)) return number_text::LibraryLong(text);
  if (negative) value = -value;
  // The saturation at the 32-bit range is AtolC's.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

inline double NumberTextToDouble(std::string_view text) {
  // A whole number of up to 15 digits is its own double (negative zero included).
  long long whole = 0;
  bool negative = false;
  if (!number_text::WholeDigits(text, 15, whole, negative)) return number_text::OtherDouble(text);
  return negative ? -static_cast<double>(whole) : static_cast<double>(whole);
}

// Doubles that a file holds as integers are written cut toward zero; a value beyond the int range,
// or not a number, is written as INT_MIN, as the machine's truncating conversion gives it.
int TruncatedForFile(double value);

// What a writer puts in a file for a double: the value, or 0 for one that is not finite (the
// readers reject "inf" and "nan", and would lose everything after them).
double FiniteForFile(double value);
