#pragma once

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
}  // namespace number_text

inline long NumberTextToLong(std::string_view text) {
  // Up to 18 digits add up without overflow; the saturation at the 32-bit range is AtolC's.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  if (p == end || end - p > 18) return number_text::LibraryLong(text);
  long long value = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return number_text::LibraryLong(text);
    value = value * 10 + digit;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

inline double NumberTextToDouble(std::string_view text) {
  // A whole number of up to 15 digits is its own double (negative zero included).
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  if (p == end || end - p > 15) return number_text::OtherDouble(text);
  long long whole = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return number_text::OtherDouble(text);
    whole = whole * 10 + digit;
  }
  return negative ? -static_cast<double>(whole) : static_cast<double>(whole);
}

// Doubles that a file holds as integers are written cut toward zero; a value beyond the int range,
// or not a number, is written as INT_MIN, as the machine's truncating conversion gives it.
int TruncatedForFile(double value);

// What a writer puts in a file for a double: the value, or 0 for one that is not finite (the
// readers reject "inf" and "nan", and would lose everything after them).
double FiniteForFile(double value);
