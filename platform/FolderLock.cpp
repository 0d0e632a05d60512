#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SaveRecord.h"
#include "platform/SystemErrorText.h"
#include "platform/WriteDoor.h"

namespace platform {

namespace {

// How often a wait looks again: short against a save, long against a spinning loop.
constexpr std::chrono::milliseconds kPoll{10};

std::atomic<int> lockFailure{0};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- the lock file's text ------------------------------------------------------------------------

constexpr std::string_view kHeader = "corvane folder lock 1\n";
// A lock file is a few lines; anything larger is not one.
constexpr std::size_t kMaxLockBytes = 4096;

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty() || text.size() > 20 || text.front() == '+') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The next line of `text` that reads "<key> <value>": the value.
bool Field(std::string_view& text, std::string_view key, std::string_view& value) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return false;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
  value = line.substr(key.size() + 1);
  return !value.empty();
}

// ---- lock files on disk ----------------------------------------------------------------------------

// Which file a lock file is: its identity and what it holds.
struct LockFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string bytes;

  bool operator==(const LockFile&) const = default;
};

// How a lock file stands when looked at. kInTheWay: something that is no file stands at its name
// (a folder, a link, a FIFO): no lock of this program, never stale, never moved.
struct Look {
  enum class State { kNothing, kLive, kStale, kInTheWay };
  State state = State::kNothing;
  LockFileHolder holder;
  LockFile file;
};

bool Foreign(std::int64_t writtenNs, std::int64_t nowNs) {
  const std::int64_t age = nowNs - writtenNs;
  constexpr std::int64_t bound = kForeignLockSeconds * 1'000'000'000;
  return age > -bound && age < bound;
}

// ---- the lock files of this process ---------------------------------------------------------------

struct Registered {
  std::uint64_t folderDevice = 0;
  std::uint64_t folderInode = 0;
  std::string path;
  LockFile file;
  // Whose: a child forked from this process inherits the lists, not the files.
  pid_t owner = ::getpid();
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Held by a FolderLock of this process.
std::vector<Registered>& Registry() {
  static std::vector<Registered> registry;
  return registry;
}

// Let go of, but kept by the system (their removal refused): still this process's own.
std::vector<Registered>& Kept() {
  static std::vector<Registered> kept;
  return kept;
}

// Whether any is held or kept: a save on a file system with flock pays one load.
std::atomic<int> registered{0};

void CountRegistered() {
  registered.store(static_cast<int>(Registry().size() + Kept().size()), std::memory_order_release);
}

void Register(Registered entry) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(std::move(entry));
  CountRegistered();
}

// Forgets the lock file at `path`; what it was.
LockFile Unregister(const std::string& path) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<Registered>& registry = Registry();
  LockFile file;
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if (it->path != path) continue;
    file = it->file;
    registry.erase(it);
    break;
  }
  CountRegistered();
  return file;
}

void Keep(Registered entry) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Kept().push_back(std::move(entry));
  CountRegistered();
}

// One take or let-go of a lock file at a time in this process (its few system calls, never a wait):
// whenever one of its threads looks, a lock file naming this process is one it holds (Registry), one
// it let go of that the system kept (Kept), or none of its own.
std::mutex& TurnsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Whether `file` at `path` is held or kept by this process: the only lock files naming it that are
// its own.
bool OursNow(const std::string& path, const LockFile& file) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  const auto ours = [&](const Registered& r) { return r.owner == ::getpid() && r.file == file && SamePath(r.path, path); };
  return std::any_of(Registry().begin(), Registry().end(), ours) || std::any_of(Kept().begin(), Kept().end(), ours);
}

