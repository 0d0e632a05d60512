#pragma once

#include <cstddef>
#include <string_view>

// The tokens of the run-input files (the lexical layer of dtainput/grammars/InputLexerBase.g with
// typed numbers, and identifiers where a file's lexer has them), found where the runs' lexer finds
// them, for the models of the files that are edited in place: what the lexer skips (blanks, line
// ends, comments) is skipped, and what it refuses is an error at the byte where it stops.
namespace input_tokens {

enum class Tok { End, Integer, Float, Ident, Open, Close, Other, Error };

struct Token {
  Tok kind = Tok::End;
  std::size_t begin = 0;
  std::size_t end = 0;
  const char* error = nullptr;  // UTF-8, for Tok::Error
};

class CInputLexer {
 public:
  // `identifiers`: the file's lexer takes words (incident.dat, socioeco.dat); otherwise a letter is
  // a character it cannot take.
  explicit CInputLexer(std::string_view text, bool identifiers = false) : t_(text), identifiers_(identifiers) {}
  std::size_t pos = 0;

  Token Next();
  std::string_view TextOf(const Token& token) const { return t_.substr(token.begin, token.end - token.begin); }

  // A token the grammar does not take here, as an error.
  static Token Expected(const Token& token, const char* expected) {
    return {Tok::Error, token.begin, token.begin, token.error != nullptr ? token.error : expected};
  }

 protected:
  Token Fail(std::size_t at, const char* error) { return {Tok::Error, at, at, error}; }
  bool DigitAt(std::size_t i) const { return i < t_.size() && t_[i] >= '0' && t_[i] <= '9'; }
  std::size_t DigitsEnd(std::size_t i) const {
    while (DigitAt(i)) ++i;
    return i;
  }
  // No exponent at i, or a whole one.
  bool ExponentFits(std::size_t i) const;
  // Consumes an exponent at pos when there is one; false for one that is not whole.
  bool Exponent();
  // Past blanks, line ends and comments; the error of a comment the lexer refuses.
  const char* SkipSpace();
  // A double-quoted string on one line; two quotes stand for one.
  Token String();

  std::string_view t_;
  bool identifiers_ = false;
};

}  // namespace input_tokens
