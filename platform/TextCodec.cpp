#include "platform/TextCodec.h"

#include <cassert>
#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kReplacementGbk = "?";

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

  // Converts the whole input; skipBad(in, left) says how many bytes a bad spot spans.
  template <typename SkipBad>
  std::string Run(std::string_view input, std::string_view replacement, SkipBad skipBad) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(input);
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
      size_t skip = skipBad(reinterpret_cast<const unsigned char*>(in), inLeft);
      out.append(replacement);
      in += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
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

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  thread_local Converter converter("UTF-8", "GBK");
  return converter.Run(gbk, kReplacementUtf8, [](const unsigned char*, size_t) { return size_t{1}; });
}

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter converter("GBK", "UTF-8");
  return converter.Run(utf8, kReplacementGbk, Utf8SpotLength);
}

}  // namespace platform
