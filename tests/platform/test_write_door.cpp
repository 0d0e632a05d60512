#include "platform/Folders.h"
#include "platform/RegularFile.h"
#include "platform/SettingsStore.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/ThreadStart.h"
#include "platform/WriteDoor.h"
#include "tests/support/DeepFolder.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <optional>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A project folder P and a folder of the user's U beside it; the reach: P and what is granted.
class Reach : public platform::IWriteReach {
 public:
  explicit Reach(std::string project) : project_(platform::RealPath(project)) {}
  void Grant(const std::string& folder) { granted_ = platform::RealPath(folder); }
  bool Reaches(const std::string& realFolder) const override {
    return platform::Within(realFolder, project_) || (!granted_.empty() && realFolder == granted_);
  }

 private:
  std::string project_;
  std::string granted_;
};

class WriteDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(P());
    fs::create_directories(U());
    test_files::WriteBytes(U() + "/mine.txt", "the user's own");
  }
  std::string P() const { return temp_.Path("P"); }
  std::string U() const { return temp_.Path("U"); }
  std::string Mine() const { return test_files::ReadBytes(U() + "/mine.txt"); }

  // Writes `bytes` through the door as `how` says; 0 or the errno value.
  static int Write(const std::string& path, platform::WriteOpen how, const std::string& bytes = "new") {
    const int fd = platform::OpenForWriting(path, how);
    if (fd < 0) return errno;
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return whole ? 0 : EIO;
  }

  test_files::TempFolder temp_{"door"};
};

TEST_F(WriteDoor, NoOpenModeWritesThroughALinkOutOfTheReach) {
  const auto reach = std::make_shared<Reach>(P());
  platform::WriteReachScope scope(reach);
  fs::create_symlink(U() + "/mine.txt", P() + "/loadedOD.dat");
  fs::create_symlink(U() + "/gone.txt", P() + "/dangling.dat");
  fs::create_directory_symlink(U(), P() + "/out");
  for (platform::WriteOpen how : {platform::WriteOpen::kTruncate, platform::WriteOpen::kAppend,
                                  platform::WriteOpen::kInPlace, platform::WriteOpen::kCreateNew}) {
    SCOPED_TRACE(static_cast<int>(how));
    EXPECT_EQ(Write(P() + "/loadedOD.dat", how), platform::kOutsideReach);
    EXPECT_EQ(Write(P() + "/dangling.dat", how), platform::kOutsideReach);
    // A folder of the project that is a link out leads out too; a new file there is refused.
    EXPECT_EQ(Write(P() + "/out/mine.txt", how), platform::kOutsideReach);
    EXPECT_EQ(Write(P() + "/out/new.txt", how), platform::kOutsideReach);
  }
  EXPECT_EQ(Mine(), "the user's own");
  EXPECT_FALSE(fs::exists(U() + "/gone.txt"));
  EXPECT_FALSE(fs::exists(U() + "/new.txt"));
  // Entries in a folder out of the reach are not made, renamed or removed either.
  test_files::WriteBytes(P() + "/a.dat", "a");
  EXPECT_EQ(platform::RenameEntry(P() + "/a.dat", P() + "/out/mine.txt"), platform::kOutsideReach);
  EXPECT_EQ(platform::LinkEntry(P() + "/a.dat", P() + "/out/b.txt"), platform::kOutsideReach);
  EXPECT_EQ(platform::RemoveEntry(P() + "/out/mine.txt"), platform::kOutsideReach);
  EXPECT_EQ(platform::MakeFolderEntry(P() + "/out/sub"), platform::kOutsideReach);
  EXPECT_EQ(Mine(), "the user's own");
  EXPECT_FALSE(platform::JudgeWrite(P() + "/loadedOD.dat").admitted);
  EXPECT_TRUE(platform::JudgeWrite(P() + "/loadedOD.dat").throughLink);
  EXPECT_EQ(platform::JudgeWrite(P() + "/loadedOD.dat").real, platform::RealPath(U() + "/mine.txt"));
  // Removing the link itself changes nothing outside: the entry lies in the project.
  EXPECT_EQ(platform::RemoveEntry(P() + "/loadedOD.dat"), 0);
  EXPECT_EQ(Mine(), "the user's own");
}

TEST_F(WriteDoor, InsideTheReachAndWhereGrantedWritesGoThrough) {
  const auto reach = std::make_shared<Reach>(P());
  platform::WriteReachScope scope(reach);
  fs::create_directories(P() + "/data");
  test_files::WriteBytes(P() + "/data/flow.dat", "old old");
  fs::create_symlink("data/flow.dat", P() + "/flow.dat");
  EXPECT_EQ(Write(P() + "/flow.dat", platform::WriteOpen::kTruncate), 0);
  EXPECT_EQ(test_files::ReadBytes(P() + "/data/flow.dat"), "new");
  EXPECT_TRUE(fs::is_symlink(P() + "/flow.dat"));
  EXPECT_EQ(Write(P() + "/flow.dat", platform::WriteOpen::kAppend, "+"), 0);
  EXPECT_EQ(test_files::ReadBytes(P() + "/data/flow.dat"), "new+");
  // A dangling link inside makes the file it names.
  fs::create_symlink("data/made.dat", P() + "/made.dat");
  EXPECT_EQ(Write(P() + "/made.dat", platform::WriteOpen::kTruncate), 0);
  EXPECT_EQ(test_files::ReadBytes(P() + "/data/made.dat"), "new");

  fs::create_symlink(U() + "/mine.txt", P() + "/loadedOD.dat");
  reach->Grant(U());
  EXPECT_EQ(Write(P() + "/loadedOD.dat", platform::WriteOpen::kTruncate), 0);
  EXPECT_EQ(Mine(), "new");
}

TEST_F(WriteDoor, WithoutAProjectNothingLeadsOutOfTheFolderNamed) {
  fs::create_symlink(U() + "/mine.txt", P() + "/loadedOD.dat");
  EXPECT_EQ(Write(P() + "/loadedOD.dat", platform::WriteOpen::kTruncate), platform::kOutsideReach);
  EXPECT_EQ(Write(P() + "/plain.dat", platform::WriteOpen::kTruncate), 0);
  EXPECT_EQ(Write(U() + "/mine.txt", platform::WriteOpen::kAppend, "+"), 0);
  EXPECT_EQ(Mine(), "the user's own+");
  // A scope without a reach is none.
  platform::WriteReachScope empty;
  EXPECT_EQ(Write(P() + "/loadedOD.dat", platform::WriteOpen::kTruncate), platform::kOutsideReach);
  EXPECT_EQ(Write(P() + "/plain.dat", platform::WriteOpen::kTruncate), 0);
}

