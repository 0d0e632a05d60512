#pragma once

#include <string>
#include <string_view>

// The values of number tokens as the "C" library's lenient conversions give them (AtolC and
// AtofC, platform/CLocale.h), for readers that convert millions of them. The usual texts, signed
// decimal digits with an optional point and exponent, are converted here; any other text goes to
// the library, so every text gives exactly the library's value.
long NumberTextToLong(std::string_view text);      // == platform::AtolC(text's characters)
double NumberTextToDouble(std::string_view text);  // == platform::AtofC(text's characters)

// Doubles that a file holds as integers are written cut toward zero; a value beyond the int range,
// or not a number, is written as INT_MIN, as the machine's truncating conversion gives it.
int TruncatedForFile(double value);

// What a writer puts in a file for a double: the value, or 0 for one that is not finite (the
// readers reject "inf" and "nan", and would lose everything after them).
double FiniteForFile(double value);