// Whether `file` at `path` is one this process let go of and the system kept; `take` makes it no
// longer so (a take of the folder holds it again).
bool KeptByUs(const std::string& path, const LockFile& file, bool take) {
  if (registered.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<Registered>& kept = Kept();
  const auto it = std::find_if(kept.begin(), kept.end(), [&](const Registered& r) {
    return r.owner == ::getpid() && r.file == file && SamePath(r.path, path);
  });
  if (it == kept.end()) return false;
  if (take) {
    kept.erase(it);
    CountRegistered();
  }
  return true;
}

// ---- the test seam ------------------------------------------------------------------------------------

std::atomic<bool> takeoverHookSet{false};

std::mutex& TakeoverHookMutex() {
  static std::mutex mutex;
  return mutex;
}

LockTakeoverHook& TakeoverHook() {
  static LockTakeoverHook hook;
  return hook;
}

void TakeoverStep(LockTakeoverStep step, const std::string& path) {
  if (!takeoverHookSet.load(std::memory_order_acquire)) return;
  LockTakeoverHook hook;
  {
    std::lock_guard<std::mutex> lock(TakeoverHookMutex());
    hook = TakeoverHook();
  }
  if (hook) hook(step, path);
}

// ---- lock files on disk ---------------------------------------------------------------------------

// What stands at `path` is no file (`st`, as lstat gave it): in the way.
Look InTheWay(Look look, const struct stat& st) {
  look.state = Look::State::kInTheWay;
  look.holder.kind = LockFileHolder::Kind::kInTheWay;
  look.holder.what = NoFileKindText(st.st_mode);
  look.file.device = static_cast<std::uint64_t>(st.st_dev);
  look.file.inode = static_cast<std::uint64_t>(st.st_ino);
  return look;
}

// Reads the lock file at `path` and judges whether its writer holds the folder still.
Look LookAt(const std::string& path) {
  Look look;
  look.holder.file = path;
  const std::int64_t now = NowNs();
  struct stat st {};
  // Looked at before it is opened: what is no file is never opened (a device), nor read as one.
  if (::lstat(path.c_str(), &st) != 0) return look;  // nothing there (or gone meanwhile)
  if (!S_ISREG(st.st_mode)) return InTheWay(std::move(look), st);
  // Never through a link, and never waiting on what is not a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool read = false;
  if (fd >= 0) {
    read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxLockBytes;
    // Put there since the look: in the way as well.
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return InTheWay(std::move(look), st);
    }
    if (read) {
      char buffer[kMaxLockBytes + 1];
      std::size_t size = 0;
      for (;;) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          read = n == 0;
          break;
        }
        size += static_cast<std::size_t>(n);
        if (size == sizeof buffer) break;
      }
      if (read) look.file.bytes.assign(buffer, size);
    }
    ::close(fd);
  } else if (errno == ENOENT || ::lstat(path.c_str(), &st) != 0) {
    return look;  // gone meanwhile
  } else if (!S_ISREG(st.st_mode)) {
    return InTheWay(std::move(look), st);
  }
  look.file.device = static_cast<std::uint64_t>(st.st_dev);
  look.file.inode = static_cast<std::uint64_t>(st.st_ino);
  lock_file::Text text;
  if (!read || !lock_file::Parse(look.file.bytes, text)) {
    // Not a lock of this program, or not whole yet (made by exclusive create, written a moment
    // later): held a while by the time the file system gives it.
    const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    look.holder.kind = LockFileHolder::Kind::kUnreadable;
    look.holder.ageSeconds = (now - modified) / 1'000'000'000;
    look.state = Foreign(modified, now) ? Look::State::kLive : Look::State::kStale;
    return look;
  }
  look.holder.host = text.host;
  look.holder.pid = text.pid;
  look.holder.ageSeconds = (now - text.writtenNs) / 1'000'000'000;
  bool live = false;
  switch (save_record::JudgeWriter({text.host, text.boot, text.pid, text.started, text.writtenNs})) {
    case save_record::WriterState::kRuns:
      look.holder.kind = LockFileHolder::Kind::kThisMachine;
      look.holder.program = save_record::ProgramOf(text.pid);
      // A file naming this very process that it neither holds nor kept is no save of its own: one
      // another account wrote (it can read the process's id and start in /proc), or one of its
      // own forgotten. Never a reason for the window to wait for itself.
      look.holder.thisProcess = text.pid == static_cast<long>(::getpid());
      live = !look.holder.thisProcess || OursNow(path, look.file);
      break;
    case save_record::WriterState::kGone: look.holder.kind = LockFileHolder::Kind::kThisMachine; break;
    case save_record::WriterState::kElsewhere:
      look.holder.kind = LockFileHolder::Kind::kOtherMachine;
      live = Foreign(text.writtenNs, now);
      break;
  }
  look.state = live ? Look::State::kLive : Look::State::kStale;
  return look;
}

