// What a project reaches (session/ProjectReach.h): the network's folder and below, and exactly the
// folders the user granted, remembered in the user's settings; links judged by where they lead and
// by the kind of file.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dtainput/DtaParams.h"
#include "platform/FolderIdentity.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "session/ProjectReach.h"
#include "tests/support/DeepFolder.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using Dialogs = platform::IUserDialogs;

std::string Real(const fs::path& path) { return fs::weakly_canonical(path).string(); }

// The open's one question about `reach`, answered 否 (which keeps the project closed); empty, the
// test failed, when it asked none or more than one. `flags`: the question's.
std::string OpenQuestionAnsweredNo(session::CProjectReach& reach, unsigned* flags = nullptr) {
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyMessageBox(Dialogs::kIdNo);
  EXPECT_FALSE(reach.AskAtOpen());
  EXPECT_EQ(dialogs.Log().size(), 1u);
  if (dialogs.Log().size() != 1) return {};
  if (flags != nullptr) *flags = dialogs.Log()[0].flags;
  return platform::GbkToUtf8(dialogs.Log()[0].text);
}

std::vector<std::string> PathsOf(const std::vector<session::COutsideTarget>& targets) {
  std::vector<std::string> paths;
  for (const session::COutsideTarget& t : targets) paths.push_back(t.path);
  return paths;
}

// A file is reached where its real file lies: in the network's folder or below (a link inside is
// written through), or in a folder granted, exactly that one (neither the folder above nor one
// below). The network file and signal.txt are reached only in the network's folder, whatever is
// granted. A grant is remembered in the user's settings: a reach made afterwards (another window,
// another open) has it, and a folder granted for one network's folder is not another's.
TEST(ProjectReach, TheNetworksFolderAndExactlyTheFoldersGranted) {
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("reach");
  const fs::path project = base.Root() / "P";
  const fs::path away = base.Root() / "away";
  fs::create_directories(project / "data");
  fs::create_directories(away / "below");
  test_files::WriteBytes(project / "data" / "flow.dat", "x");
  test_files::WriteBytes(away / "plans.txt", "x");
  fs::create_symlink(project / "data" / "flow.dat", project / "flow.dat");
  fs::create_symlink(away / "plans.txt", project / "signal.txt");
  fs::create_symlink(away / "autostart.sh", project / "paths.dat");  // to no file yet
  fs::create_symlink(away, project / "lnk");
  const std::string network = (project / "sample.dat").string();
  const std::string signal = (project / "signal.txt").string();
  const std::vector<std::string> paths{(project / "flow.dat").string(), signal, (project / "paths.dat").string(),
                                       (project / "speed.dat").string(), (project / "lnk" / "speed.dat").string(),
                                       (away / "below" / "x.dat").string(), (base.Root() / "y.dat").string()};

  session::CProjectReach reach(network, CDtaParams());
  std::vector<session::COutsideTarget> out = reach.Unreached(paths, {network, signal});
  EXPECT_EQ(PathsOf(out), (std::vector<std::string>{signal, paths[2], paths[4], paths[5], paths[6]}));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_FALSE(out[0].grantable);
  EXPECT_EQ(out[0].real, Real(away / "plans.txt"));
  EXPECT_EQ(out[1].real, Real(away / "autostart.sh"));
  EXPECT_EQ(out[1].folder, Real(away));
  EXPECT_TRUE(out[1].grantable);

  reach.Grant({(project / "lnk").string()});  // the folder a link names: granted as where it leads
  EXPECT_TRUE(reach.Reaches(away.string()));
  EXPECT_FALSE(reach.Reaches((away / "below").string()));
  EXPECT_FALSE(reach.Reaches(base.Root().string()));
  for (const session::CProjectReach& r : {reach, session::CProjectReach(network, CDtaParams())}) {
    out = r.Unreached(paths, {network, signal});
    EXPECT_EQ(PathsOf(out), (std::vector<std::string>{signal, paths[5], paths[6]}));
  }
  // Kept in the settings file, per network folder.
  SettingsStore store(home.Folder() / "Corvane" / "settings.ini");
  bool kept = false;
  for (const std::string& name : store.ValueNames("Software\\Corvane\\ProjectReach"))
    kept = kept || store.FindValue("Software\\Corvane\\ProjectReach", name)->rfind(Real(project) + "\n" + Real(away) + "\n", 0) == 0;
  EXPECT_TRUE(kept);
  fs::create_directories(base.Root() / "Q");
  EXPECT_FALSE(session::CProjectReach((base.Root() / "Q" / "q.dat").string(), CDtaParams()).Reaches(away.string()));
}

