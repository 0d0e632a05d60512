#include "netfiles/NumberText.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstdint>
#include <system_error>

#include "platform/CLocale.h"

namespace number_text {

long LibraryLong(std::string_view text) { return platform::AtolC(std::string(text).c_str()); }

double OtherDouble(std::string_view text) {
  // std::from_chars rounds correctly, as the library does. It takes no '+' and leaves the value
  // alone on overflow and underflow, which the library answers with HUGE_VAL or a tiny value;
  // texts that do not begin as a decimal number (inf, nan, blanks) are left to the library too.
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* digits = p != end && (*p == '+' || *p == '-') ? p + 1 : p;
  if (digits == end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    return platform::AtofC(std::string(text).c_str());
  }
  if (*p == '+') ++p;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != end) return platform::AtofC(std::string(text).c_str());
  return value;
}

}  // namespace number_text

int TruncatedForFile(double value) {
  if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0)) return INT_MIN;
  return static_cast<int>(value);
}

double FiniteForFile(double value) { return std::isfinite(value) ? value : 0.0; }