// Whether the file at `path` is still `file`.
bool StillThere(const std::string& path, const LockFile& file) {
  Look now = LookAt(path);
  return now.state != Look::State::kNothing && now.file == file;
}

// The identity of the file open at `fd`, which holds `bytes`; the errno value of a failure.
int Identify(int fd, const std::string& bytes, LockFile& made) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  made = LockFile{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), bytes};
  return 0;
}

// Writes `bytes` into the new file `path`, made by exclusive create: 0 or the errno value (EEXIST
// when something is there); `made` says which file it is. The close is checked: a share reports a
// write there.
int WriteNewFile(const std::string& path, const std::string& bytes, LockFile& made) {
  const int fd = OpenForWriting(path, WriteOpen::kCreateNew, 0644);
  if (fd < 0) return errno;
  int code = WriteAll(fd, bytes);
  if (code == 0) code = Identify(fd, bytes, made);
  if (::close(fd) != 0 && code == 0) code = errno;
  return code;
}

// Makes the lock file `path` holding `bytes`, only while there is none: 0 when made (`made` says
// which file it is), EEXIST when one is there, or another errno value with `failed` the file whose
// change the system refused. What a failure made goes again; a lock file that cannot go stays this
// process's own (Keep).
int MakeLockFile(const std::string& path, const std::string& bytes, const std::string& token, LockFile& made,
                 std::string& failed) {
  // Written beside it, then linked to its name: the name appears with the whole text, at once, and
  // only while there is no file under it (on NFS too, where the reply of a link that was made may
  // be lost: the count of the file's links tells).
  const std::string beside = path + ".new-" + token;
  failed = beside;
  if (const int code = WriteNewFile(beside, bytes, made); code != 0) {
    if (code != EEXIST) save_record::RemoveFile(beside);
    return code;
  }
  int linked = LinkEntry(beside, path);
  if (linked != 0 && linked != EEXIST && linked != kOutsideReach && linked != kPlaceUnknown) {
    struct stat now {};
    if (::stat(beside.c_str(), &now) == 0 && now.st_nlink == 2) linked = 0;
  }
  // Its other name would stay beside the user's files: the take fails, naming it.
  if (const int code = save_record::RemoveFile(beside); code != 0) {
    if (linked == 0 && save_record::RemoveFile(path) != 0) Keep({0, 0, path, made});
    return code;
  }
  if (linked == 0) return 0;
  failed = path;
  if (linked != EPERM && linked != ENOTSUP && linked != EOPNOTSUPP && linked != EXDEV && linked != EMLINK &&
      linked != ENOSYS)
    return linked;
  // No hard links on this file system: the file made by exclusive create and written after, a look
  // between finding it not whole (held a while, as above).
  const int code = WriteNewFile(path, bytes, made);
  if (code != 0 && code != EEXIST && save_record::RemoveFile(path) != 0) Keep({0, 0, path, made});
  return code;
}

// Removes the lock file at `path` while it is `file` (a file of ours that another writer took over
// as stale is not ours to remove): 0, or the errno value of a removal the system refused.
int RemoveIfStill(const std::string& path, const LockFile& file) {
  return StillThere(path, file) ? save_record::RemoveFile(path) : 0;
}

