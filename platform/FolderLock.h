#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Keeps the saves of one project from running into each other, across processes and between two
// documents of one process, and an open from reading half of a save. It locks the folders
// themselves (flock on a descriptor of each folder), so no file is left beside the user's: a
// writer holds its folders exclusively from its plan to its commit, an open holds them shared
// while it reads. The kernel lets go of a lock when its process ends, however it ends.
//
// Folders are taken in the order the caller gives, which it keeps the same for every writer (the
// network's folder, then the input folder), and a wait is bounded: two writers taking two folders
// in opposite orders are told, not stuck. On a file system without flock (some network shares:
// ENOLCK, EOPNOTSUPP) and for a folder that cannot be opened, the lock is not taken and the caller
// goes on unlocked: the stamps of the files still guard them, and the open says once that saves of
// two windows there cannot wait for each other (FolderTakesLocks).
namespace platform {

// flock(2) on `descriptor`, without waiting: 0 when taken; otherwise the errno value (EWOULDBLOCK:
// another holder has it; ENOLCK, EOPNOTSUPP, ...: the file system takes no locks).
int TryLock(int descriptor, bool exclusive);
// Whether the file system of `folder` takes locks (true when it cannot be told: no such folder).
bool FolderTakesLocks(const std::string& folder);
// For tests: every lock of the process (FolderLock's, a save's records') fails with `code`, as on a
// file system without locks (ENOLCK); 0 gives the locks back to the system.
void SetLockFailureForTesting(int code);

class FolderLock {
 public:
  enum class Mode { kShared, kExclusive };

  explicit FolderLock(Mode mode) : mode_(mode) {}
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks `folder` too, waiting up to `patience` while another lock holder (another process, or
  // another FolderLock of this one) holds it in a mode that excludes ours. A folder this lock
  // holds already, by whatever path, counts once. False when it is still held by another: the
  // folders taken before stay held until Release. True otherwise, also when the folder is not
  // there or its file system has no locks.
  bool Take(const std::string& folder, std::chrono::milliseconds patience);
  // Lets go of every folder.
  void Release();

  Mode GetMode() const { return mode_; }
  // The folder Take last found held by another, as given; empty when none.
  const std::string& BusyFolder() const { return busy_; }

 private:
  struct Held {
    int descriptor = -1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  Mode mode_;
  std::vector<Held> held_;
  std::string busy_;
};

}  // namespace platform
