// Saves of the sample through CProjectFiles::SaveNetwork as two windows make them on one folder on a
// file system without flock (the lock call failing with ENOLCK, as on some network shares), and a
// save whose folder becomes read-only while it commits: what each says, what the files hold, and
// what the next open finds. A save locks its folders only once its questions are answered, and
// only those its project reaches.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dtainput/DemandFileEdits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "netfiles/NetworkFileReader.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/SaveRecord.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "platform/WriteDoor.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "session/ProjectReach.h"
#include "tests/session/SampleSet.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/AsNobody.h"
#include "tests/support/ProcessStart.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;

// Every flock of the process fails as on a share without locks while it lives.
class ScopedNoFlock {
 public:
  ScopedNoFlock() { platform::SetLockFailureForTesting(ENOLCK); }
  ~ScopedNoFlock() { platform::SetLockFailureForTesting(0); }
  ScopedNoFlock(const ScopedNoFlock&) = delete;
  ScopedNoFlock& operator=(const ScopedNoFlock&) = delete;
};

// A window's document on the network file: what it read, as the open stamps and reads it.
struct Window {
  // The reader's words on standard error are kept out of the test's log.
  explicit Window(const std::string& networkPath) : path(networkPath) {
    ::testing::internal::CaptureStderr();
    session::CFilesRead stamps = session::CProjectFiles::StampFilesBeside(path);
    ReadNetworkFile(network, path);
    files.NoteRead(path, network, std::move(stamps));
    ::testing::internal::GetCapturedStderr();
  }
  // 保存 on the file it was read from.
  session::CNetworkSaveOutcome Save() {
    session::CNetworkSaveRequest request;
    request.path = path;
    request.title = "sample.dat";
    request.documentPath = path;
    request.networkPath = path;
    request.beginChange = [] { return true; };
    return files.SaveNetwork(request, network, typed);
  }
  void DeleteSensor(int id) { network.DeleteSensor(network.FindSensor(id)); }

  std::string path;
  CTrafficNetwork network;
  session::CProjectFiles files;
  CObservationTables typed;
};

// The flows of the first block of flow.dat, in the order of their positions.
std::vector<double> FirstFlows(const std::string& folder) {
  CObservationMap map;
  CObservationIndex index;
  ReadObservationFile(folder + "/flow.dat", ObservationValue::WholeCount, 0, true, map, index);
  return map.empty() ? std::vector<double>() : map.begin()->second;
}

// What a save left beside the files: a lock file, a record, a temporary or a backup.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".corvane-lock", 0) == 0 || name.rfind(".save-", 0) == 0 || name.find(".tmp-") != std::string::npos ||
        name.find(".bak-") != std::string::npos)
      names.push_back(name);
  }
  return names;
}

// The sample's files copied into `folder` (made here), those not named in `besideNetwork` into
// `inputs` instead when given; `files` added to dtaParam.dat's [Files] section.
void CopySample(const fs::path& folder, const std::string& files = {}, const fs::path& inputs = {}) {
  fs::create_directories(folder);
  if (!inputs.empty()) fs::create_directories(inputs);
  for (const auto& e : fs::directory_iterator(session_test::SampleFolder())) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    const bool beside = inputs.empty() || name == "sample.dat" || name == "signal.txt" || name == "dtaParam.dat";
    fs::copy(e.path(), (beside ? folder : inputs) / name);
  }
  if (files.empty()) return;
  std::string text = test_files::ReadBytes(folder / "dtaParam.dat");
  text.insert(text.find("[Files]\r\n") + 9, files);
  test_files::WriteBytes(folder / "dtaParam.dat", text);
}

// Every question answered `answer`; before each reply, `whileAsked` runs (the question is up).
class AnsweringDialogs : public platform::ScriptedUserDialogs {
 public:
  AnsweringDialogs(int answer, std::function<void()> whileAsked) : answer_(answer), whileAsked_(std::move(whileAsked)) {}
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    if (whileAsked_) whileAsked_();
    ReplyMessageBox(answer_);
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }

 private:
  int answer_;
  std::function<void()> whileAsked_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds one thread's commit at its first rename, its last look at the files behind it, until let go.
