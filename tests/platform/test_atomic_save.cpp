// A save of several files that fails at any step, or whose process is killed at any step, leaves
// every file old or every file new once the recovery has run, and nothing hidden beside them.
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/Path.h"
#include "platform/SaveRecord.h"
#include "platform/TextFile.h"
#include "tests/support/AsNobody.h"
#include "tests/support/MemoryRefusal.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <new>
#include <filesystem>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <sys/statvfs.h>

namespace {

namespace fs = std::filesystem;
using platform::RecoveredSave;
using platform::SaveStep;
using Outcome = RecoveredSave::Outcome;

// The save every case makes: three files that exist, one of them in a folder of its own, and one
// that does not yet. The record goes beside the first.
struct Target {
  const char* name;
  const char* oldBytes;  // nullptr: the save makes the file
};
constexpr Target kTargets[] = {
    {"net.dat", "old net"}, {"fresh.txt", nullptr}, {"input/pce.dat", "old pce"}, {"flow.dat", "old flows"}};
constexpr std::size_t kTargetCount = std::size(kTargets);

std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string NewText(std::size_t i) { return std::string("new ") + kTargets[i].name + "\n"; }

// The hook for one test; removed when the test ends, whatever happens.
class ScopedHook {
 public:
  explicit ScopedHook(platform::SaveFaultHook hook) { platform::SetSaveFaultHookForTesting(std::move(hook)); }
  ~ScopedHook() { platform::SetSaveFaultHookForTesting({}); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

class SaveFolder : public ::testing::Test {
 protected:
  void SetUp() override { PutOldFiles(); }

  std::string Path(const std::string& name) const { return folder_.Path(name); }

  // Every target as before the save, and nothing else in the folder.
  void PutOldFiles() {
    fs::remove_all(dir_ / "input");
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    fs::create_directories(dir_ / "input");
    for (const Target& t : kTargets) {
      if (t.oldBytes != nullptr) {
        ASSERT_TRUE(test_files::WriteBytes(Path(t.name), t.oldBytes));
      }
    }
  }

  bool Save(platform::AtomicSave& save) const {
    for (std::size_t i = 0; i < kTargetCount; ++i) save.Open(Path(kTargets[i].name)).Write(NewText(i));
    return save.Commit();
  }

  // One letter per target: 'o' as before the save (absent for the new file), 'n' as the save
  // wrote it, '?' anything else.
  std::string States() const {
    std::string states;
    for (std::size_t i = 0; i < kTargetCount; ++i) {
      const std::string path = Path(kTargets[i].name);
      const bool exists = fs::exists(path);
      const std::string bytes = exists ? test_files::ReadBytes(path) : std::string();
      if (kTargets[i].oldBytes == nullptr ? !exists : exists && bytes == kTargets[i].oldBytes) {
        states += 'o';
      } else if (exists && bytes == test_files::Crlf(NewText(i))) {
        states += 'n';
      } else {
        states += '?';
      }
    }
    return states;
  }

  // Every file in the folder and below, hidden ones included: "input/pce.dat".
  std::set<std::string> Files(const fs::path& below = {}) const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / below)) {
      names.insert(fs::relative(e.path(), dir_).generic_string());
    }
    return names;
  }
  static std::set<std::string> Visible(bool withNewFile) {
    std::set<std::string> names{"flow.dat", "input", "input/pce.dat", "net.dat"};
    if (withNewFile) names.insert("fresh.txt");
    return names;
  }

  // Makes the save in a child process killed (SIGKILL, as a crash or a power cut would end it) at
  // the step; its process id, once it is gone. The test program runs one thread here (every test
  // joins the threads it starts), so the child may go on without exec.
  // `body`, when given, opens and removes the save's files and commits in place of Save.
  pid_t SaveKilledAt(SaveStep killStep, std::size_t killIndex, bool noHardLinks = false,
                     const std::function<void(platform::AtomicSave&)>& body = nullptr) const {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      platform::SetSaveFaultHookForTesting([=](SaveStep step, std::size_t index) {
        if (step == killStep && index == killIndex) ::kill(::getpid(), SIGKILL);
        return !(noHardLinks && step == SaveStep::BackupLink);
      });
      platform::AtomicSave save;
      if (body) body(save);
      else Save(save);
      ::_exit(3);  // not killed: the step never came
    }
    int status = 0;
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    return child;
  }

  // The temporary ("tmp") or backup ("bak") of the target that a save left; empty when none.
  std::string SideFile(const std::string& target, const char* kind) const {
    const fs::path path = Path(target);
    const std::string prefix = "." + path.filename().string() + "." + kind + "-";
    for (const auto& e : fs::directory_iterator(path.parent_path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
    return {};
  }

  // Writes the file in place (the same file, the same size), as an editor that keeps the file
  // would, a second later than it was.
  void EditInPlace(const std::string& target) const {
    const fs::path path = Path(target);
    const auto written = fs::last_write_time(path);
    std::string bytes = test_files::ReadBytes(path);
    for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    fs::last_write_time(path, written + std::chrono::seconds(1));
  }

  // The recovery at the next open, given the save's two folders.
  std::vector<RecoveredSave> Recover() const { return Recover({folder_.Folder(), Path("input")}); }
  static std::vector<RecoveredSave> Recover(const std::vector<std::string>& folders) {
    return platform::RecoverInterruptedSaves(folders, ProjectNames);
  }
  // The names of the project's files: those of the targets.
  static bool ProjectNames(std::string_view name) {
    return name == "net.dat" || name == "fresh.txt" || name == "pce.dat" || name == "flow.dat";
  }

  // The targets, in the order the records name them: the journal folder's first.
  std::vector<std::string> TargetPaths() const {
    return {Path("net.dat"), Path("fresh.txt"), Path("flow.dat"), Path("input/pce.dat")};
  }

  test_files::TempFolder folder_{"save"};
  const fs::path& dir_ = folder_.Root();
};

using SaveFaults = SaveFolder;
using InterruptedSaves = SaveFolder;

const char* StepName(SaveStep step) {
  switch (step) {
    case SaveStep::TemporaryWritten: return "temporary written";
    case SaveStep::BackupLink: return "backup link";
    case SaveStep::RecordWritten: return "record written";
    case SaveStep::RecordInPlace: return "record in place";
    case SaveStep::Rename: return "rename";
    case SaveStep::Renamed: return "renamed";
    case SaveStep::TargetsSynced: return "targets synced";
    case SaveStep::RecordRemoved: return "record removed";
    case SaveStep::PutBack: return "put back";
  }
  return "?";
}

// A step that fails as the system call would: the commit says so, every target stays old, and
// nothing of the save is left in either folder.
TEST_F(SaveFaults, AFailedStepLeavesEveryTargetOldAndNothingBeside) {
  struct Fault {
    SaveStep step;
    std::size_t index;
  };
  std::vector<Fault> faults;
  for (std::size_t i = 0; i < kTargetCount; ++i) faults.push_back({SaveStep::TemporaryWritten, i});
  faults.push_back({SaveStep::RecordWritten, 0});
  faults.push_back({SaveStep::RecordInPlace, 0});
  for (std::size_t i = 0; i < kTargetCount; ++i) faults.push_back({SaveStep::Rename, i});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(StepName(fault.step)) + " " + std::to_string(fault.index));
    PutOldFiles();
    std::vector<std::pair<SaveStep, std::size_t>> seen;
    ScopedHook hook([&](SaveStep step, std::size_t index) {
      seen.emplace_back(step, index);
      return !(step == fault.step && index == fault.index);
    });
    platform::AtomicSave save;
    EXPECT_FALSE(Save(save));
    EXPECT_EQ(save.ErrorCode(), EIO) << save.Error();
    // The file that could not be written is named: the record when it was the record (a disk full
    // as the record is written), not the first target.
    const std::string failed = save.FailedTarget();
    if (fault.step == SaveStep::RecordWritten) {
      EXPECT_EQ(platform::FileNameOf(failed).rfind(".save-", 0), 0u) << failed;
    } else if (fault.step != SaveStep::RecordInPlace) {
      EXPECT_EQ(failed, Path(kTargets[fault.index].name));
    }
    EXPECT_TRUE(save.NewTargets().empty());
    EXPECT_EQ(States(), "oooo");
    EXPECT_EQ(Files(), Visible(false));
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::pair(fault.step, fault.index)) != seen.end())
        << "the commit never reached the step";
  }
}

// A save the system refuses memory in the middle of its writing (the exception leaves the caller,
// and the save is abandoned as it goes): the abandon finds room, every target stays old and nothing
// of the save is left beside them, whichever allocation meets the limit.
TEST_F(SaveFaults, ASaveRefusedMemoryWhileWritingLeavesNothingBeside) {
  bool completed = false;
  long long given = 0;
  for (; !completed && given < 100000; ++given) {
    SCOPED_TRACE(given);
    PutOldFiles();
    const int refused = test_memory::RefusedWhile(given, [&] {
      platform::AtomicSave save;
      for (std::size_t i = 0; i < kTargetCount; ++i) save.Open(Path(kTargets[i].name)).Write(NewText(i));
    });
    completed = refused == 0;
    EXPECT_EQ(States(), "oooo");
    EXPECT_EQ(Files(), Visible(false));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(completed) << "every save met the limit";
  EXPECT_GT(given, 1) << "no allocation was refused";
}

// A commit the system refuses memory in the middle of (the exception leaves it): it met the refusal
// before its first rename, and once the save is gone every target is old with nothing of it beside
// them; or it asked for no memory from that rename until every target stood as it says, and the
// refusal came as it told what it did. Either way the targets are all old or all new, nothing is
// left beside them and nothing is left for the recovery, whichever allocation meets the limit: for
// a commit that succeeds, and for one whose third rename fails (every target put back).
TEST_F(SaveFaults, ACommitRefusedMemoryAnywhereLeavesNothingToPutRight) {
  const struct {
    const char* name;
    platform::SaveFaultHook hook;
    bool saves;
  } commits[] = {
      {"a commit that succeeds", {}, true},
      {"a commit whose third rename fails",
       [](SaveStep step, std::size_t index) { return !(step == SaveStep::Rename && index == 2); }, false},
  };
  for (const auto& c : commits) {
    bool completed = false;
    long long given = 0;
    for (; !completed && given < 100000; ++given) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(given) + " refused");
      PutOldFiles();
      std::string states;
      {
        const ScopedHook hook(c.hook);
        platform::AtomicSave save;
        for (std::size_t i = 0; i < kTargetCount; ++i) save.Open(Path(kTargets[i].name)).Write(NewText(i));
        bool saved = false;
        completed = test_memory::RefusedWhile(given, [&] { saved = save.Commit(); }) == 0;
        states = States();
        if (completed) {
          EXPECT_EQ(saved, c.saves) << save.Error();
        }
        EXPECT_EQ(save.TargetsAsTheyWere(), states == "oooo") << states;
      }
      EXPECT_TRUE(states == "oooo" || states == "nnnn") << states;
      EXPECT_EQ(Files(), Visible(states[1] == 'n'));
      EXPECT_TRUE(Recover().empty());
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(completed) << c.name << ": every commit met the limit";
    EXPECT_GT(given, 1) << c.name << ": no allocation was refused";
  }
}

