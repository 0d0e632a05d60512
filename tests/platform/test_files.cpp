#include "platform/AtomicSave.h"
#include "platform/FolderEntries.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/SaveRecord.h"
#include "platform/ThreadStart.h"
#include "platform/WholeFile.h"
#include "platform/WriteDoor.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Fifo.h"
#include "tests/support/ListingFailure.h"
#include "tests/support/MemoryRefusal.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/ProcessStart.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class Folder : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::string Read(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(Path(name), bytes)) << name;
    return bytes;
  }
  // Raw bytes, not through the text-mode writer.
  void Put(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(test_files::WriteBytes(Path(name), bytes)) << name;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  test_files::TempFolder folder_{"platform"};
  const fs::path& dir_ = folder_.Root();
};

using TextFiles = Folder;
using AtomicSaves = Folder;

TEST_F(TextFiles, WriterEmitsCrLfForEveryLineEnd) {
  {
    platform::TextFileWriter w(Path("out.txt"));
    ASSERT_TRUE(w.IsOpen());
    w.Write("[Nodes] : 2\n{\n");
    w.Printf("%d\t%.2f\t\"%s\"\n", 3, 2.5, "\xC2\xB7");
    w.Write("no end");
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(Read("out.txt"), "[Nodes] : 2\r\n{\r\n3\t2.50\t\"\xC2\xB7\"\r\nno end");

  platform::TextFileWriter append(Path("out.txt"), platform::TextFileWriter::Mode::Append);
  append.Write("\n\r\n");
  EXPECT_TRUE(append.Close());
  EXPECT_EQ(Read("out.txt"), "[Nodes] : 2\r\n{\r\n3\t2.50\t\"\xC2\xB7\"\r\nno end\r\n\r\r\n");

  platform::TextFileWriter again(Path("out.txt"));  // truncates
  again.Write("x\n");
  EXPECT_TRUE(again.Close());
  EXPECT_EQ(Read("out.txt"), "x\r\n");

  // Bytes go as they are: a file edited in place keeps its own line ends.
  platform::TextFileWriter bytes(Path("out.txt"));
  bytes.WriteBytes("a\nb\r\nc\r");
  EXPECT_TRUE(bytes.Close());
  EXPECT_EQ(Read("out.txt"), "a\nb\r\nc\r");
}

TEST_F(TextFiles, WriterThatCannotOpenIgnoresWritesAndReportsIt) {
  platform::TextFileWriter w(Path("missing/out.txt"));
  EXPECT_FALSE(w.IsOpen());
  EXPECT_NE(w.Error().find("missing/out.txt"), std::string::npos) << w.Error();
  w.Printf("%d\n", 1);
  EXPECT_FALSE(w.Close());
  EXPECT_FALSE(platform::FileExists(Path("missing/out.txt")));

  platform::TextFileWriter exclusive;
  Put("taken.txt", "old");
  EXPECT_FALSE(exclusive.Open(Path("taken.txt"), platform::TextFileWriter::Mode::CreateNew));
  EXPECT_EQ(Read("taken.txt"), "old");
}

TEST_F(TextFiles, ReaderAcceptsCrLfAndLfAndAFinalLineWithoutEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"l1\r\nl2\nl3", {"l1", "l2", "l3"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},  // a lone CR is text
      {"\n", {""}},
      {"", {}},
      {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
  };
  for (const Case& c : cases) {
    Put("in.txt", c.bytes);
    platform::TextLineReader reader(Path("in.txt"));
    ASSERT_TRUE(reader.IsOpen());
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.bytes;
    EXPECT_FALSE(reader.ReadLine(line));
  }

  platform::TextLineReader missing(Path("nothing.txt"));
  std::string line = "stale";
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.ReadLine(line));
  EXPECT_EQ(line, "");
}

TEST_F(TextFiles, WholeFileAndExistence) {
  Put("w.bin", std::string("\xC2\xB7\r\n\0z", 6));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(Path("w.bin"), bytes));
  EXPECT_EQ(bytes, std::string("\xC2\xB7\r\n\0z", 6));
  EXPECT_TRUE(platform::FileExists(Path("w.bin")));
  EXPECT_TRUE(platform::RemoveFile(Path("w.bin")));
  EXPECT_FALSE(platform::FileExists(Path("w.bin")));
  EXPECT_FALSE(platform::RemoveFile(Path("w.bin")));
  EXPECT_FALSE(platform::ReadWholeFile(Path("w.bin"), bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(TextFiles, WholeFileGivesTheBytesOrFails) {
  Put("w.bin", std::string("\xC2\xB7\r\n\0z", 6));
  Put("empty.bin", "");
  fs::create_directories(dir_ / "folder");
  platform::WholeFile file;
  ASSERT_TRUE(file.Read(Path("w.bin")));
  // What is written to the file afterwards does not reach the bytes read.
  Put("w.bin", "changed");
  EXPECT_EQ(file.Bytes(), std::string_view("\xC2\xB7\r\n\0z", 6));
  ASSERT_TRUE(file.Read(Path("empty.bin")));
  EXPECT_TRUE(file.Bytes().empty());
  // A missing file and a folder give nothing, whatever was read before.
  ASSERT_TRUE(file.Read(Path("w.bin")));
  EXPECT_FALSE(file.Read(Path("missing.bin")));
  EXPECT_TRUE(file.Bytes().empty());
  EXPECT_FALSE(file.Read(Path("folder")));
  EXPECT_TRUE(file.Bytes().empty());

  // A large file is read in ranges at once: every byte lands where it belongs.
  std::string large(std::size_t(33) << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) % 251);
  Put("large.bin", large);
  ASSERT_TRUE(file.Read(Path("large.bin")));
  EXPECT_TRUE(file.Bytes() == large);
}

// A FIFO where a file belongs is refused at once by every reader, with its own reason: opened as
// a file it would hold the reader until some writer came. A folder is refused as a folder.
TEST_F(TextFiles, EveryReaderRefusesWhatIsNotARegularFileAtOnce) {
  test_fifo::Fifo fifo(Path("flow.dat"));
  fs::create_directories(dir_ / "folder");
  const struct {
    const char* name;
    int code;
  } cases[] = {{"flow.dat", platform::kNotRegularFile}, {"folder", EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    errno = 0;
    EXPECT_EQ(platform::OpenRegularFile(path), -1);
    EXPECT_EQ(errno, c.code);
    std::string bytes = "old";
    int code = 0;
    EXPECT_FALSE(platform::ReadWholeFile(path, bytes, &code));
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(bytes.empty());
    platform::WholeFile whole;
    EXPECT_FALSE(whole.Read(path));
    platform::TextLineReader lines;
    EXPECT_FALSE(lines.Open(path));
    platform::RegularFileStream stream(path);
    EXPECT_FALSE(stream.is_open());
    EXPECT_FALSE(stream);
    EXPECT_EQ(stream.OpenError(), c.code);
  }
  EXPECT_FALSE(fifo.Released());
  EXPECT_EQ(platform::GbkToUtf8(platform::SystemErrorText(platform::kNotRegularFile)),
            "这不是普通文件 (而是管道、设备或套接字), 不能读取");
  EXPECT_EQ(platform::SystemErrorDetail(platform::kNotRegularFile), "not a regular file");

  // A regular file reads through the stream byte for byte, in small and large pieces.
  std::string text(200000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 31) % 253);
  Put("regular.bin", text);
  platform::RegularFileStream stream(Path("regular.bin"));
  ASSERT_TRUE(stream.is_open());
  std::string read(3, '\0');
  stream.read(read.data(), 3);
  read.resize(text.size());
  stream.read(read.data() + 3, static_cast<std::streamsize>(text.size() - 3));
  EXPECT_EQ(stream.gcount(), static_cast<std::streamsize>(text.size() - 3));
  EXPECT_TRUE(read == text);
  EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
  // A read from a position (the run inputs' readers start some reads there).
  stream.clear();
  stream.seekg(100001);
  EXPECT_EQ(stream.tellg(), std::streampos(100001));
  EXPECT_EQ(stream.get(), static_cast<unsigned char>(text[100001]));
  stream.seekg(-2, std::ios::cur);
  EXPECT_EQ(stream.get(), static_cast<unsigned char>(text[100000]));
}

// A thread start the system refuses gives an empty thread, never an exception; a test's limit
// refuses the starts after the first ones alike.
TEST(ThreadStarts, ARefusedStartGivesAnEmptyThread) {
  std::atomic<int> ran{0};
  {
    test_threads::NoNewThreads none;
    ASSERT_TRUE(test_threads::NoNewThreads::Refused());
    std::thread refused = platform::StartThread([&ran] { ++ran; });
    EXPECT_FALSE(refused.joinable());
  }
  {
    platform::ThreadStartLimit one(1);
    std::thread first = platform::StartThread([&ran] { ++ran; });
    std::thread second = platform::StartThread([&ran] { ++ran; });
    ASSERT_TRUE(first.joinable());
    first.join();
    EXPECT_FALSE(second.joinable());
    EXPECT_EQ(one.Refused(), 1);
  }
  {
    // The thread's own record is memory: without it there is no thread either.
    test_memory::MemoryRefusal noRoom(0);
    std::thread refused = platform::StartThread([&ran] { ++ran; });
    EXPECT_FALSE(refused.joinable());
    EXPECT_EQ(noRoom.Refused(), 1);
  }
  std::thread again = platform::StartThread([&ran] { ++ran; });
  ASSERT_TRUE(again.joinable());
  again.join();
  EXPECT_EQ(ran.load(), 2);
}

// A large file read in ranges on several threads reads the same where the system gives no thread
// for a range, the first or one after others started: the calling thread reads that range.
TEST_F(TextFiles, ALargeFileReadsTheSameWhenThreadsAreRefused) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  std::string large(48 * kMiB + 1, '\0');  // three ranges where the cores allow
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) % 251);
  Put("large.bin", large);
  cpu_set_t cores;
  ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
  const int ranges = std::clamp(static_cast<int>(large.size() / (16 * kMiB)), 1, std::max(1, CPU_COUNT(&cores) - 1));
  platform::WholeFile file;
  {
    test_threads::NoNewThreads none;
    ASSERT_TRUE(file.Read(Path("large.bin")));
    EXPECT_TRUE(file.Bytes() == large);
  }
  {
    platform::ThreadStartLimit one(1);
    ASSERT_TRUE(file.Read(Path("large.bin")));
    EXPECT_TRUE(file.Bytes() == large);
    EXPECT_EQ(one.Refused(), std::max(0, ranges - 2));
  }
}

