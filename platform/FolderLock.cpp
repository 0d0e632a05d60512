#include "platform/FolderLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/Path.h"
#include "platform/SaveRecord.h"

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

// When a process started, in clock ticks after the boot (field 22 of /proc/<pid>/stat); 0 when it
// cannot be told. With the process id it tells a process from a later one given the same id.
std::uint64_t StartOf(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  char line[1024];
  const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  const std::string_view text(line, n);
  // The command name may hold anything, spaces and parentheses too: the fields follow its last ')'.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return 0;
  std::string_view rest = text.substr(close + 1);
  for (int field = 2; field < 22; ++field) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    if (field == 21) {
      std::uint64_t started = 0;
      return ParseNumber(rest.substr(0, end), started) ? started : 0;
    }
    if (end == std::string_view::npos) return 0;
    rest.remove_prefix(end);
  }
  return 0;
}

std::uint64_t ThisStart() {
  static const std::uint64_t started = StartOf(static_cast<long>(::getpid()));
  return started;
}

// When this boot began (the clock's nanoseconds, from /proc/stat's btime); 0 when it cannot be told.
std::int64_t BootNs() {
  static const std::int64_t boot = [] {
    std::int64_t seconds = 0;
    if (std::FILE* file = std::fopen("/proc/stat", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::string_view text(line);
        if (text.substr(0, 6) != "btime ") continue;
        std::string_view value = text.substr(6);
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        if (!ParseNumber(value, seconds)) seconds = 0;
        break;
      }
      std::fclose(file);
    }
    return seconds * 1'000'000'000;
  }();
  return boot;
}

// ---- lock files on disk ----------------------------------------------------------------------------

// Which file a lock file is: its identity and what it holds.
struct LockFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string bytes;

  bool operator==(const LockFile&) const = default;
};

// How a lock file stands when looked at.
struct Look {
  enum class State { kNothing, kLive, kStale };
  State state = State::kNothing;
  LockFileHolder holder;
  LockFile file;
};

bool Foreign(std::int64_t writtenNs, std::int64_t nowNs) {
  const std::int64_t age = nowNs - writtenNs;
  constexpr std::int64_t bound = kForeignLockSeconds * 1'000'000'000;
  return age > -bound && age < bound;
}

