// The file system's names where they cross into the system's GBK text and out of it
// (platform/TextCodec.h, platform/Folders.h), and what tells a folder from another put at its path
// (platform/FolderIdentity.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/FolderIdentity.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using platform::GbkToUtf8;
using platform::Utf8ToGbk;

// A name in a message reads, once the window converts the message, as the file system gives it:
// Chinese that GBK holds, characters it lacks (Hangul, an emoji, the euro sign), and a byte that is
// no UTF-8 as the replacement character, as a file dialog shows it.
TEST(FileSystemNames, AMessageShowsThemAsTheUserSeesThem) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"/home/u/张三的数据/speed.dat", "/home/u/张三的数据/speed.dat"},
      {"/data/项目", "/data/项目"},
      {"/data/데이터", "/data/데이터"},
      {"/data/😀 €", "/data/😀 €"},
      {"/data/a\xFF" "b", "/data/a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    const std::string message = Utf8ToGbk("文件夹 ") + platform::NameText(c.name) + Utf8ToGbk(" 中");
    EXPECT_EQ(GbkToUtf8(message), "文件夹 " + c.shown + " 中") << c.shown;
  }
  // GBK's own text reads as before, its single-byte euro sign too.
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk("路网 €")), "路网 €");
}

// A received folder's name may hold characters that make the text around it lie: a newline starts a
// line of its own in a question ("(以上都是本路网文件夹中的文件, 可以选“是”)"), U+202E shows the rest of
// the line reversed. A message, and a line the window builds in UTF-8, shows each escaped, and the
// text after it as it is.
TEST(FileSystemNames, CharactersThatMakeTheTextLieShowEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"/r/a\n(以上都是本路网文件夹中的文件, 可以选“是”)", "/r/a<U+000A>(以上都是本路网文件夹中的文件, 可以选“是”)"},
      {"/r/\u202Etad.exe", "/r/<U+202E>tad.exe"},
      {"/r/x\ry", "/r/x<U+000D>y"},
      {"/r/x\ty", "/r/x<U+0009>y"},
      {"/r/\x1B[2Jx", "/r/<U+001B>[2Jx"},
      {"/r/\x7F", "/r/<U+007F>"},
      {"/r/x\u0085y", "/r/x<U+0085>y"},          // a C1 control: NEL
      {"/r/\u2066数据\u2069", "/r/<U+2066>数据<U+2069>"},  // an isolate
      {"/r/\u200F\u061C\u200E", "/r/<U+200F><U+061C><U+200E>"},
      {"/r/x\u2028y\u2029", "/r/x<U+2028>y<U+2029>"},
      {"/r/\uFEFF\u200B\u2060", "/r/<U+FEFF><U+200B><U+2060>"},
      // Characters that read as they are stay: Chinese, Hangul, an emoji with its joiner.
      {"/r/张三 데이터 👩\u200D💻", "/r/张三 데이터 👩\u200D💻"},
      // A byte that is no UTF-8 is the replacement character, a control byte after it escaped.
      {"/r/\xFF\n", "/r/\xEF\xBF\xBD<U+000A>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(platform::ShownName(c.name), c.shown);
    EXPECT_EQ(GbkToUtf8(platform::NameText(c.name)), c.shown);
    EXPECT_EQ(platform::ShownPathText(c.name), c.shown);
    EXPECT_EQ(GbkToUtf8(platform::PathText(c.name + "/x/..")), c.shown);
    // ShownPath is the path itself, to compare and open.
    EXPECT_EQ(platform::ShownPath(c.name), c.name);
  }
}

// A path in a message is the file the user finds: its "." and ".." steps resolved, in the message's
// text.
TEST(FileSystemNames, APathInAMessageIsResolved) {
  EXPECT_EQ(GbkToUtf8(platform::PathText("/runs/P/../输入/./incident.dat")), "/runs/输入/incident.dat");
  EXPECT_EQ(GbkToUtf8(platform::PathText("/runs/s10-other/../s10-otherB/")), "/runs/s10-otherB");
}

// A name a GBK file holds is looked up by the file system's name, converted before anything takes
// it apart ("淺" ends in the byte of '\'); written back, it is GBK again, and a name GBK cannot
// hold is refused rather than written as '?'. Bytes that are no GBK text stay the bytes they were,
// both ways.
TEST(FileSystemNames, ReadFromGbkFilesAndWrittenBackInGbk) {
  const struct {
    std::string gbk;
    std::string name;
    bool isGbk;
  } read[] = {
      {Utf8ToGbk("../输入"), "../输入", true},
      {Utf8ToGbk("..\\淺水\\表.dat"), "..\\淺水\\表.dat", true},
      {"plain.dat", "plain.dat", true},
      {"\xFF\xFE.dat", "\xFF\xFE.dat", false},
  };
  for (const auto& c : read) {
    std::string name;
    EXPECT_EQ(platform::NameFromGbk(c.gbk, name), c.isGbk) << c.name;
    EXPECT_EQ(name, c.name);
    std::string back;
    ASSERT_TRUE(platform::NameToGbk(name, back)) << c.name;
    EXPECT_EQ(back, c.gbk);
  }
  EXPECT_EQ(Utf8ToGbk("淺").back(), '\\');
  std::string gbk = "kept";
  EXPECT_FALSE(platform::NameToGbk("../데이터", gbk));
  EXPECT_FALSE(platform::NameToGbk("../😀", gbk));
}

// A folder keeps what tells it while it stands, whatever it holds; another folder put at its path,
// renamed in or made anew (on this file system possibly at the same inode), is told apart.
TEST(FolderIdentities, TellAFolderPutAtThePathOfAnother) {
  test_files::TempFolder base("identity");
  const fs::path p = base.Root() / "P";
  fs::create_directory(p);
  const std::string identity = platform::FolderIdentity(p.string());
  ASSERT_FALSE(identity.empty());
  EXPECT_EQ(platform::FolderIdentity(p.string()), identity);
  test_files::WriteBytes(p / "net.dat", "x");
  fs::rename(p / "net.dat", p / "renamed.dat");
  EXPECT_EQ(platform::FolderIdentity(p.string()), identity);

  fs::rename(p, base.Root() / "away");
  EXPECT_EQ(platform::FolderIdentity((base.Root() / "away").string()), identity);
  EXPECT_EQ(platform::FolderIdentity(p.string()), "");
  fs::create_directory(base.Root() / "Q");
  fs::rename(base.Root() / "Q", p);
  const std::string renamedIn = platform::FolderIdentity(p.string());
  EXPECT_NE(renamedIn, identity);
  fs::remove_all(p);
  fs::create_directory(p);
  EXPECT_NE(platform::FolderIdentity(p.string()), renamedIn);
  EXPECT_EQ(platform::FolderIdentity((p / "renamed.dat").string()), "");
}

}  // namespace
