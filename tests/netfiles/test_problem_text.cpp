// What the user is told of the problems of a network read or a save: a Chinese sentence with the
// file, line and column and what was wrong, the technical text after it.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NetfileTestSupport.h"
#include "netfiles/MitsimNetworkImport.h"
#include "netfiles/MitsimNetworkWriter.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/TextCodec.h"

using namespace netfiles_test;

namespace {

const char* const kZones = "[Title] : \"t\"\n[Zones] : 0\n{\n} // end of Zones\n";
const char* const kTwoNodes =
    "[Nodes] : 2\n{\n\t{0\t0\t\"\"\t-1\t0\t0\t0}\n\t{1\t0\t\"\"\t-1\t100\t0\t0}\n} // end of Nodes\n";
const char* const kEmptyRest =
    "[Links] : 0 : 0 : 0 : 0\n{\n} // end of Links\n[Lane Connections] : 0\n{\n} // end\n"
    "[Sensors] : 0\n{\n} // end\n[Control Devices] : 0\n{\n} // end\n[Turn Prohibitors] : 0\n{\n} // end\n";

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

class ProblemText : public ::testing::Test {
 protected:
  // Reads `text` as net.dat (with `signals` as signal.txt unless null); the problems as UTF-8.
  CReadResult Read(const std::string& text, const char* signals = "") {
    WriteBytes(dir_.Path("net.dat"), text);
    if (signals != nullptr) {
      WriteBytes(dir_.Path("signal.txt"), signals);
    } else {
      std::filesystem::remove(dir_.Path("signal.txt"));
    }
    return ReadPath(dir_.Path("net.dat"));
  }
  CReadResult ReadPath(const std::string& path) {
    ::testing::internal::CaptureStderr();
    CTrafficNetwork net;
    CReadResult r = ReadNetworkFile(net, path);
    ::testing::internal::GetCapturedStderr();
    return r;
  }

  TempFolder dir_;
};

}  // namespace

// The sentence: file, line and column, the reason, the technical text on a line of its own; a
// problem without a place names the file alone, one without a reason still says what it is. The
// file is named as the user finds it.
TEST_F(ProblemText, Layout) {
  struct Row {
    CReadProblem problem;
    const char* text;
  };
  const Row rows[] = {
      {{"/d/net.dat", 12, 5, "unexpected token: x", Gbk("此处的内容不符合文件格式, 已跳过")},
       "/d/net.dat 第 12 行第 5 列: 此处的内容不符合文件格式, 已跳过。\n    (unexpected token: x)"},
      {{"/d/signal.txt", 0, 0, "cannot open the file: No such file or directory", Gbk("文件无法打开")},
       "/d/signal.txt: 文件无法打开。\n    (cannot open the file: No such file or directory)"},
      {{"/d/net.dat", 3, 1, "odd", ""}, "/d/net.dat 第 3 行第 1 列: 数据有误。\n    (odd)"},
      {{"/d/net.dat", 3, 1, "odd", CReadProblem::Kind::kSyntax}, "/d/net.dat 第 3 行第 1 列: 内容不符合文件的格式。\n    (odd)"},
      {{"/d/net.dat", 3, 0, "odd", CReadProblem::Kind::kUnopened}, "/d/net.dat 第 3 行: 文件无法打开。\n    (odd)"},
      // The file as the user finds it: resolved, and by the file system's name.
      {{"/runs/P/../IN/./incident.dat", 0, 0, "", CReadProblem::Kind::kUnopened}, "/runs/IN/incident.dat: 文件无法打开。"},
      {{"/runs/项目/../输入/incident.dat", 2, 0, "", CReadProblem::Kind::kSyntax},
       "/runs/输入/incident.dat 第 2 行: 内容不符合文件的格式。"},
  };
  for (const Row& r : rows) EXPECT_EQ(Utf8(ReadProblemText(r.problem)), r.text);
}

