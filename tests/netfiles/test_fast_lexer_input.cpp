// The fast lexer input of the large-file readers: the same tokens, texts, positions and errors as
// the runtime's own stream input, across the buffer's block boundaries.

#include <gtest/gtest.h>

#include <antlr/ANTLRException.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CNetworkFileLexer.hpp"
#include "CSignalFileLexer.hpp"
#include "netfiles/FastLexerInput.h"

namespace {

struct Seen {
  std::vector<std::string> tokens;  // "type line:column text"
  std::string error;                // the lexical error that ended the input, if any
};

template <class Lexer>
Seen Tokens(Lexer& lexer) {
  Seen seen;
  try {
    for (;;) {
      antlr::RefToken t = lexer.nextToken();
      seen.tokens.push_back(std::to_string(t->getType()) + " " + std::to_string(t->getLine()) + ":" +
                            std::to_string(t->getColumn()) + " " + t->getText());
      if (t->getType() == antlr::Token::EOF_TYPE) break;
    }
  } catch (const antlr::ANTLRException& ex) {
    seen.error = ex.toString();
  }
  return seen;
}

// Compares and gives back what the fast input saw.
template <class Lexer>
Seen ExpectSameTokens(const std::string& text) {
  std::istringstream stockStream(text);
  Lexer stock(stockStream);
  stock.setFilename("f");
  const Seen expected = Tokens(stock);

  std::istringstream fastStream(text);
  CStreamInputBuffer buffer(fastStream);
  CFastLexer<Lexer> fast(buffer);
  fast.setFilename("f");
  const Seen seen = Tokens(fast);

  EXPECT_EQ(seen.tokens.size(), expected.tokens.size());
  for (std::size_t i = 0; i < std::min(seen.tokens.size(), expected.tokens.size()); ++i) {
    if (seen.tokens[i] != expected.tokens[i]) {
      ADD_FAILURE() << "token " << i << ": " << seen.tokens[i] << " instead of " << expected.tokens[i];
      break;
    }
  }
  EXPECT_EQ(seen.error, expected.error);
  return seen;
}

// Records of every token kind, numbered so that no two lines are alike, several times the buffer's
// block of 64 KiB; floats (which the lexer tries before it matches them) and block comments fall
// across block boundaries somewhere.
std::string ManyRecords(bool colons) {
  std::string text = colons ? "[Title] : \"t \"\"q\"\" \xC2\xB7\"\r\n[Nodes] : 3\n{\n" : "";
  for (int i = 0; i < 6000; ++i) {
    text += "\t{" + std::to_string(i) + "\t-" + std::to_string(i % 7) + "." + std::to_string(i % 1000) + "\t.5e" +
            std::to_string(i % 3) + "\t" + std::to_string(i * 37) + ".\t+" + std::to_string(i) + ".25E-2";
    if (i % 5 == 0) text += "\t\"\xB5\xC0" + std::to_string(i) + "\"";
    if (i % 7 == 0) text += " /* a\r\nb * / " + std::to_string(i) + " */";
    text += i % 3 == 0 ? "}\r\n" : (i % 3 == 1 ? "} # note\n" : "}\r");
  }
  return text;
}

TEST(FastLexerInput, SameTokensAsTheStreamInput) {
  ASSERT_GT(ManyRecords(false).size(), 4u << 16);
  const Seen own = ExpectSameTokens<CNetworkFileLexer>(ManyRecords(true) + "} // end of Nodes\n");
  EXPECT_GT(own.tokens.size(), 40000u);
  EXPECT_EQ(own.error, "");
  const Seen signal = ExpectSameTokens<CSignalFileLexer>(ManyRecords(false));
  EXPECT_EQ(signal.error, "");
  EXPECT_EQ(ExpectSameTokens<CNetworkFileLexer>("").tokens.size(), 1u);
}

TEST(FastLexerInput, SameLexicalErrors) {
  // A stray character far into the input, a number the lexer cannot finish, an open comment.
  EXPECT_NE(ExpectSameTokens<CNetworkFileLexer>(ManyRecords(true) + "\t{1\t@}\n").error, "");
  EXPECT_NE(ExpectSameTokens<CNetworkFileLexer>(ManyRecords(true) + "\t{1\t+.5}\n").error, "");
  EXPECT_NE(ExpectSameTokens<CSignalFileLexer>(ManyRecords(false) + "/* open").error, "");
}

TEST(FastLexerInput, FailedStreamReadsAsEmpty) {
  std::istringstream broken("1 2 3");
  broken.setstate(std::ios::failbit);
  CStreamInputBuffer buffer(broken);
  CFastLexer<CSignalFileLexer> lexer(buffer);
  EXPECT_EQ(lexer.nextToken()->getType(), antlr::Token::EOF_TYPE);
}

}  // namespace
