#pragma once

// e^x after Schraudolph: the double whose high 32-bit word is trunc(x * 1512775 + 1072632447) and
// whose low word is 0 (within a few per cent of e^x). Every logit share of route choice uses it.
//
// The bit formula holds only while that word is the exponent of a positive finite double: below
// about -709 it would give a negative number and beyond (-2128.6, 710.5) the integer overflows,
// which turns log-sums into NaN for any utility below about -70.9 (a 7,090 s path). There the
// result is 0 (x < -709) or the largest double (x > 709.78); in between the formula is exact.
double FastExp(double x);
