// Whether a positional input pairs with the network by its shape (session/InputPairing.h), and the
// files a run writes beside its inputs, which it does not write through a link out of the
// project's folders: a run cannot ask.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "netfiles/WriteResult.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/InputPairing.h"
#include "session/ProjectFiles.h"
#include "session/ProjectFolders.h"
#include "tests/session/SampleSet.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using session::PositionalInput;

// Blocks of an observation file, each with as many values as given.
std::string Blocks(std::initializer_list<int> lengths) {
  std::string text;
  long key = 25200;
  for (const int length : lengths) {
    text += std::to_string(key) + "\r\n{\r\n";
    for (int i = 0; i < length; ++i) text += "\t" + std::to_string(i) + "\t1\t" + std::to_string(100 + i) + "\r\n";
    text += "}\r\n";
    key += 900;
  }
  return text;
}

// The rule: a block with fewer values than the places the file pairs with pairs (the elements after
// its last value have none there), one with a value past the last place does not; varcov.dat holds
// the sensors' variances, then one per OD pair of demand.dat's first block, and pairs while it holds
// exactly as many (or none): short of some, whose are missing cannot be told (another network's
// save that renumbered the file leaves every OD pair's one place off); without a demand.dat where
// the sensors' end cannot be told, and it pairs.
TEST(InputPairing, ByTheShapeAgainstThePlacesTheFilePairsWith) {
  const std::string demand = test_files::ReadBytes(session_test::SampleFolder() / "demand.dat");  // 6 pairs
  const struct {
    const char* name;
    PositionalInput input;
    std::string text;
    std::size_t positions;
    bool withDemand;
    const char* why;  // nullptr: it pairs
  } cases[] = {
      {"as many counts as sensors", PositionalInput::kSensorFlows, Blocks({5, 5}), 5, true, nullptr},
      {"a block without the last sensors' counts", PositionalInput::kSensorFlows, Blocks({5, 3}), 5, true, nullptr},
      {"a count past the last sensor", PositionalInput::kSensorFlows, Blocks({5, 6}), 5, true,
       "第 16 行: 07:15:00 的数据块中的数值多于路网的 5 个检测器"},
      {"two blocks past it", PositionalInput::kSensorFlows, Blocks({6, 7}), 5, true,
       "第 8 行: 07:00:00 的数据块中的数值多于路网的 5 个检测器 (共 2 个数据块如此, 最多 7 个数值)"},
      {"speeds past the last sensor", PositionalInput::kSpeeds, Blocks({4}), 3, true,
       "第 6 行: 07:00:00 的数据块中的数值多于路网的 3 个检测器"},
      {"lane-group flows as many as the groups", PositionalInput::kLaneGroupFlows, Blocks({9}), 9, true, nullptr},
      {"lane-group flows past the last group", PositionalInput::kLaneGroupFlows, Blocks({9}), 8, true,
       "第 11 行: 07:00:00 的数据块中的数值多于路网的 8 个车道组"},
      {"variances of the sensors and the pairs", PositionalInput::kVariances, "1 2 3 4 5\r\n6 6 6 6 6 6\r\n", 5, true, nullptr},
      {"variances short of the pairs'", PositionalInput::kVariances, "1 2 3 4 5\r\n6 6 6 6 6\r\n", 5, true,
       "文件中有 10 个数值, 少于路网的 5 个检测器的方差与 demand.dat 第一个时段的 6 个OD对的方差之和 (11 个), "
       "缺少的是哪些检测器或OD对的方差无法判断"},
      {"no variance at all", PositionalInput::kVariances, "\r\n", 5, true, nullptr},
      {"a variance too many", PositionalInput::kVariances, "1 2 3 4 5 9\r\n6 6 6 6 6 6\r\n", 5, true,
       "文件中有 12 个数值, 多于路网的 5 个检测器的方差与 demand.dat 第一个时段的 6 个OD对的方差之和 (11 个)"},
      {"a variance too many, no demand.dat", PositionalInput::kVariances, "1 2 3 4 5 9\r\n6 6 6 6 6 6\r\n", 5, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder dir("pairing");
    CDtaParams params;
    params.SetDirectories(dir.Path("net.dat"));
    if (c.withDemand) dir.Write("demand.dat", demand);
    dir.Write(fs::path(session::InputPathOf(params, c.input)).filename().string(), c.text);
    const std::string why = platform::GbkToUtf8(session::WhyOutOfShape(params, c.input, c.positions));
    EXPECT_EQ(why, c.why == nullptr ? std::string() : std::string(c.why));
  }
  // A file that is not there pairs: a run reads nothing of it.
  test_files::TempFolder empty("pairing");
  CDtaParams params;
  params.SetDirectories(empty.Path("net.dat"));
  for (PositionalInput input : session::kPositionalInputs) EXPECT_TRUE(session::WhyOutOfShape(params, input, 0).empty());
}

// The owner reads a file's shape again only once it changed: an edit that makes it pair makes it
// the network's again, one that makes it not pair takes it out.
TEST(InputPairing, TheOwnerLooksAgainWhenTheFileChanged) {
  test_files::TempFolder dir("pairing");
  CDtaParams params;
  params.SetDirectories(dir.Path("net.dat"));
  CTrafficNetwork network;
  session::CProjectFiles files;
  files.NoteRead(dir.Path("net.dat"), network);  // no sensors: no place for a count
  EXPECT_TRUE(files.CheckPairing(params).empty());
  dir.Write("flow.dat", Blocks({1}));
  ASSERT_EQ(files.CheckPairing(params).size(), 1u);
  EXPECT_TRUE(files.IsUnpaired(PositionalInput::kSensorFlows));
  EXPECT_EQ(files.ShownPositionOf(PositionalInput::kSensorFlows, 0), -1);
  dir.Write("flow.dat", Blocks({0}));
  EXPECT_TRUE(files.CheckPairing(params).empty());
  EXPECT_FALSE(files.IsUnpaired(PositionalInput::kSensorFlows));
}

// The speed file is looked at on a thread of its own beside the sensor flows; where no thread can
// be had, one after the other, with the same findings: a speed past the last sensor, the positions
// of flow.dat no sensor takes (ids 0, 1, 2, 5, 9) and the sensors without values.
TEST(InputPairing, TheOwnerLooksTheSameWithoutAThread) {
  std::string network = test_files::ReadBytes(session_test::SampleFolder() / "sample.dat");
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"\t\t{3\t", "\t\t{5\t"}, {"\t\t{4\t", "\t\t{9\t"}})
    network.replace(network.find(from, network.find("[Sensors]")), std::string(from).size(), to);
  session_test::SampleSet s({{"sample.dat", network}, {"speed.dat", Blocks({5, 11})}}, false);
  const CDtaParams params = RunParamsOf(s.networkPath);
  const auto look = [&] {
    session::CProjectFiles files;
    files.NoteRead(s.networkPath, s.network);
    std::string said;
    for (const session::CUnpairedInput& u : files.CheckPairing(params)) said += u.file + ": " + u.why + "\n";
    for (const session::CUnpairedInput& u : files.PositionNotes(params, s.network)) said += u.file + ": " + u.why + "\n";
    return platform::GbkToUtf8(said);
  };
  const std::string side = look();
  std::string alone;
  {
    test_threads::NoNewThreads none;
    alone = look();
    EXPECT_TRUE(test_threads::NoNewThreads::Refused());
  }
  EXPECT_EQ(alone, side);
  EXPECT_NE(side.find(s.folder.Path("speed.dat") + ": 第 "), std::string::npos) << side;
  EXPECT_NE(side.find(s.folder.Path("flow.dat") + ": 位置 3, 4 的数值不属于任何检测器"), std::string::npos) << side;
  EXPECT_NE(side.find("检测器 5, 9 在所有数据块中都没有数值"), std::string::npos) << side;
}

