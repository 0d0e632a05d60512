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
enum Kind : unsigned char { kOther, kBlank, kDigit, kPoint, kOpen, kClose };

constexpr std::array<unsigned char, 256> Kinds() {
  std::array<unsigned char, 256> kinds{};
  for (const char c : {' ', '\t', '\n', '\r'}) kinds[static_cast<unsigned char>(c)] = kBlank;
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
// The fewest bytes of a block's numbers worth counting 64 at a time.
constexpr std::ptrdiff_t kFastRun = 256;

// The characters of 64 bytes by kind, bit k for byte k.
struct Masks {
  std::uint64_t blank = 0;  // space, tab, CR, LF
  std::uint64_t digit = 0;
  std::uint64_t point = 0;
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
    const __m128i isBlank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(c, tab)),
                                         _mm_or_si128(_mm_cmpeq_epi8(c, lf), _mm_cmpeq_epi8(c, cr)));
    // A digit: c - '0' is at most 9 as an unsigned byte.
    const __m128i offset = _mm_sub_epi8(c, zero);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
    const unsigned shift = 16u * static_cast<unsigned>(k);
    m.blank |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isBlank))) << shift;
    m.digit |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isDigit))) << shift;
    m.point |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, point)))) << shift;
  }
  return m;
}
#else
Masks Classify(const char* p) {
  Masks m;
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned char kind = kKinds[static_cast<unsigned char>(p[k])];
    const std::uint64_t bit = std::uint64_t(1) << k;
    if (kind == kBlank) m.blank |= bit;
    if (kind == kDigit) m.digit |= bit;
    if (kind == kPoint) m.point |= bit;
  }
  return m;
}
#endif

// The bits set (without a call into the compiler's library where the target has no instruction).
unsigned Ones(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

// The numbers of a run of a block's text between two blanks (or the block's "{" and a blank), 64
// bytes at a time by the kinds of their characters: no number crosses its ends. False when a
// character is neither a blank, a digit nor a point, or a point does not stand between digits of a
// number with no other point.
bool CountNumbers(const char* p, std::size_t n, std::size_t& numbers) {
  std::uint64_t lastToken = 0;  // the byte before the 64 was part of a number
  std::uint64_t lastDigit = 0;  // ... was a digit
  std::uint64_t lastPoint = 0;  // ... was a point (the digit after it is this 64's first byte)
  std::uint64_t fraction = 0;   // the digits after a point ran on to the byte before
  std::size_t count = 0;
  char padded[64];
  for (std::size_t at = 0; at < n; at += 64) {
    const std::size_t length = n - at < 64 ? n - at : 64;
    const char* bytes = p + at;
    if (length < 64) {
      // The last bytes, made 64 with blanks.
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, bytes, length);
      bytes = padded;
    }
    const Masks m = Classify(bytes);
    const std::uint64_t token = m.digit | m.point;
    if ((token | m.blank) != ~std::uint64_t(0)) return false;
    if ((m.point | lastPoint | fraction) != 0) {
      // A point with a digit before it and after it (the one after the last byte: in the next 64).
      if ((m.point & ~((m.digit << 1) | lastDigit)) != 0) return false;
      if ((lastPoint != 0 && (m.digit & 1) == 0) || (m.point & ~(m.digit >> 1) & ~(std::uint64_t(1) << 63)) != 0)
        return false;
      // The digits after each point, carried to the byte after them: a point there is a second one.
      std::uint64_t sum = 0;
      const bool over1 = __builtin_add_overflow(m.digit, (m.point << 1) | lastPoint, &sum);
      const bool over2 = __builtin_add_overflow(sum, fraction, &sum);
      if ((sum & ~m.digit & m.point) != 0) return false;
      fraction = over1 || over2 ? 1 : 0;
    }
    count += Ones(token & ~((token << 1) | lastToken));
    lastToken = token >> 63;
    lastDigit = m.digit >> 63;
    lastPoint = m.point >> 63;
  }
  numbers += count;
  return true;
}

class CBlockScan {
 public:
  explicit CBlockScan(std::vector<CObservationBlockLength>& blocks) : blocks_(blocks) {}

  // False at the first character the plain form does not allow.
  bool Take(const char* p, const char* end) {
    noRunBefore_ = p;
    for (; p < end; ++p) {
      // Inside a block between numbers: everything up to the last blank before its "}" (or the
      // buffer's end) at once.
      if (state_ == State::kBlock && p >= noRunBefore_ && end - p >= kFastRun) {
        const void* close = std::memchr(p, '}', static_cast<std::size_t>(end - p));
        const char* stop = close != nullptr ? static_cast<const char*>(close) : end;
        const char* last = stop;
        while (last - p >= kFastRun && kKinds[static_cast<unsigned char>(last[-1])] != kBlank) --last;
        if (last - p >= kFastRun) {
          if (!CountNumbers(p, static_cast<std::size_t>(last - p), numbers_)) return false;
          p = last;
          if (p == end) break;
        } else {
          // Too little before the "}" (or a number longer than a run): byte by byte up to there.
          noRunBefore_ = stop;
        }
      }
      const unsigned char kind = kKinds[static_cast<unsigned char>(*p)];
      switch (state_) {
        case State::kBlock:
          if (kind == kDigit) {
            ++numbers_;
            state_ = State::kWhole;
          } else if (kind == kClose) {
            if (!EndBlock()) return false;
          } else if (kind != kBlank) {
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
            state_ = State::kKey;
          } else if (kind != kBlank) {
            return false;
          }
          break;
        case State::kKey:
          if (kind == kDigit) {
            if (++keyDigits_ > kMaxKeyDigits) return false;
            key_ = key_ * 10 + (*p - '0');
          } else if (kind == kOpen) {
            BeginBlock();
          } else if (kind == kBlank) {
            state_ = State::kAfterKey;
          } else {
            return false;
          }
          break;
        case State::kAfterKey:
          if (kind == kOpen) {
            BeginBlock();
          } else if (kind != kBlank) {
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
  void BeginBlock() {
    numbers_ = 0;
    state_ = State::kBlock;
  }
  bool EndBlock() {
    // Triples only: the parser reads anything else as an error.
    if (numbers_ % 3 != 0) return false;
    blocks_.push_back({key_, numbers_ / 3});
    state_ = State::kOutside;
    return true;
  }
  bool EndNumber(unsigned char kind) {
    if (kind == kBlank) {
      state_ = State::kBlock;
      return true;
    }
    return kind == kClose && EndBlock();
  }

  std::vector<CObservationBlockLength>& blocks_;
  State state_ = State::kOutside;
  long key_ = 0;
  int keyDigits_ = 0;
  std::size_t numbers_ = 0;
  const char* noRunBefore_ = nullptr;  // where a run may begin again after one found too short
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
