#pragma once

#include <antlr/CommonToken.hpp>
#include <antlr/InputBuffer.hpp>
#include <antlr/TokenRefCount.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Stand-ins for the parts of the ANTLR runtime that dominate the time of reading a large file, for
// readers whose files run to millions of lines. None changes what a lexer sees or makes.
//
//   CStreamInputBuffer input(stream);
//   CFastLexer<CNetworkFileLexer> lexer(input);

// The characters of a stream for a generated lexer. The runtime's own buffer reads one character
// at a time through the stream and keeps them in a queue; this one reads blocks into a window and
// answers look-ahead, consumption, marks and rewinds by index. Characters are bytes 0..255, then
// end of input. The window keeps everything from the oldest active mark on.
class CStreamInputBuffer final : public antlr::InputBuffer {
 public:
  // A stream in its failed state reads as empty input.
  explicit CStreamInputBuffer(std::istream& input);
  // A whole text already in memory: a copy of it is the window, no block is loaded (a small text
  // would cost more in the block than in its lexing).
  explicit CStreamInputBuffer(std::string_view text)
      : window_(text.begin(), text.end()), end_(text.size()), exhausted_(true) {}

  void reset() override;
  void consume() override { Advance(); }
  void fill(unsigned int) override {}
  int getChar() override;
  int LA(unsigned int i) override { return Peek(i); }
  // The same without the virtual call, for CFastLexer.
  int Peek(unsigned int i) {
    const std::size_t at = position_ + i - 1;
    return at < end_ ? static_cast<unsigned char>(window_[at]) : LoadAndLook(at);
  }
  void Advance() { ++position_; }
  // Past `count` characters already looked at.
  void Skip(std::size_t count) { position_ += count; }
  // The next characters straight from the window: up to `count` of them are loaded (fewer only at
  // the end of input); their number. Valid until the next call that loads.
  std::size_t Ahead(std::size_t count) {
    if (end_ - position_ < count) LoadAndLook(position_ + count - 1);
    return std::min(end_ - position_, count);
  }
  const char* Next() const { return window_.data() + position_; }
  // The characters loaded from the next one on.
  std::size_t Loaded() const { return end_ - position_; }
  unsigned int mark() override {
    ++nMarkers;
    return static_cast<unsigned int>(position_);
  }
  void rewind(unsigned int mark) override {
    position_ = mark;
    --nMarkers;
  }
  unsigned int entries() const override { return static_cast<unsigned int>(end_ - position_); }
  // Characters consumed since the buffer was built: the byte offset of the next character from
  // where the stream stood then (readers index positions in a file with it).
  std::size_t Offset() const { return discarded_ + position_; }

 private:
  // Reads on until the window holds the character at `at`; EOF when the stream ends first.
  int LoadAndLook(std::size_t at);

  std::streambuf* source_ = nullptr;
  std::vector<char> window_;
  std::size_t position_ = 0;  // of the next character, in the window
  std::size_t end_ = 0;       // characters in the window
  std::size_t discarded_ = 0;  // characters dropped from the front of the window
  bool exhausted_ = false;
};

// A token from a per-thread pool. A large file makes tens of millions of tokens, which the parser
// releases in batches of thousands; the general allocator spends more time on them than the
// lexer does on the characters. Tokens must be released on the thread that made them.
class CPooledToken final : public antlr::CommonToken {
 public:
  static antlr::RefToken Factory();

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  // As a token fresh from the factory and given its type and position.
  void Renew(int type, int atLine, int atColumn) {
    setType(type);
    line = atLine;
    col = atColumn;
    text.clear();
  }
};

// Tokens handed out again once nobody but the recycler holds them. The runtime counts the holders
// of a token in a block of its own, allocated for every new token and freed with it, which costs
// more than the token; a token that is renewed keeps its block. The recycler holds the last
// kSlots tokens it handed out and renews the oldest when its only holder is the recycler, so a
// token still held elsewhere (a rule's labels; an exception; the runtime's token buffer, which
// drops consumed tokens in batches of 5,000) never changes: its slot takes a new token. A parser
// that lets go of its tokens as it goes (CDirectTokenParser) holds a few dozen at most.
class CTokenRecycler {
 public:
  CTokenRecycler();
  // A token of the type at the position, with empty text.
  antlr::RefToken Take(int type, int line, int column);

 private:
  static constexpr std::size_t kSlots = 512;
  std::vector<antlr::RefToken> slots_;
  std::size_t next_ = 0;
};

