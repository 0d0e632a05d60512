// dtaParam.dat as its owner writes it: 系统参数设置's OK (and a run that finds no file) through
// CProjectFiles::SaveRunParameters, and the name of the network file a save under another name
// gives it; and the folders it names, which the open's recovery of interrupted saves looks in.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/SaveRecord.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "session/ProjectReach.h"
#include "tests/support/ListingFailure.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

using test_files::Crlf;

// A file as a user keeps it: comments of every kind, odd spacing, a key the program does not
// know, a key twice (the reader takes the last), a number glued to a word, LF line ends, and no
// line end after the last line.
const std::string kKeptFile =
    "// the ring road's run parameters\n"
    "[Files]\n"
    "NetworkFile   =   \"ring.dat\"    # the network\n"
    "MyOwnKey = \"kept\"\n"
    "OutputDirectory=\"output\"\n"
    "[Simulation]   ! period\n"
    "StartSimulation = 07:00:00\n"
    "StopSimulation=09:00:00\n"
    "OdInterval = 15 // minutes\n"
    "SupplyEpsilon = 1x\n"
    "OdInterval = 10\n"
    "\n"
    "[Default]\n"
    "MaxSPSAIter\t=\t100.0\n"
    "RandomSeed = 42 % fixed\n"
    "UnknownThing = 3.14159\n"
    "[Controller]\n"
    "/* nothing here\n   yet */\n"
    "[PathTopology]\n"
    "Beta1 = -0.0100";

class RunParameterFile : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "dtaParam.dat") const { return dir_.Path(name); }
  std::string FileText(const std::string& name = "dtaParam.dat") const { return dir_.Read(name); }
  // Reads `text` as dtaParam.dat into `p`; stderr goes to err_.
  CReadResult ReadText(CDtaParams& p, const std::string& text) {
    dir_.Write("dtaParam.dat", text);
    p.InputDirectory = dir_.Folder();
    ::testing::internal::CaptureStderr();
    CReadResult r = p.Read();
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  // 系统参数设置's OK from `before` to `after`, written into dtaParam.dat of the folder; true when it
  // wrote that file.
  bool Saved(const CDtaParams& before, const CDtaParams& after) {
    const session::CFilesWritten written = files_.SaveRunParameters(Path(), before, after);
    EXPECT_TRUE(written.ok) << platform::GbkToUtf8(written.problem);
    return written.written == std::vector<std::string>{Path()};
  }

  test_files::TempFolder dir_{"params"};
  std::string err_;
  session::CProjectFiles files_;
};

