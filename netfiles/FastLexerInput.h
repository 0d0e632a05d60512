#pragma once

#include <antlr/CommonToken.hpp>
#include <antlr/InputBuffer.hpp>
#include <antlr/TokenRefCount.hpp>

#include <cstddef>
#include <cstdio>
#include <istream>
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
  unsigned int mark() override {
    ++nMarkers;
    return static_cast<unsigned int>(position_);
  }
  void rewind(unsigned int mark) override {
    position_ = mark;
    --nMarkers;
  }
  unsigned int entries() const override { return static_cast<unsigned int>(end_ - position_); }

 private:
  // Reads on until the window holds the character at `at`; EOF when the stream ends first.
  int LoadAndLook(std::size_t at);

  std::streambuf* source_ = nullptr;
  std::vector<char> window_;
  std::size_t position_ = 0;  // of the next character, in the window
  std::size_t end_ = 0;       // characters in the window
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
};

// A generated lexer on a CStreamInputBuffer with pooled tokens, whose per-character work (look-ahead,
// consumption, appending to the token text) goes straight to the buffer instead of through two
// virtual calls and the runtime's general string handling.
template <class Lexer>
class CFastLexer final : public Lexer {
 public:
  explicit CFastLexer(CStreamInputBuffer& input) : Lexer(input), input_(input) {
    this->setTokenObjectFactory(&CPooledToken::Factory);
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

 private:
  CStreamInputBuffer& input_;
};