// The steps come in the order the header gives, each target's where it has one, and a save of one
// file makes no record: its rename alone is whole.
TEST_F(SaveFaults, StepsComeInOrderAndOneFileNeedsNoRecord) {
  std::vector<std::string> seen;
  ScopedHook hook([&](SaveStep step, std::size_t index) {
    seen.push_back(std::string(StepName(step)) + " " + std::to_string(index));
    return true;
  });
  {
    platform::AtomicSave save;
    ASSERT_TRUE(Save(save)) << save.Error();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"temporary written 0", "temporary written 1", "temporary written 2",
                                            "temporary written 3", "backup link 0", "backup link 2", "backup link 3",
                                            "record written 0", "record in place 0", "rename 0", "renamed 0",
                                            "rename 1", "renamed 1", "rename 2", "renamed 2", "rename 3",
                                            "renamed 3", "targets synced 0", "record removed 0"}));
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));

  seen.clear();
  platform::AtomicSave one;
  one.Open(Path("net.dat")).Write("alone\n");
  ASSERT_TRUE(one.Commit()) << one.Error();
  EXPECT_EQ(seen, (std::vector<std::string>{"temporary written 0", "rename 0", "renamed 0", "targets synced 0"}));
  EXPECT_EQ(Files(), Visible(true));
}

// The record goes where the caller says (the application keeps every save's records beside the
// network file), and is gone when the save is done.
TEST_F(SaveFaults, TheRecordGoesToTheJournalFolder) {
  fs::create_directories(dir_ / "journal");
  std::set<std::string> during;
  ScopedHook hook([&](SaveStep step, std::size_t) {
    if (step == SaveStep::RecordInPlace) during = Files("journal");
    return true;
  });
  platform::AtomicSave save;
  save.SetJournalFolder(Path("journal"));
  ASSERT_TRUE(Save(save)) << save.Error();
  ASSERT_EQ(during.size(), 1u);
  const std::string record = *during.begin();
  EXPECT_EQ(record.rfind("journal/.save-", 0), 0u) << record;
  EXPECT_EQ(record.substr(record.size() - 8), ".journal") << record;
  EXPECT_TRUE(Files("journal").empty());
}

// A file another program writes while the commit runs, just before the renames: the commit sees it
// is not the file its caller stamped, fails on it, and writes over nothing.
TEST_F(SaveFaults, AFileWrittenJustBeforeTheRenamesIsNotWrittenOver) {
  std::vector<platform::FileStamp> stamps;
  for (const Target& t : kTargets) stamps.push_back(platform::StampOf(Path(t.name)));
  ScopedHook hook([&](SaveStep step, std::size_t) {
    if (step == SaveStep::RecordInPlace) {
      EXPECT_TRUE(test_files::WriteBytes(Path("flow.dat"), "another program's flows"));
    }
    return true;
  });
  platform::AtomicSave save;
  for (std::size_t i = 0; i < kTargetCount; ++i) {
    save.Expect(Path(kTargets[i].name), stamps[i]);
    save.Open(Path(kTargets[i].name)).Write(NewText(i));
  }
  EXPECT_FALSE(save.Commit());
  EXPECT_EQ(save.ErrorCode(), ESTALE) << save.Error();
  EXPECT_EQ(save.FailedTarget(), Path("flow.dat"));
  EXPECT_EQ(test_files::ReadBytes(Path("flow.dat")), "another program's flows");
  EXPECT_EQ(States(), "ooo?");
  EXPECT_EQ(Files(), Visible(false));
}

// Another account that may write in the folder (a group share) puts a link to a private file of the
// user's elsewhere in place of every temporary still there, at each moment of the commit (before it,
// and before each of its steps: FinishTemporaries, TakeBackups, WriteRecords, TargetsAsExpected,
// ReplaceTargets, SyncTargets, Tidy), for a save of several files and of one. The file elsewhere
// keeps its bytes and its mode whatever the moment; while a temporary was there to swap the save says
// it did not save and no target becomes the link, but where the name changes hands at the very
// moment of a rename without a backup to put back; once every target is renamed there is nothing
// left to swap, and the save is done.
TEST_F(SaveFaults, ATemporarySwappedForALinkChangesNothingElsewhereAndIsNotSaved) {
  test_files::TempFolder elsewhere("private");
  const std::string secret = elsewhere.Write("secret.dat", "the user's own\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  struct Moment {
    const char* name;
    bool one;        // a save of net.dat alone
    bool beforeCommit;
    SaveStep step;
    std::size_t index;
    bool saved;
    std::size_t failed;  // the target the refusal names
    bool targetsKept;
  };
  const Moment moments[] = {
      {"before the commit", false, true, SaveStep::TemporaryWritten, 0, false, 0, true},
      {"finishing the temporaries", false, false, SaveStep::TemporaryWritten, 0, false, 0, true},
      {"before the backups", false, false, SaveStep::TemporaryWritten, 3, false, 0, true},
      {"before the records", false, false, SaveStep::BackupLink, 3, false, 0, true},
      {"before the last look", false, false, SaveStep::RecordInPlace, 0, false, 0, true},
      {"at the first rename", false, false, SaveStep::Rename, 0, false, 0, true},
      {"between the renames", false, false, SaveStep::Renamed, 0, false, 1, true},
      {"at the rename of a new file", false, false, SaveStep::Rename, 1, false, 1, true},
      {"before the folders' sync", false, false, SaveStep::Renamed, 3, true, 0, true},
      {"before the tidying", false, false, SaveStep::TargetsSynced, 0, true, 0, true},
      {"one file, before the commit", true, true, SaveStep::TemporaryWritten, 0, false, 0, true},
      {"one file, before the last look", true, false, SaveStep::TemporaryWritten, 0, false, 0, true},
      {"one file, at its rename", true, false, SaveStep::Rename, 0, false, 0, false},
      {"one file, before the folder's sync", true, false, SaveStep::Renamed, 0, true, 0, true},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    PutOldFiles();
    bool swapped = false;
    const auto swap = [&] {
      for (const Target& t : kTargets) {
        const std::string temporary = SideFile(t.name, "tmp");
        if (temporary.empty()) continue;
        const std::string planted = Path("planted");
        ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
        ASSERT_EQ(::rename(planted.c_str(), temporary.c_str()), 0);
        swapped = true;
      }
    };
    ScopedHook hook([&](SaveStep step, std::size_t index) {
      if (!m.beforeCommit && step == m.step && index == m.index) swap();
      return true;
    });
    platform::AtomicSave save;
    const std::size_t count = m.one ? 1 : kTargetCount;
    for (std::size_t i = 0; i < count; ++i) save.Open(Path(kTargets[i].name)).Write(NewText(i));
    if (m.beforeCommit) swap();
    const bool saved = save.Commit();
    ASSERT_EQ(swapped, !m.saved) << "the moment found no temporary to swap, or one where none should be";
    EXPECT_EQ(saved, m.saved) << save.Error();
    EXPECT_EQ(test_files::ReadBytes(secret), "the user's own\n");
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    if (!m.saved) {
      EXPECT_EQ(save.ErrorCode(), platform::kTemporarySwapped) << save.Error();
      EXPECT_EQ(save.FailedTarget(), Path(kTargets[m.failed].name)) << save.Error();
      if (!m.targetsKept) continue;
    }
    for (const Target& t : kTargets) EXPECT_FALSE(fs::is_symlink(Path(t.name))) << t.name;
    EXPECT_EQ(States(), m.saved ? (m.one ? "nooo" : "nnnn") : "oooo");
  }
}

