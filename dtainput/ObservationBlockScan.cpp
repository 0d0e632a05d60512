#include "dtainput/ObservationBlockScan.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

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

class CBlockScan {
 public:
  explicit CBlockScan(std::vector<CObservationBlockLength>& blocks) : blocks_(blocks) {}

  // False at the first character the plain form does not allow.
  bool Take(const char* p, const char* end) {
    for (; p < end; ++p) {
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
