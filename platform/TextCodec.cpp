#include "platform/TextCodec.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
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

// The length of the well-formed UTF-8 character at p (no overlong form, no surrogate, nothing past
// U+10FFFF), or 0 where none begins.
size_t Utf8CharLength(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

char32_t DecodeUtf8(const unsigned char* p, size_t n) {
  if (n == 1) return p[0];
  char32_t c = p[0] & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

// Characters that change how the text around them reads: a name holding one shows it escaped.
bool MakesTextLie(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||                    // control characters
         c == 0x061C || c == 0x200E || c == 0x200F ||                 // bidirectional marks
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||  // embeddings, overrides, isolates
         c == 0x2028 || c == 0x2029 ||                                // line and paragraph separators
         c == 0x200B || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);  // invisible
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

std::string ShownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const size_t size = name.size();
  size_t i = 0;
  while (i < size) {
    const size_t n = Utf8CharLength(p + i, size - i);
    if (n == 0) {
      out.append(kReplacementUtf8);
      ++i;
      continue;
    }
    const char32_t c = DecodeUtf8(p + i, n);
    if (MakesTextLie(c)) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(c));
      out.append(escaped);
    } else {
      out.append(name.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8CharLength(p + i, text.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string NameText(std::string_view name) {
  std::string out;
  // GB18030 holds every character, and ShownName left no byte that is no UTF-8.
  ToGb18030().Run(ShownName(name), out, [](const unsigned char*, size_t, std::string_view& replacement) {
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
