#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CGisNetworkLexer.hpp"
#include "CMitsimNetworkLexer.hpp"
#include "CNetworkFileLexer.hpp"
#include "CSignalFileLexer.hpp"
#include "tests/support/LexedTokens.h"

namespace {

using test_lex::Lexed;
using test_lex::Tok;

template <class Lexer>
Lexed Lex(const std::string& text) {
  std::istringstream in(text, std::ios::in | std::ios::binary);
  Lexer lexer(in);
  return test_lex::LexAll(lexer);
}

// The vocabularies are the contract with the parser grammars (importVocab) and follow the order
// the file formats define.
TEST(NetworkLexers, VocabulariesKeepTheirNumbers) {
  using N = NetworkFileTokenTypes;
  EXPECT_EQ(N::C, 4);
  EXPECT_EQ(N::ML_COMMENT, 5);
  EXPECT_EQ(N::W, 6);
  EXPECT_EQ(N::OCB, 7);
  EXPECT_EQ(N::EQUAL, 11);
  EXPECT_EQ(N::COLON, 12);
  EXPECT_EQ(N::DIGIT, 13);
  EXPECT_EQ(N::LETTER, 14);
  EXPECT_EQ(N::SPECIAL, 15);
  EXPECT_EQ(N::EXPONENT, 16);
  EXPECT_EQ(N::INTEGER, 17);
  EXPECT_EQ(N::FLOAT, 18);
  EXPECT_EQ(N::NUMBER, 19);
  EXPECT_EQ(N::S, 20);
  const int own[] = {N::TITLE, N::NODES, N::LINKS, N::LANECONNECTIONS,
                     N::SENSORS, N::DEVICES, N::ZONES, N::TURNPROHIBITORS};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(own[i], 21 + i);

  using M = MitsimNetworkTokenTypes;
  EXPECT_EQ(M::COLON, 12);
  EXPECT_EQ(M::NUMBER, 19);
  EXPECT_EQ(M::S, 20);
  const int mitsim[] = {M::TITLE, M::LABELS, M::NODES, M::LINKS, M::LANECONNECTIONS,
                        M::TURNPROHIBITORS, M::SENSORS, M::DEVICES};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(mitsim[i], 21 + i);

  using G = GisNetworkTokenTypes;
  EXPECT_EQ(G::COLON, 12);
  EXPECT_EQ(G::NUMBER, 19);
  EXPECT_EQ(G::S, 20);

  // signal.txt has no ':' token, so everything after '=' is one lower.
  using S = SignalFileTokenTypes;
  EXPECT_EQ(S::EQUAL, 11);
  EXPECT_EQ(S::DIGIT, 12);
  EXPECT_EQ(S::EXPONENT, 15);
  EXPECT_EQ(S::INTEGER, 16);
  EXPECT_EQ(S::FLOAT, 17);
  EXPECT_EQ(S::NUMBER, 18);
  EXPECT_EQ(S::S, 19);
}

TEST(NetworkLexers, OwnFormatTokens) {
  using N = NetworkFileTokenTypes;
  struct Case {
    const char* input;
    std::vector<Tok> expected;
  };
  const Case cases[] = {
      {"{ } ( ) = :", {{N::OCB, "{"}, {N::CCB, "}"}, {N::LPAREN, "("}, {N::RPAREN, ")"},
                       {N::EQUAL, "="}, {N::COLON, ":"}}},
      // Line comments of every form, also after tokens on the same line.
      {"1 # a {\n2 ! b\n3 % c\n4 // d\n5", {{N::INTEGER, "1"}, {N::INTEGER, "2"},
                                            {N::INTEGER, "3"}, {N::INTEGER, "4"},
                                            {N::INTEGER, "5"}}},
      {"#{", {}},
      {"1//2", {{N::INTEGER, "1"}}},
      // Block comments: a lone '*' and '/' are content; they do not nest.
      {"1 /* a * b / c\n ** */ 2", {{N::INTEGER, "1"}, {N::INTEGER, "2"}}},
      {"/**/3", {{N::INTEGER, "3"}}},
      {"/* a /* b */ 3", {{N::INTEGER, "3"}}},
      // Numbers: a point makes a FLOAT, an exponent needs a point before it.
      {"-0.5 .25 7. 2.5E+3 1.e-2 +3 -12 0", {{N::FLOAT, "-0.5"}, {N::FLOAT, ".25"},
                                              {N::FLOAT, "7."}, {N::FLOAT, "2.5E+3"},
                                              {N::FLOAT, "1.e-2"}, {N::INTEGER, "+3"},
                                              {N::INTEGER, "-12"}, {N::INTEGER, "0"}}},
      {"12.50\t-3 5.e3 .5e-3", {{N::FLOAT, "12.50"}, {N::INTEGER, "-3"}, {N::FLOAT, "5.e3"},
                                {N::FLOAT, ".5e-3"}}},
      {"1-2", {{N::INTEGER, "1"}, {N::INTEGER, "-2"}}},
      // Strings: the quotes are dropped, a doubled quote is one quote, a backslash is plain.
      {"\"a\"\"b\"", {{N::S, "a\"b"}}},
      {"\"\"", {{N::S, ""}}},
      {"\"c:\\x\"", {{N::S, "c:\\x"}}},
      {"\"a # b\"", {{N::S, "a # b"}}},
      // A string without its closing quote ends at the line end.
      {"\"open\n5", {{N::S, "open"}, {N::INTEGER, "5"}}},
      {"\"open", {{N::S, "open"}}},
      // GBK text inside a string is kept byte for byte ("路网").
      {"\"\xC2\xB7\xCD\xF8\" 1", {{N::S, "\xC2\xB7\xCD\xF8"}, {N::INTEGER, "1"}}},
      {"\"-62,-73\"", {{N::S, "-62,-73"}}},
      // Section keywords, spaces included.
      {"[Title] : \"t\"", {{N::TITLE, "[Title]"}, {N::COLON, ":"}, {N::S, "t"}}},
      {"[Zones][Nodes][Links][Lane Connections][Sensors][Control Devices][Turn Prohibitors]",
       {{N::ZONES, "[Zones]"}, {N::NODES, "[Nodes]"}, {N::LINKS, "[Links]"},
        {N::LANECONNECTIONS, "[Lane Connections]"}, {N::SENSORS, "[Sensors]"},
        {N::DEVICES, "[Control Devices]"}, {N::TURNPROHIBITORS, "[Turn Prohibitors]"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed got = Lex<CNetworkFileLexer>(c.input);
    EXPECT_FALSE(got.failed) << got.error;
    EXPECT_EQ(got.tokens, c.expected);
  }
}

// A lexical error ends the token stream where it stands, with the file, line and column.
TEST(NetworkLexers, LexicalErrors) {
  using N = NetworkFileTokenTypes;
  struct Case {
    const char* input;
    std::vector<Tok> before;
    int line;
    int column;
  };
  const Case cases[] = {
      {"1e5", {{N::INTEGER, "1"}}, 1, 2},
      {"+.5", {}, 1, 2},
      {"+", {}, 1, 2},
      {".", {}, 1, 1},
      // The first form fails on the exponent, the second takes "2.".
      {"2.5E", {{N::FLOAT, "2."}, {N::INTEGER, "5"}}, 1, 4},
      {"-1.5e+ ", {{N::FLOAT, "-1."}, {N::INTEGER, "5"}}, 1, 5},
      {"1.e", {{N::INTEGER, "1"}}, 1, 2},
      {".5e", {}, 1, 1},
      // A byte above 127 outside a string.
      {"1 \xC2\xB7", {{N::INTEGER, "1"}}, 1, 3},
      {"{\n  \xCD", {{N::OCB, "{"}}, 2, 3},
      // ... also inside a comment: the comment ends before it.
      {"# ok \xC2\n1", {}, 1, 6},
      {"/* \xC2 */", {}, 1, 4},
      {"/* never closed\n", {}, 2, 1},
      {"/x", {}, 1, 1},
      {"*/", {}, 1, 1},
      {"[Nodez]", {}, 1, 6},
      {"[Q]", {}, 1, 1},
      {"a", {}, 1, 1},
      {";", {}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed got = Lex<CNetworkFileLexer>(c.input);
    ASSERT_TRUE(got.failed);
    EXPECT_EQ(got.tokens, c.before);
    EXPECT_EQ(got.errorLine, c.line);
    EXPECT_EQ(got.errorColumn, c.column);
    EXPECT_EQ(got.error.rfind("in.dat:" + std::to_string(c.line) + ":", 0), 0u) << got.error;
  }
}

// "\r\n", "\r" and "\n" each count one line, in white space and in block comments alike.
TEST(NetworkLexers, LineEnds) {
  const Lexed unix = Lex<CNetworkFileLexer>("1\n2\n/*\n\n*/ 3\n4");
  const Lexed dos = Lex<CNetworkFileLexer>("1\r\n2\r\n/*\r\n\r\n*/ 3\r\n4");
  const Lexed mac = Lex<CNetworkFileLexer>("1\r2\r/*\r\r*/ 3\r4");
  const Lexed mixed = Lex<CNetworkFileLexer>("1\r\n2\r/*\n\r\n*/ 3\n4");
  const std::vector<int> lines = {1, 2, 5, 6};
  for (const Lexed* l : {&unix, &dos, &mac, &mixed}) {
    EXPECT_FALSE(l->failed) << l->error;
    EXPECT_EQ(l->lines, lines);
    EXPECT_EQ(l->tokens.size(), 4u);
  }
  const Lexed bad = Lex<CNetworkFileLexer>("1\r\n# c\r\n\r\n\xC2");
  ASSERT_TRUE(bad.failed);
  EXPECT_EQ(bad.errorLine, 4);
}

TEST(NetworkLexers, MitsimTokens) {
  using M = MitsimNetworkTokenTypes;
  const Lexed got = Lex<CMitsimNetworkLexer>(
      "[Title] : \"t\"\n[Link Labels] : 0\n[Nodes][Links][Lane Connections][Turn Prohibitors]"
      "[Sensors][Control Devices]\n12 -3.5 0x12 0X7 0x1.5 .5 \"\xB7\"");
  EXPECT_FALSE(got.failed) << got.error;
  const std::vector<Tok> expected = {
      {M::TITLE, "[Title]"}, {M::COLON, ":"}, {M::S, "t"}, {M::LABELS, "[Link Labels]"},
      {M::COLON, ":"}, {M::NUMBER, "0"}, {M::NODES, "[Nodes]"}, {M::LINKS, "[Links]"},
      {M::LANECONNECTIONS, "[Lane Connections]"}, {M::TURNPROHIBITORS, "[Turn Prohibitors]"},
      {M::SENSORS, "[Sensors]"}, {M::DEVICES, "[Control Devices]"}, {M::NUMBER, "12"},
      {M::NUMBER, "-3.5"}, {M::NUMBER, "0x12"}, {M::NUMBER, "0X7"}, {M::NUMBER, "0x1.5"},
      {M::NUMBER, ".5"}, {M::S, "\xB7"}};
  EXPECT_EQ(got.tokens, expected);

  struct Case {
    const char* input;
    std::vector<Tok> before;
  };
  const Case errors[] = {
      {"0x1f", {{M::NUMBER, "0x1"}}},  // hexadecimal letters are not digits
      {"0x", {}},
      {"0x ", {}},
      {"[Link]", {}},
      {"[Linkz]", {}},
      {"1 \xC2", {{M::NUMBER, "1"}}},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.input);
    const Lexed bad = Lex<CMitsimNetworkLexer>(c.input);
    EXPECT_TRUE(bad.failed);
    EXPECT_EQ(bad.tokens, c.before);
  }
  // The own format knows no hexadecimal prefix.
  EXPECT_TRUE(Lex<CNetworkFileLexer>("0x12").failed);
}

TEST(NetworkLexers, GisAndSignalTokens) {
  using G = GisNetworkTokenTypes;
  const Lexed gis = Lex<CGisNetworkLexer>("{ 1.5E+3:-2 0:0\n} // end\n(=)\"s\"");
  EXPECT_FALSE(gis.failed) << gis.error;
  const std::vector<Tok> gisExpected = {
      {G::OCB, "{"}, {G::NUMBER, "1.5E+3"}, {G::COLON, ":"}, {G::NUMBER, "-2"},
      {G::NUMBER, "0"}, {G::COLON, ":"}, {G::NUMBER, "0"}, {G::CCB, "}"},
      {G::LPAREN, "("}, {G::EQUAL, "="}, {G::RPAREN, ")"}, {G::S, "s"}};
  EXPECT_EQ(gis.tokens, gisExpected);
  EXPECT_TRUE(Lex<CGisNetworkLexer>("1,2").failed);
  EXPECT_TRUE(Lex<CGisNetworkLexer>("[Nodes]").failed);  // no section keywords
  EXPECT_TRUE(Lex<CGisNetworkLexer>("0x1").failed);

  using S = SignalFileTokenTypes;
  const Lexed sig = Lex<CSignalFileLexer>(
      "# signalID\ttypeCode\tnodeID/segmentID\n# {\n\n3\t4\t17\t\n{\n\t0\t\n\t{\n"
      "\t\t1\t0\t30.9\t3\t5\t60\t2\t{ {1\t2}\t{3\t4} }\n\t}\n}\n\n");
  EXPECT_FALSE(sig.failed) << sig.error;
  ASSERT_EQ(sig.tokens.size(), 25u);
  EXPECT_EQ(sig.tokens[0], (Tok{S::NUMBER, "3"}));
  EXPECT_EQ(sig.tokens[3], (Tok{S::OCB, "{"}));
  EXPECT_EQ(sig.tokens[8], (Tok{S::NUMBER, "30.9"}));
  EXPECT_EQ(sig.lines[0], 4);
  const Lexed colon = Lex<CSignalFileLexer>("1 : 2");  // no ':' in signal.txt
  EXPECT_TRUE(colon.failed);
  EXPECT_EQ(colon.tokens, (std::vector<Tok>{{S::NUMBER, "1"}}));
  EXPECT_TRUE(Lex<CSignalFileLexer>("[Title]").failed);
}

}  // namespace