// The same for the temporaries a run writes by their paths (OpenAside): another account that may
// write in the output folder puts a link, or a hard link to a private file of the user's elsewhere,
// in place of flow.dat's temporary once it is written, at each moment up to the renames (before the
// commit; while the commit finishes net.dat's, the first; before the last look; at the first
// rename). The file elsewhere keeps its bytes and its mode, the save says it did not save
// (kTemporarySwapped, naming flow.dat), and every target stays as it was with nothing beside it.
TEST_F(SaveFaults, ATemporaryWrittenAsideAndSwappedIsNotSaved) {
  test_files::TempFolder elsewhere("private");
  const std::string secret = elsewhere.Write("secret.dat", "the user's own\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    const char* name;
    bool beforeCommit;
    SaveStep step;
    std::size_t index;
  } moments[] = {
      {"before the commit", true, SaveStep::TemporaryWritten, 0},
      {"as the commit finishes the first output", false, SaveStep::TemporaryWritten, 0},
      {"before the last look", false, SaveStep::RecordInPlace, 0},
      {"at the first rename", false, SaveStep::Rename, 0},
  };
  for (const bool hardLink : {false, true}) {
    for (const auto& m : moments) {
      SCOPED_TRACE(std::string(hardLink ? "a hard link, " : "a link, ") + m.name);
      PutOldFiles();
      bool swapped = false;
      const auto swap = [&] {
        const std::string temporary = SideFile("flow.dat", "tmp");
        ASSERT_FALSE(temporary.empty());
        const std::string planted = Path("planted");
        ASSERT_EQ(hardLink ? ::link(secret.c_str(), planted.c_str()) : ::symlink(secret.c_str(), planted.c_str()), 0);
        ASSERT_EQ(::rename(planted.c_str(), temporary.c_str()), 0);
        swapped = true;
      };
      const ScopedHook hook([&](SaveStep step, std::size_t index) {
        if (!m.beforeCommit && !swapped && step == m.step && index == m.index) swap();
        return true;
      });
      platform::AtomicSave save;
      for (const char* name : {"net.dat", "flow.dat"}) {
        const std::string temporary = save.OpenAside(Path(name), platform::AtomicSave::Aside::kReplacing);
        ASSERT_FALSE(temporary.empty()) << save.Error();
        ASSERT_TRUE(platform::AppendRecord(temporary, std::string("the run's ") + name + "\n"));
      }
      if (m.beforeCommit) swap();
      EXPECT_FALSE(save.Commit());
      ASSERT_TRUE(swapped);
      EXPECT_EQ(save.ErrorCode(), platform::kTemporarySwapped) << save.Error();
      EXPECT_EQ(save.FailedTarget(), Path("flow.dat")) << save.Error();
      EXPECT_EQ(test_files::ReadBytes(secret), "the user's own\n");
      EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_FALSE(fs::is_symlink(Path("flow.dat")));
      EXPECT_EQ(States(), "oooo");
      EXPECT_EQ(Files(), Visible(false));
    }
  }
}

// A save of this process that puts a file of its own in place of a temporary written aside (a run
// writes some of its outputs, Est_demand.dat or signal.txt, by a save of their own, onto the file
// aside) hands that file over: the save aside puts it in place.
TEST_F(SaveFaults, ATemporaryWrittenAsideBySaveOfItsOwnIsSaved) {
  platform::AtomicSave save;
  const std::string temporary = save.OpenAside(Path("flow.dat"), platform::AtomicSave::Aside::kReplacing);
  ASSERT_FALSE(temporary.empty()) << save.Error();
  for (const char* text : {"first\n", "second\n"}) {
    platform::AtomicSave own;
    own.Open(temporary).Write(text);
    ASSERT_TRUE(own.Commit()) << own.Error();
  }
  ASSERT_TRUE(save.Commit()) << save.Error();
  EXPECT_EQ(test_files::ReadBytes(Path("flow.dat")), test_files::Crlf("second\n"));
  EXPECT_EQ(Files(), Visible(false));
}

// A file replaced by a save keeps its extended attributes and its mode: a save of several files, a
// save of one, and a run's output written aside. Where the file system takes no attribute there is
// nothing to keep.
TEST_F(SaveFaults, AReplacedFileKeepsItsExtendedAttributes) {
  const auto attribute = [](const std::string& path, const char* name) {
    char value[64];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
  };
  const struct {
    const char* name;
    std::function<bool(platform::AtomicSave&)> save;
  } saves[] = {
      {"a save of several files", [&](platform::AtomicSave& save) { return Save(save); }},
      {"a save of one file",
       [&](platform::AtomicSave& save) {
         save.Open(Path("net.dat")).Write(NewText(0));
         return save.Commit();
       }},
      {"an output written aside",
       [&](platform::AtomicSave& save) {
         const std::string temporary = save.OpenAside(Path("net.dat"), platform::AtomicSave::Aside::kReplacing);
         return platform::AppendRecord(temporary, NewText(0)) && save.Commit();
       }},
  };
  for (const auto& s : saves) {
    SCOPED_TRACE(s.name);
    PutOldFiles();
    if (::setxattr(Path("net.dat").c_str(), "user.corvane.kind", "network", 7, 0) != 0)
      GTEST_SKIP() << "the file system of " << Path("net.dat") << " takes no extended attributes: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(Path("net.dat").c_str(), "user.corvane.by", "the engineer", 12, 0), 0);
    fs::permissions(Path("net.dat"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    platform::AtomicSave save;
    ASSERT_TRUE(s.save(save)) << save.Error();
    EXPECT_EQ(test_files::ReadBytes(Path("net.dat")), test_files::Crlf(NewText(0)));
    EXPECT_EQ(attribute(Path("net.dat"), "user.corvane.kind"), "network");
    EXPECT_EQ(attribute(Path("net.dat"), "user.corvane.by"), "the engineer");
    EXPECT_EQ(fs::status(Path("net.dat")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

// A commit whose rename fails and that cannot put every file back (the rename back fails, or the
// file system took no backups) undoes nothing it cannot finish undoing, fails saying which files are
// new and which old, and keeps its record, temporaries and backups: the next recovery makes the
// files whole (undone from the backups that are left, or completed from the temporaries).
TEST_F(SaveFaults, ACommitThatCannotPutEveryFileBackKeepsItsRecord) {
  const struct {
    const char* name;
    bool noHardLinks;
    std::vector<std::string> leftNew;
    const char* right;  // the targets once the commit failed
    Outcome recovered;
    const char* after;
  } cases[] = {
      {"net.dat does not go back", false, {"net.dat"}, "nooo", Outcome::Undone, "oooo"},
      {"no hard links", true, {"net.dat", "fresh.txt"}, "nnoo", Outcome::Completed, "nnnn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    {
      ScopedHook hook([&](SaveStep step, std::size_t index) {
        if (step == SaveStep::BackupLink) return !c.noHardLinks;
        if (step == SaveStep::PutBack) return index != 0;
        return !(step == SaveStep::Rename && index == 2);
      });
      platform::AtomicSave save;
      EXPECT_FALSE(Save(save));
      EXPECT_EQ(save.ErrorCode(), EIO);
      EXPECT_EQ(save.FailedTarget(), Path("input/pce.dat"));
      std::vector<std::string> leftNew, leftOld;
      for (const Target& t : kTargets)
        (std::find(c.leftNew.begin(), c.leftNew.end(), t.name) != c.leftNew.end() ? leftNew : leftOld).push_back(Path(t.name));
      EXPECT_EQ(save.NewTargets(), leftNew);
      EXPECT_EQ(save.OldTargets(), leftOld);
    }
    EXPECT_EQ(States(), c.right);
    const std::set<std::string> files = Files();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.find(".journal") != std::string::npos; }));
    const std::vector<RecoveredSave> found = Recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, c.recovered) << found[0].problem;
    EXPECT_EQ(States(), c.after);
    EXPECT_EQ(Files(), Visible(c.after[1] == 'n'));
  }
}

// After a kill half way each target is put right by what it is now: still the file the save backed
// up (which may be completed), the save's temporary renamed into place (which may be undone from
// its backup), or neither, a file written since the crash, which is left as it is and named. A save
// that can be neither completed nor undone without such a file (its pieces gone, or the folder
// taking no rename) is left as it is, says which files are new and which old, and keeps its record:
// the next recovery tries again, and finishes the save once the folder takes renames.
TEST_F(InterruptedSaves, EachTargetIsPutRightByWhatItIsNow) {
  struct Case {
    const char* name;
    std::function<void(pid_t)> afterKill;  // given the killed process
    bool refuseChanges;  // every rename and removal of the recovery fails, as in a read-only folder
    Outcome outcome;
    const char* states;  // '?': the file as written after the crash
    std::vector<std::string> newOnes, oldOnes, changed;
    std::optional<Outcome> next;  // a second recovery, without the fault
    const char* finally;
  };
  const Case cases[] = {
      {"flow.dat written in place before its rename", [&](pid_t) { EditInPlace("flow.dat"); }, false,
       Outcome::Completed, "nnn?", {"net.dat", "fresh.txt", "input/pce.dat"}, {}, {"flow.dat"}, std::nullopt, "nnn?"},
      {"net.dat written in place after its rename", [&](pid_t) { EditInPlace("net.dat"); }, false, Outcome::Completed,
       "?nnn", {"fresh.txt", "input/pce.dat", "flow.dat"}, {}, {"net.dat"}, std::nullopt, "?nnn"},
      {"net.dat's backup and flow.dat's temporary gone",
       [&](pid_t) {
         ASSERT_TRUE(fs::remove(SideFile("net.dat", "bak")));
         ASSERT_TRUE(fs::remove(SideFile("flow.dat", "tmp")));
       },
       false, Outcome::Unfinished, "nnoo", {"net.dat", "fresh.txt"}, {"input/pce.dat", "flow.dat"}, {},
       Outcome::Unfinished, "nnoo"},
      {"the folder takes no rename", [](pid_t) {}, true, Outcome::Unfinished, "nnoo", {"net.dat", "fresh.txt"},
       {"input/pce.dat", "flow.dat"}, {}, Outcome::Completed, "nnnn"},
  };
  const auto paths = [&](const std::vector<std::string>& names) {
    std::vector<std::string> all;
    for (const std::string& name : names) all.push_back(Path(name));
    return all;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    const pid_t child = SaveKilledAt(SaveStep::Renamed, 1);
    ASSERT_EQ(States(), "nnoo");
    c.afterKill(child);
    std::vector<RecoveredSave> found;
    {
      std::vector<std::string> refused;
      platform::SetRecoveryFaultHookForTesting([&](platform::RecoveryStep, const std::string& target) {
        refused.push_back(target);
        return !c.refuseChanges;
      });
      found = Recover();
      platform::SetRecoveryFaultHookForTesting({});
      if (c.refuseChanges) {
        EXPECT_FALSE(refused.empty());
      }
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, c.outcome) << found[0].problem;
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(found[0].targets, TargetPaths());
    EXPECT_EQ(Sorted(found[0].newTargets), Sorted(paths(c.newOnes)));
    EXPECT_EQ(Sorted(found[0].oldTargets), Sorted(paths(c.oldOnes)));
    EXPECT_EQ(Sorted(found[0].changed), Sorted(paths(c.changed)));
    EXPECT_EQ(found[0].problem.empty(), c.outcome != Outcome::Unfinished) << found[0].problem;
    const bool kept = fs::exists(found[0].record);
    EXPECT_EQ(kept, c.outcome == Outcome::Unfinished);
    const std::vector<RecoveredSave> again = Recover();
    ASSERT_EQ(again.size(), c.next ? 1u : 0u);
    if (c.next) {
      EXPECT_EQ(again[0].outcome, *c.next) << again[0].problem;
    }
    EXPECT_EQ(States(), c.finally);
    if (!c.next || *c.next != Outcome::Unfinished) {
      EXPECT_EQ(Files(), Visible(true));
    }
  }
}

// Saves are put right in the order they were written (the time each record gives), not in the
// order of their names, which carry a random identifier.
TEST_F(InterruptedSaves, RecordsAreReplayedInTheOrderWritten) {
  std::vector<std::string> records;
  for (int k = 0; k < 3; ++k) {
    SaveKilledAt(SaveStep::RecordInPlace, 0);
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".save-", 0) == 0 && std::find(records.begin(), records.end(), e.path().string()) == records.end())
        records.push_back(e.path().string());
    }
  }
  ASSERT_EQ(records.size(), 3u);
  const std::vector<RecoveredSave> found = Recover();
  ASSERT_EQ(found.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(found[k].record, records[k]);
    EXPECT_EQ(found[k].outcome, Outcome::Completed);
  }
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