// The same read where the system refuses memory at any allocation, the record of a thread for a
// range after others started among them: a std::bad_alloc out of the read, or the same bytes;
// never the end of the program (a started thread left joinable in the list ends it).
TEST_F(TextFiles, ALargeFileReadRefusedMemoryAnywhereFailsOrReadsTheSame) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  const std::string large(48 * kMiB + 1, 'x');
  Put("large.bin", large);
  platform::WholeFile file;
  bool read = false;
  long long given = 0;
  for (; !read && given < 1000; ++given) {
    SCOPED_TRACE(given);
    bool ok = false;
    const int refused = test_memory::RefusedWhile(given, [&] { ok = file.Read(Path("large.bin")); });
    read = refused == 0;
    if (ok) {
      EXPECT_TRUE(file.Bytes() == large);
    }
    file.Release();
  }
  EXPECT_TRUE(read) << "every read met the limit";
  EXPECT_GT(given, 2) << "no allocation was refused";
}

// A folder's entries as the system lists them, each with its kind; a folder that cannot be read
// says why.
TEST_F(TextFiles, AFolderListsItsEntriesOrSaysWhyNot) {
  Put("file.dat", "x");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "file.dat", dir_ / "to-file");
  fs::create_symlink(dir_ / "sub", dir_ / "to-sub");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  std::vector<platform::FolderEntry> entries;
  int error = 0;
  ASSERT_TRUE(platform::ReadFolder(dir_.string(), entries, &error)) << error;
  std::set<std::string> listed;
  for (const platform::FolderEntry& e : entries)
    listed.insert(e.name + (e.regularFile ? " file" : "") + (e.link ? " link" : ""));
  EXPECT_EQ(listed, (std::set<std::string>{"file.dat file", "sub", "to-file file link", "to-sub link", "dangling link"}));

  struct Case {
    std::string folder;
    int error;
  };
  for (const Case& c : {Case{Path("missing"), ENOENT}, Case{Path("file.dat"), ENOTDIR}, Case{"", ENOENT}}) {
    SCOPED_TRACE(c.folder);
    entries.assign(1, {});
    error = 0;
    EXPECT_FALSE(platform::ReadFolder(c.folder, entries, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(entries.empty());
  }
}

// A listing that fails part way (a disk that fails mid-read) is no folder read to its end: false,
// with why. What reads folders says what it could not look at: the sorted names are none, a folder
// may hold save records (whether it does cannot be told), and the recovery names the folder whose
// records it could not look at.
TEST_F(TextFiles, AListingThatFailsPartWayIsNoEmptyFolder) {
  Put("plain/a.dat", "x");
  Put("plain/b.dat", "x");
  Put("plain/c.dat", "x");
  const std::string plain = Path("plain");
  std::vector<platform::FolderEntry> entries;
  std::vector<std::string> names{"stale"};
  int error = 0;
  {
    const test_listing::ListingFailure failing(plain, EIO);
    EXPECT_FALSE(platform::ReadFolder(plain, entries, &error));
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(entries.size(), 1u);
    error = 0;
    EXPECT_FALSE(platform::SortedFileNames(plain, names, &error));
    EXPECT_EQ(error, EIO);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(platform::HoldsSaveRecords(plain));
    const std::vector<platform::RecoveredSave> recovered =
        platform::RecoverInterruptedSaves({plain}, [](std::string_view) { return true; });
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, platform::RecoveredSave::Outcome::Unreadable);
    EXPECT_EQ(recovered[0].why, platform::RecoveredSave::Why::kFolderNotListed);
    EXPECT_EQ(recovered[0].record, plain);
    EXPECT_EQ(recovered[0].code, EIO);
    EXPECT_EQ(failing.Failed(), 4);
  }
  EXPECT_TRUE(platform::SortedFileNames(plain, names));
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));
  EXPECT_FALSE(platform::HoldsSaveRecords(plain));
  EXPECT_TRUE(platform::RecoverInterruptedSaves({plain}, [](std::string_view) { return true; }).empty());
}

// Memory refused anywhere in a folder's listing is a std::bad_alloc out of it, the folder closed.
TEST_F(TextFiles, AFolderListingRefusedMemoryAnywhereThrowsAndClosesTheFolder) {
  for (int i = 0; i < 40; ++i) Put("file" + std::to_string(i) + ".dat", "x");
  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openFiles();
  bool listed = false;
  long long given = 0;
  for (; !listed && given < 1000; ++given) {
    SCOPED_TRACE(given);
    std::vector<platform::FolderEntry> entries;
    bool ok = false;
    listed = test_memory::RefusedWhile(given, [&] { ok = platform::ReadFolder(dir_.string(), entries); }) == 0;
    if (listed) {
      EXPECT_TRUE(ok && entries.size() == 40u);
    }
    EXPECT_EQ(openFiles(), before);
  }
  EXPECT_TRUE(listed);
  EXPECT_GT(given, 2) << "no allocation was refused";
}