// What a project's files name outside its folder, each with what names it: the input folder, the
// sensor flows' folder below it, the output and temporary folders, a link of an input; the
// network file's and signal.txt's links apart, never granted. The open asks once for what is not
// granted (否 the default) and remembers 是: a second open asks nothing; 否 is not remembered.
TEST(ProjectReach, TheOpenAsksOnceForWhatTheFilesName) {
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("reach-named");
  const fs::path p1 = base.Root() / "P1";
  const fs::path p2 = base.Root() / "P2";
  const fs::path user = base.Root() / "user";
  for (const fs::path& f : {p1, p2 / "obs", user, base.Root() / "runs"}) fs::create_directories(f);
  test_files::WriteBytes(user / "speed.dat", "x");
  test_files::WriteBytes(p2 / "signal.txt", "x");
  fs::create_symlink(user / "speed.dat", p2 / "speed.dat");
  fs::create_symlink("../P2/signal.txt", p1 / "signal.txt");
  CDtaParams params;
  params.SetDirectories((p1 / "sample.dat").string());
  params.InputDirectory = (p1 / ".." / "P2").string();
  params.SensorsFile = "obs/flow.dat";
  params.OutputDirectory = (base.Root() / "runs").string();
  const std::string network = (p1 / "sample.dat").string();

  session::CProjectReach reach(network, params);
  ASSERT_EQ(reach.Named().size(), 4u);
  const auto named = [&](std::size_t i) {
    std::string text = reach.Named()[i].folder + ":";
    for (const std::string& by : reach.Named()[i].namedBy) text += " [" + platform::GbkToUtf8(by) + "]";
    return text;
  };
  EXPECT_EQ(named(0), Real(p2) + ": [输入目录 (InputDirectory)]");
  EXPECT_EQ(named(1), Real(p2 / "obs") + ": [检测器流量文件 (SensorsFile) 所在的文件夹]");
  EXPECT_EQ(named(2), Real(user) + ": [" + (p2 / "speed.dat").string() + " -> " +
                          Real(user / "speed.dat") + "]");
  EXPECT_EQ(named(3), Real(base.Root() / "runs") + ": [输出目录 (OutputDirectory)]");
  ASSERT_EQ(reach.LinksBeside().size(), 1u);
  EXPECT_EQ(reach.LinksBeside()[0].real, Real(p2 / "signal.txt"));
  EXPECT_EQ(reach.ReachedFolders(), (std::vector<std::string>{(p1).string()}));

  unsigned flags = 0;
  const std::string question = OpenQuestionAnsweredNo(reach, &flags);
  EXPECT_EQ(flags & Dialogs::kDefaultButtonMask, Dialogs::kDefaultButton2);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(question.find(reach.Named()[i].folder + "  ("), std::string::npos) << question;
  EXPECT_NE(question.find((p1 / "signal.txt").string() + " -> " + Real(p2 / "signal.txt")), std::string::npos) << question;
  EXPECT_EQ(question.find(".."), std::string::npos) << question;

  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session::CProjectReach again(network, params);
  dialogs.ReplyMessageBox(Dialogs::kIdYes);
  EXPECT_TRUE(again.AskAtOpen());
  EXPECT_EQ(again.ReachedFolders().size(), 5u);
  session::CProjectReach third(network, params);
  EXPECT_TRUE(third.AskAtOpen());
  EXPECT_EQ(dialogs.Log().size(), 1u);
  EXPECT_TRUE(third.UngrantedFolders().empty());
  // The signal.txt link stays out whatever was granted.
  EXPECT_EQ(third.Unreached({(p1 / "signal.txt").string()}, {network, (p1 / "signal.txt").string()}).size(), 1u);
}