// A change of a takeover the system refused: the errno value, the file it concerned, and whether
// that is the stale lock file moved aside and left there (its removal refused).
struct Refused {
  int code = 0;
  std::string file;
  bool leftAside = false;
};

// Moves the stale file `judged` away from `path`: renamed aside (a rename moves one file, once) and
// removed when it is the file judged; put back when another was there by then (its holder keeps
// it, or, should a third make one meanwhile, learns at its last check that it lost it). 0, or the
// errno value of a change the system refused, said in `refused` (what was moved aside stays so).
int MoveAside(const std::string& path, const LockFile& judged, Refused& refused) {
  const std::string aside = path + ".stale-" + save_record::NewSaveId();
  refused = {0, path, false};
  if (const int code = RenameEntry(path, aside); code != 0) return refused.code = code == ENOENT ? 0 : code;  // gone meanwhile
  refused.file = aside;
  if (!StillThere(aside, judged)) {
    TakeoverStep(LockTakeoverStep::kPutBack, path);
    if (const int code = save_record::RenameIntoNothing(aside, path); code != EEXIST) return refused.code = code;
  }
  refused.code = save_record::RemoveFile(aside);
  refused.leftAside = refused.code != 0;
  return refused.code;
}

// What a take of a stale file leads to.
enum class TakeOver { kAgain, kWait, kFailed };

// Takes the stale `judged` away from `path` under the taker's lock (".break"), which keeps two
// takers from judging and moving one after the other's new file. kAgain: try to make the lock file
// again; kWait: another taker is at it, or something that is no file stands at the taker's lock's
// name (`taker` says which); kFailed: the taker's lock could not be made, or a change of the
// takeover was refused (`refused`).
TakeOver TakeOverStale(const std::string& path, const Look& judged, const std::string& bytes, const std::string& token,
                       Look& taker, Refused& refused) {
  const std::string breaker = path + ".break";
  LockFile mine;
  refused = {};
  refused.code = MakeLockFile(breaker, bytes, token, mine, refused.file);
  if (refused.code == EEXIST) {
    // A taker that crashed between its few calls is stale by the same rules; one of this process
    // that could not be removed is this process's to take away.
    taker = LookAt(breaker);
    const bool ours = taker.state == Look::State::kLive && KeptByUs(breaker, taker.file, true);
    if ((taker.state == Look::State::kLive && !ours) || taker.state == Look::State::kInTheWay) return TakeOver::kWait;
    if (taker.state != Look::State::kNothing && MoveAside(breaker, taker.file, refused) != 0) {
      if (ours) Keep({0, 0, breaker, taker.file});
      return TakeOver::kFailed;
    }
    return TakeOver::kAgain;
  }
  if (refused.code != 0) return TakeOver::kFailed;
  TakeoverStep(LockTakeoverStep::kTakerHolds, path);
  // Still the file judged stale: no other taker moved it and made its own meanwhile.
  if (const Look again = LookAt(path); again.state == Look::State::kStale && again.file == judged.file)
    MoveAside(path, judged.file, refused);
  if (const int gone = RemoveIfStill(breaker, mine); gone != 0) {
    // The taker's lock stays, naming this process: ours, as a lock file let go of.
    Keep({0, 0, breaker, mine});
    if (refused.code == 0) refused = {gone, breaker, false};
  }
  return refused.code == 0 ? TakeOver::kAgain : TakeOver::kFailed;
}

// A writer can change nothing in a folder that refuses it a new file for these reasons.
bool CannotWriteThere(int code) { return code == EACCES || code == EROFS || code == EPERM; }

}  // namespace

// ---- the text ------------------------------------------------------------------------------------------