TEST_F(TextFiles, OpensWindowsStylePaths) {
  // A stored relative path with backslashes reaches the same file.
  fs::create_directories(dir_ / "input");
  std::string windowsStyle = Path("input") + "\\GradeLengthPCE.dat";
  platform::TextFileWriter w(windowsStyle);
  w.Write("pce\n");
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(Read("input/GradeLengthPCE.dat"), "pce\r\n");
}

// A record either reaches the file whole or not at all: on a full file system (here a file-size
// limit) the file is cut back to its last whole record, and a file the failed append created is
// not left behind empty.
TEST_F(TextFiles, AppendRecordLeavesOnlyWholeRecords) {
  std::string error;
  ASSERT_TRUE(platform::AppendRecord(Path("log.dat"), "first\n", &error)) << error;
  ASSERT_TRUE(platform::AppendRecord(Path("log.dat"), "second\n", &error)) << error;
  EXPECT_EQ(Read("log.dat"), "first\r\nsecond\r\n");

  const std::string big(20000, 'x');
  {
    test_files::ScopedFileSizeLimit full(4096);
    EXPECT_FALSE(platform::AppendRecord(Path("log.dat"), big + "\n", &error));
    EXPECT_NE(error.find("log.dat"), std::string::npos) << error;
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_FALSE(platform::AppendRecord(Path("new.dat"), big, &error));
  }
  EXPECT_EQ(Read("log.dat"), "first\r\nsecond\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"log.dat"});

  EXPECT_FALSE(platform::AppendRecord(Path("no-such-folder/log.dat"), "x", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(Paths, TreatBothSeparatorsAlike) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"C:\\data\\net.dat", "C:\\data", "net.dat"},
      {"/home/u/net.dat", "/home/u", "net.dat"},
      {"..\\input/demand.dat", "..\\input", "demand.dat"},
      {"net.dat", "", "net.dat"},
      {"C:\\data\\", "C:\\data", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::FileNameOf(c.path), c.name) << c.path;
  }
  // A joined path keeps the folder's own kind of separator, so messages show it as it was given.
  const struct {
    const char* folder;
    const char* joined;
  } joins[] = {
      {"C:\\data", "C:\\data\\signal.txt"}, {"/home/u", "/home/u/signal.txt"},
      {"..\\input/run", "..\\input/run/signal.txt"}, {"..\\run", "..\\run\\signal.txt"},
      {"out/", "out/signal.txt"},  {"out\\", "out\\signal.txt"},
      {"run", "run/signal.txt"},   {"", "signal.txt"},
  };
  for (const auto& j : joins) EXPECT_EQ(platform::JoinPath(j.folder, "signal.txt"), j.joined) << j.folder;
  // Beside a file: in the file's folder, whatever its separators; a file without one has none.
  EXPECT_EQ(platform::PathBeside("C:\\net\\a.dat", "signal.txt"), "C:\\net\\signal.txt");
  EXPECT_EQ(platform::PathBeside("/net/a.dat", "signal.txt"), "/net/signal.txt");
  EXPECT_EQ(platform::PathBeside("/a.dat", "signal.txt"), "/signal.txt");
  EXPECT_EQ(platform::PathBeside("a.dat", "signal.txt"), "signal.txt");
  // The folder to open for a file: a file in the root is in "/", a bare name in the working folder.
  EXPECT_EQ(platform::FolderToOpen("C:\\net\\a.dat"), "C:\\net");
  EXPECT_EQ(platform::FolderToOpen("/a.dat"), "/");
  EXPECT_EQ(platform::FolderToOpen("a.dat"), ".");
  EXPECT_EQ(platform::ToLocalPath("C:\\data\\net"), "/data/net");
  EXPECT_EQ(platform::ToLocalPath("..\\input"), "../input");
  EXPECT_EQ(platform::ToLocalPath("d:input\\x"), "input/x");
  EXPECT_EQ(platform::ToLocalPath("/already/local"), "/already/local");
}

TEST_F(AtomicSaves, ReplaceEveryFileTogether) {
  Put("net.dat", "old net");
  Put("signal.txt", "old signal");
  fs::create_directories(dir_ / "input");
  {
    platform::AtomicSave save;
    save.Open(Path("signal.txt")).Write("new signal\n");
    save.Open(Path("input") + "\\GradeLengthPCE.dat").Printf("%.2f\n", 1.5);
    platform::TextFileWriter& main = save.Open(Path("net.dat"));
    main.Write("new net\n");
    // Nothing is in place before the commit.
    EXPECT_EQ(Read("net.dat"), "old net");
    EXPECT_FALSE(platform::FileExists(Path("input/GradeLengthPCE.dat")));
    EXPECT_TRUE(save.Commit()) << save.Error();
    EXPECT_EQ(save.FailedTarget(), "");
  }
  EXPECT_EQ(Read("net.dat"), "new net\r\n");
  EXPECT_EQ(Read("signal.txt"), "new signal\r\n");
  EXPECT_EQ(Read("input/GradeLengthPCE.dat"), "1.50\r\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"input", "net.dat", "signal.txt"}));  // no leftovers
}

TEST_F(AtomicSaves, MissingFolderLeavesEveryOldFileUntouched) {
  Put("net.dat", "old net");
  Put("signal.txt", "old signal");
  platform::AtomicSave save;
  save.Open(Path("signal.txt")).Write("new signal\n");
  std::string badTarget = Path("no-such-folder") + "\\GradeLengthPCE.dat";
  platform::TextFileWriter& bad = save.Open(badTarget);
  EXPECT_FALSE(bad.IsOpen());
  bad.Write("ignored\n");
  save.Open(Path("net.dat")).Write("new net\n");
  EXPECT_FALSE(save.Commit());
  EXPECT_EQ(save.FailedTarget(), badTarget);
  EXPECT_NE(save.Error().find("no-such-folder"), std::string::npos) << save.Error();
  EXPECT_EQ(Read("net.dat"), "old net");
  EXPECT_EQ(Read("signal.txt"), "old signal");
  EXPECT_EQ(Names(), (std::set<std::string>{"net.dat", "signal.txt"}));
}

TEST_F(AtomicSaves, UnwritableFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  fs::create_directories(dir_ / "ro");
  Put("ro/signal.txt", "old");
  Put("net.dat", "old net");
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  platform::AtomicSave save;
  save.Open(Path("net.dat")).Write("new\n");
  save.Open(Path("ro/signal.txt")).Write("new\n");
  EXPECT_FALSE(save.Commit());
  EXPECT_EQ(save.FailedTarget(), Path("ro/signal.txt"));
  fs::permissions(dir_ / "ro", fs::perms::owner_all);
  EXPECT_EQ(Read("ro/signal.txt"), "old");
  EXPECT_EQ(Read("net.dat"), "old net");
}

TEST_F(AtomicSaves, FailedRenameRollsBackFilesAlreadyReplaced) {
  Put("net.dat", "old net");
  fs::create_directories(dir_ / "blocker" / "inside");  // a folder cannot be replaced by a file
  platform::AtomicSave save;
  save.Open(Path("net.dat")).Write("new net\n");
  save.Open(Path("fresh.txt")).Write("fresh\n");
  save.Open(Path("blocker")).Write("x\n");
  EXPECT_FALSE(save.Commit());
  EXPECT_EQ(save.FailedTarget(), Path("blocker"));
  EXPECT_EQ(Read("net.dat"), "old net");
  EXPECT_EQ(Names(), (std::set<std::string>{"blocker", "net.dat"}));  // fresh.txt taken back too
}

// A replaced file keeps its permission bits: a private file stays private, a shared one shared,
// one only its owner may write stays so; a new file gets the usual ones.
TEST_F(AtomicSaves, ReplacedFilesKeepTheirPermissions) {
  const fs::perms kinds[] = {fs::perms::owner_read | fs::perms::owner_write,  // 0600
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read,  // 0644
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write};  // 0760
  for (const fs::perms kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    Put("net.dat", "old net");
    Put("signal.txt", "old signal");
    fs::permissions(Path("net.dat"), kind);
    fs::permissions(Path("signal.txt"), kind);
    platform::AtomicSave save;
    save.Open(Path("net.dat")).Write("new net\n");
    save.Open(Path("signal.txt")).Write("new signal\n");
    save.Open(Path("fresh.txt")).Write("fresh\n");
    ASSERT_TRUE(save.Commit()) << save.Error();
    EXPECT_EQ(Read("net.dat"), "new net\r\n");
    EXPECT_EQ(fs::status(Path("net.dat")).permissions(), kind);
    EXPECT_EQ(fs::status(Path("signal.txt")).permissions(), kind);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(Path("fresh.txt")).permissions()), 0666 & ~mask);
    for (const char* name : {"net.dat", "signal.txt", "fresh.txt"}) {
      fs::permissions(Path(name), fs::perms::owner_read | fs::perms::owner_write);
      fs::remove(Path(name));
    }
  }
}