// The entries of a large file's blocks read straight from the characters, without a token: most of
// a file of sensor flows or demand is lines of a few plain numbers, whose tokens cost far more than
// their characters. A grammar action takes entries of the plain form while they come and leaves
// the first other one, from its first character on, to the grammar's own rules, which read it (and
// report what is wrong with it) as they always do; what it takes moves the line and column as the
// lexer would have moved them.
//
// An entry is, each part after blanks and line ends (no comments): `open` when it is not 0,
// `count` numbers, `close` when it is not 0. A number is plain: an optional sign and digits, and
// where `points` allows, a point and digits; it may not go on in a way the shared number and
// clock-time rules (dtainput/grammars/InputLexerBase.g) would read differently (a point, an
// exponent, a ':'). For lexers whose only rules that start with a digit, a sign or a point are
// those.
struct CPlainEntry {
  static constexpr std::size_t kMaxNumbers = 4;
  // The numbers as their tokens' texts, in the input's own characters: valid until the next
  // entries are taken or a token read.
  std::string_view texts[kMaxNumbers];
  // The value of each number, sign included, as far as its digits before any point go; read as
  // the digits are scanned, so that a reader of millions of numbers need not scan them twice.
  // Exact for texts of up to 18 characters.
  std::int64_t wholes[kMaxNumbers] = {};
  int lines[kMaxNumbers] = {};  // the line each starts on
};

class CPlainEntries {
 public:
  virtual ~CPlainEntries() = default;
  // Takes entries while they have the plain form (count at most CPlainEntry::kMaxNumbers), up to
  // `max` of them into `out`: their number, 0 when the next entry has not the form. A run of
  // entries ends early where the characters already loaded do; the next call goes on from there.
  // One call per run instead of per entry: an entry of a large file costs no more than the call.
  virtual std::size_t TakePlainEntries(char open, std::size_t count, bool points, char close, CPlainEntry* out,
                                       std::size_t max) = 0;
};

// A generated lexer on a CStreamInputBuffer with pooled, recycled tokens, whose per-character work
// (look-ahead, consumption, appending to the token text) goes straight to the buffer instead of
// through two virtual calls and the runtime's general string handling.
template <class Lexer>
class CFastLexer final : public Lexer, public CPlainEntries {
 public:
  explicit CFastLexer(CStreamInputBuffer& input) : Lexer(input), input_(input) {
    this->setTokenObjectFactory(&CPooledToken::Factory);
  }

  // Blanks and line ends first, as the shared layer's W rule would skip them (LexerBase.g: the
  // only rule that begins with one, its tokens skipped): a token's worth of rule machinery for
  // every gap between two fields is most of the cost of a gap.
  antlr::RefToken nextToken() override {
    for (int c = input_.Peek(1);; c = input_.Peek(1)) {
      if (c == ' ') {
        this->inputState->column++;
      } else if (c == '\t') {
        this->tab();
      } else if (c == '\n') {
        this->newline();
      } else if (c == '\r') {
        // "\r\n" is one line end.
        if (input_.Peek(2) == '\n') input_.Advance();
        this->newline();
      } else {
        break;
      }
      input_.Advance();
    }
    return Lexer::nextToken();
  }

  // As the runtime's, from the recycler while the factory is the pooled one.
  antlr::RefToken makeToken(int type) override {
    if (this->tokenFactory != &CPooledToken::Factory) return Lexer::makeToken(type);
    return recycler_.Take(type, this->inputState->tokenStartLine, this->inputState->tokenStartColumn);
  }

  int LA(unsigned int i) override { return this->caseSensitive ? input_.Peek(i) : Lexer::LA(i); }
  void append(char c) override {
    if (this->saveConsumedInput) this->text.push_back(c);
  }
  // As the runtime's: keep the character (unless guessing), move the column, advance.
  void consume() override {
    if (!this->caseSensitive) return Lexer::consume();
    if (this->inputState->guessing == 0) {
      const int c = input_.Peek(1);
      CFastLexer::append(static_cast<char>(c));
      if (c == '\t') {
        this->tab();
      } else {
        this->inputState->column++;
      }
    }
    input_.Advance();
  }
  // As the runtime's, without its two virtual calls: a large file has a tab between every two
  // fields.
  void tab() override { this->inputState->column = NextTabStop(this->inputState->column, this->getTabSize()); }
  // As the shared layer's (LexerBase.g), without a virtual call per digit; the rules call it only
  // outside guessing, and case does not touch digits.
  void MatchDigitRun() override {
    for (int c = input_.Peek(1); c >= '0' && c <= '9'; c = input_.Peek(1)) {
      CFastLexer::append(static_cast<char>(c));
      this->inputState->column++;
      input_.Advance();
    }
  }

