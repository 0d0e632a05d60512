#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// in opposite orders are told, not stuck.
//
// On a file system without flock (some network shares: ENOLCK, EOPNOTSUPP) a writer takes its turn
// by a lock file instead, as editors do on shares: ".corvane-lock" in the folder, made whole at
// once by link(2) (atomic on NFS too; by exclusive create where the file system has no hard links)
// and removed when the writer lets go. It names the writer's machine, boot and process, which tell
// whether it still runs, by the rule the save records follow too (save_record::JudgeWriter):
//   - this machine, this boot, the process running this program and started when the file says:
//     held (this very process only by a lock file it holds, or made and could not remove: one
//     naming it that it never made, another account may have written, and it is taken over);
//   - this machine, an earlier boot, no such process, or under its id a later process or one of
//     another program (pid 1, another user's editor): the writer crashed, the file is stale and
//     the next writer takes it over (a file of another boot written since this boot began comes
//     from another machine of the same name: as below);
//   - another machine (or a file that is not a lock of this program, or not whole): held until
//     kForeignLockSeconds after it was written, stale after. Its process cannot be asked; no save
//     holds its folders that long (a save holds them only while it writes, never while it asks),
//     and one that did (its machine stalled) finds at its last check before its first rename that
//     its lock file was taken over and writes nothing (LockFilesStillHeld). Ten minutes are far past the clock differences of machines that share
//     files, and short enough that a machine that crashed keeps the others from saving only a while;
//     the refusal names the file, which the user may remove once sure nothing saves there.
// A stale file is taken over under a second lock file (".corvane-lock.break", held for a few system
// calls): the taker moves the stale file aside (".corvane-lock.stale-<id>") and removes it, only while
// it is still the file judged stale, so two takers of one stale file never both win; one it could
// not remove is named (LockFileHolder::staleLeftAside). A process that has ended but whose parent
// has not reaped it yet (a zombie) holds nothing: its lock file is stale. Something at the lock
// file's name that is no file (a folder, a link, a FIFO) is no lock: never read, moved or removed,
// it refuses the writer at once, naming what it is (LockFileHolder::Kind::kInTheWay). An open (shared) makes no lock file: it waits a while for
// a live one, then reads on and is told, as when a flock is held. A folder that cannot be written
// into (no permission, a read-only disk) is not held: no writer of this process can change it.
//
// Every change of a lock file passes the write door (WriteDoor.h): a folder the project at work
// does not reach gets no lock file (the take fails, kCannotLock with kOutsideReach). A lock file
// this process made and could not remove when it let go (the share refused the removal) is told by
// Release and stays this process's own: its later takes of the folder take it up again instead of
// waiting for themselves, and its opens read past it; other processes see it held while this one
// runs, as they would see any live save.
namespace platform {

// flock(2) on `descriptor`, without waiting: 0 when taken; otherwise the errno value (EWOULDBLOCK:
// another holder has it; ENOLCK, EOPNOTSUPP, ...: the file system takes no locks).
int TryLock(int descriptor, bool exclusive);
// Whether the file system of `folder` takes locks (true when it cannot be told: no such folder).
bool FolderTakesLocks(const std::string& folder);
// For tests: every lock of the process (FolderLock's, a save's records') fails with `code`, as on a
// file system without locks (ENOLCK); 0 gives the locks back to the system.
void SetLockFailureForTesting(int code);

// The lock file of a folder whose file system takes no flock, while a writer holds the folder.
inline constexpr std::string_view kLockFileName = ".corvane-lock";
// How long after it was written a lock file of another machine, or one that cannot be read as a lock
// of this program, holds its folder (see above).
inline constexpr std::int64_t kForeignLockSeconds = 600;
// The errno-like value of a commit whose folder's lock file was taken over by another writer
// (AtomicSave's last check before its first rename): nothing was written.
inline constexpr int kLockTakenOver = 0x4C4B;

// Who holds a folder by its lock file, for a message that names the holder and what the user can do.
struct LockFileHolder {
  enum class Kind {
    kNone,          // no lock file holds the folder (none there, or a stale one)
    kThisMachine,   // a process of this machine that runs (another window of this program, maybe)
    kOtherMachine,  // a process of another machine, written `ageSeconds` ago
    kUnreadable,    // a file that is not a lock of this program, or not whole, `ageSeconds` old
    kCannotLock,    // the lock file could not be made (`error`): the folder is not held by another
    kInTheWay,      // something that is no file stands at the lock file's name (`what`: a folder, a
                    // link, a FIFO ...): no lock of this program, and none that lapses; a writer is
                    // refused at once, never moves it, and an open reads past it
  };
  Kind kind = Kind::kNone;
  std::string file;  // the lock file's path (".corvane-lock.break" while a taker of a stale one holds that)
  std::string host;
  long pid = 0;
  std::string program;  // kThisMachine: the program the process runs, as the system shows it
  bool thisProcess = false;  // kThisMachine: this very process (another of its writers holds it)
  std::int64_t ageSeconds = 0;  // since the file was written (by its writer's clock)
  int error = 0;
  // kCannotLock: `file` is a stale lock file this writer took over, moved aside to that name, and
  // could not remove (`error`): it is left there.
  bool staleLeftAside = false;
  std::string what;  // kInTheWay: what stands there, as a message says it (GBK: "一个文件夹")
};

// The live holder of the lock file of `folder` (kind kNone when there is none, or it is stale).
// For the open's recovery: a save under way there on a file system without flock.
LockFileHolder LockFileHolderOf(const std::string& folder);

// Whether the lock files this process made for those of `folders` it holds by lock file are still
// its own (none was taken over as stale meanwhile); true for a folder held by flock or not at all.
// False names the first lost in `lost`.
bool LockFilesStillHeld(const std::vector<std::string>& folders, std::string* lost = nullptr);

// For tests: called at the steps of a takeover of a stale lock file while set (an empty function
// removes it). `path` is the lock file's.
enum class LockTakeoverStep {
  kTakerHolds,  // the taker's ".break" is made; the stale file is not yet looked at again
  kPutBack,     // a file moved aside was not the one judged stale, and is put back
};
using LockTakeoverHook = std::function<void(LockTakeoverStep step, const std::string& path)>;
void SetLockTakeoverHookForTesting(LockTakeoverHook hook);

// The text of a lock file, for tests that lay one down as another writer would leave it.
namespace lock_file {

//   corvane folder lock 1
//   host <machine name>
//   boot <boot identifier>
//   process <pid> <start time in clock ticks after the boot, 0: unknown>
//   written <nanoseconds since 1970, the writer's clock>
//   token <16 hexadecimal digits: which take of the folder it is>
struct Text {
  std::string host;
  std::string boot;
  long pid = 0;
  std::uint64_t started = 0;
  std::int64_t writtenNs = 0;
  std::string token;
};
std::string Format(const Text& text);
bool Parse(std::string_view bytes, Text& text);
// This process, now, under a new token.
Text ThisProcess();

}  // namespace lock_file

class FolderLock {
 public:
  enum class Mode { kShared, kExclusive };