// A save whose files lie in a folder another project shares (here the input folder) leaves a copy of
// its record there. The recovery of the other project, given its own folder and that one, leaves
// the save's temporaries and backups there and tells of the record it did not act on; the save's
// own project then completes it.
TEST_F(InterruptedSaves, AnotherProjectSharingAFolderLeavesTheSaveAlone) {
  SaveKilledAt(SaveStep::Rename, 2);  // input/pce.dat not replaced yet
  ASSERT_EQ(States(), "nnoo");
  test_files::TempFolder other("other-project");
  const std::set<std::string> before = Files();
  const std::vector<RecoveredSave> found = Recover({other.Folder(), Path("input")});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Refused);
  EXPECT_EQ(platform::FolderOf(found[0].record), Path("input"));
  EXPECT_EQ(found[0].why, RecoveredSave::Why::kOtherPartMissing) << found[0].problem;
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(States(), "nnoo");

  const std::vector<RecoveredSave> own = Recover();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].outcome, Outcome::Completed);
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

// ---- a process killed half way ---------------------------------------------------------------

// A recovery that finds a save still running (its record locked, here through another open of the
// file by the same process, as another process would hold it) leaves it alone, its temporaries
// and backups too; the save then ends as if nothing had looked.
TEST_F(InterruptedSaves, ARunningSaveIsLeftAlone) {
  std::vector<RecoveredSave> found;
  std::set<std::string> before;
  std::set<std::string> after;
  ScopedHook hook([&](SaveStep step, std::size_t index) {
    if (step == SaveStep::Renamed && index == 1) {
      before = Files();
      found = Recover();
      after = Files();
    }
    return true;
  });
  platform::AtomicSave save;
  ASSERT_TRUE(Save(save)) << save.Error();
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(after, before);
  EXPECT_GT(before.size(), Visible(true).size());  // the record, temporaries and backups were there
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

// A child process makes the save and is killed at one step. Right after, the files may be split
// between old and new; the recovery makes them whole (all new when the record shows the save can
// be finished, all old when it cannot) and removes every record, temporary and backup.
TEST_F(InterruptedSaves, RecoveryLeavesEveryTargetOldOrEveryTargetNew) {
  struct Crash {
    SaveStep step;
    std::size_t index;
    bool noHardLinks;              // the file system takes no hard links: no backups
    const char* removeTemporary;   // the temporary of this target removed by hand after the kill
    const char* right;             // the targets right after the kill
    std::optional<Outcome> outcome;  // what the recovery reports; none: no record was left
    const char* recovered;         // the targets after the recovery
  };
  const Crash crashes[] = {
      {SaveStep::TemporaryWritten, 3, false, nullptr, "oooo", std::nullopt, "oooo"},
      {SaveStep::BackupLink, 2, false, nullptr, "oooo", std::nullopt, "oooo"},
      {SaveStep::RecordWritten, 0, false, nullptr, "oooo", std::nullopt, "oooo"},
      {SaveStep::RecordInPlace, 0, false, nullptr, "oooo", Outcome::Completed, "nnnn"},
      {SaveStep::Rename, 0, false, nullptr, "oooo", Outcome::Completed, "nnnn"},
      {SaveStep::Renamed, 0, false, nullptr, "nooo", Outcome::Completed, "nnnn"},
      {SaveStep::Renamed, 1, false, nullptr, "nnoo", Outcome::Completed, "nnnn"},
      {SaveStep::Renamed, 2, false, nullptr, "nnno", Outcome::Completed, "nnnn"},
      {SaveStep::Renamed, 3, false, nullptr, "nnnn", Outcome::Completed, "nnnn"},
      {SaveStep::TargetsSynced, 0, false, nullptr, "nnnn", Outcome::Completed, "nnnn"},
      {SaveStep::RecordRemoved, 0, false, nullptr, "nnnn", std::nullopt, "nnnn"},
      // Without backups the record alone finishes the save.
      {SaveStep::Renamed, 1, true, nullptr, "nnoo", Outcome::Completed, "nnnn"},
      // A temporary gone: the save cannot be finished, and is undone from the backups.
      {SaveStep::Renamed, 1, false, "flow.dat", "nnoo", Outcome::Undone, "oooo"},
      {SaveStep::Rename, 0, false, "input/pce.dat", "oooo", Outcome::Undone, "oooo"},
  };
  for (const Crash& crash : crashes) {
    SCOPED_TRACE(std::string(StepName(crash.step)) + " " + std::to_string(crash.index) +
                 (crash.noHardLinks ? ", no hard links" : "") +
                 (crash.removeTemporary != nullptr ? std::string(", no temporary of ") + crash.removeTemporary : ""));
    PutOldFiles();
    const pid_t child = SaveKilledAt(crash.step, crash.index, crash.noHardLinks);
    EXPECT_EQ(States(), crash.right);
    if (crash.removeTemporary != nullptr) {
      (void)child;
      const std::string prefix = "." + platform::FileNameOf(crash.removeTemporary) + ".tmp-";
      const fs::path folder = fs::path(Path(crash.removeTemporary)).parent_path();
      int removed = 0;
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) removed += fs::remove(e.path()) ? 1 : 0;
      }
      ASSERT_EQ(removed, 1);
    }

    const std::vector<RecoveredSave> found = Recover();
    EXPECT_EQ(States(), crash.recovered);
    if (crash.outcome) {
      EXPECT_EQ(found.size(), 1u);
    }
    if (crash.outcome && found.size() == 1) {
      EXPECT_EQ(found[0].outcome, *crash.outcome);
      EXPECT_EQ(found[0].targets, TargetPaths());
      EXPECT_EQ(found[0].problem, "");
      EXPECT_EQ(platform::FolderOf(found[0].record), folder_.Folder());
      // The record named every file of the save, those in the other folder too.
      EXPECT_EQ(Files("input"), (std::set<std::string>{"input/pce.dat"}));
    } else if (!crash.outcome) {
      EXPECT_TRUE(found.empty());
    }
    // What a save that left no record leaves in another folder goes with that folder's recovery.
    EXPECT_TRUE(Recover({Path("input")}).empty());
    EXPECT_EQ(Files(), Visible(crash.recovered[1] == 'n'));
  }
}

// The same save with its targets written aside, record by record, by their temporaries' paths (as a
// run writes its outputs): killed while it writes them (before its commit) or at a step of its
// commit, it recovers as any save does, every target old or every target new, nothing beside.
TEST_F(InterruptedSaves, ASaveWrittenAsideRecoversAsAnyOther) {
  struct Crash {
    std::optional<SaveStep> step;  // none: killed while the records are written, before the commit
    std::size_t index;
    const char* recovered;
  };
  const Crash crashes[] = {
      {std::nullopt, 0, "oooo"},
      {SaveStep::TemporaryWritten, 2, "oooo"},
      {SaveStep::RecordInPlace, 0, "nnnn"},
      {SaveStep::Renamed, 1, "nnnn"},
      {SaveStep::TargetsSynced, 0, "nnnn"},
  };
  for (const Crash& crash : crashes) {
    SCOPED_TRACE(crash.step ? std::string(StepName(*crash.step)) + " " + std::to_string(crash.index)
                            : std::string("before the commit"));
    PutOldFiles();
    SaveKilledAt(crash.step.value_or(SaveStep::TemporaryWritten), crash.index, false, [&](platform::AtomicSave& save) {
      std::vector<std::string> temporaries;
      for (const Target& t : kTargets)
        temporaries.push_back(save.OpenAside(Path(t.name), platform::AtomicSave::Aside::kNew));
      for (std::size_t i = 0; i < kTargetCount; ++i) {
        // Two records each, the second of which the recovery must find in place.
        const std::string text = NewText(i);
        if (!platform::AppendRecord(temporaries[i], text.substr(0, 4)) || !platform::AppendRecord(temporaries[i], text.substr(4)))
          ::_exit(4);
      }
      if (!crash.step) ::kill(::getpid(), SIGKILL);
      save.Commit();
    });
    Recover();
    EXPECT_EQ(States(), crash.recovered);
    EXPECT_EQ(Files(), Visible(crash.recovered[1] == 'n'));
  }
}

