#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/Path.h"

namespace platform {

namespace {

// How often a wait looks again: short against a save, long against a spinning loop.
constexpr std::chrono::milliseconds kPoll{10};

std::atomic<int> lockFailure{0};

}  // namespace

int TryLock(int descriptor, bool exclusive) {
  if (const int code = lockFailure.load(std::memory_order_relaxed); code != 0) return code;
  for (;;) {
    if (::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool FolderTakesLocks(const std::string& folder) {
  const int fd = ::open(ToLocalPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  // A shared lock of a descriptor of our own, let go with it: it waits for no one and keeps no
  // one waiting but a writer, for a moment.
  const int code = TryLock(fd, false);
  ::close(fd);
  return code == 0 || code == EWOULDBLOCK;
}

void SetLockFailureForTesting(int code) { lockFailure.store(code, std::memory_order_relaxed); }

bool FolderLock::Take(const std::string& folder, std::chrono::milliseconds patience) {
  busy_.clear();
  const int fd = ::open(ToLocalPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // nothing there to guard
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return true;
  }
  Held held{fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  for (const Held& h : held_) {
    // A second lock of our own on another descriptor of the folder would wait for the first.
    if (h.device == held.device && h.inode == held.inode) {
      ::close(fd);
      return true;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int code = TryLock(fd, mode_ == Mode::kExclusive);
    if (code == 0) {
      held_.push_back(held);
      return true;
    }
    if (code != EWOULDBLOCK) {
      // No locks on this file system (ENOLCK, EOPNOTSUPP, ...): unlocked rather than refused.
      ::close(fd);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  ::close(fd);
  busy_ = folder;
  return false;
}

void FolderLock::Release() {
  // Closing the descriptor, the only one of its open file description, lets go of the lock.
  for (const Held& h : held_) ::close(h.descriptor);
  held_.clear();
}

}  // namespace platform