// Each change alone rewrites the text of its value where the reader takes it, or adds its key
// after the last key line of its section; nothing else moves. What is written reads back as the
// value set.
TEST_F(RunParameterFile, EditsOnlyTheValuesThatChanged) {
  const struct {
    const char* name;
    void (*change)(CDtaParams&);
    std::string from;  // the text of kKeptFile that changes; empty: appended
    std::string to;
  } cases[] = {
      {"a file name", [](CDtaParams& p) { p.NetworkFile = "net.dat"; }, "\"ring.dat\"", "\"net.dat\""},
      {"a key twice: the last", [](CDtaParams& p) { p.OdInterval = 30; }, "OdInterval = 10", "OdInterval = 30"},
      {"tabs and digits around", [](CDtaParams& p) { p.MaxSPSAIter = 5; }, "\t100.0\n", "\t5\n"},
      {"a comment after", [](CDtaParams& p) { p.RandomSeed = 7; }, "42 % fixed", "7 % fixed"},
      {"the last line", [](CDtaParams& p) { p.Beta1 = -0.02; }, "-0.0100", "-0.0200"},
      {"the run period", [](CDtaParams& p) { p.StopSimulation.SetTimeOfDay(10, 0, 0); }, "=09:00:00", "=10:00:00"},
      {"a glued value", [](CDtaParams& p) { p.SupplyEpsilon = 0.25; }, "= 1x\n", "= 0.25\n"},
      {"a relative folder", [](CDtaParams& p) { p.OutputDirectory = "/runs"; }, "\"output\"", "\"/runs\""},
      {"a key the section lacks", [](CDtaParams& p) { p.HorizonLength = 45; }, "OdInterval = 10\n",
       "OdInterval = 10\nHorizonLength = 45\n"},
      {"in a section without keys", [](CDtaParams& p) { p.LostTimePerPhase = 3; }, "[Controller]\n",
       "[Controller]\nLostTimePerPhase = 3.0\n"},
      {"after the last line", [](CDtaParams& p) { p.AllowEnrouteChoice = true; }, "", "\nAllowEnrouteChoice = 1"},
      {"a value its usual form would round", [](CDtaParams& p) { p.LoaderInputCapacity = 0.6115; },
       "UnknownThing = 3.14159\n", "UnknownThing = 3.14159\nLoaderInputCapacity = 0.6115\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams before;
    ReadText(before, kKeptFile);
    CDtaParams after = before;
    c.change(after);
    ASSERT_TRUE(Saved(before, after));
    std::string expected = kKeptFile;
    if (c.from.empty()) {
      expected += c.to;
    } else {
      ASSERT_NE(expected.find(c.from), std::string::npos);
      expected.replace(expected.find(c.from), c.from.size(), c.to);
    }
    EXPECT_EQ(FileText(), expected);
    CDtaParams back;
    ReadText(back, FileText());
    EXPECT_EQ(FormatDtaParamFile(back), FormatDtaParamFile(after)) << err_;
  }
}

// Keys the file lacks go where the reader reads them: a missing section in its place among the
// others (a [Simulation] section with the run period the reader requires first), new lines with
// the file's line ends; several changes at once each where it belongs.
TEST_F(RunParameterFile, KeysAndSectionsTheFileLacks) {
  const std::string files = "[Files]\r\nNetworkFile = \"a.dat\"\r\n";
  const std::string simulation = "[Simulation]\r\nStartSimulation = 07:00:00\r\nStopSimulation = 09:00:00\r\n";
  const std::string rest = "[Default]\r\n[Controller]\r\n";
  const struct {
    const char* name;
    std::string text;
    void (*change)(CDtaParams&);
    std::string expected;
  } cases[] = {
      {"no [Simulation]", files + rest, [](CDtaParams& p) { p.OdInterval = 5; },
       files + "[Simulation]\r\nStartSimulation = 07:00:00\r\nStopSimulation = 09:00:00\r\nOdInterval = 5\r\n" + rest},
      {"no [PathTopology]", files + simulation + rest, [](CDtaParams& p) { p.Beta2 = 0.75; },
       files + simulation + rest + "[PathTopology]\r\nBeta2 = 0.7500\r\n"},
      {"two sections and a file key", files + simulation + "[Controller]\r\n",
       [](CDtaParams& p) {
         p.MaxEstIter = 3;
         p.RandDelayDiscount = 0.5;
         p.IncidentFile = "x \"y\".dat";
       },
       "[Files]\r\nNetworkFile = \"a.dat\"\r\nIncidentFile = \"x \"\"y\"\".dat\"\r\n" + simulation +
           "[Default]\r\nMaxEstIter = 3\r\n[Controller]\r\nRandDelayDiscount = 0.50\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams before;
    ReadText(before, c.text);
    CDtaParams after = before;
    c.change(after);
    ASSERT_TRUE(Saved(before, after));
    EXPECT_EQ(FileText(), c.expected);
    CDtaParams back;
    EXPECT_TRUE(ReadText(back, FileText()).IsWhole()) << err_;
    EXPECT_EQ(FormatDtaParamFile(back), FormatDtaParamFile(after));
  }
}

// Nothing changed: the file is not written at all. A missing file is written whole. A file with a
// character the reader stops at, or one in a folder that does not exist, is left as it is and
// named (the first with its line).
TEST_F(RunParameterFile, WrittenOnlyForAChange) {
  CDtaParams before;
  ReadText(before, kKeptFile);
  struct stat was {};
  ASSERT_EQ(::stat(Path().c_str(), &was), 0);
  EXPECT_FALSE(Saved(before, before));
  struct stat now {};
  ASSERT_EQ(::stat(Path().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(FileText(), kKeptFile);

  CDtaParams fresh;
  fresh.SetDirectories(Path("new/network.dat"));
  std::filesystem::create_directories(Path("new"));
  const session::CFilesWritten whole = files_.SaveRunParameters(Path("new/dtaParam.dat"), fresh, fresh);
  ASSERT_TRUE(whole.ok) << platform::GbkToUtf8(whole.problem);
  EXPECT_EQ(whole.written, std::vector<std::string>{Path("new/dtaParam.dat")});
  EXPECT_EQ(FileText("new/dtaParam.dat"), Crlf(FormatDtaParamFile(fresh)));

  const std::string stopped = "[Files]\n[Simulation]\nStartSimulation = 07:00:00\nStopSimulation = 09:00:00\n"
                              "[Default]\nRandomSeed = 4 @\n[Controller]\n";
  dir_.Write("dtaParam.dat", stopped);
  CDtaParams after = before;
  after.RandomSeed = 5;
  const session::CFilesWritten refused = files_.SaveRunParameters(Path(), before, after);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.written.empty());
  const std::string told = platform::GbkToUtf8(refused.problem);
  EXPECT_EQ(told.rfind(Path() + ": ", 0), 0u) << told;
  EXPECT_NE(told.find("第 6 行"), std::string::npos) << told;
  EXPECT_EQ(FileText(), stopped);

  const std::string absent = Path("absent/dtaParam.dat");
  const session::CFilesWritten unwritable = files_.SaveRunParameters(absent, fresh, fresh);
  EXPECT_FALSE(unwritable.ok);
  EXPECT_TRUE(unwritable.written.empty());
  EXPECT_NE(platform::GbkToUtf8(unwritable.problem).find(absent), std::string::npos)
      << platform::GbkToUtf8(unwritable.problem);
  EXPECT_FALSE(std::filesystem::exists(Path("absent")));
}

// Another window's writer holds the folder (its save is under way, or its question is up): 系统参数设置's
// OK writes nothing after a short wait and says so, naming the folder; once that writer is done,
// the same OK writes.
TEST_F(RunParameterFile, WaitsForAnotherWindowsWriter) {
  CDtaParams before;
  ReadText(before, kKeptFile);
  CDtaParams after = before;
  after.RandomSeed = 7;
  platform::FolderLock otherWindow(platform::FolderLock::Mode::kExclusive);
  ASSERT_TRUE(otherWindow.Take(dir_.Folder(), std::chrono::milliseconds(0)));
  const session::CFilesWritten refused = files_.SaveRunParameters(Path(), before, after);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.written.empty());
  const std::string told = platform::GbkToUtf8(refused.problem);
  EXPECT_NE(told.find("另一个窗口正在保存这个文件夹中的路网文件"), std::string::npos) << told;
  EXPECT_NE(told.find(dir_.Folder()), std::string::npos) << told;
  EXPECT_EQ(FileText(), kKeptFile);
  otherWindow.Release();
  EXPECT_TRUE(Saved(before, after));
  EXPECT_NE(FileText().find("RandomSeed = 7"), std::string::npos);
}

// 系统参数设置's OK writes the names it changed in GBK, as the file is; a name GBK cannot hold is
// not written (never as '?'), into the file there or into a new one: the writer says why, naming it
// as the user sees it, and the file stays as it was (or absent).
TEST_F(RunParameterFile, NamesAreWrittenInGbkOrNotAtAll) {
  CDtaParams before;
  ReadText(before, kKeptFile);
  CDtaParams after = before;
  after.OutputDirectory = "输出";
  ASSERT_TRUE(Saved(before, after));
  std::string expected = kKeptFile;
  expected.replace(expected.find("\"output\""), 8, platform::Utf8ToGbk("\"输出\""));
  EXPECT_EQ(FileText(), expected);

  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "edited" : "written whole");
    if (!exists) std::filesystem::remove(Path());
    CDtaParams refused = after;
    refused.OutputDirectory = "출력";
    const session::CFilesWritten written = files_.SaveRunParameters(Path(), after, refused);
    EXPECT_FALSE(written.ok);
    EXPECT_TRUE(written.written.empty());
    const std::string said = platform::GbkToUtf8(written.problem);
    EXPECT_NE(said.find("OutputDirectory = “출력”"), std::string::npos) << said;
    if (exists) EXPECT_EQ(FileText(), expected);
    else EXPECT_FALSE(std::filesystem::exists(Path()));
  }
}