class PausedAtFirstRename {
 public:
  PausedAtFirstRename() {
    platform::SetSaveFaultHookForTesting([this](platform::SaveStep step, std::size_t index) {
      if (step != platform::SaveStep::Rename || index != 0) return true;
      std::unique_lock<std::mutex> lock(mutex_);
      if (std::this_thread::get_id() != held_ || paused_) return true;
      paused_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      return true;
    });
  }
  ~PausedAtFirstRename() {
    Release();
    platform::SetSaveFaultHookForTesting({});
  }
  PausedAtFirstRename(const PausedAtFirstRename&) = delete;
  PausedAtFirstRename& operator=(const PausedAtFirstRename&) = delete;

  void Hold(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = thread;
  }
  // Waits until the thread held is paused there; false when its commit never came (it was refused).
  bool WaitUntilPaused(const std::function<bool()>& ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!paused_) {
      if (ended()) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id held_;
  bool paused_ = false;
  bool released_ = false;
};

// Two windows on one copy of the sample save at once where flock fails. Window A deletes sensor 1
// and saves; its commit has made its records and taken its last look at the files when window B
// (sensor 3 deleted, or nothing changed but the mark) saves too. B waits its while and is refused,
// naming the folder, the lock file and that this machine's process holds it; it keeps its edit. A
// ends whole: the network file and the positional inputs are A's, nothing is mixed, no save that
// is lost is said done, and nothing is left beside the files.
TEST(SavesWithoutFlock, TwoWindowsAtOnceTakeTurns) {
  const struct {
    const char* name;
    int deletedByB;  // -1: B changes nothing
  } cases[] = {{"B deletes sensor 3", 3}, {"B saves unchanged", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedNoFlock noFlock;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    session_test::SampleSet sample({}, false);
    const std::string folder = sample.folder.Folder();
    Window a(sample.networkPath);
    Window b(sample.networkPath);
    a.DeleteSensor(1);
    if (c.deletedByB >= 0) b.DeleteSensor(c.deletedByB);

    session::CNetworkSaveOutcome savedA;
    session::CNetworkSaveOutcome savedB;
    {
      PausedAtFirstRename pause;
      std::atomic<bool> aEnded{false};
      std::thread first([&] {
        pause.Hold(std::this_thread::get_id());
        savedA = a.Save();
        aEnded = true;
      });
      const bool paused = pause.WaitUntilPaused([&] { return aEnded.load(); });
      EXPECT_TRUE(paused) << platform::GbkToUtf8(savedA.message);
      savedB = b.Save();
      pause.Release();
      first.join();
    }
    EXPECT_TRUE(savedA.saved) << platform::GbkToUtf8(savedA.message);
    EXPECT_FALSE(savedA.saved && savedB.saved) << "both said saved";
    EXPECT_FALSE(savedB.saved);
    const std::string told = platform::GbkToUtf8(savedB.message);
    EXPECT_NE(told.find("另一个窗口正在保存"), std::string::npos) << told;
    EXPECT_NE(told.find(folder), std::string::npos) << told;
    EXPECT_NE(told.find(folder + "/.corvane-lock"), std::string::npos) << told;
    EXPECT_NE(told.find("本机的进程 " + std::to_string(::getpid())), std::string::npos) << told;
    // The holder is a window of this very process, which no lock holds while it asks: no advice to
    // end the process (this window's too), no question to wait for.
    EXPECT_TRUE(Contains(told, "它属于本程序的另一个窗口, 与本窗口同在本机的进程")) << told;
    EXPECT_FALSE(Contains(told, "请结束进程")) << told;
    EXPECT_FALSE(Contains(told, "询问的回答")) << told;
    EXPECT_EQ(b.network.GetSensorCount(), c.deletedByB >= 0 ? 4 : 5);

    // A's save, whole: its network and its flows.
    CTrafficNetwork reread;
    ::testing::internal::CaptureStderr();
    ReadNetworkFile(reread, sample.networkPath);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reread.GetSensorCount(), 4);
    EXPECT_EQ(FirstFlows(folder), (std::vector<double>{60, 71, 179, 181}));
    EXPECT_EQ(Leftovers(sample.folder.Root()), std::vector<std::string>());
    EXPECT_TRUE(dialogs.Log().empty());
  }
}

// As nobody (test_users::AsNobody), and no save fault hook after it.
struct AsNobody : test_users::AsNobody {
  using test_users::AsNobody::AsNobody;
  ~AsNobody() { platform::SetSaveFaultHookForTesting({}); }
};

// The save's folder made read-only once every file is in place (by the user, or another program):
// the save is done and says so, naming what it could not remove and that the next open removes it;
// the next open does, without a word (it does not tell of a save cut short that was not). Root, whom
// permissions do not stop, saves as nobody.
TEST(SaveLeftovers, WhatASaveCannotRemoveIsToldAndGoesAtTheNextOpenUnsaid) {
  const bool root = ::geteuid() == 0;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session_test::SampleSet sample({}, false);
  const fs::path& dir = sample.folder.Root();
  if (root) {
    ASSERT_TRUE(test_users::GivenToNobody(dir));
  }
  Window window(sample.networkPath);
  window.DeleteSensor(1);
  session::CNetworkSaveOutcome saved;
  {
    platform::SetSaveFaultHookForTesting([&](platform::SaveStep step, std::size_t) {
      if (step == platform::SaveStep::TargetsSynced) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
      return true;
    });
    const AsNobody nobody(root);
    ASSERT_EQ(nobody.on, root);
    saved = window.Save();
  }
  fs::permissions(dir, fs::perms::owner_all);
  const std::string told = platform::GbkToUtf8(saved.message);
  EXPECT_TRUE(saved.saved) << told;
  EXPECT_NE(told.find("这次写入留下的以下文件未能删除"), std::string::npos) << told;
  EXPECT_NE(told.find("下次打开这个路网时会被删除"), std::string::npos) << told;
  EXPECT_FALSE(Leftovers(dir).empty());

  ::testing::internal::CaptureStderr();
  const session::CRecoveryAtOpen reopened = session::CProjectFiles::RecoverInterruptedSaves(sample.networkPath);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(platform::GbkToUtf8(reopened.message), "");
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
  EXPECT_EQ(FirstFlows(sample.folder.Folder()), (std::vector<double>{60, 71, 179, 181}));
  EXPECT_TRUE(dialogs.Log().empty());
}

// Another account that may write in the project's folder (a group share) puts a link to a private
// file of the user's in place of the network file's temporary while the save commits: the save
// says it did not save and why, the file elsewhere keeps its bytes and its mode, sample.dat stays
// the user's file as it was, and the window keeps its edits, which the next save writes.
TEST(SaveLeftovers, ASwappedTemporaryIsToldAndWritesNothingElsewhere) {
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session_test::SampleSet sample({}, false);
  test_files::TempFolder elsewhere("private");
  const std::string secret = elsewhere.Write("secret.dat", "the user's own\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path& dir = sample.folder.Root();
  const std::string before = test_files::ReadBytes(sample.networkPath);
  Window window(sample.networkPath);
  window.DeleteSensor(1);
  session::CNetworkSaveOutcome saved;
  {
    platform::SetSaveFaultHookForTesting([&](platform::SaveStep step, std::size_t) {
      if (step != platform::SaveStep::RecordInPlace) return true;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".sample.dat.tmp-", 0) == 0) {
          fs::create_symlink(secret, dir / "planted");
          fs::rename(dir / "planted", e.path());
        }
      return true;
    });
    ::testing::internal::CaptureStderr();
    saved = window.Save();
    ::testing::internal::GetCapturedStderr();
    platform::SetSaveFaultHookForTesting({});
  }
  const std::string told = platform::GbkToUtf8(saved.message);
  EXPECT_FALSE(saved.saved) << told;
  EXPECT_TRUE(Contains(told, sample.networkPath)) << told;
  EXPECT_TRUE(Contains(told, "临时文件被另一个程序或用户换成了别的文件 (或符号链接), 没有用它覆盖原文件")) << told;
  EXPECT_EQ(test_files::ReadBytes(secret), "the user's own\n");
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(sample.networkPath));
  EXPECT_EQ(test_files::ReadBytes(sample.networkPath), before);
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
  EXPECT_EQ(window.network.GetSensorCount(), 4);

  ::testing::internal::CaptureStderr();
  saved = window.Save();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(saved.saved) << platform::GbkToUtf8(saved.message);
  CTrafficNetwork reread;
  ::testing::internal::CaptureStderr();
  ReadNetworkFile(reread, sample.networkPath);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reread.GetSensorCount(), 4);
  EXPECT_TRUE(dialogs.Log().empty());
}