namespace lock_file {

std::string Format(const Text& text) {
  std::string bytes(kHeader);
  bytes.append("host ").append(text.host.empty() ? "-" : text.host).append(1, '\n');
  bytes.append("boot ").append(text.boot.empty() ? "-" : text.boot).append(1, '\n');
  bytes.append("process ").append(std::to_string(text.pid)).append(1, ' ').append(std::to_string(text.started));
  bytes.append(1, '\n');
  bytes.append("written ").append(std::to_string(text.writtenNs)).append(1, '\n');
  bytes.append("token ").append(text.token).append(1, '\n');
  return bytes;
}

bool Parse(std::string_view bytes, Text& text) {
  text = Text{};
  if (bytes.substr(0, kHeader.size()) != kHeader) return false;
  bytes.remove_prefix(kHeader.size());
  std::string_view value;
  if (!Field(bytes, "host", value)) return false;
  text.host = value == "-" ? std::string() : std::string(value);
  if (!Field(bytes, "boot", value)) return false;
  text.boot = value == "-" ? std::string() : std::string(value);
  if (!Field(bytes, "process", value)) return false;
  const auto space = value.find(' ');
  if (space == std::string_view::npos || !ParseNumber(value.substr(0, space), text.pid) || text.pid <= 0 ||
      !ParseNumber(value.substr(space + 1), text.started))
    return false;
  if (!Field(bytes, "written", value) || !ParseNumber(value, text.writtenNs)) return false;
  if (!Field(bytes, "token", value) || !save_record::IsSaveId(value)) return false;
  text.token = value;
  return bytes.empty();
}

Text ThisProcess() {
  const save_record::Writer me = save_record::ThisWriter();
  return {me.host, me.boot, me.pid, me.started, me.writtenNs, save_record::NewSaveId()};
}

}  // namespace lock_file

// ---- locks -------------------------------------------------------------------------------------------------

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

void SetLockTakeoverHookForTesting(LockTakeoverHook hook) {
  std::lock_guard<std::mutex> lock(TakeoverHookMutex());
  takeoverHookSet.store(static_cast<bool>(hook), std::memory_order_release);
  TakeoverHook() = std::move(hook);
}

LockFileHolder LockFileHolderOf(const std::string& folder) {
  std::string local = ToLocalPath(folder);
  if (local.empty()) local.push_back('.');
  const std::string path = JoinPath(local, kLockFileName);
  std::lock_guard<std::mutex> turn(TurnsMutex());
  const Look look = LookAt(path);
  // A lock file of this process that the system kept when it let go is no save under way.
  return look.state == Look::State::kLive && !KeptByUs(path, look.file, false) ? look.holder : LockFileHolder{};
}

bool LockFilesStillHeld(const std::vector<std::string>& folders, std::string* lost) {
  if (registered.load(std::memory_order_acquire) == 0) return true;
  std::vector<Registered> ours;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    ours = Registry();
  }
  for (const std::string& folder : folders) {
    struct stat st {};
    if (::stat(ToLocalPath(folder).c_str(), &st) != 0) continue;
    for (const Registered& r : ours) {
      if (r.folderDevice != static_cast<std::uint64_t>(st.st_dev) || r.folderInode != static_cast<std::uint64_t>(st.st_ino))
        continue;
      if (!StillThere(r.path, r.file)) {
        if (lost != nullptr) *lost = r.path;
        return false;
      }
    }
  }
  return true;
}

bool FolderLock::Take(const std::string& folder, std::chrono::milliseconds patience) {
  busy_.clear();
  holder_ = LockFileHolder{};
  // Its place first: a lock taken is held here whatever the system refuses afterwards, and let go
  // with the others (a descriptor left locked would keep every later save of the folder waiting).
  held_.reserve(held_.size() + 1);
  std::string local = ToLocalPath(folder);
  if (local.empty()) local.push_back('.');
  const int fd = ::open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // nothing there to guard
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return true;
  }
  Held held{fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), {}};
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
      // No flock on this file system (ENOLCK, EOPNOTSUPP, ...): the lock file takes its place.
      ::close(fd);
      held.descriptor = -1;
      held.lockFile = JoinPath(local, kLockFileName);
      if (TakeByLockFile(std::move(held), deadline)) return true;
      busy_ = folder;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  ::close(fd);
  busy_ = folder;
  return false;
}

