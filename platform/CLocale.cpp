#include "platform/CLocale.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

void VAppendFormatC(std::string& out, const char* format, va_list args) {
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