// A received folder R whose dtaParam.dat names the user's project P2 as its input folder, not
// granted: R's save of a deleted sensor asks before it renumbers P2's files. While the question is
// up no folder is locked: no lock file stands in P2 or R (on a file system without flock), and the
// user's own P2 window could take P2 as a lock holder (with flock). 否 saves nothing and leaves no
// lock file; 是 grants P2, and the save locks it only then and writes.
TEST(SaveLocks, NoFolderIsLockedWhileTheSaveAsks) {
  using Dialogs = platform::IUserDialogs;
  const struct {
    const char* name;
    bool flock;
    int answer;
  } cases[] = {{"without flock, 否", false, Dialogs::kIdNo},
               {"without flock, 是", false, Dialogs::kIdYes},
               {"with flock, 否", true, Dialogs::kIdNo},
               {"with flock, 是", true, Dialogs::kIdYes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_settings::ScopedSettingsHome home;
    std::optional<ScopedNoFlock> noFlock;
    if (!c.flock) noFlock.emplace();
    test_files::TempFolder base("save-locks");
    const fs::path r = base.Root() / "R";
    const fs::path p2 = base.Root() / "P2";
    CopySample(r, "InputDirectory = \"../P2\"\r\n");
    CopySample(p2);
    int asked = 0;
    std::vector<std::string> heldWhileAsked;
    AnsweringDialogs dialogs(c.answer, [&] {
      ++asked;
      for (const fs::path& folder : {r, p2}) {
        if (fs::exists(folder / ".corvane-lock")) heldWhileAsked.push_back(folder.string() + ": a lock file");
        // The folder's own window, whose project it is (in this process the door also knows R's).
        const platform::WriteReachScope itsWindow(session::WriteReachOfFolder(folder.string()));
        platform::FolderLock other(platform::FolderLock::Mode::kExclusive);
        if (!other.Take(folder.string(), std::chrono::milliseconds(0))) heldWhileAsked.push_back(folder.string());
      }
    });
    platform::ScopedUserDialogs installed(dialogs);
    Window received((r / "sample.dat").string());
    received.DeleteSensor(1);
    const session::CNetworkSaveOutcome saved = received.Save();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(heldWhileAsked, std::vector<std::string>());
    EXPECT_EQ(saved.saved, c.answer == Dialogs::kIdYes) << platform::GbkToUtf8(saved.message);
    EXPECT_EQ(FirstFlows(p2.string()), c.answer == Dialogs::kIdYes ? (std::vector<double>{60, 71, 179, 181})
                                                                  : (std::vector<double>{60, 225, 71, 179, 181}));
    EXPECT_EQ(Leftovers(p2), std::vector<std::string>());
    EXPECT_EQ(Leftovers(r), std::vector<std::string>());
  }
}

// The same for the demand sheet's 确定 in R: its edit goes to P2/demand.dat, not granted. While the
// question is up no folder is locked; 否 writes nothing, says so and leaves no lock file; 是 grants
// P2 and writes the edit.
TEST(SaveLocks, NoFolderIsLockedWhileTheDemandEditsAsk) {
  using Dialogs = platform::IUserDialogs;
  for (const int answer : {Dialogs::kIdNo, Dialogs::kIdYes}) {
    SCOPED_TRACE(answer == Dialogs::kIdYes ? "是" : "否");
    test_settings::ScopedSettingsHome home;
    ScopedNoFlock noFlock;
    test_files::TempFolder base("save-locks-demand");
    const fs::path r = base.Root() / "R";
    const fs::path p2 = base.Root() / "P2";
    CopySample(r, "InputDirectory = \"../P2\"\r\n");
    CopySample(p2);
    const std::string demand = test_files::ReadBytes(p2 / "demand.dat");
    int asked = 0;
    std::vector<std::string> heldWhileAsked;
    AnsweringDialogs dialogs(answer, [&] {
      ++asked;
      for (const fs::path& folder : {r, p2})
        if (fs::exists(folder / ".corvane-lock")) heldWhileAsked.push_back(folder.string());
    });
    platform::ScopedUserDialogs installed(dialogs);
    Window received((r / "sample.dat").string());
    CDemandFileEdits total;
    total.factors[25200] = "1.5";
    const session::CFilesWritten written = received.files.SaveDemandEdits(
        RunParamsOf(received.path), received.network.GetSensorCount(), total, CDemandFileEdits());
    // 是: asked too whether to edit beside P2's own network.
    EXPECT_EQ(asked, answer == Dialogs::kIdYes ? 2 : 1);
    EXPECT_EQ(heldWhileAsked, std::vector<std::string>());
    EXPECT_EQ(written.ok, answer == Dialogs::kIdYes) << platform::GbkToUtf8(written.problem);
    EXPECT_EQ(test_files::ReadBytes(p2 / "demand.dat") != demand, answer == Dialogs::kIdYes);
    EXPECT_EQ(Leftovers(p2), std::vector<std::string>());
    EXPECT_EQ(Leftovers(r), std::vector<std::string>());
  }
}

// The user's project P with its inputs in ../IN (granted): window A deletes sensor 1 and saves,
// which asks before it renumbers IN's files. While that question is up, window B of the same
// project deletes sensor 3 and saves: nothing holds it back. A's 是 then finds the network file
// written meanwhile and writes nothing, naming it; A keeps its edit, and the files are B's, whole.
TEST(SaveLocks, AnotherWindowSavesWhileTheQuestionIsUpAndTheSaveFindsIt) {
  using Dialogs = platform::IUserDialogs;
  test_settings::ScopedSettingsHome home;
  test_files::TempFolder base("save-locks");
  const fs::path p = base.Root() / "P";
  const fs::path in = base.Root() / "IN";
  CopySample(p, "InputDirectory = \"..\\IN\"\r\n", in);
  const std::string network = (p / "sample.dat").string();
  session::CProjectReach(network).Grant({in.string()});
  Window a(network);
  Window b(network);
  a.DeleteSensor(1);
  b.DeleteSensor(3);
  session::CNetworkSaveOutcome savedB;
  bool bSaved = false;
  AnsweringDialogs dialogs(Dialogs::kIdYes, [&] {
    if (bSaved) return;
    bSaved = true;
    savedB = b.Save();
  });
  platform::ScopedUserDialogs installed(dialogs);
  const session::CNetworkSaveOutcome savedA = a.Save();
  ASSERT_TRUE(bSaved);
  EXPECT_TRUE(savedB.saved) << platform::GbkToUtf8(savedB.message);
  EXPECT_FALSE(savedA.saved);
  const std::string told = platform::GbkToUtf8(savedA.message);
  EXPECT_TRUE(Contains(told, "回答询问期间, 以下文件被另一个窗口或程序改动过")) << told;
  EXPECT_TRUE(Contains(told, network)) << told;
  EXPECT_EQ(a.network.GetSensorCount(), 4);
  EXPECT_EQ(FirstFlows(in.string()), (std::vector<double>{60, 225, 71, 181}));
  CTrafficNetwork reread;
  ::testing::internal::CaptureStderr();
  ReadNetworkFile(reread, network);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reread.GetSensorCount(), 4);
  EXPECT_EQ(Leftovers(p), std::vector<std::string>());
  EXPECT_EQ(Leftovers(in), std::vector<std::string>());
}

