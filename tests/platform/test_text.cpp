#include "platform/CLocale.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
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

// The conversions FormatC writes itself (integers, "%f" with a precision, strings, characters)
// must give the C library's characters to the byte: the network file and every other file
// written with them are compared byte for byte. Formats with flags, widths or other conversions
// are the C library's own, and so are the same.
TEST(CLocale, FormatsEveryConversionAsTheCLibraryDoes) {
  const auto printf = [](const char* format, auto... values) {
    char buffer[1024];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer, static_cast<std::size_t>(n));
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Ties of the binary value (0.125, 0.375, 2.5), values just beside one (2.675, 1.005), zero of
  // both signs, the extremes, and what is not finite.
  const double values[] = {0.0,    -0.0,   0.125, 0.375, 0.5,   1.5,    2.5,    -2.5,    2.675,  1.005,
                           0.005,  0.015,  150.0, 1e22,  -1e300, 5e-324, 1e-7,   123456.785, 27.4, 0.999999,
                           99.995, -0.004, 999999999999999.9, 99999999999999.99, 9999999999999.999, -7.0,
                           123456789012345.0, 999999999999999.0, 1e15, inf, -inf,
                           nan,    -nan,   std::numeric_limits<double>::max()};
  for (const double v : values) {
    for (const char* format : {"%f", "%.0f", "%.f", "%.1f", "%.2f", "%.4f", "%.5f", "%.6f", "%.17f", "%.40f"})
      EXPECT_EQ(platform::FormatC(format, v), printf(format, v)) << format << " " << v;
  }
  // Doubles of every magnitude and binade, and values of two decimals with a half beside them.
  std::mt19937_64 random(20240607);
  for (int i = 0; i < 5000; ++i) {
    std::uint64_t bits = random();
    double any = 0.0;
    std::memcpy(&any, &bits, sizeof any);
    const double coordinate = static_cast<double>(random() % 100000000) / 100.0;
    const double decimals = static_cast<double>(static_cast<std::int64_t>(random() % 2000000000000) - 1000000000000) /
                            std::pow(10.0, static_cast<double>(random() % 8));
    // Just below the largest value of each precision whose shortest text is taken as it is.
    const double edge = std::pow(10.0, static_cast<double>(random() % 16)) * (1.0 - std::ldexp(1.0, -static_cast<int>(random() % 53)));
    for (const double v : {any, coordinate, coordinate + 0.005, decimals, edge,
                           std::ldexp(static_cast<double>(random() % 1000000), -static_cast<int>(random() % 24))}) {
      for (const char* format : {"%.0f", "%.1f", "%.2f", "%.4f", "%.5f", "%.6f", "%.12f"})
        ASSERT_EQ(platform::FormatC(format, v), printf(format, v)) << format << " " << v;
    }
  }
  const int ints[] = {0, -1, 7, -2147483647 - 1, 2147483647};
  for (const int v : ints) {
    EXPECT_EQ(platform::FormatC("%d|%i|%u", v, v, static_cast<unsigned>(v)), printf("%d|%i|%u", v, v, static_cast<unsigned>(v)));
    EXPECT_EQ(platform::FormatC("%ld|%lld|%lu", static_cast<long>(v) * 3, static_cast<long long>(v) * 5, 0ul - 1),
              printf("%ld|%lld|%lu", static_cast<long>(v) * 3, static_cast<long long>(v) * 5, 0ul - 1));
  }
  // Several conversions in one format, with text between them, as the writers' records.
  EXPECT_EQ(platform::FormatC("\t\t{%d\t%d\t%.2f\t%.4f\t%.1f\n", 12, -3, 13.888, 0.075, 150.0),
            "\t\t{12\t-3\t13.89\t0.0750\t150.0\n");
  EXPECT_EQ(platform::FormatC("100%% %s%c%s", "of", '-', "it"), "100% of-it");
  std::string withNul = platform::FormatC("a%cb", '\0');
  EXPECT_EQ(withNul, std::string("a\0b", 3));
  // Flags, widths and other conversions: the C library's.
  for (const char* format : {"%8.2f", "%-6d|", "%+d", "%05d", "%g", "%.3e", "%lf", "%.3d", "%x", "%10s"}) {
    if (std::strchr(format, 's') != nullptr) {
      EXPECT_EQ(platform::FormatC(format, "ab"), printf(format, "ab")) << format;
    } else if (std::strpbrk(format, "dx") != nullptr) {
      EXPECT_EQ(platform::FormatC(format, 42), printf(format, 42)) << format;
    } else {
      EXPECT_EQ(platform::FormatC(format, 3.14159), printf(format, 3.14159)) << format;
    }
  }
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