// paths.dat, linktime.dat and the Matlab rows, written by a run, through a link out of the
// project's folders: not written, the file it leads to stays as it is (or is not made), and the
// run's line says so, naming it. Through a link inside they are written.
TEST(ProjectLinks, ARunsOwnFilesAreNotWrittenThroughALinkOut) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "inside" : "outside");
    test_files::TempFolder outside("links-outside");
    session_test::SampleSet s({}, false);
    const fs::path root = s.folder.Root();
    const fs::path away = inside ? root / "kept" : outside.Root();
    fs::create_directories(away);
    fs::remove(root / "linktime.dat");
    for (const char* name : {"paths.dat", "linktime.dat", "flow_Matlab.dat"})
      fs::create_symlink(away / (std::string("my_") + name), root / name);

    std::vector<std::string> warnings;
    CRunFeedback feedback;
    feedback.SetMessageSink([&](const CRunFeedback::Message& m) { warnings.push_back(platform::GbkToUtf8(m.text)); });
    ASSERT_TRUE(s.set.PrepareDtaSystem(false, &feedback).ok);
    const CWriteResult matlab = s.set.Files.WriteWhole(IInputFolderWriter::File::kMatlabFlows, (root / "flow_Matlab.dat").string(),
                                                       [](platform::TextFileWriter& file) { file.Write("1\t2\t\n"); });
    for (const char* name : {"paths.dat", "linktime.dat", "flow_Matlab.dat"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(fs::exists(away / (std::string("my_") + name)), inside);
      EXPECT_TRUE(fs::is_symlink(root / name));
    }
    EXPECT_EQ(matlab.ok, inside);
    std::string told;
    for (const std::string& w : warnings) told += w + "\n";
    for (const CWriteProblem& p : matlab.problems) told += platform::GbkToUtf8(p.message) + "\n";
    for (const char* name : {"paths.dat", "linktime.dat", "flow_Matlab.dat"}) {
      const std::string real = fs::weakly_canonical(away / (std::string("my_") + name)).string();
      EXPECT_EQ(told.find((root / name).string() + " -> " + real) != std::string::npos, !inside) << told;
    }
  }
}

