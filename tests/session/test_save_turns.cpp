// Saves of the sample through CProjectFiles::SaveNetwork as two windows make them on one folder on a
// file system without flock (the lock call failing with ENOLCK, as on some network shares), and a
// save whose folder becomes read-only while it commits: what each says, what the files hold, and
// what the next open finds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dtainput/ObservationFile.h"
#include "netfiles/NetworkFileReader.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "tests/session/SampleSet.h"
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
  explicit Window(const std::string& networkPath) : path(networkPath) {
    session::CFilesRead stamps = session::CProjectFiles::StampFilesBeside(path);
    ReadNetworkFile(network, path);
    files.NoteRead(path, network, std::move(stamps));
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
    ::testing::internal::CaptureStderr();
    Window a(sample.networkPath);
    Window b(sample.networkPath);
    ::testing::internal::GetCapturedStderr();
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

// The save's folder made read-only once every file is in place (by the user, or another program):
// the save is done and says so, naming what it could not remove and that the next open removes it;
// the next open does, without a word (it does not tell of a save cut short that was not). Root, whom
// permissions do not stop, saves as nobody.
TEST(SaveLeftovers, WhatASaveCannotRemoveIsToldAndGoesAtTheNextOpenUnsaid) {
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  session_test::SampleSet sample({}, false);
  const fs::path& dir = sample.folder.Root();
  if (root) {
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
    }
  }
  ::testing::internal::CaptureStderr();
  Window window(sample.networkPath);
  ::testing::internal::GetCapturedStderr();
  window.DeleteSensor(1);
  session::CNetworkSaveOutcome saved;
  {
    platform::SetSaveFaultHookForTesting([&](platform::SaveStep step, std::size_t) {
      if (step == platform::SaveStep::TargetsSynced) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
      return true;
    });
    struct AsNobody {
      const bool on;
      explicit AsNobody(bool root) : on(root && ::seteuid(kNobody) == 0) {}
      ~AsNobody() {
        if (on) {
          EXPECT_EQ(::seteuid(0), 0);
        }
        platform::SetSaveFaultHookForTesting({});
      }
    } nobody(root);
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

}  // namespace