// The recovery removes only what a record in the same folder claims by its identifier: the side
// files of a save that died before it replaced anything go with its claim; files that merely look
// like side files stay, as do those of a record that cannot be read, and of a save still running.
TEST_F(InterruptedSaves, OnlyWhatARecordClaimsIsRemoved) {
  SaveKilledAt(SaveStep::TemporaryWritten, 3);  // claims in both folders, temporaries beside them
  std::set<std::string> claimed;
  for (const std::string& name : Files())
    if (name.find(".tmp-") != std::string::npos || name.find(".save-") != std::string::npos) claimed.insert(name);
  ASSERT_EQ(claimed.size(), 6u);  // two claims, four temporaries
  const std::string unreadable = ".save-00000000000000aa.journal";
  const std::vector<std::string> kept = {
      ".bashrc.bak-2024-06", ".thesis.doc.bak-20240115-1", ".notes.txt.tmp-999999-3",
      ".net.dat.tmp-00000000000000bb",                       // a well-formed name no record claims
      ".net.dat.tmp-999999-0", ".save-999999-4.journal-new",  // an earlier version's names
      unreadable, ".net.dat.tmp-00000000000000aa", "input/.pce.dat.bak-00000000000000aa"};
  for (const std::string& name : kept) folder_.Write(name, "left");

  const std::vector<RecoveredSave> found = Recover();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Unreadable);
  EXPECT_EQ(found[0].why, RecoveredSave::Why::kNotARecord);
  EXPECT_EQ(found[0].record, Path(unreadable));
  EXPECT_EQ(found[0].sideOf, std::vector<std::string>{Path("net.dat")});
  EXPECT_TRUE(found[0].targets.empty());
  std::set<std::string> expected = Visible(false);
  expected.insert(kept.begin(), kept.end());
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(States(), "oooo");
}

// A record of the program's own name left empty (its save killed as it made its claim: a run killed
// at its first write) goes with the side files of its save beside it, and the recovery says so. One
// just made (its save may be about to write its claim), one of an earlier version's name, one of
// another user's and one that holds something stay as before.
TEST_F(InterruptedSaves, AnEmptyRecordOfTheProgramsOwnGoesAndIsTold) {
  const auto left = [&](const std::string& name, std::string_view bytes, bool old) {
    const std::string path = folder_.Write(name, bytes);
    if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    return path;
  };
  const std::string empty = left(".save-00000000000000ee.journal", "", true);
  const std::string temporary = left(".flow.dat.tmp-00000000000000ee", "half", true);
  const std::string young = left(".save-00000000000000dd.journal", "", false);
  const std::string earlier = left(".save-999999-4.journal", "", true);
  std::vector<std::string> kept = {young, earlier};
  if (::geteuid() == 0) {
    const std::string others = left(".save-00000000000000cc.journal", "", true);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    kept.push_back(others);
  }
  const std::vector<RecoveredSave> found = Recover();
  std::vector<std::string> told;
  for (const RecoveredSave& save : found) {
    if (save.outcome != Outcome::EmptyRemoved) continue;
    told.push_back(save.record);
    EXPECT_EQ(save.why, RecoveredSave::Why::kNone) << save.problem;
    EXPECT_EQ(save.sideFiles, std::vector<std::string>{temporary});
  }
  EXPECT_EQ(told, std::vector<std::string>{empty});
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_FALSE(fs::exists(temporary));
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(States(), "oooo");
}

// A record whose save is held by another open of the file (a process that still runs) is left, and
// recovered once the lock is free.
TEST_F(InterruptedSaves, ALockedRecordWaitsForItsProcess) {
  std::string record;
  SaveKilledAt(SaveStep::Renamed, 1);
  for (const std::string& name : Files()) {
    if (name.find(".journal") != std::string::npos) record = Path(name);
  }
  ASSERT_FALSE(record.empty());
  // Another holder of the lock: as the process that wrote the record would hold it.
  const int fd = ::open(record.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(Recover().empty());
  EXPECT_EQ(States(), "nnoo");
  EXPECT_TRUE(fs::exists(record));
  ::close(fd);
  const std::vector<RecoveredSave> found = Recover();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Completed);
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

// The record names the files from its own folder: a folder moved (or reached under another name)
// between the crash and the recovery is still put right.
TEST_F(InterruptedSaves, AFolderMovedAfterTheCrashIsStillPutRight) {
  SaveKilledAt(SaveStep::Renamed, 1);
  ASSERT_EQ(States(), "nnoo");
  const fs::path moved = dir_.string() + "-moved";
  fs::rename(dir_, moved);
  const std::vector<RecoveredSave> found = Recover({moved.string(), (moved / "input").string()});
  fs::rename(moved, dir_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Completed);
  EXPECT_EQ(found[0].targets[3], (moved / "input/pce.dat").string());
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

// ---- records that are not as a save left them --------------------------------------------------

// The record of the root folder of a save killed after its second rename (net.dat and fresh.txt
// new, the others old), read back for a case to change.
class HostileRecords : public SaveFolder {
 protected:
  void SetUp() override {
    SaveFolder::SetUp();
    SaveKilledAt(SaveStep::Renamed, 1);
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind(".save-", 0) == 0) record_ = e.path().string();
    ASSERT_FALSE(record_.empty());
    text_ = test_files::ReadBytes(record_);
    ASSERT_EQ(platform::save_record::Parse(text_, parsed_), platform::save_record::ParseResult::kRead);
    killed_ = Snapshot();
  }

  // Every file in the folders with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> bytes;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) bytes[fs::relative(e.path(), dir_).generic_string()] = test_files::ReadBytes(e.path());
    return bytes;
  }

  // The record written as `text`: the recovery leaves every file as the kill left it (but the record)
  // and says why.
  RecoveredSave RefusedWith(const std::string& text) {
    EXPECT_TRUE(test_files::WriteBytes(record_, text));
    std::map<std::string, std::string> expected = killed_;
    expected[fs::relative(record_, dir_).generic_string()] = text;
    const std::vector<RecoveredSave> found = Recover();
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? RecoveredSave() : found[0];
  }

  std::string record_;
  std::string text_;
  platform::save_record::Record parsed_;
  std::map<std::string, std::string> killed_;
};

// A record that names a file by a path, or a file that is not the project's, is refused whole:
// nothing it names is touched, also what it names rightly.
TEST_F(HostileRecords, NamesOtherThanTheProjectsOwnAreRefusedWhole) {
  using Why = RecoveredSave::Why;
  const struct {
    const char* name;
    Why why;
  } cases[] = {
      {"input/pce.dat", Why::kNamesAPath}, {"../outside.txt", Why::kNamesAPath}, {"/etc/passwd", Why::kNamesAPath},
      {"..", Why::kNamesAPath},            {"thesis.doc", Why::kNotAProjectFile}, {".bashrc", Why::kNotAProjectFile},
      {"net.dat", Why::kNamedTwice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::save_record::Record record = parsed_;
    record.entries.back().name = c.name;  // flow.dat's entry
    const RecoveredSave found = RefusedWith(platform::save_record::Format(record));
    EXPECT_EQ(found.outcome, Outcome::Refused);
    EXPECT_EQ(found.why, c.why);
    EXPECT_EQ(found.detail, c.name);
  }
}

// A record that is not whole or not as written: one bit flipped at every byte, in turn. Each is
// refused whole, and nothing is touched.
TEST_F(HostileRecords, ABitFlippedAnywhereRefusesTheRecordWhole) {
  for (std::size_t at = 0; at < text_.size(); ++at) {
    for (const unsigned char bit : {0x01, 0x20, 0x80}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
      std::string flipped = text_;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ bit);
      const RecoveredSave found = RefusedWith(flipped);
      EXPECT_TRUE(found.outcome == Outcome::Unreadable || found.outcome == Outcome::Refused) << found.problem;
      if (HasFailure()) return;
    }
  }
  // Cut short, or one byte more.
  for (const std::string& text : {text_.substr(0, text_.size() / 2), text_ + "\n", std::string()}) {
    EXPECT_EQ(RefusedWith(text).outcome, Outcome::Unreadable);
  }
}

