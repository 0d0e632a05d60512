#include "platform/CLocale.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace platform {
namespace {

locale_t CLocaleHandle() {
  // Created once and never freed: threads may use it until the process ends.
  static const locale_t handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  assert(handle != static_cast<locale_t>(nullptr));
  return handle;
}

// Switches the calling thread to the C locale for the lifetime of the object.
class ThreadCLocale {
 public:
  ThreadCLocale() : previous_(uselocale(CLocaleHandle())) {}
  ~ThreadCLocale() { uselocale(previous_); }
  ThreadCLocale(const ThreadCLocale&) = delete;
  ThreadCLocale& operator=(const ThreadCLocale&) = delete;

 private:
  locale_t previous_;
};

// The conversions formatted here rather than by the C library: "%d", "%i" and "%u" (with "l" or
// "ll"), "%f" with or without a precision ("%.2f"), "%s", "%c" and "%%", without flags or widths.
// The C library formats a double exactly, with multi-precision arithmetic for every value, and the
// writers of a city's files format millions of them; std::to_chars gives the same characters (it
// too rounds the exact binary value to the nearest, ties to even) in no locale at all.
// (No member initialisers: a format's list of them is made for every record.)
struct Conversion {
  char kind;
  int length;     // the number of 'l's
  int precision;  // of "%f"; -1 for none
  const char* begin;  // its '%'
  const char* end;
};

// The conversion whose text starts after the '%' at `p`; false for one left to the C library.
bool ParseConversion(const char* p, Conversion& c) {
  c = Conversion{0, 0, -1, nullptr, nullptr};
  if (*p == '%') {
    c.kind = '%';
    c.end = p + 1;
    return true;
  }
  if (*p == '.') {
    ++p;
    c.precision = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
      if (++digits > 2) return false;
      c.precision = c.precision * 10 + (*p - '0');
    }
  }
  while (*p == 'l' && c.length < 2) {
    ++c.length;
    ++p;
  }
  switch (*p) {
    case 'd':
    case 'i':
    case 'u':
      if (c.precision >= 0) return false;
      break;
    case 'f':
      if (c.length != 0) return false;
      if (c.precision < 0) c.precision = 6;
      break;
    case 's':
    case 'c':
      if (c.length != 0 || c.precision >= 0) return false;
      break;
    default:
      return false;
  }
  c.kind = *p;
  c.end = p + 1;
  return true;
}

// The conversions of a format that has only those formatted here, and no more than a record's.
struct PlainFormat {
  static constexpr std::size_t kMost = 32;
  Conversion conversions[kMost];
  std::size_t count;
};

bool ParsePlainFormat(const char* format, PlainFormat& plain) {
  plain.count = 0;
  for (const char* p = format; (p = std::strchr(p, '%')) != nullptr;) {
    if (plain.count == PlainFormat::kMost) return false;
    Conversion& c = plain.conversions[plain.count++];
    if (!ParseConversion(p + 1, c)) return false;
    c.begin = p;
    p = c.end;
  }
  return true;
}

// What a plain format makes, gathered on the stack and handed to the string in few pieces: a
// record of a file is dozens of short pieces. The last piece goes at Finish, not as the object
// goes: the string may be refused the memory it takes, and a destructor cannot let that pass.
class Pieces {
 public:
  explicit Pieces(std::string& out) : out_(out) {}
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  void Finish() { Flush(); }