// Reads the lock file at `path` and judges whether its writer holds the folder still.
Look LookAt(const std::string& path) {
  Look look;
  look.holder.file = path;
  const std::int64_t now = NowNs();
  // Never through a link, and never waiting on what is not a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  bool read = false;
  if (fd >= 0) {
    read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxLockBytes;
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
    return look;  // nothing there (or gone meanwhile)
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
  const bool thisHost = text.host == save_record::ThisHost();
  const bool thisBoot = text.boot == save_record::ThisBoot();
  // A file of another boot written since this one began is not of an earlier boot of this machine:
  // another machine bears its name.
  if (thisHost && (thisBoot || BootNs() == 0 || text.writtenNs <= BootNs())) {
    look.holder.kind = LockFileHolder::Kind::kThisMachine;
    if (thisBoot && save_record::ProcessRuns(text.pid)) {
      const std::uint64_t started = text.pid == static_cast<long>(::getpid()) ? ThisStart() : StartOf(text.pid);
      live = text.started == 0 || started == 0 || started == text.started;
    }
  } else {
    look.holder.kind = LockFileHolder::Kind::kOtherMachine;
    live = Foreign(text.writtenNs, now);
  }
  look.state = live ? Look::State::kLive : Look::State::kStale;
  return look;
}

// Whether the file at `path` is still `file`.
bool StillThere(const std::string& path, const LockFile& file) {
  Look now = LookAt(path);
  return now.state != Look::State::kNothing && now.file == file;
}

int WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Makes the lock file `path` holding `bytes`, only while there is none: 0 when made (`made` says
// which file it is), EEXIST when one is there, or another errno value.
int MakeLockFile(const std::string& path, const std::string& bytes, const std::string& token, LockFile& made) {
  made = LockFile{0, 0, bytes};
  // Written beside it, then linked to its name: the name appears with the whole text, at once, and
  // only while there is no file under it (on NFS too, where the reply of a link that was made may
  // be lost: the count of the file's links tells).
  const std::string beside = path + ".new-" + token;
  int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int code = WriteAll(fd, bytes);
  struct stat st {};
  if (code == 0 && ::fstat(fd, &st) != 0) code = errno;
  ::close(fd);
  if (code != 0) {
    ::unlink(beside.c_str());
    return code;
  }
  int linked = ::link(beside.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (linked != 0 && linked != EEXIST) {
    struct stat now {};
    if (::stat(beside.c_str(), &now) == 0 && now.st_nlink == 2) linked = 0;
  }
  ::unlink(beside.c_str());
  if (linked == 0) {
    made.device = static_cast<std::uint64_t>(st.st_dev);
    made.inode = static_cast<std::uint64_t>(st.st_ino);
    return 0;
  }
  if (linked != EPERM && linked != ENOTSUP && linked != EOPNOTSUPP && linked != EXDEV && linked != EMLINK &&
      linked != ENOSYS)
    return linked;
  // No hard links on this file system: the file made by exclusive create and written after, a look
  // between finding it not whole (held a while, as above).
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  code = WriteAll(fd, bytes);
  if (code == 0 && ::fstat(fd, &st) != 0) code = errno;
  ::close(fd);
  if (code != 0) {
    ::unlink(path.c_str());
    return code;
  }
  made.device = static_cast<std::uint64_t>(st.st_dev);
  made.inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

// Removes the lock file at `path` while it is `file` (a file of ours that another writer took over
// as stale is not ours to remove).
void RemoveIfStill(const std::string& path, const LockFile& file) {
  if (StillThere(path, file)) ::unlink(path.c_str());
}

// Moves the stale file `judged` away from `path`: renamed aside (a rename moves one file, once) and
// removed when it is the file judged; put back when another was there by then (its holder keeps
// it, or, should a third make one meanwhile, learns at its last check that it lost it).
void MoveAside(const std::string& path, const LockFile& judged) {
  const std::string aside = path + ".stale-" + save_record::NewSaveId();
  if (std::rename(path.c_str(), aside.c_str()) != 0) return;  // gone meanwhile
  if (!StillThere(aside, judged) && ::link(aside.c_str(), path.c_str()) != 0)
    save_record::RenameIntoNothing(aside, path);
  ::unlink(aside.c_str());
}

// What a take of a stale file leads to.
enum class TakeOver { kAgain, kWait, kFailed };

// Takes the stale `judged` away from `path` under the taker's lock (".break"), which keeps two
// takers from judging and moving one after the other's new file. kAgain: try to make the lock file
// again; kWait: another taker is at it; kFailed: the taker's lock could not be made (`code`).
TakeOver TakeOverStale(const std::string& path, const Look& judged, const std::string& bytes, const std::string& token,
                       int& code) {
  const std::string taker = path + ".break";
  LockFile mine;
  code = MakeLockFile(taker, bytes, token, mine);
  if (code == EEXIST) {
    // A taker that crashed between its few calls is stale by the same rules.
    const Look other = LookAt(taker);
    if (other.state == Look::State::kLive) return TakeOver::kWait;
    if (other.state == Look::State::kStale) MoveAside(taker, other.file);
    return TakeOver::kAgain;
  }
  if (code != 0) return TakeOver::kFailed;
  // Still the file judged stale: no other taker moved it and made its own meanwhile.
  if (const Look again = LookAt(path); again.state == Look::State::kStale && again.file == judged.file)
    MoveAside(path, judged.file);
  RemoveIfStill(taker, mine);
  return TakeOver::kAgain;
}

// ---- the lock files this process holds ---------------------------------------------------------------

struct Registered {
  std::uint64_t folderDevice = 0;
  std::uint64_t folderInode = 0;
  std::string path;
  LockFile file;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Registered>& Registry() {
  static std::vector<Registered> registry;
  return registry;
}

// Whether any is held: a save on a file system with flock pays one load.
std::atomic<int> registered{0};

void Register(Registered entry) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(std::move(entry));
  registered.store(static_cast<int>(Registry().size()), std::memory_order_release);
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
  registered.store(static_cast<int>(registry.size()), std::memory_order_release);
  return file;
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
  Text text;
  text.host = save_record::ThisHost();
  text.boot = save_record::ThisBoot();
  text.pid = static_cast<long>(::getpid());
  text.started = ThisStart();
  text.writtenNs = NowNs();
  text.token = save_record::NewSaveId();
  return text;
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

LockFileHolder LockFileHolderOf(const std::string& folder) {
  std::string local = ToLocalPath(folder);
  if (local.empty()) local.push_back('.');
  const Look look = LookAt(JoinPath(local, kLockFileName));
  return look.state == Look::State::kLive ? look.holder : LockFileHolder{};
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
  // Tries that follow one another without a pause (the file went, or a stale one was taken away):
  // a few, then a pause, so that a holder that comes and goes cannot keep this loop spinning.
  int quick = 0;
  for (;;) {
    bool again = false;
    Look look;
    if (mode_ == Mode::kShared) {
      // An open makes no lock file: it waits only for a writer that holds one.
      look = LookAt(path);
      if (look.state != Look::State::kLive) return true;
    } else {
      LockFile made;
      int code = MakeLockFile(path, bytes, ours.token, made);
      if (code == 0) {
        Register({held.device, held.inode, path, made});
        held_.push_back(std::move(held));
        return true;
      }
      if (code != EEXIST) {
        if (CannotWriteThere(code)) return true;
        holder_ = {LockFileHolder::Kind::kCannotLock, path, {}, 0, 0, code};
        return false;
      }
      look = LookAt(path);
      if (look.state == Look::State::kNothing) {
        again = true;
      } else if (look.state == Look::State::kStale) {
        switch (TakeOverStale(path, look, bytes, ours.token, code)) {
          case TakeOver::kAgain: again = true; break;
          case TakeOver::kWait: break;
          case TakeOver::kFailed:
            if (CannotWriteThere(code)) return true;
            holder_ = {LockFileHolder::Kind::kCannotLock, path, {}, 0, 0, code};
            return false;
        }
      }
    }
    if (again && ++quick < 8) continue;
    quick = 0;
    if (std::chrono::steady_clock::now() >= deadline) {
      holder_ = look.state == Look::State::kLive ? look.holder : LockFileHolder{};
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void FolderLock::Release() {
  for (const Held& h : held_) {
    // Closing the descriptor, the only one of its open file description, lets go of the flock.
    if (h.descriptor >= 0) ::close(h.descriptor);
    if (!h.lockFile.empty()) RemoveIfStill(h.lockFile, Unregister(h.lockFile));
  }
  held_.clear();
}

}  // namespace platform