TEST_F(WriteDoor, ANewFileIsMadeOnceAndAFifoIsNotOpened) {
  const auto reach = std::make_shared<Reach>(P());
  platform::WriteReachScope scope(reach);
  bool created = false;
  int fd = platform::OpenForWriting(P() + "/x.dat", platform::WriteOpen::kInPlace, 0666, &created);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(created);
  ::close(fd);
  fd = platform::OpenForWriting(P() + "/x.dat", platform::WriteOpen::kInPlace, 0666, &created);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(created);
  ::close(fd);
  ASSERT_EQ(::mkfifo((P() + "/pipe.dat").c_str(), 0600), 0);
  EXPECT_NE(Write(P() + "/pipe.dat", platform::WriteOpen::kTruncate), 0);
}

// The file writers every layer uses go through the door: none writes, renames, removes or makes a
// folder through a link out of the reach, each says why (kOutsideReach), and inside they work as
// before. The program's own settings file is written whatever project is at work.
TEST_F(WriteDoor, TheFileWritersPassTheDoor) {
  const auto reach = std::make_shared<Reach>(P());
  platform::WriteReachScope scope(reach);
  fs::create_symlink(U() + "/mine.txt", P() + "/loadedOD.dat");
  fs::create_directory_symlink(U(), P() + "/out");
  test_files::WriteBytes(P() + "/a.dat", "a");

  platform::TextFileWriter writer;
  EXPECT_FALSE(writer.Open(P() + "/loadedOD.dat"));
  EXPECT_EQ(writer.ErrorCode(), platform::kOutsideReach);
  EXPECT_FALSE(writer.Open(P() + "/out/new.txt", platform::TextFileWriter::Mode::CreateNew));
  std::string error;
  int code = 0;
  EXPECT_FALSE(platform::AppendRecord(P() + "/loadedOD.dat", "rows\n", &error, &code));
  EXPECT_EQ(code, platform::kOutsideReach);
  EXPECT_NE(error.find("outside the folders the project reaches"), std::string::npos) << error;
  EXPECT_FALSE(platform::RenameFile(P() + "/a.dat", P() + "/out/mine.txt"));
  EXPECT_FALSE(platform::RemoveFile(P() + "/out/mine.txt"));
  EXPECT_EQ(errno, platform::kOutsideReach);
  EXPECT_FALSE(platform::CreateFolder(P() + "/out/made"));
  EXPECT_EQ(Mine(), "the user's own");
  EXPECT_FALSE(fs::exists(U() + "/new.txt"));
  EXPECT_FALSE(fs::exists(U() + "/made"));

  // Inside, as before: a record appended, a file written, renamed and removed, a folder made.
  EXPECT_TRUE(platform::AppendRecord(P() + "/series.dat", "1\n2\n"));
  EXPECT_EQ(test_files::ReadBytes(P() + "/series.dat"), "1\r\n2\r\n");
  ASSERT_TRUE(writer.Open(P() + "/whole.dat"));
  writer.Write("w\n");
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(platform::RenameFile(P() + "/whole.dat", P() + "/renamed.dat"));
  EXPECT_TRUE(platform::CreateFolder(P() + "/made"));
  EXPECT_TRUE(platform::RemoveFile(P() + "/renamed.dat"));
  // The link itself lies in the project: removing it leaves what it leads to.
  EXPECT_TRUE(platform::RemoveFile(P() + "/loadedOD.dat"));
  EXPECT_EQ(Mine(), "the user's own");

  SettingsStore settings(fs::path(U()) / "home" / "settings.ini");
  ASSERT_TRUE(settings.CreateKey("Software\\Corvane\\Test"));
  ASSERT_TRUE(settings.SetValue("Software\\Corvane\\Test", "v", "1"));
  EXPECT_TRUE(settings.Flush());
  EXPECT_TRUE(fs::exists(fs::path(U()) / "home" / "settings.ini"));
}

// What an operation reaches in the tables below: the folders given and everything below them.
class Below : public platform::IWriteReach {
 public:
  explicit Below(const std::vector<std::string>& roots) {
    for (const std::string& root : roots) roots_.push_back(platform::RealPath(root));
  }
  bool Reaches(const std::string& realFolder) const override {
    return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& r) { return platform::Within(realFolder, r); });
  }

 private:
  std::vector<std::string> roots_;
};

// Each write is judged by the reach of the operation that makes it, on the thread that makes it:
// the innermost scope alive there, or what the thread that started it had; never the union of what
// the process has open. A link is judged by where it lies as well as where it leads. The user's
// project P, a received folder R beside it with its output a link into P (R/tollOD.dat ->
// ../P/demand.dat), and P's own output a link to the user's file in U.
TEST_F(WriteDoor, EachWriteIsJudgedByTheReachOfItsOwnOperation) {
  const std::string r = temp_.Path("R");
  fs::create_directories(r);
  test_files::WriteBytes(P() + "/demand.dat", "the user's demand");
  fs::create_symlink("../P/demand.dat", r + "/tollOD.dat");
  fs::create_symlink(U() + "/mine.txt", P() + "/out.dat");
  enum class On { kThisThread, kStartedThread, kPlainThread };
  const struct {
    const char* name;
    std::vector<std::string> outer;  // empty: no outer scope
    std::vector<std::string> inner;  // empty: no inner scope; {""}: a scope without a reach
    On on;
    std::string path;
    int expected;
  } cases[] = {
      {"the toll tool's records folder inside the open project's operation", {P()}, {r}, On::kThisThread,
       r + "/tollOD.dat", platform::kOutsideReach},
      {"an operation reaching both", {}, {r, P()}, On::kThisThread, r + "/tollOD.dat", 0},
      {"a link lying where the operation does not reach, leading into it", {}, {P()}, On::kThisThread,
       r + "/tollOD.dat", platform::kOutsideReach},
      {"a scope without a reach inside one that reaches: the rule without a project", {P(), U()}, {""},
       On::kThisThread, P() + "/out.dat", platform::kOutsideReach},
      {"a thread started for the operation takes its reach", {P(), U()}, {}, On::kStartedThread, P() + "/out.dat", 0},
      {"a thread started otherwise has none", {P(), U()}, {}, On::kPlainThread, P() + "/out.dat",
       platform::kOutsideReach},
      {"a thread started for the operation takes the innermost reach", {P(), U()}, {P()}, On::kStartedThread,
       P() + "/out.dat", platform::kOutsideReach},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::WriteBytes(P() + "/demand.dat", "the user's demand");
    test_files::WriteBytes(U() + "/mine.txt", "the user's own");
    std::optional<platform::WriteReachScope> outer;
    std::optional<platform::WriteReachScope> inner;
    if (!c.outer.empty()) outer.emplace(std::make_shared<Below>(c.outer));
    if (c.inner.size() == 1 && c.inner[0].empty()) inner.emplace();
    else if (!c.inner.empty()) inner.emplace(std::make_shared<Below>(c.inner));
    int code = -1;
    const auto write = [&] { code = Write(c.path, platform::WriteOpen::kTruncate); };
    if (c.on == On::kThisThread) {
      write();
    } else {
      std::thread t = c.on == On::kStartedThread ? platform::StartThread(write) : std::thread(write);
      ASSERT_TRUE(t.joinable());
      t.join();
    }
    EXPECT_EQ(code, c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(test_files::ReadBytes(P() + "/demand.dat"), "the user's demand");
      EXPECT_EQ(Mine(), "the user's own");
    }
  }
  // The questions ask the same door: JudgeWrite names the file a link leads to and refuses it,
  // also where the project reaches what the link leads to but not where the link lies.
  const platform::WriteReachScope project(std::make_shared<Below>(std::vector<std::string>{P()}));
  const platform::DoorVerdict intoTheProject = platform::JudgeWrite(r + "/tollOD.dat");
  EXPECT_FALSE(intoTheProject.admitted);
  EXPECT_EQ(intoTheProject.Refusal(), platform::kOutsideReach);
  EXPECT_EQ(intoTheProject.realFolder, platform::RealPath(P()));
  EXPECT_TRUE(platform::JudgeWrite(P() + "/demand.dat").admitted);
  const platform::WriteReachScope tool(std::make_shared<platform::FoldersReach>(std::vector<std::string>{r}));
  const platform::DoorVerdict verdict = platform::JudgeWrite(r + "/tollOD.dat");
  EXPECT_FALSE(verdict.admitted);
  EXPECT_TRUE(verdict.throughLink);
  EXPECT_EQ(verdict.real, platform::RealPath(P() + "/demand.dat"));
}