  std::size_t TakePlainEntries(char open, std::size_t count, bool points, char close, CPlainEntry* out,
                               std::size_t max) override {
    if (!this->caseSensitive || this->inputState->guessing != 0 || count > CPlainEntry::kMaxNumbers) return 0;
    // The readers' forms, three numbers with or without points, compiled each for itself: the scan
    // is most of the time of reading a large file.
    if (count == 3) return points ? TakeRun<true, 3>(open, 3, close, out, max) : TakeRun<false, 3>(open, 3, close, out, max);
    return points ? TakeRun<true, 0>(open, count, close, out, max) : TakeRun<false, 0>(open, count, close, out, max);
  }

 private:
  // TakePlainEntries with `points` and, when it is not 0, `count` fixed.
  template <bool points, std::size_t kCount>
  std::size_t TakeRun(char open, std::size_t count, char close, CPlainEntry* out, std::size_t max) {
    if constexpr (kCount > 0) count = kCount;
    // The entries are looked at in the window and each taken only when it fits whole: one that
    // runs past the characters loaded ends the run; the next call loads on, at least kLook
    // characters, and leaves one that runs past even those to the rules.
    constexpr std::size_t kLook = 256;
    constexpr int kBeyond = -2;
    const bool endOfInput = input_.Ahead(kLook) < kLook;
    const char* const first = input_.Next();
    const char* const end = first + input_.Loaded();
    const char* p = first;
    const auto at = [&](const char* q) {
      return q < end ? static_cast<int>(static_cast<unsigned char>(*q)) : endOfInput ? EOF : kBeyond;
    };
    int line = this->inputState->line;
    int column = this->inputState->column;
    const int tabSize = this->getTabSize();
    const auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    const auto blanks = [&] {
      for (;; ++p) {
        const int c = at(p);
        if (c == ' ') {
          ++column;
        } else if (c == '\t') {
          column = NextTabStop(column, tabSize);
        } else if (c == '\n' || c == '\r') {
          if (c == '\r' && at(p + 1) == '\n') ++p;
          ++line;
          column = 1;
        } else {
          return;
        }
      }
    };
    const auto number = [&](std::string_view& text, std::int64_t& whole) {
      const char* q = p;
      int c = at(q);
      const bool negative = c == '-';
      if (c == '+' || c == '-') c = at(++q);
      if (!isDigit(c)) return false;
      // Unsigned: a run of digits too long for the value wraps harmlessly.
      std::uint64_t digits = 0;
      for (; isDigit(c); c = at(++q)) digits = digits * 10 + static_cast<unsigned>(c - '0');
      whole = static_cast<std::int64_t>(negative ? 0 - digits : digits);
      if (c == '.') {
        if (!points || !isDigit(at(q + 1))) return false;
        c = at(++q);
        while (isDigit(c)) c = at(++q);
        if (c == 'e' || c == 'E') return false;
      }
      if (c == '.' || c == ':' || c == kBeyond) return false;
      text = std::string_view(p, static_cast<std::size_t>(q - p));
      column += static_cast<int>(q - p);
      p = q;
      return true;
    };
    const auto mark = [&](char wanted) {
      if (wanted == 0) return true;
      blanks();
      if (at(p) != static_cast<unsigned char>(wanted)) return false;
      ++p;
      ++column;
      return true;
    };
    const auto entry = [&](CPlainEntry& e) {
      if (!mark(open)) return false;
      for (std::size_t k = 0; k < count; ++k) {
        blanks();
        e.lines[k] = line;
        if (!number(e.texts[k], e.wholes[k])) return false;
      }
      return mark(close);
    };
    // Where the entries taken end, and the line and column there.
    const char* taken = first;
    int takenLine = line;
    int takenColumn = column;
    std::size_t n = 0;
    while (n < max && entry(out[n])) {
      ++n;
      taken = p;
      takenLine = line;
      takenColumn = column;
    }
    input_.Skip(static_cast<std::size_t>(taken - first));
    this->inputState->line = takenLine;
    this->inputState->column = takenColumn;
    return n;
  }

  // The column after a tab at `column`, as the runtime moves it; the usual tab sizes, powers of
  // two, without a division (a large file has a tab between every two fields).
  static int NextTabStop(int column, int tabSize) {
    if (tabSize > 0 && (tabSize & (tabSize - 1)) == 0) return ((column - 1) | (tabSize - 1)) + 2;
    return ((column - 1) / tabSize + 1) * tabSize + 1;
  }

  CStreamInputBuffer& input_;
  CTokenRecycler recycler_;
};
