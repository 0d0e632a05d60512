// The fast paths of the large-file readers: the fast lexer input gives the same tokens, texts,
// positions and errors as the runtime's own stream input, across the buffer's block boundaries,
// and never changes a token someone still holds; the number conversions give the C library's
// values.

#include <gtest/gtest.h>

#include <antlr/ANTLRException.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CNetworkFileLexer.hpp"
#include "CSignalFileLexer.hpp"
#include "netfiles/FastLexerInput.h"
#include "netfiles/NumberText.h"
#include "platform/CLocale.h"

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

// Tokens are handed out again once only the lexer holds them; one held anywhere else (here: every
// other one, far more than the lexer keeps) must never change.
TEST(FastLexerInput, HeldTokensKeepWhatTheyRead) {
  const std::string text = ManyRecords(true);
  std::istringstream stockStream(text);
  CNetworkFileLexer stock(stockStream);
  const Seen expected = Tokens(stock);

  std::istringstream fastStream(text);
  CStreamInputBuffer buffer(fastStream);
  CFastLexer<CNetworkFileLexer> fast(buffer);
  std::vector<antlr::RefToken> held;
  for (std::size_t i = 0;; ++i) {
    antlr::RefToken t = fast.nextToken();
    const bool end = t->getType() == antlr::Token::EOF_TYPE;
    // Every other token is let go at once, and so comes back.
    if (i % 2 == 0 || end) held.push_back(t);
    if (end) break;
  }
  ASSERT_GT(expected.tokens.size(), 40000u);
  std::size_t k = 0;
  for (std::size_t i = 0; i < expected.tokens.size(); i += 2, ++k) {
    ASSERT_LT(k, held.size());
    const antlr::RefToken& t = held[k];
    const std::string seen = std::to_string(t->getType()) + " " + std::to_string(t->getLine()) + ":" +
                             std::to_string(t->getColumn()) + " " + t->getText();
    ASSERT_EQ(seen, expected.tokens[i]) << "token " << i;
  }
  EXPECT_EQ(held.back()->getText(), "");  // the end-of-input token has no text
}

TEST(FastLexerInput, FailedStreamReadsAsEmpty) {
  std::istringstream broken("1 2 3");
  broken.setstate(std::ios::failbit);
  CStreamInputBuffer buffer(broken);
  CFastLexer<CSignalFileLexer> lexer(buffer);
  EXPECT_EQ(lexer.nextToken()->getType(), antlr::Token::EOF_TYPE);
}

// The conversions agree with the C library to the bit, on the usual texts (converted without it)
// and on every other text (handed to it).
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NumberText, AsTheCLibrary) {
  const char* const texts[] = {
      "0", "-0", "+0", "7", "-12", "+3", "000123", "2147483647", "2147483648", "-2147483648",
      "-2147483649", "999999999999999999", "1000000000000000000", "-99999999999999999999999", "",
      "+", "-", "+-1", "-+1", "++1", "1x", " 5", "0x1f", "0x1.5", "12a",
      "0.5", "-0.0", "-0.5", ".25", "7.", "+.5", "-.5", "2.5E+3", "1.e-2", ".5e-3", "12.50",
      "150.00", "0.5040", "1.9420", "0.1150", "0.55000", "-8.00", "180.00",
      "0.1", "0.3", "2.2250738585072011e-308", "4.9e-324", "2e-324", "1e-400", "1.7976931348623157e308",
      "1.8e308", "-1e999", "123456789012345678901234567890.5", "0.000000000000000000000000000001",
      "1e", "1e+", "1.5e", "inf", "nan", "-infinity", "1,5", "1.2.3", "1e5e5", "--1", "."};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(NumberTextToLong(text), platform::AtolC(text));
    EXPECT_TRUE(SameBits(NumberTextToDouble(text), platform::AtofC(text)))
        << NumberTextToDouble(text) << " " << platform::AtofC(text);
  }

  // Random numbers as a writer prints them, and random strings of number characters.
  std::mt19937 rng(11);
  const std::string chars = "0123456789.eE+-";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      if (rng() % 3 == 0) text += '-';
      const int whole = static_cast<int>(rng() % 12);
      for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + rng() % 10);
      text += '.';
      const int fraction = static_cast<int>(rng() % 20);
      for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + rng() % 10);
      if (rng() % 4 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
    } else {
      const int length = static_cast<int>(rng() % 10);
      for (int c = 0; c < length; ++c) text += chars[rng() % chars.size()];
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(NumberTextToLong(text), platform::AtolC(text.c_str()));
    ASSERT_TRUE(SameBits(NumberTextToDouble(text), platform::AtofC(text.c_str())));
  }
}

}  // namespace
