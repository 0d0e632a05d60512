#pragma once

#include <string>

// The values of number tokens as the "C" library's lenient conversions give them (AtolC and
// AtofC, platform/CLocale.h), for readers that convert millions of them. The usual texts, signed
// decimal digits with an optional point and exponent, are converted here; any other text goes to
// the library, so every text gives exactly the library's value.
namespace netfiles {

long TextToLong(const std::string& text);      // == platform::AtolC(text.c_str())
double TextToDouble(const std::string& text);  // == platform::AtofC(text.c_str())

}  // namespace netfiles
