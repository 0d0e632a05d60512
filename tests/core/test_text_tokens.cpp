#include "core/TextTokens.h"

#include <gtest/gtest.h>

#include "platform/TextCodec.h"

#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

Tokens Brace(const std::string& line) {
  Tokens out{"stale"};
  SplitBraceTokens(line, out);
  return out;
}

Tokens Delim(const std::string& text, char c) {
  Tokens out{"stale"};
  SplitByDelimiter(text, c, out);
  return out;
}

// A token is a number when the whole of it reads as one finite number; blanks a split may leave
// around it do not count.
TEST(TextTokens, ReadFiniteNumber) {
  struct Case {
    const char* token;
    bool number;
    double value;
  };
  const Case cases[] = {
      {"1", true, 1},
      {"-2.5", true, -2.5},
      {"+.5", true, 0.5},
      {"1e+06", true, 1e6},
      {"5.", true, 5},
      {"1e-400", true, 0},  // too small to tell from 0: still a number
      {"0x10", true, 16},   // strtod's hexadecimal form
      {" 7\r", true, 7},
      {"\f1\v", true, 1},
      {"", false, 0},
      {" \t", false, 0},
      {"x", false, 0},
      {"3e", false, 0},
      {"1,5", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"{5}", false, 0},
      {"inf", false, 0},
      {"-infinity", false, 0},
      {"nan", false, 0},
      {"1e999", false, 0},
  };
  for (const Case& c : cases) {
    double value = -99.0;
    EXPECT_EQ(ReadFiniteNumber(c.token, value), c.number) << c.token;
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
  // A long token is read whole too, and a number ends at the token's end, not at a null in it.
  double value = 0.0;
  EXPECT_TRUE(ReadFiniteNumber("0." + std::string(100, '0') + "1", value));
  EXPECT_EQ(value, 1e-101);
  EXPECT_FALSE(ReadFiniteNumber(std::string_view("1\0" "2", 3), value));
}

TEST(TextTokens, BraceTokens) {
  struct Case {
    const char* line;
    Tokens expected;
  };
  const Case cases[] = {
      {"a {b c} {} d", {"a", "b c", "NULL", "d"}},
      {"{x {y z} w}", {"x {y z} w"}},
      {"  \t a\tb  ", {"a", "b"}},
      {"", {}},
      {"a{b}", {"a{b}"}},          // braces inside a plain token are ordinary
      {"{a}b", {"a", "b"}},        // scanning resumes right after the group
      {"x {", {"x", "NULL"}},      // a brace that ends the line
      {"{ padded }", {"padded"}},  // group text is trimmed
      {"{open group", {"open group"}},
      {"a\r", {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Brace(c.line), c.expected) << "line: " << c.line;
  }
}

TEST(TextTokens, DelimitedTokens) {
  struct Case {
    const char* text;
    char delimiter;
    Tokens expected;
  };
  const Case cases[] = {
      {" 1 ,,2,", ',', {"1", "2"}},
      {"a b,c", ',', {"a b", "c"}},
      {"{1,2},{},3", ',', {"1,2", "NULL", "3"}},
      {",,,", ',', {}},
      {"x:y", ':', {"x", "y"}},
      {"a, ,b", ',', {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Delim(c.text, c.delimiter), c.expected) << "text: " << c.text;
  }
}

TEST(TextTokens, NameCodesRoundTrip) {
  const std::string roadNetwork = "\xC2\xB7\xCD\xF8";  // 路网 in GBK
  EXPECT_EQ(EncodeNameCodes(roadNetwork), "-62,-73,-51,-8");
  EXPECT_EQ(DecodeNameCodes("-62,-73,-51,-8"), roadNetwork);
  EXPECT_EQ(EncodeNameCodes("AB"), "65,66");
  EXPECT_EQ(DecodeNameCodes("-60,-29"), "\xC4\xE3");
  EXPECT_EQ(EncodeNameCodes(""), "");
  EXPECT_EQ(DecodeNameCodes(""), "");
}

TEST(TextTokens, NameCodeDecodingEdges) {
  // Low 8 bits of each value; blanks around codes are harmless.
  EXPECT_EQ(DecodeNameCodes(" 65 , 322"), "AB");  // 322 = 0x142
  // A zero code or a token that is not a number ends the name.
  EXPECT_EQ(DecodeNameCodes("65,0,66"), "A");
  EXPECT_EQ(DecodeNameCodes("65,x,66"), "A");
  // Huge values do not overflow into undefined behaviour.
  EXPECT_EQ(DecodeNameCodes("65,99999999999999999999999").size(), 2u);
}

TEST(TextTokens, LongNamesDecodeWhole) {
  // Far beyond the 99 bytes a fixed buffer would hold.
  std::string name;
  for (int i = 0; i < 500; ++i) name += "\xC2\xB7";
  EXPECT_EQ(DecodeNameCodes(EncodeNameCodes(name)), name);
  // Every byte value but zero round-trips.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(DecodeNameCodes(EncodeNameCodes(all)), all);
}

TEST(TextTokens, RoundToInt) {
  struct Case {
    double v;
    int expected;
  };
  const Case cases[] = {{2.5, 3},  {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.0, 0},
                        {0.49, 0}, {-0.49, 0}, {1e9, 1000000000}};
  for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.v), c.expected) << c.v;
  EXPECT_EQ(RoundToInt(1e12), INT_MIN);
  EXPECT_EQ(RoundToInt(std::nan("")), INT_MIN);
}



// A list of ids in a message: in English with "and", in a Chinese sentence with "和" and "等",
// never an English word among the Chinese ones.
TEST(TextTokens, IdListsSpeakTheSentencesLanguage) {
  const std::string seconds = platform::Utf8ToGbk("秒");
  const struct {
    std::vector<long long> ids;
    std::string unit;
    const char* english;
    const char* chinese;  // UTF-8
  } rows[] = {
      {{25200}, "", "25200", "25200"},
      {{25200}, seconds, "25200", "25200 秒"},
      {{25200, 26100}, seconds, "25200 and 26100", "25200 和 26100 秒"},
      {{3, 7, 9}, "", "3, 7 and 9", "3, 7 和 9"},
      {{1, 2, 3, 4, 5}, "", "1, 2, 3, 4 and 5", "1, 2, 3, 4 和 5"},
      {{1, 2, 3, 4, 5, 6, 7}, "", "1, 2, 3, 4, 5 and 2 more", "1, 2, 3, 4, 5 等"},
      {{1, 2, 3, 4, 5, 6, 7}, seconds, "1, 2, 3, 4, 5 and 2 more", "1, 2, 3, 4, 5 秒等"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ListFirstIds(row.ids), row.english);
    EXPECT_EQ(platform::GbkToUtf8(ListFirstIdsGbk(row.ids, row.unit)), row.chinese);
    std::vector<std::string> written;
    for (long long id : row.ids) written.push_back(std::to_string(id));
    EXPECT_EQ(ListFirstIdsGbk(written, row.unit), ListFirstIdsGbk(row.ids, row.unit));
  }
}

}  // namespace
