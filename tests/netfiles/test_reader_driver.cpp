#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CDriverTestParser.hpp"
#include "CNetworkFileLexer.hpp"
#include "netfiles/ReaderDriver.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;

class ReaderDriver : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }

  // Reads `path` with the test grammar; what its actions saw goes to seen_, stderr to err_.
  CReadResult Read(const std::string& path) {
    seen_.clear();
    ::testing::internal::CaptureStderr();
    CReadResult r = ReadWithGrammar<CNetworkFileLexer, CDriverTestParser>(
        path, [&](CDriverTestParser& p) {
          p.seen = &seen_;
          p.ParseFile();
        });
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  test_files::TempFolder folder_{"driver"};
  const fs::path& dir_ = folder_.Root();
  std::vector<std::string> seen_;
  std::string err_;
};

const char* const kGood =
    "[Title] : \"net\"\n"
    "[Nodes] : 2\n{\n # {NodeID Name}\n\t{1\t\"a\"}\n\t{2\t\"\xC2\xB7\"}\n} // end of Nodes\n"
    "[Links] : 1\n{\n\t{7\t12.50}\n} // end of Links\n";

TEST_F(ReaderDriver, WholeRead) {
  const CReadResult r = Read(Write("good.dat", kGood));
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(r.status, ReadStatus::Whole);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(err_, "");
  EXPECT_EQ(seen_, (std::vector<std::string>{"title net", "node 1 a", "node 2 \xC2\xB7",
                                             "link 7 12.50"}));
}

// Readers are handed stored paths: a backslash separates folders too, and messages keep the text.
TEST_F(ReaderDriver, StoredPathsWithBackslashes) {
  Write("signal.txt", "[Title] : \"net\"\n\xC2");
  const std::string stored = dir_.string() + "\\signal.txt";
  const CReadResult r = Read(stored);
  EXPECT_TRUE(r.opened);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, stored);
  EXPECT_EQ(seen_, (std::vector<std::string>{"title net"}));
}

// A token out of place is reported with file, line and column; the section is skipped up to the
// next section keyword and reading goes on there.
TEST_F(ReaderDriver, GrammarErrorRecoversAtNextSection) {
  const std::string path = Write(
      "bad.dat",
      "[Title] : \"net\"\r\n[Nodes] : 3\r\n{\r\n\t{1\t\"a\"}\r\n\t{2.0\t\"b\"}\r\n\t{3\t\"c\"}\r\n}\r\n"
      "[Links] : 1\r\n{\r\n\t{7\t1.5}\r\n}\r\n");
  const CReadResult r = Read(path);
  EXPECT_FALSE(r.IsWhole());
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, path);
  EXPECT_EQ(r.problems[0].line, 5);
  EXPECT_EQ(r.problems[0].column, 10);  // a tab moves to the next multiple of 8, plus 1
  EXPECT_NE(r.problems[0].message.find("2.0"), std::string::npos) << r.problems[0].message;
  EXPECT_EQ(err_.rfind(path + ":5:10: ", 0), 0u) << err_;
  EXPECT_EQ(seen_, (std::vector<std::string>{"title net", "node 1 a", "link 7 1.5"}));
}

// A missing section: its rule consumes the next keyword and skips to the end of input, so every
// later section is lost and reported missing.
TEST_F(ReaderDriver, MissingSectionLosesTheRest) {
  const CReadResult r =
      Read(Write("nonodes.dat", "[Title] : \"net\"\n[Links] : 1\n{\n\t{7\t1.5}\n}\n"));
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(seen_, (std::vector<std::string>{"title net"}));
}

// A lexical error ends the read at once; what the actions did before it stays.
TEST_F(ReaderDriver, LexicalErrorStops) {
  const std::string path =
      Write("gbk.dat", "[Title] : \"net\"\n[Nodes] : 2\n{\n\t{1\t\"a\"}\n\t{2\t\xC2\xB7}\n}\n");
  const CReadResult r = Read(path);
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_TRUE(r.opened);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, path);
  EXPECT_EQ(r.problems[0].line, 5);
  EXPECT_EQ(r.problems[0].column, 17);
  EXPECT_EQ(err_.rfind("Parse exception: " + path + ":5:17: ", 0), 0u) << err_;
  EXPECT_EQ(seen_, (std::vector<std::string>{"title net", "node 1 a"}));
}

// Any other exception from a rule action is caught too.
TEST_F(ReaderDriver, ActionExceptionStops) {
  const CReadResult r = Read(
      Write("throw.dat", "[Title] : \"net\"\n[Nodes] : 2\n{\n\t{1\t\"a\"}\n\t{999\t\"b\"}\n}\n"));
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].message, "node 999 refused");
  EXPECT_EQ(err_, "exception: node 999 refused\n");
  EXPECT_EQ(seen_, (std::vector<std::string>{"title net", "node 1 a"}));
}

// A file that cannot be opened reads as empty input: each section reports what it missed.
TEST_F(ReaderDriver, MissingFileReadsAsEmpty) {
  const CReadResult r = Read((dir_ / "absent.dat").string());
  EXPECT_FALSE(r.opened);
  EXPECT_FALSE(r.IsWhole());
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_EQ(r.problems.size(), 3u);
  EXPECT_TRUE(seen_.empty());

  const CReadResult empty = Read(Write("empty.dat", ""));
  EXPECT_TRUE(empty.opened);
  EXPECT_EQ(empty.problems.size(), 3u);
}

}  // namespace