// What the door learnt of a folder an operation wrote into holds only while the folder is the same
// one, where the path that named it leads with no link on the way: a folder moved out of the
// project with a link left at its name, a folder swapped for a link to another, or the project
// itself moved away with a link left at its path, are judged anew, and refused, on the next write.
TEST_F(WriteDoor, WhatTheDoorKeepsOfAFolderFollowsWhereItReallyIs) {
  const struct {
    const char* name;
    void (*change)(const std::string& p, const std::string& u);
    const char* written;  // where the refused write would have landed, from U
  } cases[] = {
      {"the output folder moved out, a link left at its name",
       [](const std::string& p, const std::string& u) {
         fs::rename(p + "/output", u + "/output");
         fs::create_directory_symlink(u + "/output", p + "/output");
       },
       "output/b.dat"},
      {"the output folder swapped for a link to another",
       [](const std::string& p, const std::string& u) {
         fs::remove_all(p + "/output");
         fs::create_directory_symlink(u, p + "/output");
       },
       "b.dat"},
      {"the project moved away, a link left at its path",
       [](const std::string& p, const std::string& u) {
         fs::rename(p, u + "/P");
         fs::create_directory_symlink(u + "/P", p);
       },
       "P/output/b.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder base("door-memory");
    const std::string p = base.Path("P");
    const std::string u = base.Path("U");
    fs::create_directories(p + "/output");
    fs::create_directories(u);
    const platform::WriteReachScope scope(std::make_shared<Below>(std::vector<std::string>{p}));
    // Record after record, as a run's writer appends them.
    ASSERT_TRUE(platform::AppendRecord(p + "/output/a.dat", "1\n"));
    ASSERT_TRUE(platform::AppendRecord(p + "/output/a.dat", "2\n"));
    c.change(p, u);
    std::string error;
    int code = 0;
    EXPECT_FALSE(platform::AppendRecord(p + "/output/b.dat", "3\n", &error, &code));
    EXPECT_EQ(code, platform::kOutsideReach) << error;
    EXPECT_FALSE(fs::exists(u + "/" + c.written));
    EXPECT_FALSE(platform::AppendRecord(p + "/output/a.dat", "4\n"));
  }
}

// A link swapped between the door's look at where it leads and the open is caught through the
// descriptor opened: nothing outside the reach is emptied, appended to or made.
std::string swapTo;
void SwapTheLink(const std::string& path) {
  fs::remove(path);
  fs::create_symlink(swapTo, path);
}

TEST_F(WriteDoor, ALinkSwappedBetweenTheLookAndTheOpenIsCaught) {
  const platform::WriteReachScope scope(std::make_shared<Below>(std::vector<std::string>{P()}));
  test_files::WriteBytes(P() + "/inside.dat", "inside");
  struct Reset {
    ~Reset() { platform::SetBeforeOpenForTesting(nullptr); }
  } reset;
  platform::SetBeforeOpenForTesting(SwapTheLink);
  for (platform::WriteOpen how : {platform::WriteOpen::kTruncate, platform::WriteOpen::kAppend, platform::WriteOpen::kInPlace}) {
    SCOPED_TRACE(static_cast<int>(how));
    fs::remove(P() + "/link.dat");
    fs::create_symlink(P() + "/inside.dat", P() + "/link.dat");
    swapTo = U() + "/mine.txt";
    EXPECT_EQ(Write(P() + "/link.dat", how), platform::kOutsideReach);
    EXPECT_EQ(Mine(), "the user's own");
    EXPECT_EQ(test_files::ReadBytes(P() + "/inside.dat"), "inside");
    // A dangling link of the project swapped for one to a file not there yet outside.
    fs::remove(P() + "/new.dat");
    fs::create_symlink(P() + "/made.dat", P() + "/new.dat");
    swapTo = U() + "/new.txt";
    Write(P() + "/new.dat", how);
    EXPECT_FALSE(fs::exists(U() + "/new.txt"));
    fs::remove(P() + "/made.dat");
  }
}

// A file with more than one name (a snapshot made with hard links, `cp -al`) is never written in
// place: the name written becomes a file of its own, with the permissions it had, and the other
// names keep their bytes; an append keeps what the file held, an in-place write writes over it. The
// same through a link to such a file, and where both names lie in the project.
TEST_F(WriteDoor, AFileWithOtherNamesIsReplacedNotWrittenInPlace) {
  const platform::WriteReachScope scope(std::make_shared<Below>(std::vector<std::string>{P()}));
  const struct {
    platform::WriteOpen how;
    const char* after;
  } modes[] = {
      {platform::WriteOpen::kTruncate, "new"},
      {platform::WriteOpen::kAppend, "snapshot\nnew"},
      {platform::WriteOpen::kInPlace, "newpshot\n"},
  };
  const struct {
    const char* name;
    const char* written;  // the path written, in P
    const char* file;     // the name of the file there, in P
    bool otherInProject;
  } layouts[] = {
      {"a name in the project, the other the user's", "loadedOD.dat", "loadedOD.dat", false},
      {"through a link of the project", "link.dat", "data/loadedOD.dat", false},
      {"both names in the project", "loadedOD.dat", "loadedOD.dat", true},
  };
  for (const auto& layout : layouts)
    for (const auto& mode : modes) {
      SCOPED_TRACE(std::string(layout.name) + ", mode " + std::to_string(static_cast<int>(mode.how)));
      test_files::TempFolder base("door-links");
      const std::string p = base.Path("P");
      fs::create_directories(p + "/data");
      const std::string other = layout.otherInProject ? p + "/copy.dat" : base.Path("V.dat");
      test_files::WriteBytes(other, "snapshot\n");
      ::chmod(other.c_str(), 0640);
      fs::create_hard_link(other, p + "/" + layout.file);
      if (std::string(layout.written) != layout.file) fs::create_symlink(p + "/" + layout.file, p + "/" + layout.written);
      const platform::WriteReachScope project(std::make_shared<Below>(std::vector<std::string>{p}));
      ASSERT_EQ(Write(p + "/" + layout.written, mode.how), 0);
      EXPECT_EQ(test_files::ReadBytes(other), "snapshot\n");
      EXPECT_EQ(test_files::ReadBytes(p + "/" + layout.file), mode.after);
      struct stat st {};
      ASSERT_EQ(::stat((p + "/" + layout.file).c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
      EXPECT_EQ(fs::is_symlink(p + "/" + layout.written), std::string(layout.written) != layout.file);
      // Nothing is left beside it.
      std::size_t entries = 0;
      for (const auto& e : fs::directory_iterator(fs::path(p + "/" + layout.file).parent_path())) entries += e.is_regular_file();
      EXPECT_EQ(entries, layout.otherInProject ? 2u : 1u);
    }
  // The writers every layer uses: a run's records appended, a file written whole.
  test_files::WriteBytes(U() + "/snapshot.dat", "rows\r\n");
  fs::create_hard_link(U() + "/snapshot.dat", P() + "/series.dat");
  fs::create_hard_link(U() + "/snapshot.dat", P() + "/whole.dat");
  EXPECT_TRUE(platform::AppendRecord(P() + "/series.dat", "more\n"));
  platform::TextFileWriter writer;
  ASSERT_TRUE(writer.Open(P() + "/whole.dat"));
  writer.Write("whole\n");
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(test_files::ReadBytes(U() + "/snapshot.dat"), "rows\r\n");
  EXPECT_EQ(test_files::ReadBytes(P() + "/series.dat"), "rows\r\nmore\r\n");
  EXPECT_EQ(test_files::ReadBytes(P() + "/whole.dat"), "whole\r\n");
}

// A FIFO, a socket or a device at a name the program writes is refused as what it is (not the
// system's bare "no such device or address" a FIFO without a reader gives), directly or through a
// link, by every writer; the sentence the user reads says what the file is.
TEST_F(WriteDoor, AFileThatIsNoRegularFileIsNamedForWhatItIs) {
  const platform::WriteReachScope scope(std::make_shared<Below>(std::vector<std::string>{P()}));
  ASSERT_EQ(::mkfifo((P() + "/pipe.dat").c_str(), 0600), 0);
  fs::create_symlink("pipe.dat", P() + "/link.dat");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = P() + "/socket.dat";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    const char* name;
    const char* kind;  // UTF-8, as the sentence says it
  } files[] = {{"pipe.dat", "命名管道 (FIFO)"}, {"link.dat", "命名管道 (FIFO)"}, {"socket.dat", "套接字 (socket)"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = P() + "/" + f.name;
    for (platform::WriteOpen how : {platform::WriteOpen::kTruncate, platform::WriteOpen::kAppend, platform::WriteOpen::kInPlace})
      EXPECT_EQ(Write(path, how), platform::kNotRegularFile) << static_cast<int>(how);
    std::string error;
    int code = 0;
    EXPECT_FALSE(platform::AppendRecord(path, "rows\n", &error, &code));
    EXPECT_EQ(code, platform::kNotRegularFile) << error;
    platform::TextFileWriter writer;
    EXPECT_FALSE(writer.Open(path));
    EXPECT_EQ(writer.ErrorCode(), platform::kNotRegularFile);
    const std::string said = platform::GbkToUtf8(platform::WriteFailureText(path, code, {}));
    EXPECT_NE(said.find(f.kind), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
  }
  ::close(sock);
}

// A folder whose real path the system will not read (longer than 4096 bytes: a received folder R
// whose "output" leads through two links to a folder that deep) is one the door cannot judge: every
// change there is refused as such, by every reach, one that would admit any folder too, and the
// user's file there stays as it is; the sentence says why and what to do.
TEST_F(WriteDoor, WhatItCannotJudgeItRefuses) {
  const std::string r = temp_.Path("R");
  const std::string s = temp_.Path("S");
  fs::create_directories(r);
  fs::create_directories(s);
  const test_deep::DeepFolder deep(s);
  ASSERT_GT(test_deep::DeepFolder::RealLength(platform::RealPath(s)), std::size_t{4096});
  fs::create_directory_symlink("../S/hop1/hop2", r + "/output");
  const std::string out = r + "/output";
  ASSERT_TRUE(test_files::WriteBytes(out + "/flow.dat", "the user's own"));
  EXPECT_EQ(platform::RealPath(out), "");
  EXPECT_EQ(platform::RealPath(out + "/flow.dat"), "");
  EXPECT_FALSE(platform::FolderMissing(out));
  struct Anywhere : platform::IWriteReach {
    bool Reaches(const std::string&) const override { return true; }
  };
  const std::shared_ptr<const platform::IWriteReach> reaches[] = {
      std::make_shared<Below>(std::vector<std::string>{r}), std::make_shared<Anywhere>(),
      std::make_shared<platform::FoldersReach>(std::vector<std::string>{out})};
  for (const auto& reach : reaches) {
    const platform::WriteReachScope scope(reach);
    for (platform::WriteOpen how : {platform::WriteOpen::kTruncate, platform::WriteOpen::kAppend,
                                    platform::WriteOpen::kInPlace, platform::WriteOpen::kCreateNew}) {
      SCOPED_TRACE(static_cast<int>(how));
      EXPECT_EQ(Write(out + "/flow.dat", how), platform::kPlaceUnknown);
      EXPECT_EQ(Write(out + "/new.dat", how), platform::kPlaceUnknown);
    }
    EXPECT_EQ(platform::RenameEntry(out + "/flow.dat", r + "/moved.dat"), platform::kPlaceUnknown);
    EXPECT_EQ(platform::LinkEntry(out + "/flow.dat", r + "/linked.dat"), platform::kPlaceUnknown);
    EXPECT_EQ(platform::RemoveEntry(out + "/flow.dat"), platform::kPlaceUnknown);
    EXPECT_EQ(platform::MakeFolderEntry(out + "/sub"), platform::kPlaceUnknown);
    for (const platform::DoorVerdict& verdict : {platform::JudgeWrite(out + "/flow.dat"), platform::JudgeEntry(out + "/new.dat")}) {
      EXPECT_FALSE(verdict.admitted);
      EXPECT_FALSE(verdict.placeKnown);
      EXPECT_EQ(verdict.Refusal(), platform::kPlaceUnknown);
    }
  }
  EXPECT_EQ(test_files::ReadBytes(out + "/flow.dat"), "the user's own");
  EXPECT_FALSE(fs::exists(out + "/new.dat"));
  EXPECT_FALSE(fs::exists(r + "/moved.dat"));
  EXPECT_FALSE(fs::exists(r + "/linked.dat"));
  // A reach given the folder reaches nothing: it cannot tell the folder.
  EXPECT_FALSE(platform::FoldersReach({out}).Reaches(""));
  const std::string said = platform::GbkToUtf8(platform::WriteFailureText(out + "/flow.dat", platform::kPlaceUnknown, {}));
  EXPECT_NE(said.find("文件 " + platform::ShownPath(out + "/flow.dat") + " 未能写入: 无法读出它 (或它所在的文件夹) 的真实路径"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("请把它所在的文件夹 (或符号链接所指向的文件夹) 移到路径较短、可以查看的地方"), std::string::npos) << said;
  EXPECT_EQ(platform::GbkToUtf8(platform::RealPathText(out)), platform::ShownPath(out) + " (无法读出它的真实路径)");
}

TEST(WithinRule, ComparesStepByStep) {
  EXPECT_TRUE(platform::Within("/a/b", "/a/b"));
  EXPECT_TRUE(platform::Within("/a/b/c", "/a/b"));
  EXPECT_FALSE(platform::Within("/a/bc", "/a/b"));
  EXPECT_FALSE(platform::Within("/a", "/a/b"));
  EXPECT_TRUE(platform::Within("/a", "/"));
  EXPECT_FALSE(platform::Within("", "/a"));
}

}  // namespace

// ---- no writer but the door --------------------------------------------------------------------

namespace write_scan {

// The source with its comments blanked (strings kept: a mode string tells a write).
// Whether the ' at `at` separates the digits of a number (1'000'000) rather than opening a character.
bool DigitSeparator(const std::string& text, std::size_t at) {
  if (at == 0 || at + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 1]))) return false;
  std::size_t start = at;
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '\'')) --start;
  return start < at && std::isdigit(static_cast<unsigned char>(text[start]));
}