// A lock file of this machine left in the folder (no flock) by a process that is no save of this
// program (pid 1, another program's process), or naming the saving window itself, which holds no
// save there, holds nothing: the save takes it over. One whose
// process runs this program holds the folder, and the refusal names the file, its process and
// program, since when, and when it may be removed; so does one whose taker's ".break" holds it.
TEST(SavesWithoutFlock, AStuckLockFileSaysWhoHoldsItAndWhenItMayGo) {
  namespace lock_file = platform::lock_file;
  const pid_t sibling = ::fork();  // this program, running
  if (sibling == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(sibling, 0);
  // Another process of this program that has ended, its parent (this test) not reaping it yet: a
  // zombie, which no one can end any more and which holds nothing.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ASSERT_GT(zombie, 0);
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &ended, WEXITED | WNOWAIT), 0);
  const std::int64_t hourAgo =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      std::int64_t{3600} * 1'000'000'000;
  const auto lockOf = [&](long pid) {
    lock_file::Text text = lock_file::ThisProcess();
    text.pid = pid;
    text.started = test_process::StartTicks(static_cast<pid_t>(pid));
    text.writtenNs = hourAgo;
    return lock_file::Format(text);
  };
  const std::string stale = [&] {
    lock_file::Text text = lock_file::ThisProcess();
    text.boot = "an-earlier-boot";
    text.writtenNs = 1'000'000'000;
    return lock_file::Format(text);
  }();
  const struct {
    const char* name;
    std::string lock;
    std::string breaker;  // the taker's file beside it; empty: none
    bool saved;
    const char* named;    // the file the refusal names
  } cases[] = {
      {"pid 1", lockOf(1), "", true, ""},
      // Written by another local account that read the window's id and start in /proc.
      {"this very window, which holds no save", lockOf(::getpid()), "", true, ""},
      {"a stale one under a .break naming this very window", stale, lockOf(::getpid()), true, ""},
      {"a process of this program that ended, not yet reaped (a zombie)", lockOf(zombie), "", true, ""},
      {"a process of this program, an hour old", lockOf(sibling), "", false, ".corvane-lock"},
      {"a stale one under a running taker's .break", stale, lockOf(sibling), false, ".corvane-lock.break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedNoFlock noFlock;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    session_test::SampleSet sample({}, false);
    const std::string folder = sample.folder.Folder();
    sample.folder.Write(".corvane-lock", c.lock);
    if (!c.breaker.empty()) sample.folder.Write(".corvane-lock.break", c.breaker);
    Window window(sample.networkPath);
    window.DeleteSensor(1);
    const session::CNetworkSaveOutcome saved = window.Save();
    const std::string told = platform::GbkToUtf8(saved.message);
    EXPECT_EQ(saved.saved, c.saved) << told;
    if (c.saved) {
      EXPECT_EQ(Leftovers(sample.folder.Root()), std::vector<std::string>());
      continue;
    }
    EXPECT_TRUE(Contains(told, folder + "/" + c.named + " 轮流进行")) << told;
    EXPECT_TRUE(Contains(told, "本机的进程 " + std::to_string(sibling) + " (" +
                                   platform::save_record::ProgramOf(::getpid()) + "), 写于约 60 分钟前")) << told;
    EXPECT_TRUE(Contains(told, "请结束进程 " + std::to_string(sibling) + "; 进程结束后锁文件自动失效")) << told;
    EXPECT_EQ(window.network.GetSensorCount(), 4);
  }
  ::kill(sibling, SIGKILL);
  ::waitpid(sibling, nullptr, 0);
  ::waitpid(zombie, nullptr, 0);
}