// A name an earlier version wrote in UTF-8 ("输入", found so: its GBK reading names no folder) goes
// back into the file in GBK with the next write of the file, whatever that write changes (系统参数设置's
// OK with nothing changed as well), and the writer says so; the folder it names stays the same. A
// name found by its GBK bytes on the disk is never rewritten.
TEST_F(RunParameterFile, ANameHeldInUtf8GoesBackInGbkAndTheWriterSaysSo) {
  std::filesystem::create_directories(dir_.Path("输入"));
  std::filesystem::create_directories(dir_.Path(platform::Utf8ToGbk("结果")));
  const std::string text = "[Files]\nInputDirectory = \"输入\"\nOutputDirectory = \"" + platform::Utf8ToGbk("结果") +
                           "\"\n[Simulation]\nStartSimulation = 07:00:00\nStopSimulation = 09:00:00\nOdInterval = 15\n";
  const std::string gbkInput = "[Files]\nInputDirectory = \"" + platform::Utf8ToGbk("输入") + "\"\n";
  for (const bool change : {true, false}) {
    SCOPED_TRACE(change ? "OdInterval changed" : "nothing changed");
    CDtaParams before;
    ReadText(before, text);
    ASSERT_EQ(before.InputDirectory, dir_.Path("输入"));
    CDtaParams after = before;
    if (change) after.OdInterval = 30;
    const session::CFilesWritten written = files_.SaveRunParameters(Path(), before, after);
    ASSERT_EQ(written.written, std::vector<std::string>{Path()}) << platform::GbkToUtf8(written.problem);
    std::string expected = text;
    expected.replace(0, expected.find("OutputDirectory"), gbkInput);
    if (change) expected.replace(expected.find("OdInterval = 15"), 15, "OdInterval = 30");
    EXPECT_EQ(FileText(), expected);
    EXPECT_EQ(platform::GbkToUtf8(written.note),
              "dtaParam.dat 中的以下名字原是 UTF-8 编码 (早先的版本或文本编辑器所写), 已按 GBK 写回, 所指的文件夹和文件不变: "
              "输入目录 (InputDirectory) “输入”。");
    CDtaParams again;
    ReadText(again, FileText());
    EXPECT_EQ(again.InputDirectory, before.InputDirectory);
    EXPECT_EQ(again.OutputDirectory, dir_.Path(platform::Utf8ToGbk("结果")));
    // Written once: the next OK with nothing changed writes nothing.
    const session::CFilesWritten next = files_.SaveRunParameters(Path(), again, again);
    EXPECT_TRUE(next.written.empty());
    EXPECT_TRUE(next.note.empty());
  }
}