// Checksums that match nothing here (a record of other files, or a sender's guess): a file that
// holds neither the old nor the new contents is not touched; a record nothing of which matches is
// refused. A record of the earlier version, with the exact identities (device, inode, size, time)
// of files in another folder, is refused too.
TEST_F(HostileRecords, ChecksumsOrIdentitiesThatDoNotMatchChangeNothing) {
  {
    // Every part's checksums.
    const fs::path input = Path("input");
    std::string member;
    for (const auto& e : fs::directory_iterator(input))
      if (e.path().filename().string().rfind(".save-", 0) == 0) member = e.path().string();
    platform::save_record::Record part2;
    ASSERT_EQ(platform::save_record::Parse(test_files::ReadBytes(member), part2), platform::save_record::ParseResult::kRead);
    platform::save_record::Record record = parsed_;
    for (platform::save_record::Record* r : {&record, &part2})
      for (platform::save_record::Entry& e : r->entries) {
        e.fresh.hash ^= 1;
        e.old.hash ^= 1;
      }
    const std::string text = platform::save_record::Format(part2);
    ASSERT_TRUE(test_files::WriteBytes(member, text));
    killed_[fs::relative(member, dir_).generic_string()] = text;
    const RecoveredSave found = RefusedWith(platform::save_record::Format(record));
    EXPECT_EQ(found.outcome, Outcome::Refused);
    EXPECT_EQ(found.why, RecoveredSave::Why::kNothingMatches);
    PutOldFiles();
    SaveKilledAt(SaveStep::Renamed, 1);
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind(".save-", 0) == 0) record_ = e.path().string();
    ASSERT_EQ(platform::save_record::Parse(test_files::ReadBytes(record_), parsed_), platform::save_record::ParseResult::kRead);
  }
  {
    // flow.dat's old contents wrong: flow.dat counts as changed since, and stays; the save is
    // completed around it.
    platform::save_record::Record record = parsed_;
    record.entries.back().old.hash ^= 1;
    ASSERT_TRUE(test_files::WriteBytes(record_, platform::save_record::Format(record)));
    const std::vector<RecoveredSave> found = Recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, Outcome::Completed);
    EXPECT_EQ(found[0].changed, std::vector<std::string>{Path("flow.dat")});
    EXPECT_EQ(States(), "nnno");
  }
  PutOldFiles();
  test_files::TempFolder other("other");
  other.Write("thesis.doc", "the user's thesis");
  struct stat st {};
  ASSERT_EQ(::stat(other.Path("thesis.doc").c_str(), &st), 0);
  const std::string target = other.Path("thesis.doc");
  const std::string old = "corvane save record 2\n1\n" + std::to_string(record_.size()) + "\n" + record_ + "\n1\n2 0 0 0 0 " +
                          std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                          " " + std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) + "\n" +
                          std::to_string(target.size()) + "\n" + target + "\n0\n\n0\n\nend\n";
  ASSERT_TRUE(test_files::WriteBytes(record_, old));
  const std::vector<RecoveredSave> found = platform::RecoverInterruptedSaves({folder_.Folder(), other.Folder()}, [](std::string_view) { return true; });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].why, RecoveredSave::Why::kEarlierVersion);
  EXPECT_EQ(test_files::ReadBytes(other.Path("thesis.doc")), "the user's thesis");
}

// Parts of a save that do not fit together are refused whole, nothing touched: a part of another
// process or written at another time, one that counts other parts, two that claim one part; and a
// record whose file name's identifier is not the one it holds. A part that is not there, beside the
// deciding one, is no part that does not fit: the deciding part goes the way its files went.
TEST_F(HostileRecords, PartsThatDoNotFitAreRefusedWhole) {
  using Why = RecoveredSave::Why;
  std::string member;
  for (const auto& e : fs::directory_iterator(Path("input")))
    if (e.path().filename().string().rfind(".save-", 0) == 0) member = e.path().string();
  ASSERT_FALSE(member.empty());
  platform::save_record::Record part2;
  ASSERT_EQ(platform::save_record::Parse(test_files::ReadBytes(member), part2), platform::save_record::ParseResult::kRead);
  ASSERT_EQ(part2.part, 2u);
  const struct {
    const char* name;
    std::function<void(platform::save_record::Record&)> change;  // part 2 as it is then
    Why why;
  } cases[] = {
      {"part 2 of another process", [](platform::save_record::Record& r) { r.pid += 1; }, Why::kPartsDisagree},
      {"part 2 of another machine", [](platform::save_record::Record& r) { r.host = "elsewhere"; }, Why::kPartsDisagree},
      {"part 2 written at another time", [](platform::save_record::Record& r) { r.writtenNs += 1; }, Why::kPartsDisagree},
      {"part 2 counting three parts", [](platform::save_record::Record& r) { r.parts = 3; }, Why::kPartsDisagree},
      {"two parts 1", [](platform::save_record::Record& r) { r.part = 1; }, Why::kOtherPartMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> expected = killed_;
    const std::string memberName = fs::relative(member, dir_).generic_string();
    platform::save_record::Record changed = part2;
    c.change(changed);
    const std::string text = platform::save_record::Format(changed);
    ASSERT_TRUE(test_files::WriteBytes(member, text));
    expected[memberName] = text;
    const std::vector<RecoveredSave> found = Recover();
    EXPECT_EQ(Snapshot(), expected);
    ASSERT_FALSE(found.empty());
    for (const RecoveredSave& f : found) EXPECT_EQ(f.outcome, Outcome::Refused) << f.problem;
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const RecoveredSave& f) { return f.why == c.why; }))
        << found[0].problem;
    ASSERT_TRUE(test_files::WriteBytes(member, killed_.at(memberName)));
  }
  // The record's name carries another identifier than it holds.
  const std::string renamed = Path(".save-00000000000000ee.journal");
  fs::rename(record_, renamed);
  const std::vector<RecoveredSave> found = Recover();
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const RecoveredSave& f) {
    return f.why == Why::kNameMismatch && f.record == renamed && f.outcome == Outcome::Refused;
  }));
  for (const RecoveredSave& f : found) EXPECT_EQ(f.outcome, Outcome::Refused) << f.problem;
  fs::rename(renamed, record_);
  EXPECT_EQ(Snapshot(), killed_);
  // Part 2 found twice (input/ copied to a folder the recovery is given too): each part counts once,
  // and two of one part do not fit together.
  {
    test_files::TempFolder twice("twice");
    fs::copy_file(member, twice.Root() / fs::path(member).filename());
    const std::vector<RecoveredSave> doubled = Recover({folder_.Folder(), Path("input"), twice.Folder()});
    ASSERT_FALSE(doubled.empty());
    for (const RecoveredSave& f : doubled) EXPECT_EQ(f.outcome, Outcome::Refused) << f.problem;
    EXPECT_TRUE(std::any_of(doubled.begin(), doubled.end(), [](const RecoveredSave& f) { return f.why == Why::kPartsDisagree; }));
    EXPECT_EQ(Snapshot(), killed_);
  }
  // Part 2 gone (removed by hand, or input/ restored without its hidden files) while input/ holds
  // its file as it was before the save: the deciding part goes the same way, all old.
  ASSERT_TRUE(fs::remove(member));
  const std::vector<RecoveredSave> alone = Recover();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].outcome, Outcome::Undone) << alone[0].problem;
  EXPECT_TRUE(alone[0].othersSettled);
  EXPECT_EQ(States(), "oooo");
}

// The deciding folder copied while its save lies killed (cp -a of the network's folder, whose
// input folder is not inside it) and the copy opened first: its recovery puts the save right in the
// copy and in input/ and removes the records there. The original, opened after, finds its part
// alone and goes the way input/ went, told by what input/'s files hold: completed after a
// completion, undone after an undo (input/'s temporary damaged). Every folder ends all new or all
// old, and nothing of the save is left.
TEST_F(InterruptedSaves, ACopyOfTheDecidingFolderOpenedFirstLeavesNoFolderMixed) {
  const struct {
    const char* name;
    SaveStep step;
    std::size_t index;
    bool damageShared;
    const char* states;  // of the original, and of the copy, at the end
    Outcome outcome;     // of the original's recovery
  } cases[] = {
      {"killed once its records are in place", SaveStep::RecordInPlace, 0, false, "nnnn", Outcome::Completed},
      {"killed before its first rename", SaveStep::Rename, 0, false, "nnnn", Outcome::Completed},
      {"killed after its first rename", SaveStep::Renamed, 0, false, "nnnn", Outcome::Completed},
      {"killed before its first rename, input's temporary damaged", SaveStep::Rename, 0, true, "oooo",
       Outcome::Undone},
  };
  // The files of `root` (and input/, which the original and the copy share) as States() gives them.
  const auto statesIn = [](const fs::path& root, const fs::path& input) {
    std::string states;
    for (std::size_t i = 0; i < kTargetCount; ++i) {
      const fs::path name(kTargets[i].name);
      const fs::path path = name.parent_path() == "input" ? input / name.filename() : root / name;
      const bool exists = fs::exists(path);
      const std::string bytes = exists ? test_files::ReadBytes(path) : std::string();
      states += (kTargets[i].oldBytes == nullptr ? !exists : exists && bytes == kTargets[i].oldBytes) ? 'o'
                : exists && bytes == test_files::Crlf(NewText(i))                                     ? 'n'
                                                                                                      : '?';
    }
    return states;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    SaveKilledAt(c.step, c.index);
    if (c.damageShared) {
      ASSERT_FALSE(SideFile("input/pce.dat", "tmp").empty());
      ASSERT_TRUE(test_files::WriteBytes(SideFile("input/pce.dat", "tmp"), "damaged"));
    }
    test_files::TempFolder copy("copy");
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) fs::copy_file(e.path(), copy.Root() / e.path().filename());

    const std::vector<RecoveredSave> copied = Recover({copy.Folder(), Path("input")});
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(statesIn(copy.Root(), dir_ / "input"), c.states) << copied[0].problem;

    const std::vector<RecoveredSave> own = Recover();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].outcome, c.outcome) << own[0].problem;
    EXPECT_TRUE(own[0].othersSettled);
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(Files(), Visible(c.outcome == Outcome::Completed));
    EXPECT_TRUE(Recover().empty());
  }
}