// A file without write permission is not replaced, as a folder that cannot be written is not
// written into: the save fails on it (for root too, whom the system lets write anything: the mode
// decides), says so, and every target stays as it was, mode included. A record is not appended
// to it either.
TEST_F(AtomicSaves, AFileWithoutWritePermissionIsNotReplaced) {
  const fs::perms kinds[] = {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,  // 0444
                             fs::perms::owner_read,                                                  // 0400
                             fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec};                                             // 0550
  for (const fs::perms kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    Put("net.dat", "old net");
    Put("flow.dat", "old flows");
    fs::permissions(Path("flow.dat"), kind);
    EXPECT_TRUE(platform::IsWriteProtected(Path("flow.dat")));
    EXPECT_FALSE(platform::IsWriteProtected(Path("net.dat")));
    EXPECT_FALSE(platform::IsWriteProtected(Path("none.dat")));
    platform::AtomicSave save;
    save.Open(Path("net.dat")).Write("new net\n");
    save.Open(Path("flow.dat")).Write("new flows\n");
    EXPECT_FALSE(save.Commit());
    EXPECT_EQ(save.FailedTarget(), Path("flow.dat"));
    EXPECT_NE(save.Error().find("no write permission"), std::string::npos) << save.Error();
    EXPECT_EQ(save.ErrorCode(), EACCES);
    EXPECT_EQ(Read("net.dat"), "old net");
    EXPECT_EQ(Read("flow.dat"), "old flows");
    EXPECT_EQ(fs::status(Path("flow.dat")).permissions(), kind);
    EXPECT_EQ(Names(), (std::set<std::string>{"flow.dat", "net.dat"}));  // no temporaries left
    std::string error;
    EXPECT_FALSE(platform::AppendRecord(Path("flow.dat"), "a record\n", &error));
    EXPECT_NE(error.find("no write permission"), std::string::npos) << error;
    EXPECT_EQ(Read("flow.dat"), "old flows");
    fs::permissions(Path("flow.dat"), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// A save through a symbolic link replaces the file the link leads to (through a chain of links,
// relative or absolute) and leaves the links as they were; a link to a file not there yet makes it.
TEST_F(AtomicSaves, SaveThroughASymbolicLinkReplacesItsTarget) {
  fs::create_directories(dir_ / "store");
  Put("store/net.dat", "old net");
  fs::create_symlink("store/net.dat", dir_ / "relative.dat");  // relative: from the link's folder
  fs::create_symlink(dir_ / "relative.dat", dir_ / "chain.dat");   // absolute, to another link
  fs::create_symlink("store/later.dat", dir_ / "dangling.dat");
  EXPECT_EQ(platform::SaveTargetOf(Path("chain.dat")), Path("store/net.dat"));
  EXPECT_EQ(platform::SaveTargetOf(Path("store/net.dat")), Path("store/net.dat"));
  EXPECT_EQ(platform::SaveTargetOf(Path("none.dat")), Path("none.dat"));

  for (const char* link : {"relative.dat", "chain.dat"}) {
    platform::AtomicSave save;
    save.Open(Path(link)).Printf("saved through %s\n", link);
    ASSERT_TRUE(save.Commit()) << save.Error();
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
    EXPECT_EQ(Read("store/net.dat"), std::string("saved through ") + link + "\r\n");
  }
  platform::AtomicSave save;
  save.Open(Path("dangling.dat")).Write("made\n");
  ASSERT_TRUE(save.Commit()) << save.Error();
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.dat"));
  EXPECT_EQ(Read("store/later.dat"), "made\r\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"chain.dat", "dangling.dat", "relative.dat", "store"}));
  std::set<std::string> stored;
  for (const auto& e : fs::directory_iterator(dir_ / "store")) stored.insert(e.path().filename().string());
  EXPECT_EQ(stored, (std::set<std::string>{"later.dat", "net.dat"}));  // no leftovers beside the target
}

TEST_F(AtomicSaves, CallerReportedFailureAndAbandonKeepOldFiles) {
  Put("net.dat", "old net");
  {
    platform::AtomicSave save;
    save.Open(Path("net.dat")).Write("half\n");
    save.MarkFailed(Path("net.dat"), "element without segments");
    EXPECT_FALSE(save.Commit());
    EXPECT_EQ(save.Error(), "element without segments");
  }
  {
    platform::AtomicSave save;  // destroyed without Commit
    save.Open(Path("net.dat")).Write("never\n");
  }
  EXPECT_EQ(Read("net.dat"), "old net");
  EXPECT_EQ(Names(), (std::set<std::string>{"net.dat"}));
}

// Targets written aside, by their temporaries' paths, record by record, as a run writes its
// outputs: nothing is in place before the commit, which gives each target what its temporary
// holds then; a temporary never written leaves its target as it is, or removes it (kReplacing);
// one added to starts as the target's bytes. Each row one target and what is written for it.
TEST_F(AtomicSaves, TargetsWrittenAsideTakeWhatTheirTemporariesHoldAtTheCommit) {
  using Aside = platform::AtomicSave::Aside;
  const struct Row {
    const char* name;
    const char* before;  // nullptr: no file
    Aside aside;
    std::vector<const char*> records;
    const char* after;  // nullptr: no file
  } rows[] = {
      {"new.dat", nullptr, Aside::kNew, {"a\n", "b\n"}, "a\r\nb\r\n"},
      {"replaced.dat", "old", Aside::kNew, {"a\n"}, "a\r\n"},
      {"kept.dat", "old", Aside::kNew, {}, "old"},
      {"gone.dat", "old", Aside::kReplacing, {}, nullptr},
      {"none.dat", nullptr, Aside::kReplacing, {}, nullptr},
      {"rewritten.dat", "old", Aside::kReplacing, {"a\n"}, "a\r\n"},
      {"grown.dat", "old\r\n", Aside::kAddedTo, {"a\n", "b\n"}, "old\r\na\r\nb\r\n"},
      {"begun.dat", nullptr, Aside::kAddedTo, {"a\n"}, "a\r\n"},
      {"untouched.dat", "old\r\n", Aside::kAddedTo, {}, "old\r\n"},
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    std::set<std::string> before;
    for (const Row& row : rows) {
      if (row.before == nullptr) continue;
      Put(row.name, row.before);
      before.insert(row.name);
    }
    {
      platform::AtomicSave save;
      std::vector<std::string> temporaries;
      for (const Row& row : rows) {
        temporaries.push_back(save.OpenAside(Path(row.name), row.aside));
        ASSERT_FALSE(temporaries.back().empty()) << row.name << ": " << save.Error();
      }
      for (std::size_t i = 0; i < std::size(rows); ++i)
        for (const char* record : rows[i].records) ASSERT_TRUE(platform::AppendRecord(temporaries[i], record));
      for (const Row& row : rows) {
        if (row.before != nullptr) {
          EXPECT_EQ(Read(row.name), row.before) << row.name << " changed before the commit";
        } else {
          EXPECT_FALSE(fs::exists(Path(row.name))) << row.name << " made before the commit";
        }
      }
      if (commit) {
        EXPECT_TRUE(save.Commit()) << save.Error();
      }
    }
    std::set<std::string> after;
    for (const Row& row : rows) {
      const char* expected = commit ? row.after : row.before;
      if (expected != nullptr) {
        after.insert(row.name);
        EXPECT_EQ(Read(row.name), expected) << row.name;
      } else {
        EXPECT_FALSE(fs::exists(Path(row.name))) << row.name;
      }
    }
    EXPECT_EQ(Names(), after);  // nothing left beside
  }
}

// A target the save cannot take aside is refused at once, named, before anything is written for it:
// a folder or a pipe where the file should be, a file without write permission, a folder that is
// not there.
TEST_F(AtomicSaves, ATargetThatCannotBeTakenAsideIsRefusedAtOnce) {
  fs::create_directories(dir_ / "folder");
  const test_fifo::Fifo pipe(Path("pipe"));
  Put("locked.dat", "old");
  fs::permissions(Path("locked.dat"), fs::perms::owner_read);
  const struct {
    const char* name;
    int code;
  } rows[] = {{"folder", EISDIR}, {"pipe", platform::kNotRegularFile}, {"locked.dat", EACCES}, {"missing/x.dat", ENOENT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    platform::AtomicSave save;
    EXPECT_EQ(save.OpenAside(Path(row.name), platform::AtomicSave::Aside::kAddedTo), "");
    EXPECT_EQ(save.FailedTarget(), Path(row.name));
    EXPECT_EQ(save.ErrorCode(), row.code) << save.Error();
    EXPECT_FALSE(save.Commit());
  }
  fs::permissions(Path("locked.dat"), fs::perms::owner_all);
  EXPECT_EQ(Read("locked.dat"), "old");
  EXPECT_EQ(Names(), (std::set<std::string>{"folder", "locked.dat", "pipe"}));
}

// Two holders of one folder, each with its own lock (two documents of one process): a writer
// excludes every other holder, readers share. The folder is free again once the first lets go.
TEST(FolderLocks, AWriterExcludesEveryOtherHolder) {
  using Mode = platform::FolderLock::Mode;
  const struct {
    Mode first;
    Mode second;
    bool shared;
  } cases[] = {
      {Mode::kShared, Mode::kShared, true},
      {Mode::kShared, Mode::kExclusive, false},
      {Mode::kExclusive, Mode::kShared, false},
      {Mode::kExclusive, Mode::kExclusive, false},
  };
  test_files::TempFolder dir("lock");
  for (const auto& c : cases) {
    platform::FolderLock first(c.first);
    platform::FolderLock second(c.second);
    ASSERT_TRUE(first.Take(dir.Folder(), std::chrono::milliseconds(0)));
    EXPECT_EQ(second.Take(dir.Folder(), std::chrono::milliseconds(0)), c.shared);
    EXPECT_EQ(second.BusyFolder(), c.shared ? std::string() : dir.Folder());
    second.Release();
    first.Release();
    EXPECT_TRUE(second.Take(dir.Folder(), std::chrono::milliseconds(0)));
  }
}

// A writer's lock excludes another process until it lets go; one folder named by two paths
// counts once for its holder, which does not wait for itself; a folder that is not there is
// nothing to hold.
TEST(FolderLocks, HeldAgainstOtherProcessesOncePerFolder) {
  using Mode = platform::FolderLock::Mode;
  test_files::TempFolder dir("lock");
  fs::create_directories(dir.Root() / "input");
  platform::FolderLock lock(Mode::kExclusive);
  ASSERT_TRUE(lock.Take(dir.Folder(), std::chrono::milliseconds(0)));
  EXPECT_TRUE(lock.Take((dir.Root() / "input" / "..").string(), std::chrono::milliseconds(0)));
  EXPECT_TRUE(lock.Take((dir.Root() / "input").string(), std::chrono::milliseconds(0)));
  EXPECT_TRUE(lock.Take(dir.Path("absent"), std::chrono::milliseconds(0)));
  // Another process reading the folder (system calls alone between fork and exit).
  const auto takenElsewhere = [&](const std::string& folder) {
    const char* path = folder.c_str();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path, O_RDONLY | O_DIRECTORY);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(takenElsewhere(dir.Folder()));
  EXPECT_FALSE(takenElsewhere((dir.Root() / "input").string()));
  lock.Release();
  EXPECT_TRUE(takenElsewhere(dir.Folder()));
}

// ---- a file system without flock: lock files ----------------------------------------------------

using platform::LockFileHolder;
namespace lock_file = platform::lock_file;

// Every flock of the process fails as on a share without locks (ENOLCK) while it lives.
class ScopedNoFlock {
 public:
  ScopedNoFlock() { platform::SetLockFailureForTesting(ENOLCK); }
  ~ScopedNoFlock() { platform::SetLockFailureForTesting(0); }
  ScopedNoFlock(const ScopedNoFlock&) = delete;
  ScopedNoFlock& operator=(const ScopedNoFlock&) = delete;
};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs `act` in a child process (system calls and this program's locks alone between fork and
// exit); its exit code.
int InChild(const std::function<int()>& act) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(act());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in the folder.
std::set<std::string> NamesIn(const test_files::TempFolder& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Root())) names.insert(e.path().filename().string());
  return names;
}

// A process that runs until killed: a child of this program paused (fork alone), or `program`
// started in a child of its own; its id (0 when it could not be started). Ended with the object.
class RunningProcess {
 public:
  explicit RunningProcess(const char* program = nullptr) {
    if (program == nullptr) {
      pid_ = ::fork();
      if (pid_ == 0) {
        ::pause();
        ::_exit(0);
      }
      return;
    }
    // posix_spawn returns once the program has replaced the child.
    std::string name = program, argument = "600";
    char* argv[] = {name.data(), argument.data(), nullptr};
    if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~RunningProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// Root, whom permissions do not stop, acts as nobody for the object's life; the folder given (and
// all in it) becomes nobody's first. Back to root whatever happens.
class AsNobody {
 public:
  explicit AsNobody(const fs::path& folder) {
    if (::geteuid() != 0) return;
    ::chown(folder.c_str(), kNobody, kNobody);
    for (const auto& e : fs::recursive_directory_iterator(folder)) ::chown(e.path().c_str(), kNobody, kNobody);
    on_ = ::seteuid(kNobody) == 0;
  }
  ~AsNobody() {
    if (on_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
  // Whether the permissions of the folder now bind this process.
  bool Binds() const { return on_ || ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool on_ = false;
};

// The reach of a project whose folder is `folder` alone.
class FolderReach : public platform::IWriteReach {
 public:
  explicit FolderReach(std::string folder) : folder_(platform::RealPath(folder)) {}
  bool Reaches(const std::string& realFolder) const override { return platform::Within(realFolder, folder_); }

 private:
  std::string folder_;
};

// Without flock a writer's turn is a lock file, made at its take: every other holder of the folder
// (another document of this process, a reader, another process) is refused, told which process
// holds it, until the writer lets go and the file goes. A writer that dies holding it leaves a file
// the next writer takes over.
TEST(FolderLockFiles, AWriterHoldsItsFolderByALockFileUntilItLetsGo) {
  using Mode = platform::FolderLock::Mode;
  ScopedNoFlock noFlock;
  test_files::TempFolder dir("lockfile");
  const std::string file = dir.Path(".corvane-lock");
  const std::chrono::milliseconds now(0);
  {
    platform::FolderLock writer(Mode::kExclusive);
    ASSERT_TRUE(writer.Take(dir.Folder(), now));
    lock_file::Text text;
    ASSERT_TRUE(lock_file::Parse(test_files::ReadBytes(file), text)) << test_files::ReadBytes(file);
    EXPECT_EQ(text.pid, static_cast<long>(::getpid()));
    EXPECT_TRUE(writer.Take(dir.Path("."), now));  // held already, by another path
    for (const Mode mode : {Mode::kShared, Mode::kExclusive}) {
      platform::FolderLock other(mode);
      EXPECT_FALSE(other.Take(dir.Folder(), now));
      EXPECT_EQ(other.BusyFolder(), dir.Folder());
      EXPECT_EQ(other.BusyHolder().kind, LockFileHolder::Kind::kThisMachine);
      EXPECT_EQ(other.BusyHolder().pid, static_cast<long>(::getpid()));
      EXPECT_EQ(other.BusyHolder().file, file);
    }
    EXPECT_EQ(platform::LockFileHolderOf(dir.Folder()).kind, LockFileHolder::Kind::kThisMachine);
    EXPECT_EQ(InChild([&] {
                platform::FolderLock elsewhere(Mode::kExclusive);
                return elsewhere.Take(dir.Folder(), now) ? 0 : 1;
              }),
              1);
  }
  EXPECT_EQ(NamesIn(dir), std::set<std::string>());
  // Another process takes it and dies holding it (its lock never let go).
  ASSERT_EQ(InChild([&] {
              auto* elsewhere = new platform::FolderLock(Mode::kExclusive);
              return elsewhere->Take(dir.Folder(), now) ? 0 : 1;
            }),
            0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(platform::LockFileHolderOf(dir.Folder()).kind, LockFileHolder::Kind::kNone);
  platform::FolderLock next(Mode::kExclusive);
  EXPECT_TRUE(next.Take(dir.Folder(), now));
  lock_file::Text text;
  ASSERT_TRUE(lock_file::Parse(test_files::ReadBytes(file), text));
  EXPECT_EQ(text.pid, static_cast<long>(::getpid()));
  next.Release();
  EXPECT_EQ(NamesIn(dir), std::set<std::string>());
}

// A lock file holds its folder while its writer can still be running: by its process on this
// machine (the same boot, the process there, running this program, and started when the file says;
// this very process only by a lock file it holds),
// by its time on another machine (ten minutes); a file that is not a lock of this program, or not
// whole yet, by its file time. A process that runs another program under the writer's id (pid 1,
// another user's editor) is no save of this program: its file is stale, whatever its age. A stale
// one is taken over by the next writer, and gone when that one lets go.
TEST(FolderLockFiles, ALockFileHoldsItsFolderWhileItsWriterCanRun) {
  ScopedNoFlock noFlock;
  const lock_file::Text me = lock_file::ThisProcess();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const RunningProcess sibling;  // this program
  const RunningProcess sleeper("/bin/sleep");
  ASSERT_GT(sibling.Pid(), 0);
  ASSERT_GT(sleeper.Pid(), 0);
  // Ended, not yet reaped by its parent (this test): a zombie, which holds nothing.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ASSERT_GT(zombie, 0);
  siginfo_t exited{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &exited, WEXITED | WNOWAIT), 0);
  const std::int64_t now = NowNs();
  const std::int64_t minute = std::int64_t{60} * 1'000'000'000;
  const auto lock = [&](const std::function<void(lock_file::Text&)>& change) {
    lock_file::Text text = me;
    change(text);
    return lock_file::Format(text);
  };
  using Kind = LockFileHolder::Kind;
  struct Case {
    const char* name;
    std::string bytes;
    int fileAgeMinutes;  // the file's modification time, minutes ago
    bool held;
    Kind kind;
  };
  std::vector<Case> cases{
      // Written by another account that read this process's id and start (or left by this process
      // and forgotten): no save of this process holds the folder by it.
      {"this very process, which holds no lock there", lock([](lock_file::Text&) {}), 0, false, Kind::kNone},
      {"a process that ended", lock([&](lock_file::Text& t) { t.pid = ended; }), 0, false, Kind::kNone},
      {"an earlier boot of this machine", lock([](lock_file::Text& t) { t.boot = "an-earlier-boot"; t.writtenNs = 1'000'000'000; }),
       0, false, Kind::kNone},
      {"another machine of this name (another boot, written since this one began)",
       lock([&](lock_file::Text& t) { t.boot = "another-boot"; t.writtenNs = now - minute; }), 0, true, Kind::kOtherMachine},
      {"another machine, a minute ago", lock([&](lock_file::Text& t) { t.host = "elsewhere"; t.writtenNs = now - minute; }), 0,
       true, Kind::kOtherMachine},
      {"another machine, eleven minutes ago",
       lock([&](lock_file::Text& t) { t.host = "elsewhere"; t.writtenNs = now - 11 * minute; }), 0, false, Kind::kNone},
      {"another machine whose clock is eleven minutes ahead",
       lock([&](lock_file::Text& t) { t.host = "elsewhere"; t.writtenNs = now + 11 * minute; }), 0, false, Kind::kNone},
      {"not a lock of this program, just written", "locked by someone\n", 0, true, Kind::kUnreadable},
      {"not whole yet (made, not written)", "", 0, true, Kind::kUnreadable},
      {"damaged (its last line cut)", lock([](lock_file::Text&) {}).substr(0, 60), 0, true, Kind::kUnreadable},
      {"not a lock of this program, eleven minutes old", "locked by someone\n", 11, false, Kind::kNone},
  };
  // The same process id, but a later process than the one that wrote the file.
  if (me.started != 0)
    cases.push_back({"another process under this one's id", lock([](lock_file::Text& t) { t.started += 1; }), 0, false,
                     Kind::kNone});
  cases.push_back({"another process of this program that runs",
                   lock([&](lock_file::Text& t) {
                     t.pid = sibling.Pid();
                     t.started = test_process::StartTicks(sibling.Pid());
                   }),
                   0, true, Kind::kThisMachine});
  cases.push_back({"a process of this program that ended, not yet reaped (a zombie)",
                   lock([&](lock_file::Text& t) {
                     t.pid = zombie;
                     t.started = test_process::StartTicks(zombie);
                   }),
                   0, false, Kind::kNone});
  cases.push_back({"a process of another program, an hour after it was written",
                   lock([&](lock_file::Text& t) {
                     t.pid = sleeper.Pid();
                     t.started = test_process::StartTicks(sleeper.Pid());
                     t.writtenNs = now - 60 * minute;
                   }),
                   0, false, Kind::kNone});
  // pid 1 runs another program, unless this test is the first process of its machine.
  if (platform::save_record::ProgramOf(1) != platform::save_record::ProgramOf(::getpid())) {
    cases.push_back({"pid 1, as it started", lock([&](lock_file::Text& t) { t.pid = 1; t.started = test_process::StartTicks(1); }), 0,
                     false, Kind::kNone});
    cases.push_back({"pid 1, its start not known", lock([&](lock_file::Text& t) { t.pid = 1; t.started = 0; }), 0,
                     false, Kind::kNone});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder dir("lockfile");
    const std::string file = dir.Path(".corvane-lock");
    ASSERT_TRUE(test_files::WriteBytes(file, c.bytes));
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(c.fileAgeMinutes));
    EXPECT_EQ(platform::LockFileHolderOf(dir.Folder()).kind, c.kind);
    platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
    EXPECT_EQ(writer.Take(dir.Folder(), std::chrono::milliseconds(0)), !c.held);
    if (c.held) {
      EXPECT_EQ(writer.BusyHolder().kind, c.kind);
      EXPECT_EQ(test_files::ReadBytes(file), c.bytes);
      continue;
    }
    lock_file::Text text;
    ASSERT_TRUE(lock_file::Parse(test_files::ReadBytes(file), text));
    EXPECT_EQ(text.pid, static_cast<long>(::getpid()));
    EXPECT_NE(text.token, me.token);
    writer.Release();
    EXPECT_EQ(NamesIn(dir), std::set<std::string>());
  }
  ::waitpid(zombie, nullptr, 0);
}

// Something that is no file at the lock file's name (a folder, however old; a link; a FIFO), or at
// its taker's ".break" beside a stale lock file, is no lock of this program: a writer is refused at
// once and told what it is, and it is never opened, moved or removed; an open reads past it, and
// the holder of the folder is none.
TEST(FolderLockFiles, WhatIsNoFileAtTheLockFilesNameIsNeverTakenOver) {
  ScopedNoFlock noFlock;
  lock_file::Text stale = lock_file::ThisProcess();
  stale.boot = "an-earlier-boot";
  stale.writtenNs = 1'000'000'000;
  enum class Thing { kFolder, kLink, kFifo };
  const struct {
    const char* name;
    Thing thing;
    const char* at;    // the name it stands at
    const char* what;  // UTF-8, as the holder says it
  } cases[] = {
      {"a folder, two hours old", Thing::kFolder, ".corvane-lock", "一个文件夹"},
      {"a link to a file of the user's", Thing::kLink, ".corvane-lock", "一个符号链接"},
      {"a FIFO", Thing::kFifo, ".corvane-lock", "一个命名管道 (FIFO)"},
      {"a folder at the taker's name beside a stale lock file", Thing::kFolder, ".corvane-lock.break", "一个文件夹"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder dir("lockfile");
    test_files::TempFolder away("lockfile-away");
    const std::string path = dir.Path(c.at);
    std::optional<test_fifo::Fifo> fifo;
    switch (c.thing) {
      case Thing::kFolder:
        ASSERT_TRUE(test_files::WriteBytes(path + "/notes.txt", "the user's"));
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(2));
        break;
      case Thing::kLink:
        ASSERT_TRUE(test_files::WriteBytes(away.Path("mine.txt"), "the user's"));
        fs::create_symlink(away.Path("mine.txt"), path);
        break;
      case Thing::kFifo: fifo.emplace(path); break;
    }
    if (std::string_view(c.at) != ".corvane-lock") {
      ASSERT_TRUE(test_files::WriteBytes(dir.Path(".corvane-lock"), lock_file::Format(stale)));
    }
    const std::set<std::string> before = NamesIn(dir);
    platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
    EXPECT_FALSE(writer.Take(dir.Folder(), std::chrono::milliseconds(0)));
    EXPECT_EQ(writer.BusyHolder().kind, LockFileHolder::Kind::kInTheWay);
    EXPECT_EQ(writer.BusyHolder().file, path);
    EXPECT_EQ(platform::GbkToUtf8(writer.BusyHolder().what), c.what);
    EXPECT_EQ(writer.BusyFolder(), dir.Folder());
    platform::FolderLock reader(platform::FolderLock::Mode::kShared);
    EXPECT_TRUE(reader.Take(dir.Folder(), std::chrono::milliseconds(0)));
    reader.Release();
    EXPECT_EQ(platform::LockFileHolderOf(dir.Folder()).kind, LockFileHolder::Kind::kNone);
    EXPECT_EQ(NamesIn(dir), before);
    if (c.thing == Thing::kFolder) {
      EXPECT_EQ(test_files::ReadBytes(path + "/notes.txt"), "the user's");
    }
    if (c.thing == Thing::kLink) {
      EXPECT_EQ(test_files::ReadBytes(away.Path("mine.txt")), "the user's");
    }
    if (fifo) {
      EXPECT_FALSE(fifo->Released());
    }
  }
}

// Writers that find one stale lock file at the same moment (threads here, each with a lock of its
// own, as documents of one process or processes would be): one of them takes the folder, every
// other finds it held, and nothing of the taking is left beside it.
TEST(FolderLockFiles, OfTheTakersOfOneStaleFileOneWins) {
  ScopedNoFlock noFlock;
  test_files::TempFolder dir("lockfile");
  lock_file::Text crashed = lock_file::ThisProcess();
  crashed.host = "elsewhere";
  crashed.writtenNs = NowNs() - std::int64_t{3600} * 1'000'000'000;
  constexpr int kTakers = 8;
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(test_files::WriteBytes(dir.Path(".corvane-lock"), lock_file::Format(crashed)));
    std::vector<std::unique_ptr<platform::FolderLock>> locks;
    for (int i = 0; i < kTakers; ++i)
      locks.push_back(std::make_unique<platform::FolderLock>(platform::FolderLock::Mode::kExclusive));
    std::atomic<int> ready{0};
    std::atomic<int> won{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < kTakers; ++i) {
      takers.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kTakers) std::this_thread::yield();
        if (locks[i]->Take(dir.Folder(), std::chrono::milliseconds(0))) ++won;
      });
    }
    for (std::thread& t : takers) t.join();
    EXPECT_EQ(won.load(), 1) << "round " << round;
    locks.clear();
    EXPECT_EQ(NamesIn(dir), std::set<std::string>()) << "round " << round;
  }
}

// A stale lock file with a taker's ".break" beside it: a taker that crashed between its few calls
// (its process gone) leaves a stale ".break", which the next writer takes away with the stale file,
// holding the folder; a taker that runs holds its ".break", and a writer that waits for it in vain
// is refused naming that file and its process, not a file no one holds.
TEST(FolderLockFiles, ATakersBreakFileIsJudgedAsALockFile) {
  ScopedNoFlock noFlock;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const RunningProcess taker;
  ASSERT_GT(taker.Pid(), 0);
  lock_file::Text crashed = lock_file::ThisProcess();
  crashed.pid = ended;
  lock_file::Text running = lock_file::ThisProcess();
  running.pid = taker.Pid();
  running.started = test_process::StartTicks(taker.Pid());
  const struct {
    const char* name;
    lock_file::Text breaker;
    bool taken;
  } cases[] = {{"a crashed taker's", crashed, true}, {"a running taker's", running, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder dir("lockfile");
    ASSERT_TRUE(test_files::WriteBytes(dir.Path(".corvane-lock"), lock_file::Format(crashed)));
    ASSERT_TRUE(test_files::WriteBytes(dir.Path(".corvane-lock.break"), lock_file::Format(c.breaker)));
    platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
    EXPECT_EQ(writer.Take(dir.Folder(), std::chrono::milliseconds(0)), c.taken);
    if (c.taken) {
      lock_file::Text text;
      ASSERT_TRUE(lock_file::Parse(test_files::ReadBytes(dir.Path(".corvane-lock")), text));
      EXPECT_EQ(text.pid, static_cast<long>(::getpid()));
      writer.Release();
      EXPECT_EQ(NamesIn(dir), std::set<std::string>());
      continue;
    }
    EXPECT_EQ(writer.BusyHolder().file, dir.Path(".corvane-lock.break"));
    EXPECT_EQ(writer.BusyHolder().kind, LockFileHolder::Kind::kThisMachine);
    EXPECT_EQ(writer.BusyHolder().pid, static_cast<long>(taker.Pid()));
    EXPECT_EQ(NamesIn(dir), (std::set<std::string>{".corvane-lock", ".corvane-lock.break"}));
  }
}

// A taker of a stale lock file moves aside only the file it judged stale: should another writer's
// file stand there by the time it holds its ".break" (another taker moved the stale one and made
// its own: a live one, or one that is stale too), it is never moved, and a live one holds the folder.
TEST(FolderLockFiles, ATakerMovesAsideOnlyTheFileItJudged) {
  ScopedNoFlock noFlock;
  lock_file::Text stale = lock_file::ThisProcess();
  stale.host = "elsewhere";
  stale.writtenNs = NowNs() - std::int64_t{3600} * 1'000'000'000;
  lock_file::Text otherStale = stale;
  otherStale.token = lock_file::ThisProcess().token;
  lock_file::Text live = lock_file::ThisProcess();
  live.host = "elsewhere";
  const struct {
    const char* name;
    lock_file::Text meanwhile;
    bool taken;
  } cases[] = {{"a live file meanwhile", live, false}, {"another stale file meanwhile", otherStale, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder dir("lockfile");
    const std::string path = dir.Path(".corvane-lock");
    ASSERT_TRUE(test_files::WriteBytes(path, lock_file::Format(stale)));
    int putBack = 0;
    bool replaced = false;
    platform::SetLockTakeoverHookForTesting([&](platform::LockTakeoverStep step, const std::string&) {
      if (step == platform::LockTakeoverStep::kPutBack) ++putBack;
      if (step != platform::LockTakeoverStep::kTakerHolds || replaced) return;
      replaced = true;
      test_files::WriteBytes(path + ".meanwhile", lock_file::Format(c.meanwhile));
      fs::rename(path + ".meanwhile", path);
    });
    platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
    const bool taken = writer.Take(dir.Folder(), std::chrono::milliseconds(0));
    platform::SetLockTakeoverHookForTesting({});
    EXPECT_TRUE(replaced);
    EXPECT_EQ(putBack, 0);
    EXPECT_EQ(taken, c.taken);
    if (!c.taken) {
      EXPECT_EQ(test_files::ReadBytes(path), lock_file::Format(c.meanwhile));
    }
    writer.Release();
  }
}

// A folder this process cannot write into gets no lock file and is not held: nothing of this
// process can change it (as nobody where the test runs as root). A folder the project at work does
// not reach gets none either, and the take is refused, saying why.
TEST(FolderLockFiles, NoLockFileWhereNothingMayBeWritten) {
  ScopedNoFlock noFlock;
  test_files::TempFolder dir("lockfile");
  fs::create_directories(dir.Root() / "read-only");
  fs::create_directories(dir.Root() / "outside");
  {
    AsNobody nobody(dir.Root());
    fs::permissions(dir.Root() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(nobody.Binds());
    platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
    EXPECT_TRUE(writer.Take((dir.Root() / "read-only").string(), std::chrono::milliseconds(0)));
    EXPECT_EQ(writer.BusyHolder().kind, LockFileHolder::Kind::kNone);
    writer.Release();
    fs::permissions(dir.Root() / "read-only", fs::perms::owner_all);
  }
  EXPECT_TRUE(fs::is_empty(dir.Root() / "read-only"));
  platform::WriteReachScope project(std::make_shared<FolderReach>(dir.Path("read-only")));
  platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
  EXPECT_FALSE(writer.Take((dir.Root() / "outside").string(), std::chrono::milliseconds(0)));
  EXPECT_EQ(writer.BusyHolder().kind, LockFileHolder::Kind::kCannotLock);
  EXPECT_EQ(writer.BusyHolder().error, platform::kOutsideReach);
  EXPECT_TRUE(fs::is_empty(dir.Root() / "outside"));
}

// A lock file the system keeps when its writer lets go (the folder made read-only meanwhile, as on
// a share that refuses the removal) is told by Release, and stays this process's own: its next
// take of the folder holds it again instead of waiting for itself, its opens read past it, while
// another process sees the folder held. Once the folder takes changes again, the next let-go
// removes it. As nobody where the test runs as root.
TEST(FolderLockFiles, ALockFileThatCannotBeRemovedHoldsBackNoSaveOfItsProcess) {
  using Mode = platform::FolderLock::Mode;
  ScopedNoFlock noFlock;
  test_files::TempFolder dir("lockfile");
  const std::string file = dir.Path(".corvane-lock");
  const std::chrono::milliseconds now(0);
  AsNobody nobody(dir.Root());
  ASSERT_TRUE(nobody.Binds());
  std::vector<std::pair<std::string, int>> kept;
  {
    platform::FolderLock first(Mode::kExclusive);
    ASSERT_TRUE(first.Take(dir.Folder(), now));
    fs::permissions(dir.Root(), fs::perms::owner_read | fs::perms::owner_exec);
    first.Release(&kept);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], std::make_pair(file, EACCES));
  fs::permissions(dir.Root(), fs::perms::owner_all);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(platform::LockFileHolderOf(dir.Folder()).kind, LockFileHolder::Kind::kNone);
  platform::FolderLock reader(Mode::kShared);
  EXPECT_TRUE(reader.Take(dir.Folder(), now));
  EXPECT_EQ(InChild([&] {
              platform::FolderLock elsewhere(Mode::kShared);
              return elsewhere.Take(dir.Folder(), now) ? 0 : 1;
            }),
            1);
  platform::FolderLock next(Mode::kExclusive);
  EXPECT_TRUE(next.Take(dir.Folder(), now));
  kept.clear();
  next.Release(&kept);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(NamesIn(dir), std::set<std::string>());
}

// A writer whose lock file another writer took over as stale meanwhile (its question left open past
// ten minutes, say) writes nothing: its commit's last look before the first rename finds the file
// not its own, and the other's file stays.
TEST(FolderLockFiles, ACommitWhoseLockFileWasTakenOverWritesNothing) {
  ScopedNoFlock noFlock;
  test_files::TempFolder dir("lockfile");
  ASSERT_TRUE(test_files::WriteBytes(dir.Path("net.dat"), "old net"));
  ASSERT_TRUE(test_files::WriteBytes(dir.Path("flow.dat"), "old flows"));
  platform::FolderLock writer(platform::FolderLock::Mode::kExclusive);
  ASSERT_TRUE(writer.Take(dir.Folder(), std::chrono::milliseconds(0)));
  lock_file::Text other = lock_file::ThisProcess();
  other.host = "elsewhere";
  const std::string taken = lock_file::Format(other);
  ASSERT_TRUE(test_files::WriteBytes(dir.Path("taken"), taken));
  fs::rename(dir.Path("taken"), dir.Path(".corvane-lock"));
  platform::AtomicSave save;
  save.Open(dir.Path("net.dat")).Write("new net\n");
  save.Open(dir.Path("flow.dat")).Write("new flows\n");
  EXPECT_FALSE(save.Commit());
  EXPECT_EQ(save.ErrorCode(), platform::kLockTakenOver);
  EXPECT_EQ(test_files::ReadBytes(dir.Path("net.dat")), "old net");
  EXPECT_EQ(test_files::ReadBytes(dir.Path("flow.dat")), "old flows");
  writer.Release();
  EXPECT_EQ(NamesIn(dir), (std::set<std::string>{".corvane-lock", "flow.dat", "net.dat"}));
  EXPECT_EQ(test_files::ReadBytes(dir.Path(".corvane-lock")), taken);
}

}  // namespace
