#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CDemandLexer.hpp"
#include "CDemandParser.hpp"
#include "CDtaParamLexer.hpp"
#include "CIncidentFileLexer.hpp"
#include "CObservationFileLexer.hpp"
#include "CObservationFileParser.hpp"
#include "CSocioEcoLexer.hpp"
#include "CTimedDemandLexer.hpp"
#include "CTimedDemandParser.hpp"
#include "dtainput/DemandBlock.h"
#include "dtainput/ObservationBlockSink.h"
#include "netfiles/ReadResult.h"
#include "netfiles/FastLexerInput.h"
#include "tests/support/LexedTokens.h"

namespace {

using test_lex::Lexed;
using test_lex::LexAll;
using test_lex::Tok;

// The readers run every lexer on the fast input; both ways must give the same tokens.
template <class Lexer>
Lexed Lex(const std::string& text) {
  std::istringstream plainIn(text, std::ios::in | std::ios::binary);
  Lexer plain(plainIn);
  const Lexed slow = LexAll(plain);
  std::istringstream fastIn(text, std::ios::in | std::ios::binary);
  CStreamInputBuffer buffer(fastIn);
  CFastLexer<Lexer> fast(buffer);
  const Lexed quick = LexAll(fast);
  EXPECT_EQ(slow, quick) << "the fast input differs on: " << text;
  return quick;
}

// The numbers are the contract with the parser grammars and every vocabulary of the run inputs
// begins with the same nineteen.
TEST(InputLexers, VocabulariesKeepTheirNumbers) {
  using P = DtaParamTokenTypes;
  EXPECT_EQ(P::C, 4);
  EXPECT_EQ(P::ML_COMMENT, 5);
  EXPECT_EQ(P::W, 6);
  EXPECT_EQ(P::OCB, 7);
  EXPECT_EQ(P::CCB, 8);
  EXPECT_EQ(P::LPAREN, 9);
  EXPECT_EQ(P::RPAREN, 10);
  EXPECT_EQ(P::EQUAL, 11);
  EXPECT_EQ(P::DIGIT, 12);
  EXPECT_EQ(P::LETTER, 13);
  EXPECT_EQ(P::SPECIAL, 14);
  EXPECT_EQ(P::EXPONENT, 15);
  EXPECT_EQ(P::INTEGER, 16);
  EXPECT_EQ(P::FLOAT, 17);
  EXPECT_EQ(P::NUMBER, 18);
  const int own[] = {P::TIME, P::IDENT, P::S, P::FILES, P::SIMULATION, P::DEFAULTS,
                     P::CONTROLLER, P::PATHTOPO, P::END, P::LITERAL_StartSimulation,
                     P::LITERAL_StopSimulation};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(own[i], 19 + i);

  EXPECT_EQ(IncidentFileTokenTypes::NUMBER, 18);
  EXPECT_EQ(IncidentFileTokenTypes::IDENT, 19);
  EXPECT_EQ(IncidentFileTokenTypes::S, 20);
  EXPECT_EQ(DemandTokenTypes::NUMBER, 18);
  EXPECT_EQ(DemandTokenTypes::S, 19);
  EXPECT_EQ(TimedDemandTokenTypes::TIME, 19);
  EXPECT_EQ(TimedDemandTokenTypes::S, 20);
  EXPECT_EQ(ObservationFileTokenTypes::NUMBER, 18);
  EXPECT_EQ(ObservationFileTokenTypes::S, 19);
  EXPECT_EQ(SocioEcoTokenTypes::IDENT, 19);
  EXPECT_EQ(SocioEcoTokenTypes::S, 20);
}

// Number forms in a typed lexer (demand), the same texts in a plain one (observations).
TEST(InputLexers, NumberForms) {
  using D = DemandTokenTypes;
  struct Case {
    const char* input;
    std::vector<Tok> typed;
  };
  const Case cases[] = {
      {"3", {{D::INTEGER, "3"}}},
      {"3.0 3. .5", {{D::FLOAT, "3.0"}, {D::FLOAT, "3."}, {D::FLOAT, ".5"}}},
      {"+3.0e-2 -12 +7", {{D::FLOAT, "+3.0e-2"}, {D::INTEGER, "-12"}, {D::INTEGER, "+7"}}},
      {"12.5 5.e3 .5E+2", {{D::FLOAT, "12.5"}, {D::FLOAT, "5.e3"}, {D::FLOAT, ".5E+2"}}},
      {"1-2", {{D::INTEGER, "1"}, {D::INTEGER, "-2"}}},
      // Five digits and more are numbers like any other.
      {"10000 36000 12000.5 99999", {{D::INTEGER, "10000"}, {D::INTEGER, "36000"},
                                     {D::FLOAT, "12000.5"}, {D::INTEGER, "99999"}}},
      {"{1\t2\t3}", {{D::OCB, "{"}, {D::INTEGER, "1"}, {D::INTEGER, "2"}, {D::INTEGER, "3"},
                     {D::CCB, "}"}}},
      {"( ) =", {{D::LPAREN, "("}, {D::RPAREN, ")"}, {D::EQUAL, "="}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed typed = Lex<CDemandLexer>(c.input);
    EXPECT_FALSE(typed.failed) << typed.error;
    EXPECT_EQ(typed.tokens, c.typed);

    // The plain lexer gives the same texts, every number a NUMBER.
    std::vector<Tok> plainExpected = c.typed;
    for (Tok& t : plainExpected) {
      if (t.type == D::INTEGER || t.type == D::FLOAT) t.type = ObservationFileTokenTypes::NUMBER;
    }
    const Lexed plain = Lex<CObservationFileLexer>(c.input);
    EXPECT_FALSE(plain.failed) << plain.error;
    EXPECT_EQ(plain.tokens, plainExpected);
  }

  // An exponent without a point is not part of a number: 1e-6 is 1, then whatever e-6 makes.
  using P = DtaParamTokenTypes;
  EXPECT_EQ(Lex<CDtaParamLexer>("1e-6").tokens,
            (std::vector<Tok>{{P::NUMBER, "1"}, {P::IDENT, "e"}, {P::NUMBER, "-6"}}));
}

// A lexical error ends the token stream where it stands, with the file, line and column.
TEST(InputLexers, LexicalErrors) {
  using D = DemandTokenTypes;
  struct Case {
    const char* input;
    std::vector<Tok> before;
    int line;
    int column;
  };
  const Case cases[] = {
      {"-.5", {}, 1, 2},
      {"+", {}, 1, 2},
      {".", {}, 1, 1},
      {"1 a", {{D::INTEGER, "1"}}, 1, 3},  // no identifiers in the demand lexer
      {"1 :", {{D::INTEGER, "1"}}, 1, 3},
      {"[", {}, 1, 1},
      {"/x", {}, 1, 1},
      {"/* never closed\n", {}, 2, 1},
      // A string that reaches the line end or the end of input.
      {"\"open\n5", {}, 1, 6},
      {"\"open", {}, 1, 6},
      // Bytes above 127 outside strings and comments.
      {"1 \xC2\xB7", {{D::INTEGER, "1"}}, 1, 3},
      {"{\n  \xCD", {{D::OCB, "{"}}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed got = Lex<CDemandLexer>(c.input);
    ASSERT_TRUE(got.failed);
    EXPECT_EQ(got.tokens, c.before);
    EXPECT_EQ(got.errorLine, c.line);
    EXPECT_EQ(got.errorColumn, c.column);
    EXPECT_EQ(got.error.rfind("in.dat:" + std::to_string(c.line) + ":", 0), 0u) << got.error;
  }
}

// Clock times where a lexer has them: only a ':' within the first three characters starts one.
TEST(InputLexers, ClockTimes) {
  using T = TimedDemandTokenTypes;
  struct Case {
    const char* input;
    std::vector<Tok> tokens;
    bool fails;
  };
  const Case cases[] = {
      {"07:00:00 7:0:0 23:5:9 23:59:59 0:00:00",
       {{T::TIME, "07:00:00"}, {T::TIME, "7:0:0"}, {T::TIME, "23:5:9"}, {T::TIME, "23:59:59"},
        {T::TIME, "0:00:00"}},
       false},
      {"07:15:00 0 1 {", {{T::TIME, "07:15:00"}, {T::INTEGER, "0"}, {T::INTEGER, "1"}, {T::OCB, "{"}},
       false},
      // Numbers of five digits and more stay numbers.
      {"12345 10000 36000.5", {{T::INTEGER, "12345"}, {T::INTEGER, "10000"}, {T::FLOAT, "36000.5"}},
       false},
      // Times that break off or run past their ranges.
      {"12:00 ", {}, true},
      {"12:00", {}, true},
      {"24:00:00", {}, true},
      {"7:60:00", {}, true},
      {"7:00:", {}, true},
      {"1 123:00:00", {{T::INTEGER, "1"}, {T::INTEGER, "123"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed got = Lex<CTimedDemandLexer>(c.input);
    EXPECT_EQ(got.failed, c.fails) << got.error;
    EXPECT_EQ(got.tokens, c.tokens);
  }

  // The same forms in the plain lexer of dtaParam.dat; the lexers without clock times refuse ':'.
  using P = DtaParamTokenTypes;
  EXPECT_EQ(Lex<CDtaParamLexer>("StartSimulation = 07:00:00 MaxSPSAIter = 10000").tokens,
            (std::vector<Tok>{{P::LITERAL_StartSimulation, "StartSimulation"}, {P::EQUAL, "="},
                              {P::TIME, "07:00:00"}, {P::IDENT, "MaxSPSAIter"}, {P::EQUAL, "="},
                              {P::NUMBER, "10000"}}));
  EXPECT_TRUE(Lex<CDtaParamLexer>("24:00:00").failed);
  EXPECT_TRUE(Lex<CDemandLexer>("07:00:00").failed);
  EXPECT_TRUE(Lex<CObservationFileLexer>("07:00:00").failed);
}

// Comments of every form, with bytes above 127 inside them; strings with doubled quotes and such
// bytes.
TEST(InputLexers, CommentsAndStrings) {
  using P = DtaParamTokenTypes;
  struct Case {
    const char* input;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      {"1 # a {\n2 ! b\n3 % c\n4 // d\n5",
       {{P::NUMBER, "1"}, {P::NUMBER, "2"}, {P::NUMBER, "3"}, {P::NUMBER, "4"}, {P::NUMBER, "5"}}},
      {"#{", {}},
      {"1//2", {{P::NUMBER, "1"}}},
      {"1 /* a * b / c\n ** */ 2", {{P::NUMBER, "1"}, {P::NUMBER, "2"}}},
      {"/**/3", {{P::NUMBER, "3"}}},
      // GBK and UTF-8 text in comments ("路网").
      {"# \xC2\xB7\xCD\xF8\n1 // \xE8\xB7\xAF\n/* \xC2\xB7 */ 2", {{P::NUMBER, "1"}, {P::NUMBER, "2"}}},
      // Strings: quotes dropped, a doubled quote is one quote, backslash and ':' are plain.
      {"\"a\"\"b\" \"\" \"C:\\run\\in\"", {{P::S, "a\"b"}, {P::S, ""}, {P::S, "C:\\run\\in"}}},
      {"\"# not a comment\"", {{P::S, "# not a comment"}}},
      {"\"D:\\\xC2\xB7\xCD\xF8\" \"/home/\xE8\xB7\xAF\"", {{P::S, "D:\\\xC2\xB7\xCD\xF8"}, {P::S, "/home/\xE8\xB7\xAF"}}},
      // Identifiers, keywords by exact case, section tags.
      {"OdInterval Start_1 StopSimulation stopSimulation",
       {{P::IDENT, "OdInterval"}, {P::IDENT, "Start_1"}, {P::LITERAL_StopSimulation, "StopSimulation"},
        {P::IDENT, "stopSimulation"}}},
      {"[Files][Simulation][Default][Controller][PathTopology][END]<END>",
       {{P::FILES, "[Files]"}, {P::SIMULATION, "[Simulation]"}, {P::DEFAULTS, "[Default]"},
        {P::CONTROLLER, "[Controller]"}, {P::PATHTOPO, "[PathTopology]"}, {P::END, "[END]"},
        {P::END, "<END>"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Lexed got = Lex<CDtaParamLexer>(c.input);
    EXPECT_FALSE(got.failed) << got.error;
    EXPECT_EQ(got.tokens, c.tokens);
  }

  for (const char* bad : {"[Fils]", "[files]", "[X]", "<EN>", "C:\\run", "_a", "\xC2 = 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(Lex<CDtaParamLexer>(bad).failed);
  }
  // Identifiers only where a format has them.
  using I = IncidentFileTokenTypes;
  EXPECT_EQ(Lex<CIncidentFileLexer>("x1 2 .5").tokens,
            (std::vector<Tok>{{I::IDENT, "x1"}, {I::INTEGER, "2"}, {I::FLOAT, ".5"}}));
  using E = SocioEcoTokenTypes;
  EXPECT_EQ(Lex<CSocioEcoLexer>("WO 0.35").tokens,
            (std::vector<Tok>{{E::IDENT, "WO"}, {E::FLOAT, "0.35"}}));
  EXPECT_TRUE(Lex<CObservationFileLexer>("1 x").failed);
}

// "\r\n", "\r" and "\n" each count one line, in white space and in block comments alike.
TEST(InputLexers, LineEnds) {
  const Lexed unix = Lex<CObservationFileLexer>("1\n2\n/*\n\n*/ 3\n4");
  const Lexed dos = Lex<CObservationFileLexer>("1\r\n2\r\n/*\r\n\r\n*/ 3\r\n4");
  const Lexed mac = Lex<CObservationFileLexer>("1\r2\r/*\r\r*/ 3\r4");
  const Lexed mixed = Lex<CObservationFileLexer>("1\r\n2\r/*\n\r\n*/ 3\n4");
  const std::vector<int> lines = {1, 2, 5, 6};
  for (const Lexed* l : {&unix, &dos, &mac, &mixed}) {
    EXPECT_FALSE(l->failed) << l->error;
    EXPECT_EQ(l->lines, lines);
    EXPECT_EQ(l->tokens.size(), 4u);
  }
  const Lexed bad = Lex<CObservationFileLexer>("1\r\n# c\r\n\r\n\xC2");
  ASSERT_TRUE(bad.failed);
  EXPECT_EQ(bad.errorLine, 4);
}

}  // namespace

// ---- plain entries -------------------------------------------------------------------------

namespace {

// What a parser run gives, as text: every call of its sink, its problems, and the lexical error or
// exception that ended it.
struct ParseTrace {
  std::vector<std::string> calls;
  std::vector<std::string> problems;
  bool operator==(const ParseTrace&) const = default;
};

void PrintTo(const ParseTrace& t, std::ostream* os) {
  for (const std::string& c : t.calls) *os << c << " | ";
  for (const std::string& p : t.problems) *os << "problem: " << p << " | ";
}

class TraceObservations final : public CObservationBlockSink {
 public:
  explicit TraceObservations(ParseTrace& trace) : trace_(trace) {}
  void BeginBlock(long key, bool keep, int) override { Add("begin " + std::to_string(key) + (keep ? " kept" : "")); }
  void AddValue(std::string_view text, int) override { Add("value " + std::string(text)); }
  void EndBlock(int line, int column) override { Add("end " + std::to_string(line) + ":" + std::to_string(column)); }

 private:
  void Add(const std::string& call) { trace_.calls.push_back(call); }
  ParseTrace& trace_;
};

class TraceDemand final : public CDemandBlockSink {
 public:
  explicit TraceDemand(ParseTrace& trace) : trace_(trace) {}
  void AddDemandBlock(CDemandBlock& block) override {
    std::string call = "block " + std::to_string(block.line) + " x" + std::to_string(block.scalingFactor);
    for (const CDemandEntry& e : block.entries)
      call += " " + std::to_string(e.origin) + ">" + std::to_string(e.destination) + "=" + std::to_string(e.value) +
              "@" + std::to_string(e.line);
    trace_.calls.push_back(call);
  }

 private:
  ParseTrace& trace_;
};

// Runs the parser on `lexer` (named "in.dat"), catching what ends it as the reader frame does.
template <class Parser, class Lexer, class Run>
void Parse(Lexer& lexer, Run run, ParseTrace& trace) {
  lexer.setFilename("in.dat");
  Parser parser(lexer);
  parser.setFilename("in.dat");
  std::vector<CReadProblem> problems;
  parser.SetProblemSink(&problems);
  try {
    run(parser);
  } catch (const antlr::ANTLRException& e) {
    trace.problems.push_back("ended: " + e.toString());
  }
  for (const CReadProblem& p : problems)
    trace.problems.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + " " + p.message);
}

// The same text parsed on the plain lexer (the rules read every entry) and on the fast one (plain
// entries taken straight from the characters), both with tabs of `tabSize`: what the sink gets,
// and every problem with its line and column, must be the same.
template <class Lexer, class Parser, class Sink, class Run>
void ExpectSameParse(const std::string& text, Run run, const char* name, int tabSize = 8) {
  const auto parse = [&](auto& lexer) {
    ParseTrace trace;
    Sink sink(trace);
    Parse<Parser>(lexer, [&](Parser& p) { run(p, &sink); }, trace);
    return trace;
  };
  std::istringstream plainIn(text, std::ios::in | std::ios::binary);
  Lexer plain(plainIn);
  plain.setTabsize(tabSize);
  ParseTrace slow = parse(plain);
  std::istringstream fastIn(text, std::ios::in | std::ios::binary);
  CStreamInputBuffer buffer(fastIn);
  CFastLexer<Lexer> fast(buffer);
  fast.setTabsize(tabSize);
  ParseTrace quick = parse(fast);
  EXPECT_EQ(slow, quick) << name;
  EXPECT_FALSE(quick.calls.empty()) << name;
}

}  // namespace

TEST(InputLexers, PlainEntriesReadAsTheRulesReadThem) {
  const struct {
    const char* name;
    const char* text;
  } observations[] = {
      {"tabs and line ends as written", "25200\n{\n\t0\t1\t77\n\t1\t1\t137\n}\n300\n{\n\t0\t1\t5\n}\n"},
      {"tabs before an end and an error", "0 {\t0\t1\t5\t}\n1 {\n\t0 \t1\t5\t1\t1\tx\n}\n"},
      {"CR LF, lone CR, blanks, signs, points", "300 {\r\n 0 1 12.5\r\t1  1\t-3\r\n+2 -1 0.25 }\r\n"},
      {"one line, no line end at the end", "0 { 0 1 5 1 1 6 }"},
      {"a comment in a block", "0\n{\n0 1 5 # note\n1 1 6\n}\n"},
      {"an exponent, a trailing point, a leading point", "0\n{\n0 1 1.5e3\n1 1 5.\n2 1 .5\n3 1 7\n}\n"},
      {"a second point", "0\n{\n0 1 1.5.5\n}\n"},
      {"a letter", "0\n{\n0 1 5\n0 x 6\n1 1 7\n}\n"},
      {"a clock time", "0\n{\n0 1 12:30:00\n}\n"},
      {"a sign alone", "0\n{\n0 - 1 2\n}\n"},
      {"a block left open", "0 {\n 0 1 5\n"},
      {"a triple cut short", "0 {\n 0 1 5\n 1 1\n}\n"},
  };
  // Tab stops of a power of two are found without a division, others with one.
  for (const auto& c : observations)
    for (const bool readAll : {true, false})
      for (const int tabSize : {8, 3})
        ExpectSameParse<CObservationFileLexer, CObservationFileParser, TraceObservations>(
            c.text, [&](CObservationFileParser& p, CObservationBlockSink* sink) {
              p.SetTarget(sink);
              p.ParseObservationFile(readAll ? -1 : 0, readAll);
            }, c.name, tabSize);

  const struct {
    const char* name;
    const char* text;
  } demand[] = {
      {"as written", "# head\n25200 0 1.0\n{\n\t{0 1 273}\n\t{0 2 77}\n}\n26100 0 2.0\n{\n\t{1 0 5}\n}\n"},
      {"blanks, CR LF and signs", "0 0 1.0 {\r\n { 0  1\t-273 } {+1 2 3}\r\n\r\n{4\r\n5 6}}"},
      {"a point where an integer must stand", "9 0 1.0 {{1 2 3}}\n0 0 1.0\n{\n{0 1 2}\n{0 1 2.5}\n{3 4 5}\n}\n"},
      {"a comment in an entry", "0 0 1.0\n{\n{0 1 2}\n{0 # note\n 1 2}\n}\n"},
      {"an entry cut short", "9 0 1.0 {{1 2 3}}\n0 0 1.0\n{\n{0 1 2}\n{0 1}\n}\n"},
      {"a brace missing", "9 0 1.0 {{1 2 3}}\n0 0 1.0\n{\n{0 1 2\n{3 4 5}\n}\n"},
  };
  for (const auto& c : demand)
    ExpectSameParse<CDemandLexer, CDemandParser, TraceDemand>(
        c.text, [](CDemandParser& p, CDemandBlockSink* sink) {
          p.SetTarget(sink);
          p.ParseDemandFile(false);
        }, c.name);

  // Runs of plain entries that end where the buffer's loads do, tabs and blanks, and an error past
  // them, with its line and column.
  std::string many = "0 0 1.0\n{\n";
  std::string manyTriples = "0\n{\n";
  for (int i = 0; i < 9000; ++i) {
    many += (i % 3 == 0 ? "\t{" : " { ") + std::to_string(i) + "\t" + std::to_string(i % 97) + " " + std::to_string(i % 13) + "}\n";
    manyTriples += std::to_string(i) + (i % 2 == 0 ? "\t1\t" : " 1 ") + std::to_string(i % 13) + ".5\n";
  }
  many += "}\n900 0 1.0 {\n{1 2 3} {1 2 x}\n}\n";
  manyTriples += "}\n300\n{\n0 1 2\n1 1 x\n}\n";
  ExpectSameParse<CDemandLexer, CDemandParser, TraceDemand>(
      many, [](CDemandParser& p, CDemandBlockSink* sink) {
        p.SetTarget(sink);
        p.ParseDemandFile(false);
      }, "many demand entries");
  ExpectSameParse<CObservationFileLexer, CObservationFileParser, TraceObservations>(
      manyTriples, [](CObservationFileParser& p, CObservationBlockSink* sink) {
        p.SetTarget(sink);
        p.ParseObservationFile(-1, true);
      }, "many triples");

  // Clock-time blocks, whose entries may carry a block of their own.
  const struct {
    const char* name;
    const char* text;
  } timed[] = {
      {"as written", "7:00:00 0 1\n{\n\t{0 1 273}\n\t{0 2 77 {1 2}}\n\t{1 0 5}\n}\n"},
      {"a clock time where a number must stand", "6:00:00 0 1 {{1 2 3}}\n7:00:00 0 1\n{\n{0 1 2}\n{0 7:05:00 2}\n}\n"},
  };
  for (const auto& c : timed)
    ExpectSameParse<CTimedDemandLexer, CTimedDemandParser, TraceDemand>(
        c.text, [](CTimedDemandParser& p, CDemandBlockSink* sink) {
          p.SetTarget(sink);
          p.ParseDemandFile(false);
        }, c.name);
}