// A record of another folder never decides, completes, undoes or tidies what lies in this one
// unless it fits with this one's part: the user's save killed half way (its part 2 and the side
// files in input/), and a received folder given to the recovery with input/ holding a forged
// ".done", a forged claim, or a forged deciding part with the save's identifier and a valid
// checksum, written by another process (or by the same one at another time). The forged records
// take their own folder's side files alone; input/ keeps every byte, and the user's recovery then
// completes the save.
TEST_F(InterruptedSaves, ARecordOfAnotherFolderNeverDecidesForThisOne) {
  namespace sr = platform::save_record;
  SaveKilledAt(SaveStep::Rename, 2);
  ASSERT_EQ(States(), "nnoo");
  std::string id;
  sr::Record lead;
  for (const auto& e : fs::directory_iterator(dir_)) {
    sr::RecordFile kind = sr::RecordFile::kRecord;
    if (sr::ParseRecordName(e.path().filename().string(), id, kind)) {
      ASSERT_EQ(sr::Parse(test_files::ReadBytes(e.path()), lead), sr::ParseResult::kRead);
      break;
    }
  }
  ASSERT_EQ(lead.part, 1u);
  const auto inputBytes = [&] {
    std::map<std::string, std::string> bytes;
    for (const auto& e : fs::directory_iterator(Path("input"))) bytes[e.path().filename().string()] = test_files::ReadBytes(e.path());
    return bytes;
  };
  const std::map<std::string, std::string> input = inputBytes();
  ASSERT_GT(input.size(), 2u);  // the record, the temporary and the backup beside pce.dat
  const struct {
    const char* name;
    sr::RecordFile kind;
    std::function<void(sr::Record&)> forge;
  } cases[] = {
      {"a .done of another process", sr::RecordFile::kDone, [](sr::Record& r) { r.pid += 1; r.host = "sender"; }},
      {"a .done of the same process at another time", sr::RecordFile::kDone, [](sr::Record& r) { r.writtenNs -= 1; }},
      {"a claim of another process", sr::RecordFile::kRecord,
       [](sr::Record& r) {
         r.pid += 1;
         r.committing = false;
         r.part = r.parts = 0;
         r.entries.clear();
         r.elsewhere.clear();
       }},
      {"a deciding part of another process", sr::RecordFile::kRecord, [](sr::Record& r) { r.pid += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_files::TempFolder received("received");
    sr::Record forged = lead;
    c.forge(forged);
    received.Write(sr::RecordName(id, c.kind), sr::Format(forged));
    received.Write(sr::SideName("net.dat", "tmp", id), "the sender's");
    received.Write("net.dat", "the sender's net");
    Recover({received.Folder(), Path("input")});
    EXPECT_EQ(inputBytes(), input);
    EXPECT_EQ(States(), "nnoo");
    // What the forged record claims in its own folder goes with it where it decides for it.
    if (c.kind == sr::RecordFile::kDone || !forged.committing) {
      EXPECT_FALSE(fs::exists(received.Path(sr::SideName("net.dat", "tmp", id))));
    }
    EXPECT_EQ(test_files::ReadBytes(received.Path("net.dat")), "the sender's net");
  }
  const std::vector<RecoveredSave> own = Recover();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].outcome, Outcome::Completed) << own[0].problem;
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

// Every rename and removal of the recovery looks at its file once more just before it: a file
// another program writes while the recovery works on the save's other files is left as written and
// named, never replaced (completing a save: the save is undone around it) or removed (undoing one:
// the save is left unfinished, its record kept).
TEST_F(InterruptedSaves, EachChangeLooksAtItsFileJustBeforeItIsMade) {
  const struct {
    const char* name;
    const char* removeTemporary;  // so that the save is undone
    platform::RecoveryStep at;    // the change during which the other file is written
    const char* atTarget;
    const char* written;          // the file written then
    Outcome outcome;
    const char* states;
  } cases[] = {
      {"completing: input/pce.dat written while flow.dat is renamed", nullptr, platform::RecoveryStep::Rename,
       "flow.dat", "input/pce.dat", Outcome::Undone, "oo?o"},
      {"undoing: fresh.txt written while net.dat is put back", "flow.dat", platform::RecoveryStep::PutBack, "net.dat",
       "fresh.txt", Outcome::Unfinished, "o?oo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    SaveKilledAt(SaveStep::Renamed, 1);
    ASSERT_EQ(States(), "nnoo");
    if (c.removeTemporary != nullptr) {
      ASSERT_TRUE(fs::remove(SideFile(c.removeTemporary, "tmp")));
    }
    bool written = false;
    platform::SetRecoveryFaultHookForTesting([&](platform::RecoveryStep step, const std::string& target) {
      if (step == c.at && target == Path(c.atTarget) && !written) {
        written = true;
        test_files::WriteBytes(Path(c.written), "another program's");
      }
      return true;
    });
    const std::vector<RecoveredSave> found = Recover();
    platform::SetRecoveryFaultHookForTesting({});
    ASSERT_TRUE(written);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, c.outcome) << found[0].problem;
    EXPECT_EQ(found[0].why, RecoveredSave::Why::kChangeFailed);
    EXPECT_EQ(found[0].detail, Path(c.written));
    EXPECT_EQ(found[0].changed, std::vector<std::string>{Path(c.written)});
    EXPECT_EQ(test_files::ReadBytes(Path(c.written)), "another program's");
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(fs::exists(found[0].record), c.outcome == Outcome::Unfinished);
  }
}

// A temporary the recovery is about to rename into place, and a file it is about to remove, are
// looked at once more just before: one another program wrote meanwhile (while the recovery renamed
// another of the save's files) is neither renamed in nor removed, and the save is undone around it.
TEST_F(InterruptedSaves, ATemporaryOrAFileToRemoveIsLookedAtJustBefore) {
  // The save of the removal case: net.dat and flow.dat written, input/pce.dat removed.
  const std::function<void(platform::AtomicSave&)> removing = [this](platform::AtomicSave& save) {
    save.Open(Path("net.dat")).Write("new net\n");
    save.Open(Path("flow.dat")).Write("new flows\n");
    save.Remove(Path("input/pce.dat"));
    save.Commit();
  };
  const struct {
    const char* name;
    bool removal;              // the save removes input/pce.dat (else: the four files of Save)
    const char* renamedFirst;  // the rename during which the other file is written
    const char* named;         // the file the recovery names
  } cases[] = {
      {"input/pce.dat's temporary written while flow.dat is renamed in", false, "flow.dat", "input/pce.dat"},
      {"input/pce.dat written while flow.dat is renamed in, before its removal", true, "flow.dat", "input/pce.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    SaveKilledAt(SaveStep::Renamed, c.removal ? 0 : 1, false, c.removal ? removing : nullptr);
    // The file another program writes: input/pce.dat's temporary, or input/pce.dat to be removed.
    const std::string written = c.removal ? Path("input/pce.dat") : SideFile("input/pce.dat", "tmp");
    ASSERT_TRUE(fs::exists(written));
    bool wrote = false;
    platform::SetRecoveryFaultHookForTesting([&](platform::RecoveryStep step, const std::string& target) {
      if (step == platform::RecoveryStep::Rename && target == Path(c.renamedFirst) && !wrote) {
        wrote = true;
        test_files::WriteBytes(written, "another program's");
      }
      return true;
    });
    const std::vector<RecoveredSave> found = Recover();
    platform::SetRecoveryFaultHookForTesting({});
    ASSERT_TRUE(wrote);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, Outcome::Undone) << found[0].problem;
    EXPECT_EQ(found[0].why, RecoveredSave::Why::kChangeFailed);
    EXPECT_EQ(found[0].detail, Path(c.named));
    EXPECT_EQ(test_files::ReadBytes(Path("net.dat")), "old net");
    EXPECT_EQ(test_files::ReadBytes(Path("flow.dat")), "old flows");
    // The file removed keeps what was written; the temporary never went in (and goes with the save).
    EXPECT_EQ(test_files::ReadBytes(Path("input/pce.dat")), c.removal ? "another program's" : "old pce");
  }
}

// ---- folders that travel -----------------------------------------------------------------------

// The user's own save killed half way, then its folder taken elsewhere: copied (with or without
// its times), moved to another file system, archived and unpacked, its parent renamed, or opened
// through a link. The recovery there completes the save as it would have in place.
TEST_F(InterruptedSaves, AFolderThatTravelsRecoversAsTheOriginal) {
  const fs::path shm = "/dev/shm";
  struct stat here {};
  struct stat there {};
  const bool otherFileSystem = ::stat(dir_.c_str(), &here) == 0 && ::stat(shm.c_str(), &there) == 0 &&
                               here.st_dev != there.st_dev;
  const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
  const struct {
    const char* name;
    // Takes the folder `from` to `to` (which does not exist yet); the folder to open, from `to`.
    std::function<fs::path(const fs::path& from, const fs::path& to)> travel;
    bool needsOtherFileSystem;
  } cases[] = {
      {"copied keeping times", [&](const fs::path& from, const fs::path& to) {
         EXPECT_TRUE(run("cp -a '" + from.string() + "' '" + to.string() + "'"));
         return to;
       }, false},
      {"copied anew", [&](const fs::path& from, const fs::path& to) {
         fs::copy(from, to, fs::copy_options::recursive);
         return to;
       }, false},
      {"moved to another file system", [&](const fs::path& from, const fs::path& to) {
         EXPECT_TRUE(run("mv '" + from.string() + "' '" + to.string() + "'"));
         return to;
       }, true},
      {"archived and unpacked", [&](const fs::path& from, const fs::path& to) {
         const std::string archive = to.string() + ".tar";
         EXPECT_TRUE(run("tar -C '" + from.string() + "' -cf '" + archive + "' . && mkdir '" + to.string() + "' && tar -C '" +
                         to.string() + "' -xf '" + archive + "' && rm '" + archive + "'"));
         return to;
       }, false},
      {"its parent renamed", [&](const fs::path& from, const fs::path& to) {
         fs::create_directory(to);
         fs::rename(from, to / "project");
         return to / "project";
       }, false},
      {"opened through a link", [&](const fs::path& from, const fs::path& to) {
         fs::create_directory(to);
         fs::create_directory_symlink(from, to / "link");
         return to / "link";
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOtherFileSystem && !otherFileSystem) continue;
    PutOldFiles();
    SaveKilledAt(SaveStep::Renamed, 1);
    ASSERT_EQ(States(), "nnoo");
    const fs::path place = (c.needsOtherFileSystem ? shm : dir_.parent_path()) /
                           ("travelled-" + std::to_string(::getpid()) + "-" + dir_.filename().string());
    const fs::path copy = dir_.parent_path() / (dir_.filename().string() + "-copy");
    fs::remove_all(copy);
    fs::create_directory(copy);
    for (const auto& e : fs::directory_iterator(dir_)) fs::rename(e.path(), copy / e.path().filename());
    fs::remove_all(place);
    const fs::path opened = c.travel(copy, place);
    const std::vector<RecoveredSave> found = Recover({opened.string(), (opened / "input").string()});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, Outcome::Completed) << found[0].problem;
    // The files as the original's recovery leaves them, and nothing beside them.
    const fs::path real = fs::canonical(opened);
    for (std::size_t i = 0; i < kTargetCount; ++i)
      EXPECT_EQ(test_files::ReadBytes(real / kTargets[i].name), test_files::Crlf(NewText(i))) << kTargets[i].name;
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(real)) names.insert(fs::relative(e.path(), real).generic_string());
    EXPECT_EQ(names, Visible(true));
    fs::remove_all(place);
    fs::remove_all(copy);
  }
}

