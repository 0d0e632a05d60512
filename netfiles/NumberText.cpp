#include "netfiles/NumberText.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "platform/CLocale.h"

namespace netfiles {

long TextToLong(const std::string& text) {
  // Up to 18 digits add up without overflow; the saturation at the 32-bit range is AtolC's.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  if (p == end || end - p > 18) return platform::AtolC(text.c_str());
  long long value = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) return platform::AtolC(text.c_str());
    value = value * 10 + digit;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

double TextToDouble(const std::string& text) {
  // std::from_chars rounds correctly, as the library does; it takes no '+' and leaves the value
  // alone on overflow and underflow, which the library answers with HUGE_VAL or a tiny value.
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '+') {
    ++p;
    if (p == end || *p == '+' || *p == '-') return platform::AtofC(text.c_str());
  }
  for (const char* q = p; q != end; ++q) {
    const char c = *q;
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
    if (!allowed) return platform::AtofC(text.c_str());
  }
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != end) return platform::AtofC(text.c_str());
  return value;
}

}  // namespace netfiles
