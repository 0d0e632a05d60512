#pragma once

#include <cstdarg>
#include <string>

// Number formatting and parsing in the "C" locale whatever locale the process has set (the
// GUI toolkit may call setlocale): files always get '.' decimals and no digit grouping.
// Everything here is thread-safe and leaves the calling thread's locale as it was.
namespace platform {

// printf-style formatting into a string ("%d", "%.2f", "%.4e" ...). Numbers follow the C
// library of this platform: an exponent has at least two digits ("1.2345e+01").
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatC(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Appends instead of returning: saves a string per record in writers.
void AppendFormatC(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VAppendFormatC(std::string& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// The C library's lenient decimal conversions: leading white space is skipped, an optional
// sign is read, conversion stops at the first character that cannot continue the number, and
// the result is 0 when there are no digits. A null pointer reads as 0.
// AtoiC and AtolC saturate at the 32-bit range, as the files' home platform did (long there
// has 32 bits); AtolC therefore gives the same values as AtoiC, widened.
int AtoiC(const char* text);
long AtolC(const char* text);
double AtofC(const char* text);
// As strtod: *end (when end is not null) points after the last character used, or at text
// when nothing was converted. Overflow gives +-HUGE_VAL.
double StrtodC(const char* text, char** end);

}  // namespace platform