std::string WithoutComments(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\'' && DigitSeparator(out, i)) continue;
    if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      for (++i; i < out.size() && out[i] != quote; ++i)
        if (out[i] == '\\') ++i;
    } else if (out.compare(i, 2, "//") == 0) {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const std::size_t end = out.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

// The text of the call's arguments from the '(' at `open`; empty when it does not close.
std::string Arguments(const std::string& text, std::size_t open, int* topLevelCommas = nullptr) {
  int depth = 0;
  int commas = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) {
        if (topLevelCommas != nullptr) *topLevelCommas = commas;
        return text.substr(open + 1, i - open - 1);
      }
    } else if (c == ',' && depth == 1) {
      ++commas;
    }
  }
  return {};
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Every call of `name` in `text`: the offset of its '(' and what stands right before the name
// ("::", "std::", "." or nothing).
struct Call {
  std::size_t at;
  std::size_t paren;
  std::string qualifier;
};
std::vector<Call> CallsOf(const std::string& text, const std::string& name) {
  std::vector<Call> calls;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && IsWordChar(text[at - 1])) continue;
    std::size_t paren = at + name.size();
    if (paren < text.size() && IsWordChar(text[paren])) continue;
    while (paren < text.size() && text[paren] == ' ') ++paren;
    if (paren >= text.size() || text[paren] != '(') continue;
    std::size_t q = at;
    while (q > 0 && (IsWordChar(text[q - 1]) || text[q - 1] == ':')) --q;
    std::string qualifier = text.substr(q, at - q);
    if (qualifier.empty() && at > 0 && (text[at - 1] == '.' || text[at - 1] == '>')) qualifier = ".";
    calls.push_back({at, paren, qualifier});
  }
  return calls;
}

