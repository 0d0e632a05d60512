#include "netfiles/NumberText.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstdint>
#include <system_error>

#include "platform/CLocale.h"

long NumberTextToLong(std::string_view text) {
  // Up to 18 digits add up without overflow; the saturation at the 32-bit range is AtolC's.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  if (p == end || end - p > 18) return platform::AtolC(std::string(text).c_str());
  long long value = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return platform::AtolC(std::string(text).c_str());
    value = value * 10 + digit;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

double NumberTextToDouble(std::string_view text) {
  // std::from_chars rounds correctly, as the library does. It takes no '+' and leaves the value
  // alone on overflow and underflow, which the library answers with HUGE_VAL or a tiny value;
  // texts that do not begin as a decimal number (inf, nan, blanks) are left to the library too.
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* digits = p != end && (*p == '+' || *p == '-') ? p + 1 : p;
  if (digits == end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    return platform::AtofC(std::string(text).c_str());
  }
  // A whole number of up to 15 digits is its own double (negative zero included).
  if (end - digits <= 15) {
    long long whole = 0;
    const char* q = digits;
    for (; q != end && *q >= '0' && *q <= '9'; ++q) whole = whole * 10 + (*q - '0');
    if (q == end) return *p == '-' ? -static_cast<double>(whole) : static_cast<double>(whole);
  }
  if (*p == '+') ++p;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != end) return platform::AtofC(std::string(text).c_str());
  return value;
}

int TruncatedForFile(double value) {
  if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0)) return INT_MIN;
  return static_cast<int>(value);
}

double FiniteForFile(double value) { return std::isfinite(value) ? value : 0.0; }