// A folder at the lock file's name, however old, is no lock file: the save is refused at once,
// saying what stands there and what the user can do (nothing of permissions or disk space, which
// are not why), and the folder is neither moved nor removed: nothing is left beside it.
TEST(SavesWithoutFlock, AFolderAtTheLockFilesNameIsToldForWhatItIs) {
  ScopedNoFlock noFlock;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session_test::SampleSet sample({}, false);
  const std::string folder = sample.folder.Folder();
  const fs::path lock = sample.folder.Root() / ".corvane-lock";
  ASSERT_TRUE(test_files::WriteBytes(lock / "notes.txt", "the user's"));
  fs::last_write_time(lock, fs::last_write_time(lock) - std::chrono::hours(2));
  const std::string network = test_files::ReadBytes(sample.networkPath);
  Window window(sample.networkPath);
  window.DeleteSensor(1);
  const session::CNetworkSaveOutcome saved = window.Save();
  const std::string told = platform::GbkToUtf8(saved.message);
  EXPECT_FALSE(saved.saved) << told;
  EXPECT_TRUE(Contains(told, "文件夹 " + folder + " 所在的文件系统不支持文件锁, 保存要在其中建立锁文件 .corvane-lock "
                             "才能与其他窗口轮流进行, 但 " + lock.string() + " 是一个文件夹, 不是本程序的锁文件; "
                             "本程序不会移动或删除它。\n这次没有写入任何文件。请查看它, 确认没有用处后把它删除或改名, 然后再试一次。"))
      << told;
  EXPECT_FALSE(Contains(told, "权限")) << told;
  EXPECT_FALSE(Contains(told, "磁盘空间")) << told;
  EXPECT_EQ(Leftovers(sample.folder.Root()), std::vector<std::string>{".corvane-lock"});
  EXPECT_EQ(test_files::ReadBytes(lock / "notes.txt"), "the user's");
  EXPECT_EQ(test_files::ReadBytes(sample.networkPath), network);
  EXPECT_EQ(window.network.GetSensorCount(), 4);
}