// A folder the project's files name whose real path cannot be read (its output folder leads through
// links to a folder deeper than the system reads) is named at the open as written, with why it
// cannot be granted; 是 grants the others, never it. A writer's file there is refused without a
// question, and what it says tells why.
TEST(ProjectReach, AFolderWhoseRealPathCannotBeReadIsNeverGranted) {
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("reach-deep");
  const fs::path project = base.Root() / "R";
  const fs::path input = base.Root() / "IN";
  for (const fs::path& f : {project, input, base.Root() / "S"}) fs::create_directories(f);
  const test_deep::DeepFolder deep((base.Root() / "S").string());
  fs::create_directory_symlink("../S/hop1/hop2", project / "output");
  CDtaParams params;
  params.SetDirectories((project / "sample.dat").string());
  params.InputDirectory = input.string();
  params.OutputDirectory = (project / "output").string();
  params.TmpDirectory = params.OutputDirectory;
  const std::string network = (project / "sample.dat").string();

  session::CProjectReach reach(network, params);
  ASSERT_EQ(reach.Named().size(), 2u);
  EXPECT_TRUE(reach.Named()[0].placeKnown);
  EXPECT_FALSE(reach.Named()[1].placeKnown);
  EXPECT_EQ(reach.Named()[1].folder, (project / "output").string());
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyMessageBox(Dialogs::kIdYes);
  EXPECT_FALSE(reach.AskAtOpen());
  ASSERT_EQ(dialogs.Log().size(), 1u);
  const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
  EXPECT_NE(question.find((project / "output").string() + "  (输出目录 (OutputDirectory); 临时文件目录 (TmpDirectory); "
                                                            "无法读出它的真实路径"),
            std::string::npos)
      << question;
  EXPECT_NE(question.find("标明无法读出真实路径的文件夹不能允许使用"), std::string::npos) << question;
  EXPECT_EQ(reach.UngrantedFolders(), std::vector<std::string>{(project / "output").string()});
  EXPECT_FALSE(reach.Reaches((project / "output").string()));

  const std::string flows = (project / "output" / "flow.dat").string();
  const std::vector<session::COutsideTarget> out = reach.Unreached({flows, (input / "paths.dat").string()});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].path, flows);
  EXPECT_EQ(out[0].real, "");
  EXPECT_FALSE(out[0].grantable);
  EXPECT_FALSE(session::AskReaching(reach, out));
  EXPECT_EQ(dialogs.Log().size(), 1u);
  const std::string kept = platform::GbkToUtf8(session::UnreachedKeptText(out));
  EXPECT_NE(kept.find(flows + "  (无法读出它的真实路径, 不能判断它在哪里)"), std::string::npos) << kept;
  EXPECT_NE(kept.find("其中无法读出真实路径的文件不能判断它在哪里, 不会写入"), std::string::npos) << kept;
}

