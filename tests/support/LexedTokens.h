#pragma once

// The tokens a generated lexer makes of a text, for the lexer tests of the reader folders.

#include <antlr/RecognitionException.hpp>  // TokenStreamRecognitionException.hpp needs it first
#include <antlr/Token.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace test_lex {

struct Tok {
  int type;
  std::string text;
  bool operator==(const Tok&) const = default;
};

inline void PrintTo(const Tok& t, std::ostream* os) { *os << t.type << ":\"" << t.text << '"'; }

// Every token up to the end of input or the first lexical error.
struct Lexed {
  std::vector<Tok> tokens;
  std::vector<int> lines;  // line of each token
  bool failed = false;
  int errorLine = 0;
  int errorColumn = 0;
  std::string error;

  bool operator==(const Lexed&) const = default;
};

// Runs `lexer`, named "in.dat" for its messages, to the end of its input or its first error.
template <class Lexer>
Lexed LexAll(Lexer& lexer) {
  lexer.setFilename("in.dat");
  Lexed out;
  try {
    for (;;) {
      antlr::RefToken t = lexer.nextToken();
      if (t->getType() == antlr::Token::EOF_TYPE) break;
      out.tokens.push_back({t->getType(), t->getText()});
      out.lines.push_back(t->getLine());
    }
  } catch (const antlr::TokenStreamRecognitionException& ex) {
    out.failed = true;
    out.errorLine = ex.getLine();
    out.errorColumn = ex.getColumn();
    out.error = ex.toString();
  }
  return out;
}

// The same for a lexer built on the text itself (the runtime's own input).
template <class Lexer>
Lexed LexText(const std::string& text) {
  std::istringstream in(text, std::ios::in | std::ios::binary);
  Lexer lexer(in);
  return LexAll(lexer);
}

}  // namespace test_lex
