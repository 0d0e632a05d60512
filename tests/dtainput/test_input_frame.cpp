#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CDtaParamLexer.hpp"
#include "CFrameTestParser.hpp"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "platform/TextCodec.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempFiles.h"

namespace {

class InputFrame : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    dir_.Write(name, text);
    return dir_.Path(name);
  }

  // Reads `path` with the test grammar from `from`; what its actions saw goes to seen_, stderr to
  // err_.
  CReadResult Read(const std::string& path, const CInputPosition& from = {}) {
    seen_.clear();
    ::testing::internal::CaptureStderr();
    CReadResult r = ReadInputFile<CDtaParamLexer, CFrameTestParser>(
        path,
        [&](CFrameTestParser& p) {
          p.seen = &seen_;
          p.ParseFile();
        },
        from);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  test_files::TempFolder dir_;
  std::vector<std::string> seen_;
  std::string err_;
};

TEST_F(InputFrame, WholeRead) {
  const CReadResult r = Read(Write("good.dat", "a = 1\r\nb = \"x\" // note\nc = 07:00:00\n"));
  EXPECT_TRUE(r.IsWhole());
  EXPECT_TRUE(r.opened);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(seen_, (std::vector<std::string>{"a 1", "b x", "c 07:00:00"}));
  EXPECT_EQ(err_, "");
}

// A misplaced token: one report on stderr and in the result, and the rule goes on after the next
// point it can resume at.
TEST_F(InputFrame, SyntaxErrorIsReportedAndSkipped) {
  const std::string path = Write("bad.dat", "a = 1\nb 2\nc = 3\n");
  const CReadResult r = Read(path);
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, path);
  EXPECT_EQ(r.problems[0].line, 2);
  EXPECT_EQ(r.problems[0].column, 3);
  EXPECT_EQ(seen_, (std::vector<std::string>{"a 1", "c 3"}));
  EXPECT_NE(err_.find(path + ":2:3:"), std::string::npos) << err_;
}

// A lexical error ends the read with "Parse exception: "; what came before it stays read.
TEST_F(InputFrame, LexicalErrorStopsTheRead) {
  const std::string path = Write("lex.dat", "a = 1\nb = 12:00\nc = 3\n");
  const CReadResult r = Read(path);
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_EQ(seen_, (std::vector<std::string>{"a 1"}));
  EXPECT_EQ(err_.rfind("Parse exception: " + path + ":2:", 0), 0u) << err_;
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 2);
}

// Another exception of a rule action: "exception: " and its text.
TEST_F(InputFrame, OtherExceptionsStopTheRead) {
  const CReadResult r = Read(Write("boom.dat", "a = 1\nboom = 2\nc = 3\n"));
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_EQ(seen_, (std::vector<std::string>{"a 1"}));
  EXPECT_EQ(err_, "exception: boom refused\n");
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].message, "boom refused");
}

// A missing file reads as empty, and the result says first that it could not be opened and why.
TEST_F(InputFrame, MissingFileIsNamedWithItsReason) {
  const std::string path = dir_.Path("absent.dat");
  const CReadResult r = Read(path);
  EXPECT_FALSE(r.opened);
  EXPECT_FALSE(r.IsWhole());
  EXPECT_EQ(r.status, ReadStatus::Stopped);  // read as empty input, but nothing of it was read
  ASSERT_FALSE(r.problems.empty());
  EXPECT_EQ(r.problems[0].file, path);
  EXPECT_EQ(r.problems[0].message, "cannot open the file: No such file or directory");
  // The user reads why in Chinese, the system's text after it.
  EXPECT_EQ(platform::GbkToUtf8(ReadProblemText(r.problems[0])),
            path + ": 文件无法打开, 文件或文件夹不存在。\n    (cannot open the file: No such file or directory)");
  EXPECT_NE(err_.find(path + ":0:0: cannot open the file: No such file or directory"), std::string::npos)
      << err_;
  EXPECT_TRUE(seen_.empty());
}

// Every run-input reader says of a missing file that it stopped, not that it read the file whole
// or recovered from errors in it (what the grammar makes of the empty input it reads instead).
// A FIFO in a file's place is such a file too, refused at once and named as what it is: read as a
// file it would hold the run until some writer came.
TEST_F(InputFrame, EveryReaderReportsAMissingFileAsStopped) {
  for (const bool fifos : {false, true}) {
    SCOPED_TRACE(fifos ? "FIFOs" : "missing files");
    test_files::TempFolder folder("inputs");
    CDtaParams params;
    params.InputDirectory = folder.Folder();  // none of the run's files is there as a file
    params.StartSimulation = CSimTime(7 * 3600);
    const std::string absent = folder.Path("absent.dat");
    std::vector<std::unique_ptr<test_fifo::Fifo>> made;
    if (fifos)
      for (const char* name : {"dtaParam.dat", "demand.dat", "truck_demand.dat", "socioeco.dat", "absent.dat"})
        made.push_back(std::make_unique<test_fifo::Fifo>(folder.Path(name)));
    const std::string reason = fifos ? "not a regular file" : "No such file or directory";
    struct Case {
      const char* reader;
      std::function<CReadResult()> read;
    };
    const std::vector<Case> cases = {
        {"dtaParam.dat", [&] { return CDtaParams(params).Read(); }},
        {"incidents", [&] { return CSurveillanceData().ReadIncidents(absent); }},
        {"observations",
         [&] {
           CObservationMap map;
           CObservationIndex index;
           return ReadObservationFile(absent, ObservationValue::WholeCount, 0, true, map, index);
         }},
        {"demand.dat", [&] {
           COdDemand demand;
           demand.SetParams(&params);
           return demand.LoadBaseDemand(false);
         }},
        {"truck demand", [&] {
           COdDemand demand;
           demand.SetParams(&params);
           CReadResult r;
           demand.LoadDemandFile(1, &r);
           return r;
         }},
        {"socioeco.dat", [&] {
           CSocioEconomicData socio;
           socio.SetParams(&params);
           CReadResult r;
           socio.Read({7 * 3600, 8 * 3600}, &r);
           return r;
         }},
    };
    for (const Case& c : cases) {
      ::testing::internal::CaptureStderr();
      const CReadResult r = c.read();
      ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(r.opened) << c.reader;
      EXPECT_EQ(r.status, ReadStatus::Stopped) << c.reader;
      ASSERT_FALSE(r.problems.empty()) << c.reader;
      EXPECT_EQ(r.problems.front().message, "cannot open the file: " + reason) << c.reader;
    }
    // The run parameters still count as loaded: every field keeps its value, as after four missing
    // sections.
    CDtaParams missing(params);
    ::testing::internal::CaptureStderr();
    missing.Read();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(missing.IsLoaded);
    for (const auto& fifo : made) EXPECT_FALSE(fifo->Released());
  }
}

// A read from a position finds only what follows it, with the lines counted on from there.
TEST_F(InputFrame, ReadFromAPosition) {
  const std::string text = "a = 1\nb = 2\nc = x\n";
  const std::string path = Write("part.dat", text);
  const CReadResult r = Read(path, {text.find('b'), 2, 1});
  EXPECT_EQ(seen_, (std::vector<std::string>{"b 2"}));
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 3);
  EXPECT_EQ(r.problems[0].column, 5);
}

}  // namespace
