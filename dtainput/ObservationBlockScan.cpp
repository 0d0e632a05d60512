#include "dtainput/ObservationBlockScan.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/RegularFile.h"

namespace {

// What a character is to the scan.
enum Kind : unsigned char { kOther, kBlank, kLf, kCr, kDigit, kPoint, kOpen, kClose };

constexpr std::array<unsigned char, 256> Kinds() {
  std::array<unsigned char, 256> kinds{};
  kinds[' '] = kBlank;
  kinds['\t'] = kBlank;
  kinds['\n'] = kLf;
  kinds['\r'] = kCr;
  for (char c = '0'; c <= '9'; ++c) kinds[static_cast<unsigned char>(c)] = kDigit;
  kinds['.'] = kPoint;
  kinds['{'] = kOpen;
  kinds['}'] = kClose;
  return kinds;
}
constexpr std::array<unsigned char, 256> kKinds = Kinds();

// Where the scan stands: between blocks, in a key, after a key, in a block between numbers, in a
// number's digits before a point, right after its point, in its digits after it.
enum class State { kOutside, kKey, kAfterKey, kBlock, kWhole, kPoint, kFraction };

constexpr int kMaxKeyDigits = 9;
// The fewest bytes of a block's lines worth counting 64 at a time.
constexpr std::ptrdiff_t kFastRun = 256;

// The characters of 64 bytes by kind, bit k for byte k.
struct Masks {
  std::uint64_t blank = 0;  // space, tab, CR, LF
  std::uint64_t digit = 0;
  std::uint64_t point = 0;
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
};

#if defined(__SSE2__)
Masks Classify(const char* p) {
  Masks m;
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i point = _mm_set1_epi8('.');
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  for (int k = 0; k < 4; ++k) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i isLf = _mm_cmpeq_epi8(c, lf);
    const __m128i isCr = _mm_cmpeq_epi8(c, cr);
    const __m128i isBlank =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(c, tab)), _mm_or_si128(isLf, isCr));
    // A digit: c - '0' is at most 9 as an unsigned byte.
    const __m128i offset = _mm_sub_epi8(c, zero);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
    const unsigned shift = 16u * static_cast<unsigned>(k);
    m.blank |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isBlank))) << shift;
    m.digit |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isDigit))) << shift;
    m.point |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, point)))) << shift;
    m.lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isLf))) << shift;
    m.cr |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isCr))) << shift;
  }
  return m;
}
#else
Masks Classify(const char* p) {
  Masks m;
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    const std::uint64_t bit = std::uint64_t(1) << k;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') m.blank |= bit;
    if (c >= '0' && c <= '9') m.digit |= bit;
    if (c == '.') m.point |= bit;
    if (c == '\n') m.lf |= bit;
    if (c == '\r') m.cr |= bit;
  }
  return m;
}
#endif

// The numbers of a run of whole lines inside a block: their count and the line ends, 64 bytes at a
// time by the kinds of their characters. The run begins after a blank or the block's "{" and ends
// with a LF, so no number crosses its ends. False when a character is neither a blank, a digit nor
// a point, or a point does not stand between digits of a number with no other point.
bool CountLines(const char* p, std::size_t n, std::size_t& numbers, int& lines) {
  std::uint64_t lastToken = 0;   // the byte before the 64 was part of a number
  std::uint64_t lastDigit = 0;   // ... was a digit
  std::uint64_t lastPoint = 0;   // ... was a point (its digit after it is this 64's first byte)
  std::uint64_t fraction = 0;    // the digits after a point ran on to the byte before
  std::uint64_t lastCr = 0;      // ... was a CR
  std::size_t count = 0;
  std::size_t ends = 0;
  char padded[64];
  for (std::size_t at = 0; at < n; at += 64) {
    const std::size_t length = n - at < 64 ? n - at : 64;
    const char* bytes = p + at;
    if (length < 64) {
      // The last bytes, made 64 with blanks that are no line end.
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, bytes, length);
      bytes = padded;
    }
    const Masks m = Classify(bytes);
    const std::uint64_t token = m.digit | m.point;
    if ((token | m.blank) != ~std::uint64_t(0)) return false;
    // A point with a digit before it and after it.
    if ((m.point & ~((m.digit << 1) | lastDigit)) != 0) return false;
    if ((lastPoint != 0 && (m.digit & 1) == 0) || (m.point & ~(m.digit >> 1) & ~(std::uint64_t(1) << 63)) != 0)
      return false;
    // The digits after each point, carried to the byte after them: a point there is a second one.
    std::uint64_t sum = 0;
    const bool over1 = __builtin_add_overflow(m.digit, (m.point << 1) | lastPoint, &sum);
    const bool over2 = __builtin_add_overflow(sum, fraction, &sum);
    if ((sum & ~m.digit & m.point) != 0) return false;
    fraction = over1 || over2 ? 1 : 0;
    count += static_cast<std::size_t>(__builtin_popcountll(token & ~((token << 1) | lastToken)));
    // Line ends as the lexer counts them: LF, CR LF, a lone CR.
    const std::uint64_t crLf = (m.cr & (m.lf >> 1)) | (lastCr & m.lf & 1);
    ends += static_cast<std::size_t>(__builtin_popcountll(m.lf) + __builtin_popcountll(m.cr) - __builtin_popcountll(crLf));
    lastToken = token >> 63;
    lastDigit = m.digit >> 63;
    lastPoint = m.point >> 63;
    lastCr = m.cr >> 63;
  }
  numbers += count;
  lines += static_cast<int>(ends);
  return true;
}