// The run parameters of a network's folder name the network file a save gives another name: only
// that value changes, after the question that names the file (the network left behind reads it
// too). A save under the name the file gives already asks nothing about it and leaves it as it is;
// a folder without the file gets none.
TEST(NetworkSaveRunParameters, TheNetworkFilesNameFollowsASaveUnderAnotherName) {
  test_settings::ScopedUserSettings settings;
  test_files::TempFolder dir("params");
  const std::string params = dir.Write("dtaParam.dat", kKeptFile);
  CTrafficNetwork network;
  CNode* a = test_net::NewNode(network, 0, 0);
  CNode* b = test_net::NewNode(network, 200, 0);
  test_net::NewSegment(network, test_net::NewLink(network, a, b), {10, 0}, {190, 0});
  test_net::UpdateLinks(network);

  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session::CProjectFiles files;
  CObservationTables typed;
  // The network saved as `path`; `from` the file the document was read from or last saved as;
  // what the user is told (UTF-8) goes to `told`, which expects nothing when not given.
  const auto save = [&](const std::string& path, const std::string& from, std::string* told = nullptr) {
    ::testing::internal::CaptureStderr();  // what the reader says of kKeptFile
    const session::CNetworkSaveOutcome outcome = files.SaveNetwork({path, "ring", from, from, {}}, network, typed);
    ::testing::internal::GetCapturedStderr();
    if (told != nullptr) *told = platform::GbkToUtf8(outcome.message);
    else EXPECT_EQ(outcome.message, "") << platform::GbkToUtf8(outcome.message);
    return outcome.saved;
  };
  const std::string ring = dir.Path("ring.dat");
  const std::string variant = dir.Path("variant.dat");

  // A new network, saved as the file names it.
  ASSERT_TRUE(save(ring, ""));
  EXPECT_EQ(test_files::ReadBytes(params), kKeptFile);
  EXPECT_TRUE(dialogs.Log().empty());

  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  ASSERT_TRUE(save(variant, ring));
  ASSERT_EQ(dialogs.Log().size(), 1u);
  const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
  EXPECT_NE(question.find(params + ": "), std::string::npos) << question;
  std::string named = kKeptFile;
  named.replace(named.find("\"ring.dat\""), 10, "\"variant.dat\"");
  EXPECT_EQ(test_files::ReadBytes(params), named);

  // Named already (a save from the network it was read as again).
  ASSERT_TRUE(save(variant, ring));
  EXPECT_EQ(dialogs.Log().size(), 1u);
  EXPECT_EQ(test_files::ReadBytes(params), named);

  // Into a folder without run parameters: the save says the network's file stays behind.
  std::filesystem::create_directories(dir.Path("empty"));
  std::string told;
  ASSERT_TRUE(save(dir.Path("empty/net.dat"), variant, &told));
  EXPECT_NE(told.find("另存到的文件夹中没有原来的路网的以下输入文件"), std::string::npos) << told;
  EXPECT_NE(told.find("dtaParam.dat"), std::string::npos) << told;
  EXPECT_TRUE(std::filesystem::exists(dir.Path("empty/net.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("empty/dtaParam.dat")));
  EXPECT_EQ(test_files::ReadBytes(params), named);

  // Saved as 路网.dat: the name in GBK. As 도로망.dat, which GBK cannot hold: the network is saved,
  // the name in the file stays, nothing asks about it, and the save says why. (Each is asked about
  // the other network files in the folder, 是.)
  const auto asked = [&](std::size_t since) {
    std::string text;
    for (std::size_t i = since; i < dialogs.Log().size(); ++i) text += platform::GbkToUtf8(dialogs.Log()[i].text) + "\n";
    return text;
  };
  std::size_t since = dialogs.Log().size();
  for (int i = 0; i < 2; ++i) dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  ASSERT_TRUE(save(dir.Path("路网.dat"), variant));
  EXPECT_NE(asked(since).find(params + ": 其中的路网文件名(NetworkFile)将改为 路网.dat。"), std::string::npos) << asked(since);
  std::string chinese = kKeptFile;
  chinese.replace(chinese.find("\"ring.dat\""), 10, platform::Utf8ToGbk("\"路网.dat\""));
  EXPECT_EQ(test_files::ReadBytes(params), chinese);
  since = dialogs.Log().size();
  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  ASSERT_TRUE(save(dir.Path("도로망.dat"), dir.Path("路网.dat"), &told));
  EXPECT_EQ(asked(since).find("dtaParam.dat"), std::string::npos) << asked(since);
  EXPECT_NE(told.find(params + ": NetworkFile = “도로망.dat”"), std::string::npos) << told;
  EXPECT_TRUE(std::filesystem::exists(dir.Path("도로망.dat")));
  EXPECT_EQ(test_files::ReadBytes(params), chinese);
}

// A received folder R whose run parameters read the user's own project "mine" as the input folder:
// a save of R's network under another name names it in R's dtaParam.dat, the one the network's runs
// read, and leaves mine's, which names mine's own network, as it is, whatever the user answers.
TEST(NetworkSaveRunParameters, TheNetworksOwnFileNamesItWhateverInputFolderItReads) {
  test_settings::ScopedUserSettings settings;
  test_files::TempFolder dir("params-received");
  CTrafficNetwork network;
  CNode* a = test_net::NewNode(network, 0, 0);
  CNode* b = test_net::NewNode(network, 200, 0);
  test_net::NewSegment(network, test_net::NewLink(network, a, b), {10, 0}, {190, 0});
  test_net::UpdateLinks(network);
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session::CProjectFiles files;
  CObservationTables typed;
  const std::string r = dir.Path("R/r.dat");
  std::filesystem::create_directories(dir.Path("R"));
  ASSERT_TRUE(files.SaveNetwork({r, "ring", "", "", {}}, network, typed).saved);
  const std::string mine = dir.Write("mine/dtaParam.dat", Crlf("[Files]\nNetworkFile = \"mine.dat\"\n"));
  dir.Write("mine/mine.dat", test_files::ReadBytes(r));
  const std::string own = dir.Write("R/dtaParam.dat", Crlf("[Files]\nInputDirectory = \"../mine\"\nNetworkFile = \"r.dat\"\n"));
  for (int i = 0; i < 4; ++i) dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  const session::CNetworkSaveOutcome outcome = files.SaveNetwork({dir.Path("R/r2.dat"), "ring", r, r, {}}, network, typed);
  ASSERT_TRUE(outcome.saved) << platform::GbkToUtf8(outcome.message);
  EXPECT_EQ(test_files::ReadBytes(own), Crlf("[Files]\nInputDirectory = \"../mine\"\nNetworkFile = \"r2.dat\"\n"));
  EXPECT_EQ(test_files::ReadBytes(mine), Crlf("[Files]\nNetworkFile = \"mine.dat\"\n"));
  // Asked only about R's own file, which r.dat reads too.
  ASSERT_EQ(dialogs.Log().size(), 1u);
  EXPECT_NE(platform::GbkToUtf8(dialogs.Log()[0].text).find(own + ": "), std::string::npos)
      << platform::GbkToUtf8(dialogs.Log()[0].text);
}

}  // namespace

// The open's recovery looks in the folders of the project's files: the sensor flows' folder too
// when dtaParam.dat's SensorsFile lies in a folder of its own (within the project, or beside it,
// directly or through a link, once the user granted it). There it removes what a save that died
// before it replaced anything claims (its claim and temporary), and nothing that merely looks like
// a side file. A folder beside it not granted is not looked at: nothing there changes, and the open
// names it.
TEST(RecoveryAtOpen, SweepsOnlyWhatARecordClaimsInTheFoldersOfTheProjectsFiles) {
  namespace sr = platform::save_record;
  const std::string id = "00000000000000c1";
  const std::string temporary = sr::SideName("flow.dat", "tmp", id);
  const std::string claim = sr::RecordName(id, sr::RecordFile::kRecord);
  const std::string lookAlike = ".flow.dat.tmp-999999-1";
  const struct {
    const char* sensorsFile;
    const char* folder;  // where the leftovers lie, from the project's parent folder
  } cases[] = {
      {"sub/flow.dat", "project/sub"},
      {"../elsewhere/flow.dat", "elsewhere"},
      {"lnk/flow.dat", "elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sensorsFile);
    test_files::TempFolder dir("recovery");
    const std::filesystem::path root = dir.Root();
    std::filesystem::create_directories(root / "project/sub");
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "project/lnk");
    test_files::WriteBytes(root / "project/dtaParam.dat",
                           std::string("[Files]\r\nSensorsFile = \"") + c.sensorsFile + "\"\r\n");
    sr::Record record;
    record.saveId = id;
    record.host = sr::ThisHost();
    record.boot = sr::ThisBoot();
    record.pid = 999999;
    test_files::WriteBytes(root / c.folder / claim, sr::Format(record));
    test_files::WriteBytes(root / c.folder / temporary, "left by a save that died");
    test_files::WriteBytes(root / c.folder / lookAlike, "the user's");
    test_settings::ScopedSettingsHome home;
    const std::string network = (root / "project/net.dat").string();
    if (std::string(c.folder) != "project/sub") {
      ::testing::internal::CaptureStderr();
      const session::CRecoveryAtOpen ungranted = session::CProjectFiles::RecoverInterruptedSaves(network);
      ::testing::internal::GetCapturedStderr();
      const std::string told = platform::GbkToUtf8(ungranted.message);
      EXPECT_NE(told.find("没有查看其中中断的保存留下的记录:\n" + std::filesystem::canonical(root / "elsewhere").string()),
                std::string::npos)
          << told;
      EXPECT_TRUE(std::filesystem::exists(root / c.folder / temporary));
      EXPECT_TRUE(std::filesystem::exists(root / c.folder / claim));
      session::CProjectReach(network).Grant({(root / "elsewhere").string()});
    }
    ::testing::internal::CaptureStderr();
    const session::CRecoveryAtOpen recovered = session::CProjectFiles::RecoverInterruptedSaves(network);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(recovered.message, "");
    EXPECT_FALSE(std::filesystem::exists(root / c.folder / temporary));
    EXPECT_FALSE(std::filesystem::exists(root / c.folder / claim));
    EXPECT_TRUE(std::filesystem::exists(root / c.folder / lookAlike));
  }
}

namespace {

// A save of net.dat, flow.dat and signal.txt in `root` whose second rename failed and could not be
// put back: net.dat new, the others old, its record in place (as a save whose process died there
// leaves it, but written by this process).
std::string LeaveHalfSave(const std::filesystem::path& root) {
  test_files::WriteBytes(root / "net.dat", "old net");
  test_files::WriteBytes(root / "flow.dat", "old flows");
  test_files::WriteBytes(root / "signal.txt", "old plans");
  platform::SetSaveFaultHookForTesting([](platform::SaveStep step, std::size_t index) {
    return !((step == platform::SaveStep::Rename && index == 1) || step == platform::SaveStep::PutBack);
  });
  platform::AtomicSave save;
  for (const char* name : {"net.dat", "flow.dat", "signal.txt"}) save.Open((root / name).string()).Write(std::string("new ") + name);
  const bool committed = save.Commit();
  platform::SetSaveFaultHookForTesting({});
  EXPECT_FALSE(committed);
  for (const auto& e : std::filesystem::directory_iterator(root))
    if (e.path().filename().string().rfind(".save-", 0) == 0) return e.path().string();
  return {};
}

}  // namespace

// On a file system without locks, a record whose save may still run (written a moment ago on
// another machine, or by a process of this machine that still runs and started before it wrote)
// changes nothing, and the open names it, who wrote it and when, which files it left new and which
// old, and what the user can do.
TEST(RecoveryAtOpen, ASaveThatMayStillRunWithoutLocksIsNamed) {
  namespace sr = platform::save_record;
  const struct {
    const char* name;
    bool elsewhere;
  } cases[] = {{"another machine, a moment ago", true}, {"this machine, a process that runs", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder dir("running");
    platform::SetLockFailureForTesting(ENOLCK);
    const std::string record = LeaveHalfSave(dir.Root());
    ASSERT_FALSE(record.empty());
    sr::Record parsed;
    ASSERT_EQ(sr::Parse(test_files::ReadBytes(record), parsed), sr::ParseResult::kRead);
    if (c.elsewhere) {
      parsed.host = "drafting-pc";
      test_files::WriteBytes(record, sr::Format(parsed));
    }
    const std::string before = test_files::ReadBytes(dir.Root() / "flow.dat");
    const session::CRecoveryAtOpen recovered = session::CProjectFiles::RecoverInterruptedSaves(dir.Path("net.dat"));
    platform::SetLockFailureForTesting(0);
    const std::string told = platform::GbkToUtf8(recovered.message);
    EXPECT_TRUE(recovered.warning);
    EXPECT_NE(told.find(record), std::string::npos) << told;
    EXPECT_NE(told.find("可能仍在进行"), std::string::npos) << told;
    EXPECT_NE(told.find("没有按它改动任何文件"), std::string::npos) << told;
    EXPECT_NE(told.find(c.elsewhere ? "电脑 drafting-pc 上的进程 " + std::to_string(parsed.pid)
                                    : "本机上的进程 " + std::to_string(::getpid())),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("以下文件是那次保存写下的内容: net.dat; 以下文件是保存前的内容: flow.dat, signal.txt"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(c.elsewhere ? "之后重新打开" : "结束后重新打开"), std::string::npos) << told;
    EXPECT_EQ(test_files::ReadBytes(dir.Root() / "flow.dat"), before);
    EXPECT_TRUE(std::filesystem::exists(record));
  }
}

// A record the user may not read (another user's, EACCES) is not passed over: the open names it,
// why, the files whose side files lie beside it, and what the user can do; nothing changes. The
// recovery runs as an unprivileged user (root reads everything).
TEST(RecoveryAtOpen, ARecordThatCannotBeReadIsNamed) {
  namespace sr = platform::save_record;
  test_files::TempFolder dir("unreadable");
  const std::string id = "00000000000000d7";
  test_files::WriteBytes(dir.Root() / "net.dat", "the network");
  test_files::WriteBytes(dir.Root() / sr::SideName("net.dat", "tmp", id), "half a save");
  const std::filesystem::path record = dir.Root() / sr::RecordName(id, sr::RecordFile::kRecord);
  test_files::WriteBytes(record, "corvane save record 3\n");
  namespace fs = std::filesystem;
  fs::permissions(dir.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(record, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string told = session::CProjectFiles::RecoverInterruptedSaves((dir.Root() / "net.dat").string()).message;
    const ssize_t written = ::write(pipe[1], told.data(), told.size());
    ::_exit(written == static_cast<ssize_t>(told.size()) ? 0 : 3);
  }
  ::close(pipe[1]);
  std::string told;
  char piece[4096];
  for (ssize_t n; (n = ::read(pipe[0], piece, sizeof piece)) > 0;) told.append(piece, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);
  told = platform::GbkToUtf8(told);
  EXPECT_NE(told.find(record.string()), std::string::npos) << told;
  EXPECT_NE(told.find("系统不允许读取它"), std::string::npos) << told;
  EXPECT_NE(told.find("以下文件可能只保存了一半: net.dat"), std::string::npos) << told;
  EXPECT_NE(told.find("请让能读取它的用户打开这个路网"), std::string::npos) << told;
  EXPECT_TRUE(fs::exists(dir.Root() / sr::SideName("net.dat", "tmp", id)));
  EXPECT_EQ(test_files::ReadBytes(dir.Root() / "net.dat"), "the network");
}

// A run's output commit cut short, its process killed after the first of its renames, is put right
// by the next open: every output from one run (the commit's, or all as they were), nothing of the
// commit left beside them. Its outputs are the project's files to put right as much as the saves'.
TEST(RecoveryAtOpen, ARunsOutputCommitCutShortIsPutRight) {
  test_files::TempFolder dir("outputs");
  namespace fs = std::filesystem;
  const fs::path output = dir.Root() / "output";
  test_files::WriteBytes(dir.Root() / "net.dat", "the network");
  test_files::WriteBytes(dir.Root() / "dtaParam.dat", "[Files]\r\nOutputDirectory = \"output\"\r\nTmpDirectory = \"output\"\r\n");
  const std::vector<std::string> names{"flow.dat", "lgFlow.dat", "speed.dat", "loadedOD.dat"};
  for (const std::string& name : names) test_files::WriteBytes(output / name, "the last run's " + name);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    platform::SetSaveFaultHookForTesting([](platform::SaveStep step, std::size_t index) {
      if (step == platform::SaveStep::Renamed && index == 1) ::_exit(0);
      return true;
    });
    platform::AtomicSave commit;
    for (const std::string& name : names) commit.Open((output / name).string()).Write("this run's " + name);
    commit.Commit();
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto contents = [&] {
    std::vector<std::string> held;
    for (const std::string& name : names) held.push_back(test_files::ReadBytes(output / name));
    return held;
  };
  ASSERT_NE(contents()[0].rfind("this run's", 0), contents()[3].rfind("this run's", 0)) << "the commit was not cut short";

  test_settings::ScopedSettingsHome home;
  ::testing::internal::CaptureStderr();
  const session::CRecoveryAtOpen recovered = session::CProjectFiles::RecoverInterruptedSaves((dir.Root() / "net.dat").string());
  ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> now = contents();
  const std::string from = now[0].substr(0, now[0].size() - names[0].size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(now[i], from + names[i]) << platform::GbkToUtf8(recovered.message);
  for (const auto& e : fs::directory_iterator(output))
    EXPECT_NE(std::find(names.begin(), names.end(), e.path().filename().string()), names.end()) << e.path();
}

// A folder of the project whose listing fails part way is one the open could not look at for an
// interrupted save's records: it says so, naming the folder and what the user can do.
TEST(RecoveryAtOpen, AFolderThatCannotBeListedIsNamed) {
  test_files::TempFolder dir("unlisted");
  test_files::WriteBytes(dir.Root() / "net.dat", "the network");
  test_files::WriteBytes(dir.Root() / "dtaParam.dat", "[Files]\r\nOutputDirectory = \"output\"\r\n");
  test_files::WriteBytes(dir.Root() / "output" / "flow.dat", "flows");
  test_files::WriteBytes(dir.Root() / "output" / "speed.dat", "speeds");
  test_settings::ScopedSettingsHome home;
  const test_listing::ListingFailure failing((dir.Root() / "output").string(), EIO);
  ::testing::internal::CaptureStderr();
  const session::CRecoveryAtOpen recovered = session::CProjectFiles::RecoverInterruptedSaves((dir.Root() / "net.dat").string());
  ::testing::internal::GetCapturedStderr();
  const std::string told = platform::GbkToUtf8(recovered.message);
  EXPECT_TRUE(recovered.warning);
  EXPECT_NE(told.find("文件夹 " + (dir.Root() / "output").string() + " 中的文件无法列出 (磁盘读写出错), "
                      "打开时没有查看其中是否有中断的保存留下的记录"),
            std::string::npos)
      << told;
}

// A save of the project P and its input folder ../IN left half done (IN's flow.dat new; net.dat and
// signal.txt old, their temporaries whole), opened while IN is not granted: the deciding part in P
// cannot tell which way its other part went, and is refused. The open names which files are new and
// which old, names the temporaries that hold the only copy of what the save wrote for the old ones
// apart, and never counts them among what may be removed.
TEST(RecoveryAtOpen, ALonePartNeverAdvisesRemovingTheNewerContents) {
  namespace fs = std::filesystem;
  test_files::TempFolder dir("recovery");
  const fs::path p = dir.Root() / "P";
  const fs::path in = dir.Root() / "IN";
  fs::create_directories(p);
  fs::create_directories(in);
  test_files::WriteBytes(p / "dtaParam.dat", "[Files]\r\nInputDirectory = \"../IN\"\r\nNetworkFile = \"net.dat\"\r\n");
  test_files::WriteBytes(p / "net.dat", "old net");
  test_files::WriteBytes(p / "signal.txt", "old plans");
  test_files::WriteBytes(in / "flow.dat", "old flows");
  platform::SetSaveFaultHookForTesting([](platform::SaveStep step, std::size_t index) {
    return !((step == platform::SaveStep::Rename && index == 1) || step == platform::SaveStep::PutBack);
  });
  {
    platform::AtomicSave save;
    save.SetJournalFolder(p.string());
    for (const fs::path& file : {in / "flow.dat", p / "net.dat", p / "signal.txt"})
      save.Open(file.string()).Write("new " + file.filename().string());
    EXPECT_FALSE(save.Commit());
  }
  platform::SetSaveFaultHookForTesting({});
  std::string id;
  for (const auto& e : fs::directory_iterator(p)) {
    platform::save_record::RecordFile kind = platform::save_record::RecordFile::kRecord;
    platform::save_record::ParseRecordName(e.path().filename().string(), id, kind);
  }
  ASSERT_FALSE(id.empty());
  const std::string netTemporary = platform::save_record::SideName("net.dat", "tmp", id);
  const std::string signalTemporary = platform::save_record::SideName("signal.txt", "tmp", id);

  test_settings::ScopedSettingsHome home;
  ::testing::internal::CaptureStderr();
  const session::CRecoveryAtOpen opened = session::CProjectFiles::RecoverInterruptedSaves((p / "net.dat").string());
  ::testing::internal::GetCapturedStderr();
  const std::string told = platform::GbkToUtf8(opened.message);
  EXPECT_NE(told.find("没有被采用, 没有按它改动任何文件"), std::string::npos) << told;
  EXPECT_NE(told.find("它记下的文件都是保存前的内容: net.dat, signal.txt"), std::string::npos) << told;
  EXPECT_NE(told.find("以下临时文件中是那次保存写下的新内容, 它们对应的文件仍是保存前的内容: " + netTemporary + ", " +
                      signalTemporary),
            std::string::npos)
      << told;
  const std::size_t removable = told.find("临时文件和备份文件 (");
  ASSERT_NE(removable, std::string::npos) << told;
  const std::string listed = told.substr(removable, told.find(')', removable) - removable);
  EXPECT_EQ(listed.find(netTemporary), std::string::npos) << told;
  EXPECT_EQ(listed.find(signalTemporary), std::string::npos) << told;
  EXPECT_EQ(test_files::ReadBytes(p / netTemporary), "new net.dat");
  EXPECT_EQ(test_files::ReadBytes(p / "net.dat"), "old net");
}
