// A save of several files that fails at any step, or whose process is killed at any step, leaves
// every file old or every file new once the recovery has run, and nothing hidden beside them.
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
  pid_t SaveKilledAt(SaveStep killStep, std::size_t killIndex, bool noHardLinks = false) const {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      platform::SetSaveFaultHookForTesting([=](SaveStep step, std::size_t index) {
        if (step == killStep && index == killIndex) ::kill(::getpid(), SIGKILL);
        return !(noHardLinks && step == SaveStep::BackupLink);
      });
      platform::AtomicSave save;
      Save(save);
      ::_exit(3);  // not killed: the step never came
    }
    int status = 0;
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    return child;
  }

  // The temporary ("tmp") or backup ("bak") of the target that process `pid` left; empty when none.
  std::string SideFile(const std::string& target, const char* kind, pid_t pid) const {
    const fs::path path = Path(target);
    const std::string prefix = "." + path.filename().string() + "." + kind + "-" + std::to_string(pid) + "-";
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
  std::vector<RecoveredSave> Recover() const { return platform::RecoverInterruptedSaves({folder_.Folder(), Path("input")}); }

  std::vector<std::string> TargetPaths() const {
    std::vector<std::string> paths;
    for (const Target& t : kTargets) paths.push_back(Path(t.name));
    return paths;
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
      EXPECT_EQ(platform::FileNameOf(failed).rfind(".save-" + std::to_string(::getpid()) + "-", 0), 0u) << failed;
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
  EXPECT_EQ(record.rfind("journal/.save-" + std::to_string(::getpid()) + "-", 0), 0u) << record;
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
    std::function<void(pid_t)> afterKill;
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
       [&](pid_t child) {
         ASSERT_TRUE(fs::remove(SideFile("net.dat", "bak", child)));
         ASSERT_TRUE(fs::remove(SideFile("flow.dat", "tmp", child)));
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
    EXPECT_EQ(found[0].newTargets, paths(c.newOnes));
    EXPECT_EQ(found[0].oldTargets, paths(c.oldOnes));
    EXPECT_EQ(found[0].changed, paths(c.changed));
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

// Records are put right in the order they were written (the time each got its name), not in the
// order of their names.
TEST_F(InterruptedSaves, RecordsAreReplayedInTheOrderWritten) {
  std::vector<std::string> records;
  for (int k = 0; k < 2; ++k) {
    const pid_t child = SaveKilledAt(SaveStep::RecordInPlace, 0);
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".save-" + std::to_string(child) + "-", 0) == 0) records.push_back(e.path().string());
    }
  }
  ASSERT_EQ(records.size(), 2u);
  // The one whose name comes first was written last.
  std::sort(records.begin(), records.end());
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(records[0], now);
  fs::last_write_time(records[1], now - std::chrono::hours(1));
  const std::vector<RecoveredSave> found = Recover();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].record, records[1]);
  EXPECT_EQ(found[1].record, records[0]);
  EXPECT_EQ(found[0].outcome, Outcome::Completed);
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
  const std::vector<RecoveredSave> found = platform::RecoverInterruptedSaves({other.Folder(), Path("input")});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Refused);
  EXPECT_EQ(platform::FolderOf(found[0].record), Path("input"));
  EXPECT_NE(found[0].problem.find("outside the folders of this project"), std::string::npos) << found[0].problem;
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
      const std::string prefix =
          "." + platform::FileNameOf(crash.removeTemporary) + ".tmp-" + std::to_string(child) + "-";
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
    EXPECT_TRUE(platform::RecoverInterruptedSaves({Path("input")}).empty());
    EXPECT_EQ(Files(), Visible(crash.recovered[1] == 'n'));
  }
}

// Leftovers of processes that no longer run go; those of a live process (this one) stay, as do
// files that only look alike, and a record that cannot be read stays with its process's files.
TEST_F(InterruptedSaves, LeftoversOfDeadProcessesGoThoseOfLiveOnesStay) {
  std::fflush(nullptr);
  pid_t dead[2] = {};
  for (pid_t& pid : dead) {
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  const std::string gone = std::to_string(dead[0]);
  const std::string unreadable = std::to_string(dead[1]);
  const std::string me = std::to_string(::getpid());
  const std::vector<std::string> removed = {
      ".net.dat.tmp-" + gone + "-0", ".net.dat.bak-" + gone + "-12", ".fresh.txt.tmp-" + gone + "-3",
      ".save-" + gone + "-4.journal-new"};
  const std::vector<std::string> kept = {
      ".net.dat.tmp-" + me + "-5", ".net.dat.bak-" + me + "-6", ".save-" + me + "-7.journal-new",
      ".save-" + unreadable + "-0.journal", ".net.dat.tmp-" + unreadable + "-1",
      "net.dat.tmp-" + gone + "-8",   // not hidden: not a name a save gives
      ".tmp-" + gone + "-9",          // no file name before the kind
      ".net.dat.tmp-x-10", ".net.dat.old-" + gone + "-11"};
  for (const std::string& name : removed) folder_.Write(name, "left");
  for (const std::string& name : kept) folder_.Write(name, "left");

  const std::vector<RecoveredSave> found = Recover();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Unreadable);
  EXPECT_EQ(found[0].record, Path(".save-" + unreadable + "-0.journal"));
  EXPECT_TRUE(found[0].targets.empty());
  EXPECT_NE(found[0].problem, "");
  std::set<std::string> expected = Visible(false);
  expected.insert(kept.begin(), kept.end());
  EXPECT_EQ(Files(), expected);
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
  const std::vector<RecoveredSave> found = platform::RecoverInterruptedSaves({moved.string(), (moved / "input").string()});
  fs::rename(moved, dir_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, Outcome::Completed);
  EXPECT_EQ(found[0].targets[2], (moved / "input/pce.dat").string());
  EXPECT_EQ(States(), "nnnn");
  EXPECT_EQ(Files(), Visible(true));
}

}  // namespace