// The user's project P reads ../IN, granted. A grant belongs to the project it was given to: P as
// it is, whatever its files become, and P moved away and back (a rename keeps the folder), reaches
// IN unasked; another folder put at P's path (P renamed away and another renamed in; P removed and a
// copy of it, or a received folder, unpacked in its place; P removed and made anew) names ../IN as P
// did and is asked again.
TEST(ProjectReach, AGrantBelongsToTheProjectItWasGivenTo) {
  test_settings::ScopedSettingsHome home;
  const struct {
    const char* name;
    void (*put)(const fs::path& p, const fs::path& base);
    bool reached;
  } cases[] = {
      {"P opened again as it was", [](const fs::path&, const fs::path&) {}, true},
      {"P's files saved anew",
       [](const fs::path& p, const fs::path&) {
         test_files::WriteBytes(p / ".net.dat.tmp", "saved");
         fs::rename(p / ".net.dat.tmp", p / "net.dat");
       },
       true},
      {"P moved away and back",
       [](const fs::path& p, const fs::path& base) {
         fs::rename(p, base / "away");
         fs::rename(base / "away", p);
       },
       true},
      {"another folder renamed in",
       [](const fs::path& p, const fs::path& base) {
         fs::rename(p, base / "P-old");
         fs::create_directory(base / "Q");
         test_files::WriteBytes(base / "Q" / "net.dat", "received");
         fs::rename(base / "Q", p);
       },
       false},
      {"a copy unpacked in its place",
       [](const fs::path& p, const fs::path& base) {
         fs::copy(p, base / "copy", fs::copy_options::recursive);
         fs::remove_all(p);
         fs::copy(base / "copy", p, fs::copy_options::recursive);
       },
       false},
      {"made anew",
       [](const fs::path& p, const fs::path&) {
         fs::remove_all(p);
         fs::create_directory(p);
         test_files::WriteBytes(p / "net.dat", "received");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder base("grant-project");
    const fs::path p = base.Root() / "P";
    const fs::path in = base.Root() / "IN";
    fs::create_directories(in);
    fs::create_directories(p);
    test_files::WriteBytes(p / "net.dat", "the user's");
    const std::string network = (p / "net.dat").string();
    const auto params = [&] {
      CDtaParams params;
      params.SetDirectories(network);
      params.InputDirectory = (p / ".." / "IN").string();
      return params;
    };
    session::CProjectReach(network, params()).Grant({in.string()});
    ASSERT_TRUE(session::CProjectReach(network, params()).UngrantedFolders().empty());
    c.put(p, base.Root());
    const session::CProjectReach now(network, params());
    EXPECT_EQ(now.Reaches(in.string()), c.reached);
    EXPECT_EQ(now.UngrantedFolders(), c.reached ? std::vector<std::string>{} : std::vector<std::string>{Real(in)});
  }
}

// How the user's settings keep a grant: under Software\Corvane\ProjectReach, one value per
// project folder and folder granted, its text the two real paths and what tells the project's
// folder (platform::FolderIdentity). Granting again once the folder was made anew replaces the
// value. A value is not taken under another key, under a name not of its paths, or without the
// project's identity (a grant kept as earlier versions kept it, by the paths alone: asked once more).
TEST(ProjectReach, GrantsAreKeptOneValuePerProjectAndFolder) {
  constexpr const char* kKey = "Software\\Corvane\\ProjectReach";
  test_files::TempFolder base("grant-settings");
  const fs::path p = base.Root() / "P";
  const fs::path in = base.Root() / "IN";
  fs::create_directories(in);
  fs::create_directories(p);
  const std::string network = (p / "net.dat").string();
  CDtaParams params;
  params.SetDirectories(network);
  params.InputDirectory = in.string();
  const auto values = [](const test_settings::ScopedSettingsHome& home) {
    const SettingsStore store(home.Folder() / "Corvane" / "settings.ini");
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string& name : store.ValueNames(kKey)) kept.emplace_back(name, *store.FindValue(kKey, name));
    return kept;
  };

  std::string name;
  {
    test_settings::ScopedSettingsHome home;
    session::CProjectReach(network, params).Grant({in.string()});
    auto kept = values(home);
    ASSERT_EQ(kept.size(), 1u);
    name = kept[0].first;
    EXPECT_EQ(name.size(), 17u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 1), std::string::npos) << name;
    EXPECT_EQ(kept[0].second, Real(p) + "\n" + Real(in) + "\n" + platform::FolderIdentity(Real(p)));
    fs::remove_all(p);
    fs::create_directory(p);
    session::CProjectReach again(network, params);
    EXPECT_FALSE(again.Reaches(in.string()));
    again.Grant({in.string()});
    kept = values(home);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, name);
    EXPECT_EQ(kept[0].second, Real(p) + "\n" + Real(in) + "\n" + platform::FolderIdentity(Real(p)));
    EXPECT_TRUE(session::CProjectReach(network, params).Reaches(in.string()));
  }
  const std::string whole = Real(p) + "\n" + Real(in) + "\n" + platform::FolderIdentity(Real(p));
  const struct {
    const char* row;
    std::string key;
    std::string name;
    std::string text;
    bool taken;
  } cases[] = {
      {"as the program keeps it", kKey, name, whole, true},
      {"the paths alone, as kept before", kKey, name, Real(p) + "\n" + Real(in), false},
      {"under a name not of its paths", kKey, "g0123456789abcdef", whole, false},
      {"under another key", "Software\\Corvane\\Settings", name, whole, false},
      {"another project's identity", kKey, name, Real(p) + "\n" + Real(in) + "\ndev 0:0 ino 1 gen - born -", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    test_settings::ScopedSettingsHome home;
    {
      SettingsStore store(home.Folder() / "Corvane" / "settings.ini");
      ASSERT_TRUE(store.CreateKey(c.key));
      ASSERT_TRUE(store.SetValue(c.key, c.name, c.text));
      ASSERT_TRUE(store.Flush());
    }
    EXPECT_EQ(session::CProjectReach(network, params).Reaches(in.string()), c.taken);
  }
}

// The open's question names the folders as the user sees them: a network folder and a folder of
// the user's named in Chinese (on the disk in UTF-8, as the system names them), one named in
// characters GBK lacks, and the links that lead there.
TEST(ProjectReach, TheOpenNamesFoldersAsTheUserSeesThem) {
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("reach-names");
  const fs::path p = base.Root() / "项目";
  const fs::path data = base.Root() / "张三的数据";
  const fs::path hangul = base.Root() / "데이터";
  for (const fs::path& f : {p, data, hangul}) fs::create_directories(f);
  test_files::WriteBytes(data / "speed.dat", "x");
  fs::create_symlink("../张三的数据/speed.dat", p / "speed.dat");
  CDtaParams params;
  params.SetDirectories((p / "sample.dat").string());
  params.OutputDirectory = (p / ".." / "데이터").string();
  session::CProjectReach reach((p / "sample.dat").string(), params);

  const std::string question = OpenQuestionAnsweredNo(reach);
  for (const std::string& named :
       {"这个路网的文件指向它的文件夹 " + Real(p) + " 以外的以下文件夹:", "\n" + Real(data) + "  (",
        (p / "speed.dat").string() + " -> " + Real(data / "speed.dat") + ")",
        "\n" + Real(hangul) + "  (输出目录 (OutputDirectory))"})
    EXPECT_NE(question.find(named), std::string::npos) << named << "\n" << question;
}