  void Append(const char* text, std::size_t n) {
    if (n > kRoom - used_) {
      Flush();
      if (n > kRoom) {
        out_.append(text, n);
        return;
      }
    }
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void Append(char c) { Append(&c, 1); }
  // Room for `n` characters at the end; Commit(end) takes what was written up to `end`.
  char* Reserve(std::size_t n) {
    if (n > kRoom - used_) Flush();
    return buffer_ + used_;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

 private:
  void Flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }
  static constexpr std::size_t kRoom = 1024;
  std::string& out_;
  char buffer_[kRoom];
  std::size_t used_ = 0;
};

template <class T>
void AppendInteger(Pieces& out, T value) {
  char* at = out.Reserve(24);
  out.Commit(std::to_chars(at, at + 24, value).ptr);
}

// Below 10^(15 - precision) a double's neighbours lie less than 10^-precision apart: when its
// shortest text (the fewest digits that read back as it) has no more decimals than the precision,
// the value lies nearer to that text than to any other of the precision, which is then the
// rounded value padded with zeros. The shortest text takes a fraction of the work of a rounding
// to a precision, and the values of the files (coordinates, speeds, lengths) mostly have one.
constexpr double kShortestBelow[] = {1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9, 1e8,
                                     1e7,  1e6,  1e5,  1e4,  1e3,  1e2,  1e1, 1e0};

void AppendFixed(Pieces& out, double value, int precision) {
  // 309 digits before the point at most, 99 after.
  constexpr std::size_t kLongest = 512;
  char* at = out.Reserve(kLongest);
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    // A whole number (coordinates, speeds and lengths often are): its digits, then zeros.
    char* end = at;
    if (std::signbit(value)) *end++ = '-';
    end = std::to_chars(end, at + 24, static_cast<long long>(std::fabs(value))).ptr;
    if (precision > 0) {
      *end++ = '.';
      end = std::fill_n(end, precision, '0');
    }
    out.Commit(end);
    return;
  }
  if (precision < 16 && std::fabs(value) < kShortestBelow[precision]) {
    const std::to_chars_result written = std::to_chars(at, at + 40, value, std::chars_format::fixed);
    if (written.ec == std::errc()) {
      const char* point = static_cast<const char*>(std::memchr(at, '.', static_cast<std::size_t>(written.ptr - at)));
      const int decimals = point == nullptr ? 0 : static_cast<int>(written.ptr - point - 1);
      if (decimals <= precision) {
        char* end = written.ptr;
        if (precision > 0 && point == nullptr) *end++ = '.';
        end = std::fill_n(end, precision - decimals, '0');
        out.Commit(end);
        return;
      }
    }
  }
  if (std::isfinite(value)) {
    const std::to_chars_result written = std::to_chars(at, at + kLongest, value, std::chars_format::fixed, precision);
    if (written.ec == std::errc()) {
      out.Commit(written.ptr);
      return;
    }
  }
  // "inf", "-nan" ...: as the C library spells them.
  ThreadCLocale cLocale;
  const int n = std::snprintf(at, kLongest, "%.*f", precision, value);
  out.Commit(at + std::clamp(n, 0, static_cast<int>(kLongest) - 1));
}

// Formats a plain format (ParsePlainFormat) as the C library would.
void AppendPlainFormat(std::string& text, const char* format, const PlainFormat& plain, va_list args) {
  Pieces out(text);
  const char* p = format;
  for (std::size_t k = 0; k < plain.count; ++k) {
    const Conversion& c = plain.conversions[k];
    out.Append(p, static_cast<std::size_t>(c.begin - p));
    switch (c.kind) {
      case '%':
        out.Append('%');
        break;
      case 'c':
        out.Append(static_cast<char>(va_arg(args, int)));
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        out.Append(s, std::strlen(s));
        break;
      }
      case 'd':
      case 'i':
        if (c.length == 0) {
          AppendInteger(out, va_arg(args, int));
        } else if (c.length == 1) {
          AppendInteger(out, va_arg(args, long));
        } else {
          AppendInteger(out, va_arg(args, long long));
        }
        break;
      case 'u':
        if (c.length == 0) {
          AppendInteger(out, va_arg(args, unsigned));
        } else if (c.length == 1) {
          AppendInteger(out, va_arg(args, unsigned long));
        } else {
          AppendInteger(out, va_arg(args, unsigned long long));
        }
        break;
      case 'f':
        AppendFixed(out, va_arg(args, double), c.precision);
        break;
    }
    p = c.end;
  }
  out.Append(p, std::strlen(p));
  out.Finish();
}

}  // namespace

void VAppendFormatC(std::string& out, const char* format, va_list args) {
  PlainFormat plain;
  if (ParsePlainFormat(format, plain)) {
    AppendPlainFormat(out, format, plain, args);
    return;
  }
  ThreadCLocale cLocale;
  char buffer[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
    return;
  }
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(n) + 1);
  std::vsnprintf(out.data() + start, static_cast<size_t>(n) + 1, format, args);
  out.resize(start + static_cast<size_t>(n));
}

void AppendFormatC(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VAppendFormatC(out, format, args);
  va_end(args);
}

std::string VFormatC(const char* format, va_list args) {
  std::string out;
  VAppendFormatC(out, format, args);
  return out;
}

std::string FormatC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormatC(format, args);
  va_end(args);
  return out;
}

long AtolC(const char* text) {
  if (text == nullptr) return 0;
  long long value = strtoll_l(text, nullptr, 10, CLocaleHandle());
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<long>(value);
}

int AtoiC(const char* text) { return static_cast<int>(AtolC(text)); }

double StrtodC(const char* text, char** end) {
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0.0;
  }
  return strtod_l(text, end, CLocaleHandle());
}

double AtofC(const char* text) { return StrtodC(text, nullptr); }

}  // namespace platform