// The save's folder made read-only once every file is in place, on a file system without flock: the
// lock file the save made cannot be removed either. The save says so; the window's next save, once
// the folder takes changes again, is not held back by the lock file of its own process, and removes
// it. Root, whom permissions do not stop, saves as nobody.
TEST(SavesWithoutFlock, ALockFileTheSystemKeepsIsToldAndHoldsBackNoLaterSave) {
  const bool root = ::geteuid() == 0;
  ScopedNoFlock noFlock;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session_test::SampleSet sample({}, false);
  const fs::path& dir = sample.folder.Root();
  if (root) {
    ASSERT_TRUE(test_users::GivenToNobody(dir));
  }
  Window window(sample.networkPath);
  const AsNobody nobody(root);
  ASSERT_EQ(nobody.on, root);
  window.DeleteSensor(1);
  platform::SetSaveFaultHookForTesting([&](platform::SaveStep step, std::size_t) {
    if (step == platform::SaveStep::TargetsSynced) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    return true;
  });
  const session::CNetworkSaveOutcome first = window.Save();
  platform::SetSaveFaultHookForTesting({});
  fs::permissions(dir, fs::perms::owner_all);
  const std::string told = platform::GbkToUtf8(first.message);
  EXPECT_TRUE(first.saved) << told;
  EXPECT_TRUE(Contains(told, "锁文件未能删除:\n" + (dir / ".corvane-lock").string())) << told;
  ASSERT_TRUE(fs::exists(dir / ".corvane-lock"));

  window.DeleteSensor(3);
  const session::CNetworkSaveOutcome second = window.Save();
  EXPECT_TRUE(second.saved) << platform::GbkToUtf8(second.message);
  EXPECT_FALSE(fs::exists(dir / ".corvane-lock"));
  EXPECT_EQ(FirstFlows(sample.folder.Folder()), (std::vector<double>{60, 71, 179}));
}

}  // namespace