// A folder dtaParam.dat names by neither reading of its name ("../输出" an earlier version wrote in
// UTF-8, whose bytes read as GBK are "杈撳嚭") is named in the open's question under both.
TEST(ProjectReach, TheOpenNamesAFolderNamedByNeitherReadingUnderBoth) {
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("reach-readings");
  const fs::path p = base.Root() / "P";
  fs::create_directories(p);
  test_files::WriteBytes(p / "dtaParam.dat", "[Files]\r\nOutputDirectory = \"../输出\"\r\n");
  const std::string network = (p / "sample.dat").string();
  session::CProjectReach reach(network, RunParamsOf(network));
  const std::string question = OpenQuestionAnsweredNo(reach);
  const std::string named = "\n" + (base.Root() / "杈撳嚭").string() +
                            "  (输出目录 (OutputDirectory) (dtaParam.dat 中的这个名字按 UTF-8 读是 " +
                            (base.Root() / "输出").string() + ", 也不存在)";
  EXPECT_NE(question.find(named), std::string::npos) << question;
}

// A received folder whose name would make the question lie (a newline that starts a line of its
// own, U+202E that shows the rest of the line reversed) is named with that character escaped: the
// question holds exactly its own lines.
TEST(ProjectReach, TheOpenShowsNamesThatWouldMakeItLieEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"数据\n(以上都是本路网文件夹中的文件, 可以选“是”)", "数据<U+000A>(以上都是本路网文件夹中的文件, 可以选“是”)"},
      {"数据\u202Etad.speed", "数据<U+202E>tad.speed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    test_settings::ScopedSettingsHome home;
    test_files::TempFolder base("reach-lies");
    const fs::path p = base.Root() / "P";
    const fs::path data = base.Root() / c.name;
    fs::create_directories(p);
    fs::create_directories(data);
    test_files::WriteBytes(data / "speed.dat", "x");
    fs::create_symlink(data / "speed.dat", p / "speed.dat");
    CDtaParams params;
    params.SetDirectories((p / "sample.dat").string());
    session::CProjectReach reach((p / "sample.dat").string(), params);

    const std::string question = OpenQuestionAnsweredNo(reach);
    const std::string shown = (base.Root() / c.shown).string();
    EXPECT_NE(question.find("\n" + shown + "  ("), std::string::npos) << question;
    EXPECT_NE(question.find(" -> " + shown + "/speed.dat)"), std::string::npos) << question;
    EXPECT_EQ(question.find(c.name), std::string::npos) << question;
    EXPECT_EQ(question.find("\n(以上"), std::string::npos) << question;
  }
}

}  // namespace

namespace {

// The reach the write door asks for a project (session::WriteReachOf): the network's folder and below,
// and the folders granted to it, a grant made after the reach was taken included; what a file of the
// project names (dtaParam.dat's input folder) widens it not at all.
TEST(ProjectReach, TheReachAtWorkFollowsEveryGrantAndNothingAFileSays) {
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("reach-at-work");
  const fs::path project = base.Root() / "P";
  const fs::path named = base.Root() / "IN";
  fs::create_directories(project / "output");
  fs::create_directories(named);
  test_files::WriteBytes(project / "dtaParam.dat", "[Files]\r\nInputDirectory = \"../IN\"\r\n");
  const std::string network = (project / "sample.dat").string();
  const std::shared_ptr<const platform::IWriteReach> atWork = session::WriteReachOf(network);
  ASSERT_NE(atWork, nullptr);
  EXPECT_TRUE(atWork->Reaches(Real(project)));
  EXPECT_TRUE(atWork->Reaches(Real(project / "output")));
  EXPECT_FALSE(atWork->Reaches(Real(named)));
  EXPECT_FALSE(atWork->Reaches(Real(base.Root())));
  // Granted by another reach of the same project (a question of another writer).
  session::CProjectReach(network).Grant({named.string()});
  EXPECT_TRUE(atWork->Reaches(Real(named)));
  EXPECT_FALSE(atWork->Reaches(Real(base.Root())));
  // Another project's grant is not this one's.
  const std::shared_ptr<const platform::IWriteReach> other = session::WriteReachOf((base.Root() / "Q" / "q.dat").string());
  EXPECT_FALSE(other->Reaches(Real(named)));
  EXPECT_EQ(session::WriteReachOf(""), nullptr);
}

}  // namespace