class CBlockScan {
 public:
  explicit CBlockScan(std::vector<CObservationBlockLength>& blocks) : blocks_(blocks) {}

  // False at the first character the plain form does not allow.
  bool Take(const char* p, const char* end) {
    for (; p < end; ++p) {
      // Inside a block between numbers: the whole lines before its "}" (or the buffer's end) at
      // once.
      if (state_ == State::kBlock && !afterCr_ && end - p >= kFastRun) {
        const void* close = std::memchr(p, '}', static_cast<std::size_t>(end - p));
        const char* stop = close != nullptr ? static_cast<const char*>(close) : end;
        const void* lastLf = stop - p >= kFastRun ? memrchr(p, '\n', static_cast<std::size_t>(stop - p)) : nullptr;
        if (lastLf != nullptr) {
          const char* after = static_cast<const char*>(lastLf) + 1;
          if (!CountLines(p, static_cast<std::size_t>(after - p), numbers_, line_)) return false;
          p = after;
          if (p == end) break;
        }
      }
      const unsigned char kind = kKinds[static_cast<unsigned char>(*p)];
      // Line ends as the lexer counts them: LF, CR LF, and a CR alone.
      if (kind == kLf) {
        if (!afterCr_) ++line_;
      } else if (kind == kCr) {
        ++line_;
      }
      afterCr_ = kind == kCr;
      switch (state_) {
        case State::kBlock:
          if (kind == kDigit) {
            ++numbers_;
            state_ = State::kWhole;
          } else if (kind == kClose) {
            if (!EndBlock()) return false;
          } else if (!IsGap(kind)) {
            return false;
          }
          break;
        case State::kWhole:
          if (kind == kDigit) break;
          if (kind == kPoint) {
            state_ = State::kPoint;
          } else if (!EndNumber(kind)) {
            return false;
          }
          break;
        case State::kPoint:
          if (kind != kDigit) return false;
          state_ = State::kFraction;
          break;
        case State::kFraction:
          if (kind != kDigit && !EndNumber(kind)) return false;
          break;
        case State::kOutside:
          if (kind == kDigit) {
            key_ = *p - '0';
            keyDigits_ = 1;
            keyLine_ = line_;
            state_ = State::kKey;
          } else if (!IsGap(kind)) {
            return false;
          }
          break;
        case State::kKey:
          if (kind == kDigit) {
            if (++keyDigits_ > kMaxKeyDigits) return false;
            key_ = key_ * 10 + (*p - '0');
          } else if (kind == kOpen) {
            BeginBlock();
          } else if (IsGap(kind)) {
            state_ = State::kAfterKey;
          } else {
            return false;
          }
          break;
        case State::kAfterKey:
          if (kind == kOpen) {
            BeginBlock();
          } else if (!IsGap(kind)) {
            return false;
          }
          break;
      }
    }
    return true;
  }

  // The file ends where a key could begin.
  bool Done() const { return state_ == State::kOutside; }

 private:
  static bool IsGap(unsigned char kind) { return kind == kBlank || kind == kLf || kind == kCr; }
  void BeginBlock() {
    numbers_ = 0;
    state_ = State::kBlock;
  }
  bool EndBlock() {
    // Triples only: the parser reads anything else as an error.
    if (numbers_ % 3 != 0) return false;
    blocks_.push_back({key_, keyLine_, numbers_ / 3});
    state_ = State::kOutside;
    return true;
  }
  bool EndNumber(unsigned char kind) {
    if (IsGap(kind)) {
      state_ = State::kBlock;
      return true;
    }
    return kind == kClose && EndBlock();
  }

  std::vector<CObservationBlockLength>& blocks_;
  State state_ = State::kOutside;
  int line_ = 1;
  bool afterCr_ = false;
  long key_ = 0;
  int keyDigits_ = 0;
  int keyLine_ = 0;
  std::size_t numbers_ = 0;
};

}  // namespace

bool ScanObservationBlockLengths(const std::string& path, std::vector<CObservationBlockLength>& blocks) {
  blocks.clear();
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return false;
  constexpr std::size_t kBuffer = std::size_t(1) << 20;
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  CBlockScan scan(blocks);
  bool plain = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      plain = false;
      break;
    }
    if (n == 0) {
      plain = scan.Done();
      break;
    }
    if (!scan.Take(buffer.get(), buffer.get() + n)) {
      plain = false;
      break;
    }
  }
  ::close(fd);
  if (!plain) blocks.clear();
  return plain;
}
