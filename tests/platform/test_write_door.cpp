#include "platform/Folders.h"
#include "platform/RegularFile.h"
#include "platform/WriteDoor.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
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

TEST(WithinRule, ComparesStepByStep) {
  EXPECT_TRUE(platform::Within("/a/b", "/a/b"));
  EXPECT_TRUE(platform::Within("/a/b/c", "/a/b"));
  EXPECT_FALSE(platform::Within("/a/bc", "/a/b"));
  EXPECT_FALSE(platform::Within("/a", "/a/b"));
  EXPECT_TRUE(platform::Within("/a", "/"));
  EXPECT_FALSE(platform::Within("", "/a"));
}

}  // namespace