// Every problem a network open can meet reaches the user with a reason in Chinese.
TEST_F(ProblemText, NetworkReadProblemsHaveChineseReasons) {
  struct Case {
    const char* what;
    std::string file;
    const char* signals;
    const char* reason;  // of the first problem
  };
  const std::string duplicateNode = std::string(kZones) +
                                    "[Nodes] : 2\n{\n\t{0\t0\t\"\"\t-1\t0\t0\t0}\n\t{0\t0\t\"\"\t-1\t9\t0\t0}\n} // end\n" +
                                    kEmptyRest;
  const std::string linkToNowhere =
      std::string(kZones) + kTwoNodes +
      "[Links] : 1 : 0 : 0 : 0\n{\n\t{0\t5\t0\t9\t\"\"\t0\t0\t0\n\t}\n} // end of Links\n"
      "[Lane Connections] : 0\n{\n} // end\n[Sensors] : 0\n{\n} // end\n[Control Devices] : 0\n{\n} // end\n"
      "[Turn Prohibitors] : 0\n{\n} // end\n";
  const std::string whole = std::string(kZones) + kTwoNodes + kEmptyRest;
  const Case cases[] = {
      {"a section out of place", "[Nodes] : 0\n{\n} // end of Nodes\n", "", "此处的内容不符合文件格式, 已跳过"},
      {"plain text", "Meeting notes\n", "", "此处有文件格式中不能出现的字符, 读取到此为止"},
      {"a character the format has no place for", std::string(kZones) + "@", "",
       "此处有文件格式中不能出现的字符, 读取到此为止"},
      {"cut short", std::string(kZones) + "[Nodes] : 2\n{\n", "", "文件在此处提前结束, 缺少后面的内容"},
      {"missing node", linkToNowhere, "", "节点连接 0 的节点 9 不存在, 该连接及其节段未读入"},
      {"no signal.txt", whole, nullptr, "信号配时文件无法打开, 路网中没有信号控制器"},
      {"signal at a missing node", whole, "0 4 5 {\n}\n", "信号控制器 0 所在的节点 5 不存在, 该控制器未读入"},
  };
  for (const Case& c : cases) {
    const CReadResult r = Read(c.file, c.signals);
    ASSERT_FALSE(r.problems.empty()) << c.what;
    EXPECT_EQ(Utf8(r.problems.front().reason), c.reason) << c.what << ": " << r.problems.front().message;
    for (const CReadProblem& p : r.problems) EXPECT_FALSE(p.reason.empty()) << c.what << ": " << p.message;
  }
  // An id the network cannot hold is no problem of the read, but its note says what became of it.
  const CReadResult repeated = Read(duplicateNode, "");
  EXPECT_TRUE(repeated.IsWhole());
  ASSERT_EQ(repeated.notes.size(), 1u);
  EXPECT_EQ(Utf8(repeated.notes[0].reason), "节点 0 的编号与前面的节点重复, 读入后编号为 1; 其他记录中的节点 0 指的是前面的那个");
  const CReadResult missing = ReadPath(dir_.Path("nowhere.dat"));
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_EQ(Utf8(missing.problems[0].reason), "文件无法打开, 文件或文件夹不存在");
}

// A MITSIMLab record naming what the file has not defined says so in Chinese.
TEST_F(ProblemText, MitsimRefusalsHaveChineseReasons) {
  const std::string text =
      "[Title] : \"t\"\n[Link Labels] : 0\n{\n}\n[Nodes] : 1\n{\n  {1 0 \"a\"}\n}\n"
      "[Links] : 1 : 0 : 0\n{\n  {10 0 1 2 0\n  }\n}\n";
  WriteBytes(dir_.Path("net.MITSIMDat"), text);
  CTrafficNetwork net;
  ::testing::internal::CaptureStderr();
  const CMitsimImportResult r = ImportMitsimNetwork(net, dir_.Path("net.MITSIMDat"));
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.read.problems.empty());
  EXPECT_EQ(Utf8(r.read.problems.front().reason), "节点连接 10 的节点 2 未在前面定义, 该连接及其节段和车道未读入");
  EXPECT_EQ(r.read.problems.front().line, 11);
}

// A file that cannot be written is named with the system's reason in Chinese.
TEST_F(ProblemText, WriteFailuresSayWhy) {
  const std::string path = dir_.Path("no/such/folder/x.MITSIMDat");
  CTrafficNetwork net;
  const CWriteResult written = ExportMitsimNetwork(net, path, "x");
  ASSERT_FALSE(written.ok);
  ASSERT_EQ(written.problems.size(), 1u);
  EXPECT_EQ(written.problems[0].code, ENOENT);
  const std::string text = Utf8(written.DescribeForUser());
  EXPECT_EQ(text.rfind("文件 " + path + " 未能写入: 文件或文件夹不存在。\n    (", 0), 0u) << text;

  // A failure the writer itself marked has no system reason.
  platform::AtomicSave save;
  save.Open(dir_.Path("y.dat")).Write("y");
  save.MarkFailed(dir_.Path("y.dat"), "the data could not be formatted");
  const CWriteResult marked = CommitSave(save);
  ASSERT_EQ(marked.problems.size(), 1u);
  EXPECT_EQ(Utf8(marked.DescribeForUser()),
            "文件 " + dir_.Path("y.dat") + " 未能写入: 写入时出错。\n    (the data could not be formatted)");
}
