#include "platform/TextCodec.h"

#include <cassert>
#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kReplacementGbk = "?";
constexpr std::string_view kReplacementGb18030 = "\x84\x31\xA4\x37";  // U+FFFD
// GBK's one single-byte character beyond ASCII, which GB18030 writes A2 E3.
constexpr unsigned char kGbkEuro = 0x80;
constexpr std::string_view kEuroUtf8 = "\xE2\x82\xAC";

// One conversion descriptor per thread and direction: iconv_t carries shift state and must
// not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    assert(cd_ != reinterpret_cast<iconv_t>(-1) && "glibc ships the GBK converter");
  }
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole input; skipBad(in, left, replacement) says how many bytes a bad spot spans
  // and what stands for them, or 0 to give up (Run then returns false).
  template <typename SkipBad>
  bool Run(std::string_view input, std::string& out, SkipBad skipBad) {
    out.clear();
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      out.assign(input);
      return true;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.reserve(input.size() * 3 / 2 + 8);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // EILSEQ (bad or unmappable) or EINVAL (cut off at the end): replace and go on.
      std::string_view replacement;
      const size_t skip = skipBad(reinterpret_cast<const unsigned char*>(in), inLeft, replacement);
      if (skip == 0) return false;
      out.append(replacement);
      in += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// Length of the spot to replace at p: a whole character when it is well formed (GBK has no
// form for it), else the lead byte with the continuation bytes that follow it, so that one
// broken character gives one '?'.
size_t Utf8SpotLength(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  size_t i = 1;
  while (i < n && i < left && (p[i] & 0xC0) == 0x80) ++i;
  return i;
}

Converter& FromGb18030() {
  thread_local Converter converter("UTF-8", "GB18030");
  return converter;
}

Converter& ToGbk() {
  thread_local Converter converter("GBK", "UTF-8");
  return converter;
}

Converter& ToGb18030() {
  thread_local Converter converter("GB18030", "UTF-8");
  return converter;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  FromGb18030().Run(gbk, out, [](const unsigned char* p, size_t, std::string_view& replacement) {
    replacement = p[0] == kGbkEuro ? kEuroUtf8 : kReplacementUtf8;
    return size_t{1};
  });
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  ToGbk().Run(utf8, out, [](const unsigned char* p, size_t left, std::string_view& replacement) {
    replacement = kReplacementGbk;
    return Utf8SpotLength(p, left);
  });
  return out;
}

std::string NameText(std::string_view name) {
  std::string out;
  // GB18030 holds every character: only a byte that is no UTF-8 is replaced.
  ToGb18030().Run(name, out, [](const unsigned char*, size_t, std::string_view& replacement) {
    replacement = kReplacementGb18030;
    return size_t{1};
  });
  return out;
}

bool NameFromGbk(std::string_view gbk, std::string& name) {
  const bool whole = FromGb18030().Run(gbk, name, [](const unsigned char* p, size_t, std::string_view& replacement) {
    replacement = kEuroUtf8;
    return p[0] == kGbkEuro ? size_t{1} : size_t{0};
  });
  if (!whole) name.assign(gbk);
  return whole;
}

bool NameToGbk(std::string_view name, std::string& gbk) {
  const auto strict = [](const unsigned char*, size_t, std::string_view&) { return size_t{0}; };
  if (ToGbk().Run(name, gbk, strict)) return true;
  // GB18030 holds every character: what it refuses is no UTF-8.
  std::string any;
  if (ToGb18030().Run(name, any, strict)) return false;
  gbk.assign(name);
  return true;
}

}  // namespace platform