bool FolderLock::TakeByLockFile(Held held, std::chrono::steady_clock::time_point deadline) {
  const std::string& path = held.lockFile;
  const lock_file::Text ours = lock_file::ThisProcess();
  const std::string bytes = lock_file::Format(ours);
  const auto cannotLock = [&](const Refused& refused) {
    holder_ = LockFileHolder{};
    holder_.kind = LockFileHolder::Kind::kCannotLock;
    holder_.file = refused.file;
    holder_.error = refused.code;
    holder_.staleLeftAside = refused.leftAside;
    return false;
  };
  // Tries that follow one another without a pause (the file went, or a stale one was taken away):
  // a few, then a pause, so that a holder that comes and goes cannot keep this loop spinning.
  int quick = 0;
  for (;;) {
    bool again = false;
    Look look;
    std::unique_lock<std::mutex> turn(TurnsMutex());
    if (mode_ == Mode::kShared) {
      // An open makes no lock file: it waits only for a writer that holds one.
      look = LookAt(path);
      if (look.state != Look::State::kLive || KeptByUs(path, look.file, false)) return true;
    } else {
      LockFile made;
      Refused refused;
      refused.code = MakeLockFile(path, bytes, ours.token, made, refused.file);
      if (refused.code == 0) {
        Register({held.device, held.inode, path, made});
        held_.push_back(std::move(held));
        return true;
      }
      if (refused.code != EEXIST) return CannotWriteThere(refused.code) || cannotLock(refused);
      look = LookAt(path);
      // No file of ours stands there, and none that lapses: the user is told at once what it is.
      if (look.state == Look::State::kInTheWay) {
        holder_ = look.holder;
        return false;
      }
      if (look.state == Look::State::kLive && KeptByUs(path, look.file, true)) {
        // This process's own, let go of but kept by the system: held again, and removed at the
        // next let-go.
        Register({held.device, held.inode, path, look.file});
        held_.push_back(std::move(held));
        return true;
      }
      if (look.state == Look::State::kNothing) {
        again = true;
      } else if (look.state == Look::State::kStale) {
        Look taker;
        switch (TakeOverStale(path, look, bytes, ours.token, taker, refused)) {
          case TakeOver::kAgain: again = true; break;
          // Another taker holds its ".break": the refusal names that file and its holder.
          case TakeOver::kWait:
            if (taker.state == Look::State::kInTheWay) {
              holder_ = taker.holder;
              return false;
            }
            look = taker;
            break;
          case TakeOver::kFailed: return CannotWriteThere(refused.code) || cannotLock(refused);
        }
      }
    }
    turn.unlock();
    if (again && ++quick < 8) continue;
    quick = 0;
    if (std::chrono::steady_clock::now() >= deadline) {
      holder_ = look.state == Look::State::kLive ? look.holder : LockFileHolder{};
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void FolderLock::Release(std::vector<std::pair<std::string, int>>* kept) {
  for (const Held& h : held_) {
    // Closing the descriptor, the only one of its open file description, lets go of the flock.
    if (h.descriptor >= 0) ::close(h.descriptor);
    if (h.lockFile.empty()) continue;
    std::lock_guard<std::mutex> turn(TurnsMutex());
    const LockFile file = Unregister(h.lockFile);
    // Kept by the system: it names this process, which takes it up again at its next take there.
    if (const int code = RemoveIfStill(h.lockFile, file); code != 0) {
      Keep({h.device, h.inode, h.lockFile, file});
      if (kept != nullptr) kept->emplace_back(h.lockFile, code);
    }
  }
  held_.clear();
}

}  // namespace platform