// The arguments of the call whose '(' is at `open`, each trimmed; none when it does not close.
std::vector<std::string> ArgumentList(const std::string& text, std::size_t open) {
  const std::string args = Arguments(text, open);
  std::vector<std::string> list;
  int depth = 0;
  std::string piece;
  const auto keep = [&] {
    piece.erase(0, piece.find_first_not_of(" \n\t"));
    piece.erase(piece.find_last_not_of(" \n\t") + 1);
    list.push_back(piece);
    piece.clear();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (c == '"') {
      const std::size_t end = args.find('"', i + 1);
      piece += args.substr(i, end == std::string::npos ? std::string::npos : end + 1 - i);
      i = end == std::string::npos ? args.size() : end;
      continue;
    }
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0) keep();
    else piece += c;
  }
  if (!args.empty()) keep();
  return list;
}

// Whether `flags` is spelt out of the system's O_ constants (and numbers) alone, so that the scan
// can see whether it writes.
bool SpeltOut(const std::string& flags) {
  for (std::size_t i = 0; i < flags.size();) {
    if (!IsWordChar(flags[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < flags.size() && IsWordChar(flags[end])) ++end;
    const std::string word = flags.substr(i, end - i);
    if (!std::isdigit(static_cast<unsigned char>(word[0])) && word.rfind("O_", 0) != 0) return false;
    i = end;
  }
  return true;
}

// The statement that last gave `variable` its value before `at` (from the assignment to its ';'), or
// empty where none does within the function: a parameter of that name met first is where it comes
// from.
std::string LastGiven(const std::string& text, const std::string& variable, std::size_t at) {
  for (std::size_t i = text.rfind(variable, at); i != std::string::npos && i > 0; i = text.rfind(variable, i - 1)) {
    if (IsWordChar(text[i - 1]) || IsWordChar(text[i + variable.size()])) continue;
    std::size_t next = i + variable.size();
    while (next < text.size() && text[next] == ' ') ++next;
    if (next >= text.size()) continue;
    // A parameter: "int fd)" or "int fd,".
    if ((text[next] == ')' || text[next] == ',') && i > 1 && IsWordChar(text[i - 2]) && text[i - 1] == ' ') return {};
    const bool assigned = (text[next] == '=' && text[next + 1] != '=') || text[next] == '(' || text[next] == '{';
    if (!assigned || next > at) continue;
    const std::size_t end = text.find(';', next);
    return text.substr(i, end == std::string::npos ? std::string::npos : end - i);
  }
  return {};
}

// Whether the statement opens its descriptor itself, past the door (::open, openat ...).
bool OpensPastTheDoor(const std::string& statement) {
  for (const char* name : {"open", "open64", "openat", "openat2", "creat"})
    for (const Call& c : CallsOf(statement, name))
      if (c.qualifier != ".") return true;
  return false;
}

// What in `text` writes through a descriptor it did not get from the door: a change of its mode,
// owner, times, size or attributes on one opened to read (open, openat), a stream that writes made
// on one (fdopen with a writing mode, on anything but what OpenForWriting gave), and the calls that
// write into a file by its descriptor (posix_fallocate, sendfile, copy_file_range, splice): the
// door's own copier alone does.
void DescriptorWrites(const std::string& text, const std::function<void(std::size_t, const std::string&)>& note) {
  for (const char* name : {"fchmod", "fchown", "ftruncate", "ftruncate64", "futimens", "futimes", "fsetxattr", "fremovexattr"})
    for (const Call& c : CallsOf(text, name)) {
      const std::vector<std::string> args = ArgumentList(text, c.paren);
      if (c.qualifier == "." || args.empty()) continue;
      if (OpensPastTheDoor(LastGiven(text, args[0], c.at))) note(c.at, std::string(name) + " on a descriptor opened to read");
    }
  for (const Call& c : CallsOf(text, "fdopen")) {
    const std::vector<std::string> args = ArgumentList(text, c.paren);
    if (c.qualifier == "." || args.size() < 2) continue;
    const bool literal = args[1].size() >= 2 && args[1].front() == '"';
    if (literal && args[1].find_first_of("wa+") == std::string::npos) continue;
    if (LastGiven(text, args[0], c.at).find("OpenForWriting") != std::string::npos) continue;
    note(c.at, "fdopen to write");
  }
  for (const char* name : {"posix_fallocate", "posix_fallocate64", "fallocate", "sendfile", "sendfile64", "copy_file_range",
                           "splice", "vmsplice", "tee"})
    for (const Call& c : CallsOf(text, name))
      if (c.qualifier != "." && c.qualifier != "std::") note(c.at, name);
}

// The calls that name a system call by its number: those that write (unlink, rename, open ...), or
// whose number the scan cannot read.
void RawSystemCalls(const std::string& text, const std::function<void(std::size_t, const std::string&)>& note) {
  static const char* const kWriting[] = {
      "open", "openat", "openat2", "creat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "link",
      "linkat", "symlink", "symlinkat", "mkdir", "mkdirat", "rmdir", "mknod", "mknodat", "truncate", "ftruncate",
      "chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "utimensat",
      "futimesat", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
      "fallocate", "sendfile", "copy_file_range", "splice", "write", "pwrite64", "writev", "pwritev", "pwritev2"};
  for (const Call& c : CallsOf(text, "syscall")) {
    const std::vector<std::string> args = ArgumentList(text, c.paren);
    if (c.qualifier == "." || args.empty()) continue;
    const std::string number = args[0].rfind("SYS_", 0) == 0 ? args[0].substr(4) : std::string();
    const bool writes = number.empty() || std::any_of(std::begin(kWriting), std::end(kWriting),
                                                      [&](const char* w) { return number == w; });
    if (writes) note(c.at, "syscall(" + args[0] + ")");
  }
  // A program started writes what it likes.
  for (const char* name : {"system", "popen", "execv", "execve", "execvp", "execvpe", "execl", "execlp", "execle",
                           "fexecve", "posix_spawn", "posix_spawnp"})
    for (const Call& c : CallsOf(text, name))
      if (c.qualifier.empty() || c.qualifier == "::" || c.qualifier == "std::") note(c.at, name);
}

// Qt's and the C++ library's writers the other rules do not see: a filebuf (opened to write as a
// stream is), a QFile made by new, make_unique or as a temporary, an image saved (QImage, QPixmap,
// QPicture: save with a file name; QImageWriter), the settings of QSettings.
void LibraryWriters(const std::string& text, const std::function<void(std::size_t, const std::string&)>& note) {
  // Each use of `word` as a word, but in an #include line.
  const auto words = [&](const char* word, const std::function<void(std::size_t)>& each) {
    const std::size_t size = std::strlen(word);
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      if ((at > 0 && IsWordChar(text[at - 1])) || IsWordChar(text[at + size])) continue;
      const std::size_t line = text.rfind('\n', at);
      if (text.compare(line == std::string::npos ? 0 : line + 1, 8, "#include") == 0) continue;
      each(at);
    }
  };
  for (const char* type : {"filebuf", "wfilebuf", "basic_filebuf", "QSettings", "QImageWriter"})
    words(type, [&](std::size_t at) { note(at, type); });
  words("QFile", [&](std::size_t at) {
    const std::size_t after = at + 5;
    const bool made = text.compare(after, 1, "(") == 0 || text.compare(after, 1, "{") == 0 ||
                      text.compare(after, 1, ">") == 0 || (at >= 4 && text.compare(at - 4, 4, "new ") == 0);
    if (made) note(at, "a QFile made");
  });
  const bool images = text.find("QImage") != std::string::npos || text.find("QPixmap") != std::string::npos ||
                      text.find("QPicture") != std::string::npos;
  if (images)
    for (const Call& c : CallsOf(text, "save"))
      if (c.qualifier == "." && !Arguments(text, c.paren).empty()) note(c.at, "an image saved");
}

// What in `source` opens a path for writing or changes an entry other than through the door, one
// line each ("<line>: <what>").
std::vector<std::string> WritesIn(const std::string& source) {
  const std::string text = WithoutComments(source);
  std::vector<std::pair<std::size_t, std::string>> found;
  const auto note = [&](std::size_t at, const std::string& what) { found.emplace_back(at, what); };
  const bool posix = text.find("<unistd.h>") != std::string::npos || text.find("<fcntl.h>") != std::string::npos ||
                     text.find("<sys/stat.h>") != std::string::npos || text.find("<cstdio>") != std::string::npos ||
                     text.find("<stdio.h>") != std::string::npos;
  // A path opened to be written.
  for (const char* name : {"open", "open64", "openat", "openat2"})
    for (const Call& c : CallsOf(text, name)) {
      if (c.qualifier == "." || (c.qualifier.empty() && !posix)) continue;
      const std::string args = Arguments(text, c.paren);
      bool writes = false;
      for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"})
        if (!writes && args.find(flag) != std::string::npos) {
          note(c.at, std::string(name) + " with " + flag);
          writes = true;
        }
      // Flags the scan cannot read (a variable, openat2's how) may write.
      const std::vector<std::string> list = ArgumentList(text, c.paren);
      const std::size_t flags = std::string_view(name).rfind("openat", 0) == 0 ? 2 : 1;
      if (!writes && (std::string_view(name) == "openat2" || (list.size() > flags && !SpeltOut(list[flags]))))
        note(c.at, std::string(name) + " with flags not spelt out");
    }
  for (const char* name : {"fopen", "fopen64", "freopen"})
    for (const Call& c : CallsOf(text, name)) {
      const std::string args = Arguments(text, c.paren);
      const std::size_t quote = args.rfind('"', args.size() - 1);
      const std::size_t begin = quote == std::string::npos ? std::string::npos : args.rfind('"', quote - 1);
      const std::string mode = begin == std::string::npos ? "?" : args.substr(begin + 1, quote - begin - 1);
      if (mode.find_first_of("wa+?") != std::string::npos) note(c.at, std::string(name) + " \"" + mode + "\"");
    }
  for (const char* name : {"creat", "mkstemp", "mkostemp", "mkstemps", "mkdtemp", "mkfifo", "mkfifoat", "mknod",
                           "mknodat", "mkdirat", "unlinkat", "renameat", "renameat2", "linkat", "symlinkat",
                           "rmdir", "remove_all", "create_directory", "create_directories", "copy_file",
                           "create_symlink", "create_directory_symlink", "create_hard_link", "resize_file",
                           "copy_symlink",
                           // A file's mode, owner, times or attributes changed by its name (which
                           // follows a link); on a descriptor the door opened (fchmod, fchown,
                           // futimens, ftruncate) they are the door's file.
                           "chmod", "lchmod", "fchmodat", "chown", "lchown", "fchownat", "utime", "utimes",
                           "lutimes", "utimensat", "futimesat", "setxattr", "lsetxattr", "removexattr",
                           "lremovexattr"})
    for (const Call& c : CallsOf(text, name))
      if (c.qualifier != ".") note(c.at, name);
  // std::filesystem's changes of a file's mode and times (the times read back take a path and at
  // most an error code).
  const bool filesystem = text.find("<filesystem>") != std::string::npos;
  for (const char* name : {"permissions", "last_write_time"})
    for (const Call& c : CallsOf(text, name)) {
      const bool qualified = c.qualifier == "fs::" || c.qualifier == "std::filesystem::" || c.qualifier == "filesystem::";
      if (!qualified && !(c.qualifier.empty() && filesystem)) continue;
      int commas = 0;
      const std::string args = Arguments(text, c.paren, &commas);
      if (std::string_view(name) == "last_write_time") {
        const std::size_t comma = args.find(',');
        std::string second = comma == std::string::npos ? std::string() : args.substr(comma + 1);
        second.erase(0, second.find_first_not_of(" \n\t"));
        second.erase(second.find_last_not_of(" \n\t") + 1);
        const bool errorCode = commas == 1 && text.find("error_code " + second) != std::string::npos;
        if (commas == 0 || errorCode) continue;
      }
      note(c.at, std::string(name));
    }
  // Names that code also gives its own functions: the system's, when called as such.
  for (const char* name : {"unlink", "mkdir", "truncate", "rename", "link", "symlink"})
    for (const Call& c : CallsOf(text, name)) {
      const bool system = c.qualifier == "::" || c.qualifier == "std::" || c.qualifier == "fs::" ||
                          c.qualifier == "std::filesystem::" || c.qualifier == "filesystem::" ||
                          (c.qualifier.empty() && posix && std::string_view(name) != "link");
      if (system) note(c.at, name);
    }
  for (const Call& c : CallsOf(text, "remove")) {
    int commas = 0;
    Arguments(text, c.paren, &commas);
    // std::remove(first, last, value) is the algorithm; the one of a path takes one argument.
    if ((c.qualifier == "::" || c.qualifier == "std::" || c.qualifier == "fs::" || c.qualifier == "std::filesystem::" ||
         c.qualifier == "filesystem::") &&
        (commas == 0 || c.qualifier.find("fs::") != std::string::npos || c.qualifier.find("filesystem") != std::string::npos))
      note(c.at, c.qualifier + "remove");
  }
  for (const Call& c : CallsOf(text, "copy"))
    if (c.qualifier == "fs::" || c.qualifier == "std::filesystem::" || c.qualifier == "filesystem::") note(c.at, "copy");
  // Streams and Qt's own writers.
  for (const char* type : {"ofstream", "wofstream", "QSaveFile", "QTemporaryFile", "QLockFile"})
    for (std::size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + 1))
      if ((at == 0 || !IsWordChar(text[at - 1])) && !IsWordChar(text[at + std::strlen(type)])) note(at, type);
  for (std::size_t at = text.find("fstream"); at != std::string::npos; at = text.find("fstream", at + 1)) {
    if (at > 0 && (IsWordChar(text[at - 1]) && text[at - 1] != ':')) continue;  // ifstream, ofstream
    if (IsWordChar(text[at + 7]) || (at > 0 && text[at - 1] == '<')) continue;  // #include <fstream>
    note(at, "fstream");
  }
  for (const char* name : {"QFile", "QDir"})
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      if ((at > 0 && IsWordChar(text[at - 1])) || IsWordChar(text[at + std::strlen(name)])) continue;
      // QFile f(path) / QFile f; QFile::remove(...); QDir(...).mkpath(...).
      std::size_t next = at + std::strlen(name);
      if (text.compare(next, 2, "::") == 0) {
        const std::size_t end = next + 2;
        std::size_t stop = end;
        while (stop < text.size() && IsWordChar(text[stop])) ++stop;
        const std::string member = text.substr(end, stop - end);
        for (const char* mutator : {"remove", "rename", "copy", "link", "resize", "setPermissions", "moveToTrash"})
          if (member == mutator) note(at, std::string(name) + "::" + member);
        continue;
      }
      const std::size_t semicolon = text.find(';', next);
      const std::string statement = text.substr(next, semicolon == std::string::npos ? std::string::npos : semicolon - next);
      if (std::string_view(name) == "QFile" && statement.size() > 1 && statement[0] == ' ' && IsWordChar(statement[1]))
        note(at, "a QFile");
      const auto changes = [&](std::size_t where, const std::string& code, const std::string& as) {
        for (const char* mutator : {".mkdir(", ".mkpath(", ".remove(", ".rename(", ".rmdir(", ".rmpath(",
                                    ".removeRecursively(", ".setPermissions(", ".resize(", ".link(", ".copy(",
                                    ".moveToTrash("})
          if (code.find(mutator) != std::string::npos) note(where, as + mutator);
      };
      changes(at, statement, name);
      // A folder kept in a variable (QDir dir(path);) and changed by a later statement.
      if (std::string_view(name) == "QDir" && statement.size() > 1 && statement[0] == ' ' && IsWordChar(statement[1])) {
        std::size_t end = 1;
        while (end < statement.size() && IsWordChar(statement[end])) ++end;
        const std::string variable = statement.substr(1, end - 1);
        for (std::size_t use = text.find(variable + ".", next); use != std::string::npos;
             use = text.find(variable + ".", use + 1)) {
          if (use > 0 && IsWordChar(text[use - 1])) continue;
          const std::size_t open = text.find('(', use);
          if (open != std::string::npos) changes(use, text.substr(use + variable.size(), open + 1 - use - variable.size()), variable);
        }
      }
    }
  for (std::size_t at = text.find("setOutputFileName"); at != std::string::npos; at = text.find("setOutputFileName", at + 1))
    note(at, "setOutputFileName");
  DescriptorWrites(text, note);
  RawSystemCalls(text, note);
  LibraryWriters(text, note);
  std::vector<std::string> lines;
  std::sort(found.begin(), found.end());
  for (const auto& [at, what] : found)
    lines.push_back(std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
                    ": " + what);
  return lines;
}

}  // namespace write_scan

