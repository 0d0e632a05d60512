#include "platform/CLocale.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::GbkToUtf8;
using platform::Utf8ToGbk;

const std::string kRoadNetworkGbk = "\xC2\xB7\xCD\xF8";  // 路网
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(TextCodec, RoundTripsChineseAndAscii) {
  EXPECT_EQ(Utf8ToGbk("路网"), kRoadNetworkGbk);
  const std::string& g = kRoadNetworkGbk;
  EXPECT_EQ(static_cast<signed char>(g[0]), -62);
  EXPECT_EQ(static_cast<signed char>(g[3]), -8);
  EXPECT_EQ(GbkToUtf8(kRoadNetworkGbk), "路网");
  EXPECT_EQ(GbkToUtf8("Link 7 " + kRoadNetworkGbk + "\t!"), "Link 7 路网\t!");
  EXPECT_EQ(GbkToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(GbkToUtf8(""), "");

  // Longer than the converter's buffer.
  std::string longUtf8;
  for (int i = 0; i < 3000; ++i) longUtf8 += "路网x";
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk(longUtf8)), longUtf8);
}

TEST(TextCodec, BadGbkBecomesReplacementAndTheRestSurvives) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"A\xFF" "B", "A" + kReplacement + "B"},
      {"AB\xC2", "AB" + kReplacement},                          // lead byte cut off at the end
      {"\x81 x", kReplacement + " x"},                          // lead byte before an ASCII byte
      {"\xFF\xFF" + kRoadNetworkGbk, kReplacement + kReplacement + "路网"},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.utf8;
}

TEST(TextCodec, BadOrUnmappableUtf8BecomesQuestionMark) {
  EXPECT_EQ(Utf8ToGbk("a\x80" "b"), "a?b");
  EXPECT_EQ(Utf8ToGbk("x\xC3"), "x?");              // cut off
  EXPECT_EQ(Utf8ToGbk("x😀y"), "x?y");              // no GBK form: one '?' for the character
  EXPECT_EQ(Utf8ToGbk("\xE8\xB7" "A路"), "?A" + kRoadNetworkGbk.substr(0, 2));
}

TEST(CLocale, FormatsLikePrintfInTheCLocale) {
  EXPECT_EQ(platform::FormatC("%d\t%.2f\t%.4e", -12, 3.14159, 12.345), "-12\t3.14\t1.2345e+01");
  EXPECT_EQ(platform::FormatC("%s", ""), "");
  std::string wide(1000, 'z');
  EXPECT_EQ(platform::FormatC("<%s>%d", wide.c_str(), 5), "<" + wide + ">5");
  std::string out = "x=";
  platform::AppendFormatC(out, "%.6f", 0.5);
  EXPECT_EQ(out, "x=0.500000");
}

TEST(CLocale, ParsesWithTheLeniencyOfTheCFunctions) {
  struct IntCase {
    const char* text;
    int value;
  } ints[] = {
      {"42", 42},           {"  \t\n42abc", 42}, {"-7", -7},        {"+5", 5},
      {"12.9", 12},         {"abc", 0},          {"", 0},           {"- 3", 0},
      {"3000000000", 2147483647},                {"-3000000000", -2147483647 - 1},
  };
  for (const IntCase& c : ints) {
    EXPECT_EQ(platform::AtoiC(c.text), c.value) << c.text;
    EXPECT_EQ(platform::AtolC(c.text), c.value) << c.text;
  }
  EXPECT_EQ(platform::AtoiC(nullptr), 0);

  struct DoubleCase {
    const char* text;
    double value;
    int used;  // characters strtod consumed
  } doubles[] = {
      {"  -1.5e3x", -1500.0, 8}, {".5", 0.5, 2}, {"1,5", 1.0, 1}, {"x", 0.0, 0},
      {"7.", 7.0, 2},            {"1e", 1.0, 1}, {"+0.25", 0.25, 5},
  };
  for (const DoubleCase& c : doubles) {
    EXPECT_EQ(platform::AtofC(c.text), c.value) << c.text;
    char* end = nullptr;
    EXPECT_EQ(platform::StrtodC(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.used) << c.text;
  }
}

// A locale whose decimal separator is ',' when the machine has one installed.
const char* CommaDecimalLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
      if (std::string(buffer) == "1,5") return name;
    }
  }
  std::setlocale(LC_ALL, "C");
  return nullptr;
}

TEST(CLocale, IgnoresAProcessLocaleWithCommaDecimals) {
  const char* name = CommaDecimalLocale();
  if (name == nullptr) GTEST_SKIP() << "no locale with ',' decimals is installed";

  EXPECT_EQ(platform::FormatC("%.2f", 3.25), "3.25");
  EXPECT_EQ(platform::AtofC("3.25"), 3.25);
  EXPECT_EQ(std::atof("3.25"), 3.0);  // what the plain C function would have read
  char* end = nullptr;
  EXPECT_EQ(platform::StrtodC("2.5;", &end), 2.5);
  EXPECT_EQ(*end, ';');

  // Threads format concurrently under the same process locale.
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &results] {
      for (int i = 0; i < 1000; ++i) results[t] = platform::FormatC("%.1f", t + 0.5);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(results[3], "3.5");

  // The calling thread's locale is left as it was.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  EXPECT_STREQ(buffer, "1,5");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