// A network whose dtaParam.dat names as its input folder another network's project (a received
// project's ".."): before the run writes its own files there (the path sets, the default link
// times), the user is asked for the folder, which lies outside the network's, then, naming that
// network's files and the run's, whether to write beside them; 否 to either runs nothing and
// writes nothing, 是 to both runs. A network on its own folder's inputs is not asked.
TEST(ProjectLinks, ARunAsksBeforeWritingIntoAnotherProjectsInputFolder) {
  using Dialogs = platform::IUserDialogs;
  const struct {
    const char* name;
    int grant;  // the folder question
    int other;  // the other project's question; 0: not asked
  } cases[] = {
      {"folder 否", Dialogs::kIdNo, 0},
      {"folder 是, other project 否", Dialogs::kIdYes, Dialogs::kIdNo},
      {"folder 是, other project 是", Dialogs::kIdYes, Dialogs::kIdYes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_settings::ScopedSettingsHome home;
    session_test::SampleSet other({}, false);
    const fs::path root = other.folder.Root();
    fs::remove(root / "linktime.dat");
    const fs::path mine = root / "mine";
    fs::create_directories(mine);
    for (const char* name : {"sample.dat", "signal.txt", "GradeLengthPCE.dat"}) fs::copy(root / name, mine / name);
    std::string params = test_files::ReadBytes(root / "dtaParam.dat");
    params.insert(params.find("[Files]") + 7, "\r\nInputDirectory = \"..\"");
    test_files::WriteBytes(mine / "dtaParam.dat", params);
    const auto before = test_files::ReadBytes(root / "flow.dat");

    CTrafficNetwork network;
    const std::string networkPath = (mine / "sample.dat").string();
    ReadNetworkFile(network, networkPath);
    CDtaSet set(network);
    set.NetworkPath = networkPath;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(c.grant);
    if (c.other != 0) dialogs.ReplyMessageBox(c.other);
    const bool runs = c.grant == Dialogs::kIdYes && c.other == Dialogs::kIdYes;
    const session::CRunCheck check = set.PrepareDtaSystem(false, nullptr);
    EXPECT_EQ(check.ok, runs) << platform::GbkToUtf8(check.message);
    const std::vector<platform::ScriptedUserDialogs::Entry> asked = dialogs.Log();
    ASSERT_EQ(asked.size(), c.other != 0 ? 2u : 1u);
    EXPECT_EQ(dialogs.PendingReplies(), 0u);
    // The folder, named as a real path; the default is 否.
    const std::string folder = platform::GbkToUtf8(asked[0].text);
    EXPECT_NE(folder.find(fs::canonical(root).string() + "  ("), std::string::npos) << folder;
    EXPECT_EQ(asked[0].flags & Dialogs::kDefaultButtonMask, Dialogs::kDefaultButton2);
    if (c.other != 0) {
      // Named as messages show paths: normalised, never "mine/..".
      const std::string question = platform::GbkToUtf8(asked[1].text);
      for (const char* name : {"sample.dat", "dtaParam.dat", "paths.dat", "linktime.dat"})
        EXPECT_NE(question.find((root / name).string() + "\n"), std::string::npos) << name << "\n" << question;
      EXPECT_EQ(question.find(".."), std::string::npos) << question;
    } else {
      EXPECT_NE(platform::GbkToUtf8(check.message).find("没有得到允许"), std::string::npos) << platform::GbkToUtf8(check.message);
    }
    EXPECT_EQ(fs::exists(root / "paths.dat"), runs);
    EXPECT_EQ(fs::exists(root / "linktime.dat"), runs);
    EXPECT_EQ(fs::exists(mine / "output"), runs);
    EXPECT_EQ(test_files::ReadBytes(root / "flow.dat"), before);
  }
  // Its own folder's inputs, another network file beside it: nothing asked.
  session_test::SampleSet plain({}, false);
  fs::copy(plain.folder.Root() / "sample.dat", plain.folder.Root() / "v2.dat");
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  EXPECT_TRUE(plain.set.PrepareDtaSystem(false, nullptr).ok);
  EXPECT_TRUE(dialogs.Log().empty());
}

}  // namespace