// The scan finds each way of writing it is meant to find, and leaves alone what only reads or only
// shares a name.
TEST(WriteScan, TellsWritesFromReadsAndNamesake) {
  const struct {
    const char* code;
    bool write;
  } cases[] = {
      {"#include <fcntl.h>\nint f = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);", true},
      {"#include <fcntl.h>\nint f = ::open(p.c_str(),\n    O_RDONLY | O_CLOEXEC);", false},
      {"#include <fcntl.h>\nint f = open(p, O_RDWR);", true},
      {"#include <fcntl.h>\nint f = ::openat(dir, name, O_APPEND | O_WRONLY);", true},
      {"std::FILE* f = std::fopen(\"/proc/stat\", \"re\");", false},
      {"std::FILE* f = std::fopen(path.c_str(), \"ab\");", true},
      {"std::FILE* f = std::fopen(path.c_str(), mode);", true},
      {"std::ofstream out(path);", true},
      {"std::ifstream in(path, std::ios::binary);", false},
      {"std::fstream both(path);", true},
      {"#include <fstream>\n", false},
      {"#include <cstdio>\nstd::rename(a.c_str(), b.c_str());", true},
      {"#include <unistd.h>\n::unlink(p.c_str());", true},
      {"#include <unistd.h>\nunlink(p.c_str());", true},
      {"const auto unlink = [&](int u) {};\nunlink(v);", false},
      {"v.erase(std::remove(v.begin(), v.end(), x), v.end());", false},
      {"std::remove(path.c_str());", true},
      {"fs::remove(path, ec);", true},
      {"std::filesystem::create_directories(folder, ec);", true},
      {"fs::copy(a, b);", true},
      {"std::copy(a.begin(), a.end(), out);", false},
      {"#include <sys/stat.h>\n::mkdir(p.c_str(), 0777);", true},
      {"if (::ftruncate(fd, 0) != 0) {}", false},
      {"int fd = ::mkstemp(temp.data());", true},
      {"::link(a.c_str(), b.c_str());", true},
      {"node.link(other);", false},
      {"QFile file(path);\nfile.open(QIODevice::WriteOnly);", true},
      {"const QString name = QFile::decodeName(bytes);", false},
      {"QFile::remove(path);", true},
      {"QDir(folder).mkpath(\".\");", true},
      {"printer.setOutputFileName(name);", true},
      {"// ::unlink(p.c_str()); in a comment\n", false},
      {"/* std::ofstream out(path); */\n", false},
      {"text.remove(mark);", false},
      {"#include <sys/stat.h>\n::chmod(temporary.c_str(), 0644);", true},
      {"chmod(path, mode);", true},
      {"::fchmod(fd, st.st_mode & 07777);", false},
      {"::fchmodat(dir, name, 0600, 0);", true},
      {"::lchown(p.c_str(), uid, gid);", true},
      {"::utimensat(AT_FDCWD, p.c_str(), times, 0);", true},
      {"::futimens(fd, times);", false},
      {"::utimes(p, tv);", true},
      {"::truncate(p.c_str(), 0);", true},
      {"::setxattr(p, \"user.x\", v, n, 0);", true},
      {"::removexattr(p, \"user.x\");", true},
      {"fs::permissions(p, fs::perms::owner_all);", true},
      {"std::filesystem::permissions(p, perms, fs::perm_options::add, ec);", true},
      {"const auto mode = fs::status(p).permissions();", false},
      {"fs::resize_file(p, 0);", true},
      {"fs::last_write_time(p, when);", true},
      {"fs::last_write_time(p, when, ec);", true},
      {"const auto when = fs::last_write_time(p);", false},
      {"std::error_code ec;\nconst auto when = fs::last_write_time(p, ec);", false},
      {"fs::rename(a, b);", true},
      {"fs::create_hard_link(a, b);", true},
      {"QFile::setPermissions(path, QFileDevice::ReadOwner);", true},
      {"QFile(path).setPermissions(QFileDevice::ReadOwner);", true},
      {"QFile::resize(path, 0);", true},
      {"QDir dir(folder);\nif (!dir.exists()) dir.mkpath(\".\");", true},
      {"QDir dir(folder);\nconst auto names = dir.entryList();", false},
      {"QSaveFile file(path);", true},
      // Writes past the door in forms the scan reads for what they do.
      {"#include <fcntl.h>\nconst int flags = O_WRONLY | O_CREAT;\nint fd = ::open(p.c_str(), flags, 0644);", true},
      {"#include <fcntl.h>\nint fd = ::openat(dir, name, how.flags);", true},
      {"#include <fcntl.h>\nint fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);", false},
      {"#include <fcntl.h>\nint fd = ::open(p.c_str(), O_RDONLY);\n::fchmod(fd, 0777);", true},
      {"#include <fcntl.h>\nconst int fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));\nif (::ftruncate(fd, 0) != 0) {}", true},
      {"const int fd = OpenForWriting(path, WriteOpen::kTruncate);\n::fchmod(fd, 0644);", false},
      {"#include <fcntl.h>\nint a = ::open(p, O_RDONLY);\nint Keep(int fd) { return ::fchmod(fd, 0600); }", false},
      {"::posix_fallocate(fd, 0, size);", true},
      {"::sendfile(out, in, nullptr, size);", true},
      {"::syscall(SYS_unlink, p.c_str());", true},
      {"::syscall(number, p.c_str());", true},
      {"const long id = ::syscall(SYS_gettid);", false},
      {"std::system(command.c_str());", true},
      {"const auto now = std::chrono::system_clock::now();", false},
      {"std::FILE* f = ::fdopen(fd, \"w\");", true},
      {"std::FILE* f = ::fdopen(fd, \"rb\");", false},
      {"const int fd = OpenForWriting(path, how);\nstd::FILE* f = ::fdopen(fd, mode);", false},
      {"std::filebuf buffer;\nbuffer.open(path, std::ios::out);", true},
      {"auto* file = new QFile(path);\nfile->open(QIODevice::WriteOnly);", true},
      {"auto file = std::make_unique<QFile>(path);", true},
      {"QImage image(10, 10, QImage::Format_RGB32);\nimage.save(path);", true},
      {"QImage image(10, 10, QImage::Format_RGB32);\npainter.save();", false},
      {"QSettings settings(path, QSettings::IniFormat);\nsettings.setValue(\"k\", 1);", true},
      {"#include <QSettings>\n", false},
      // A number's digit separators open no character: what follows is read.
      {"const long ns = 1'000'000'000;\n// never system(\"rm\") here\nconst int n = 2;", false},
      {"const long ns = 1'000;\nstd::system(command.c_str());", true},
      {"fs::copy_symlink(a, b);", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(!write_scan::WritesIn(c.code).empty(), c.write);
  }
}

// No product code opens a path for writing, or changes an entry, but through the door.
TEST(WriteScan, OnlyTheDoorWrites) {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "run through ctest, or set CORVANE_SOURCE_DIR to the source tree";
  const fs::path root(source);
  std::string writers;
  std::size_t scanned = 0;
  for (const char* layer : {"platform", "core", "network", "netfiles", "dtainput", "paths", "supply", "estimation",
                            "tollod", "session", "dialogs", "app"}) {
    ASSERT_TRUE(fs::is_directory(root / layer)) << (root / layer);
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".hpp")) continue;
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      if (relative == "platform/WriteDoor.cpp") continue;
      ++scanned;
      for (const std::string& line : write_scan::WritesIn(test_files::ReadBytes(entry.path())))
        writers += "\n  " + relative + ":" + line;
    }
  }
  EXPECT_GT(scanned, 100u);
  EXPECT_TRUE(writers.empty()) << "writes past the door (platform/WriteDoor.h):" << writers;
}