// ---- a file system without locks, and errors at the end ----------------------------------------

class ScopedNoLocks {
 public:
  ScopedNoLocks() { platform::SetLockFailureForTesting(ENOLCK); }
  ~ScopedNoLocks() { platform::SetLockFailureForTesting(0); }
  ScopedNoLocks(const ScopedNoLocks&) = delete;
  ScopedNoLocks& operator=(const ScopedNoLocks&) = delete;
};

// Without flock (ENOLCK) a save of several files still saves; a record then tells by its host, its
// boot and its process whether its save runs: one of this boot whose process is gone, or whose id
// another process started since has taken, one of an earlier boot, one of another machine written
// long ago are put right; one of another machine written a moment ago, and this process's own
// while it saves, are left alone and told (which files it left new and which old, who wrote it).
TEST_F(InterruptedSaves, WithoutLocksARecordIsLiveOnlyWhileItsSaveCanRun) {
  ScopedNoLocks noLocks;
  {
    platform::AtomicSave save;
    ASSERT_TRUE(Save(save)) << save.Error();
    EXPECT_EQ(States(), "nnnn");
    EXPECT_EQ(Files(), Visible(true));
  }
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t hours = std::int64_t{3600} * 1'000'000'000;
  // A process started now, whose id a record written a minute ago names.
  std::fflush(nullptr);
  const pid_t later = ::fork();
  if (later == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(later, 0);
  const struct {
    const char* name;
    std::function<void(platform::save_record::Record&)> change;
    bool live;
    const char* host;
  } cases[] = {
      {"this boot, its process gone", [](platform::save_record::Record&) {}, false, nullptr},
      {"this boot, its id now another process's",
       [&](platform::save_record::Record& r) {
         r.pid = later;
         r.writtenNs = now - 60 * std::int64_t{1'000'000'000};
       },
       false, nullptr},
      {"an earlier boot",
       [](platform::save_record::Record& r) {
         r.boot = "an-earlier-boot";
         r.pid = ::getpid();
         r.writtenNs = 1'000'000'000;
       },
       false, nullptr},
      {"another machine, two hours ago", [&](platform::save_record::Record& r) { r.host = "elsewhere"; r.writtenNs = now - 2 * hours; }, false, nullptr},
      {"another machine, a moment ago", [&](platform::save_record::Record& r) { r.host = "elsewhere"; r.writtenNs = now; }, true, "elsewhere"},
      {"this process", [](platform::save_record::Record& r) { r.pid = ::getpid(); }, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    SaveKilledAt(SaveStep::Renamed, 1);
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().filename().string().rfind(".save-", 0) != 0) continue;
      platform::save_record::Record record;
      ASSERT_EQ(platform::save_record::Parse(test_files::ReadBytes(e.path()), record),
                platform::save_record::ParseResult::kRead);
      c.change(record);
      ASSERT_TRUE(test_files::WriteBytes(e.path(), platform::save_record::Format(record)));
    }
    const std::set<std::string> before = Files();
    const std::vector<RecoveredSave> found = Recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, c.live ? Outcome::Running : Outcome::Completed) << found[0].problem;
    EXPECT_EQ(States(), c.live ? "nnoo" : "nnnn");
    if (!c.live) continue;
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(platform::FolderOf(found[0].record), folder_.Folder());
    EXPECT_EQ(found[0].hostIsThis, *c.host == '\0');
    if (*c.host != '\0') {
      EXPECT_EQ(found[0].runningOn, c.host);
    }
    EXPECT_EQ(Sorted(found[0].newTargets), Sorted({Path("net.dat"), Path("fresh.txt")}));
    EXPECT_EQ(Sorted(found[0].oldTargets), Sorted({Path("input/pce.dat"), Path("flow.dat")}));
  }
  ::kill(later, SIGKILL);
  ::waitpid(later, nullptr, 0);
}

// A folder's sync after the renames that fails fails the commit: its files are new, it says so
// (NewTargets), and its records stay for the recovery. The recovery's own sync, or a removal of what
// the records claim, that fails is told and keeps the records: the next recovery ends the work.
TEST_F(InterruptedSaves, AFailedSyncOrRemovalIsNotToldAsDone) {
  {
    ScopedHook hook([](SaveStep step, std::size_t) { return step != SaveStep::TargetsSynced; });
    platform::AtomicSave save;
    EXPECT_FALSE(Save(save));
    EXPECT_EQ(save.ErrorCode(), EIO);
    EXPECT_EQ(save.NewTargets().size(), kTargetCount);
  }
  EXPECT_EQ(States(), "nnnn");
  EXPECT_FALSE(platform::HalfDoneSavesIn({folder_.Folder()}).empty());
  for (const platform::RecoveryStep failing : {platform::RecoveryStep::Sync, platform::RecoveryStep::Tidy}) {
    SCOPED_TRACE(failing == platform::RecoveryStep::Sync ? "sync" : "tidy");
    if (failing == platform::RecoveryStep::Tidy) {
      PutOldFiles();
      SaveKilledAt(SaveStep::Renamed, 1);
    }
    platform::SetRecoveryFaultHookForTesting([&](platform::RecoveryStep step, const std::string&) { return step != failing; });
    const std::vector<RecoveredSave> found = Recover();
    platform::SetRecoveryFaultHookForTesting({});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].why, failing == platform::RecoveryStep::Sync ? RecoveredSave::Why::kNotSynced
                                                                    : RecoveredSave::Why::kNotTidied);
    EXPECT_TRUE(fs::exists(found[0].record));
    EXPECT_EQ(States(), "nnnn");
    const std::vector<RecoveredSave> again = Recover();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, Outcome::Completed);
    EXPECT_EQ(again[0].why, RecoveredSave::Why::kNone);
    EXPECT_EQ(Files(), Visible(true));
  }
  EXPECT_TRUE(platform::HalfDoneSavesIn({folder_.Folder()}).empty());
}

// The folders of the save made read-only while it commits (by the user, or another program): what
// the commit then cannot remove (its backups or temporaries, its records) is named (LeftBehind), and
// the records that stay say there is nothing to complete or undo. The next recovery, once the
// folders take changes again, removes it all without a word: neither a save done told as one cut
// short and completed at the open, nor a save that failed completed behind the user's back. Root,
// whom permissions do not stop, commits as nobody.
TEST_F(InterruptedSaves, WhatACommitCannotRemoveIsTidiedByTheNextRecoveryWithoutAWord) {
  const bool root = ::geteuid() == 0;
  const auto setWritable = [&](bool writable) {
    for (const fs::path& folder : {dir_, dir_ / "input"})
      fs::permissions(folder, writable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec);
  };
  const struct {
    const char* name;
    SaveStep step;  // where the folders become read-only (index 0)
    bool saved;
    const char* states;
    bool diskFull;  // and no file may grow: the deciding record cannot be rewritten either
  } cases[] = {
      {"once every file is in place", SaveStep::TargetsSynced, true, "nnnn", false},
      {"before the first rename", SaveStep::Rename, false, "oooo", false},
      {"before the first rename, the disk full", SaveStep::Rename, false, "oooo", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldFiles();
    if (root) {
      ASSERT_TRUE(test_users::GivenToNobody(dir_));
    }
    bool saved = false;
    std::vector<std::pair<std::string, int>> left;
    std::string unsettled;
    {
      std::optional<test_files::ScopedFileSizeLimit> full;
      ScopedHook hook([&](SaveStep step, std::size_t index) {
        if (step == c.step && index == 0) {
          setWritable(false);
          if (c.diskFull) full.emplace(0);
        }
        return true;
      });
      const test_users::AsNobody nobody(root);
      ASSERT_EQ(nobody.on, root);
      platform::AtomicSave save;
      saved = Save(save);
      left = save.LeftBehind();
      unsettled = save.UnsettledRecord();
    }
    setWritable(true);
    EXPECT_EQ(saved, c.saved);
    EXPECT_FALSE(left.empty());
    for (const auto& [path, code] : left) EXPECT_EQ(code, path == unsettled ? EFBIG : EACCES) << path;
    EXPECT_EQ(States(), c.states);
    EXPECT_NE(Files(), Visible(c.saved));
    const std::vector<RecoveredSave> found = Recover();
    if (c.diskFull) {
      // Told: the record still says the save is under way, and the next recovery completes it by
      // its files, and says so.
      EXPECT_EQ(platform::FolderOf(unsettled), folder_.Folder());
      EXPECT_TRUE(std::find(left.begin(), left.end(), std::make_pair(unsettled, EFBIG)) != left.end());
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].outcome, Outcome::Completed) << found[0].problem;
      EXPECT_EQ(States(), "nnnn");
      EXPECT_EQ(Files(), Visible(true));
      continue;
    }
    EXPECT_EQ(unsettled, "");
    EXPECT_TRUE(found.empty()) << (found.empty() ? std::string() : found[0].record + ": " + found[0].problem);
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(Files(), Visible(c.saved));
  }
}

}  // namespace