  explicit FolderLock(Mode mode) : mode_(mode) {}
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks `folder` too, waiting up to `patience` while another lock holder (another process, or
  // another FolderLock of this one) holds it in a mode that excludes ours. A folder this lock
  // holds already, by whatever path, counts once. False when it is still held by another, or when
  // its lock file could not be made: the folders taken before stay held until Release. True
  // otherwise, also when the folder is not there or cannot be written into.
  bool Take(const std::string& folder, std::chrono::milliseconds patience);
  // Lets go of every folder and removes the lock files it made. Those the system kept (the removal
  // refused) are added to `kept` with the errno value, when given: they stay this process's own
  // (see above), and the caller tells the user which file it is.
  void Release(std::vector<std::pair<std::string, int>>* kept = nullptr);

  Mode GetMode() const { return mode_; }
  // The folder Take last found held by another, as given; empty when none.
  const std::string& BusyFolder() const { return busy_; }
  // Who holds it when a lock file tells (kind kNone when its flock is held), or why the lock file
  // could not be made (kCannotLock).
  const LockFileHolder& BusyHolder() const { return holder_; }

 private:
  struct Held {
    int descriptor = -1;  // the folder's, holding its flock; -1 when held by lock file
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string lockFile;  // the lock file made, when held by one
  };

  // Take without flock: the folder's lock file made (exclusive) or waited for (shared).
  bool TakeByLockFile(Held held, std::chrono::steady_clock::time_point deadline);

  Mode mode_;
  std::vector<Held> held_;
  std::string busy_;
  LockFileHolder holder_;
};

}  // namespace platform
