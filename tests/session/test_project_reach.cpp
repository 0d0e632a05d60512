// What a project reaches (session/ProjectReach.h): the network's folder and below, and exactly the
// folders the user granted, remembered in the user's settings; links judged by where they lead and
// by the kind of file.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dtainput/DtaParams.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "session/ProjectReach.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using Dialogs = platform::IUserDialogs;

std::string Real(const fs::path& path) { return fs::weakly_canonical(path).string(); }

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
    kept = kept || *store.FindValue("Software\\Corvane\\ProjectReach", name) == Real(project) + "\n" + Real(away);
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

  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyMessageBox(Dialogs::kIdNo);
  EXPECT_FALSE(reach.AskAtOpen());
  ASSERT_EQ(dialogs.Log().size(), 1u);
  const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
  EXPECT_EQ(dialogs.Log()[0].flags & Dialogs::kDefaultButtonMask, Dialogs::kDefaultButton2);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(question.find(reach.Named()[i].folder + "  ("), std::string::npos) << question;
  EXPECT_NE(question.find((p1 / "signal.txt").string() + " -> " + Real(p2 / "signal.txt")), std::string::npos) << question;
  EXPECT_EQ(question.find(".."), std::string::npos) << question;

  session::CProjectReach again(network, params);
  dialogs.ReplyMessageBox(Dialogs::kIdYes);
  EXPECT_TRUE(again.AskAtOpen());
  EXPECT_EQ(again.ReachedFolders().size(), 5u);
  session::CProjectReach third(network, params);
  EXPECT_TRUE(third.AskAtOpen());
  EXPECT_EQ(dialogs.Log().size(), 2u);
  EXPECT_TRUE(third.UngrantedFolders().empty());
  // The signal.txt link stays out whatever was granted.
  EXPECT_EQ(third.Unreached({(p1 / "signal.txt").string()}, {network, (p1 / "signal.txt").string()}).size(), 1u);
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
