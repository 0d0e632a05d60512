#include "platform/WriteDoor.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/AtomicSave.h"
#include "platform/FileBytes.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SaveRecord.h"

namespace platform {

int CopyBytes(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;
  }
  // A file system that copies no range: by reads and writes, from where the copy got to.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int code = WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n))); code != 0) return code;
  }
}

namespace {

// The innermost scope alive on this thread. A plain pointer, nothing to destroy: a write made after
// the thread's own objects went (the settings written back by a static destructor at exit, after
// the main thread's thread-local objects) finds it as it was, and what the door learnt lies in the
// scopes themselves, which their own threads end.
thread_local WriteReachScope* innermost = nullptr;

// A test's step between the look at a link and the open (SetBeforeOpenForTesting).
void (*beforeOpen)(const std::string&) = nullptr;

// Whether the system resolves a path with no symbolic link on the way (openat2, Linux 5.6):
// without it the door asks where each folder lies every time.
std::atomic<bool> resolvesWithoutLinks{true};

// The real path of what `fd` has open, as the kernel knows it; empty when it cannot tell (a path
// longer than it reads, or no /proc: ShowsDescriptors).
std::string OpenedPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(n));
}

// Whether the system shows where a descriptor lies (/proc/self/fd): without it the door goes by
// what it looked at before the open; with it, a descriptor whose real path it cannot read is one it
// cannot judge.
bool ShowsDescriptors() {
  static const bool shows = ::access("/proc/self/fd", X_OK) == 0;
  return shows;
}

int Fail(int code) {
  errno = code;
  return -1;
}

// A descriptor closed when it goes, errno kept.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      const int code = errno;
      ::close(fd_);
      errno = code;
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

// ---- the operation at work on each thread --------------------------------------------------------

// What the door asks of the scopes and keeps in them.
class WriteDoorMemory {
 public:
  // The scope that decides a change of `owner` on this thread; null: the rule without a project.
  static WriteReachScope* Deciding(FileOwner owner) {
    if (owner != FileOwner::kProject) return nullptr;
    WriteReachScope* scope = innermost;
    if (scope == nullptr || !scope->reach_ || !scope->reach_->AtWork()) return nullptr;
    return scope;
  }
  static const IWriteReach& Reach(const WriteReachScope& scope) { return *scope.reach_; }
  static std::shared_ptr<const IWriteReach> Held(const WriteReachScope& scope) { return scope.reach_; }

  // Whether `scope`'s operation may write in the folder opened as `dir`, which the path names as
  // `named`: 1 yes, 0 no, -1 when the descriptor cannot tell where it lies. `direct`: the folder was
  // reached by `named`, an absolute path, with no link on the way, so that it lies there as long as
  // it is the same folder; only such a verdict is kept (a folder moved away with a link left at its
  // name, or swapped for a link to another, is looked at anew).
  static int Verdict(WriteReachScope& scope, const std::string& named, int dir, bool direct) {
    const IWriteReach& reach = *scope.reach_;
    const std::uint64_t version = reach.Version();
    struct stat st {};
    const bool keep = direct && ::fstat(dir, &st) == 0;
    if (keep)
      for (const WriteReachScope::KnownFolder& k : scope.known_)
        if (k.device == st.st_dev && k.inode == st.st_ino && k.version == version && k.named == named)
          return k.admitted ? 1 : 0;
    const std::string real = OpenedPath(dir);
    if (real.empty()) return -1;
    const bool admitted = reach.Reaches(real);
    if (keep) {
      // A run's writer appends record after record to its files in a few folders: asking the kernel
      // where the folder lies, and the reach whether it reaches it (a granted folder's real path),
      // each time would cost more than the append.
      constexpr std::size_t kKept = 8;
      try {
        if (scope.known_.size() == kKept) scope.known_.erase(scope.known_.begin());
        scope.known_.push_back({named, st.st_dev, st.st_ino, version, admitted});
      } catch (...) {
        // Refused memory: the verdict is not kept, the write goes on.
      }
    }
    return admitted ? 1 : 0;
  }
};

namespace {

// Why a change whose real file (or entry) lies in `realFolder` does not pass, for a path whose
// entry lies in the folder `namedFolder` (where a link lies; as the caller wrote it, made real): 0
// when it passes, kOutsideReach, or kPlaceUnknown where either real path could not be read.
int Refusal(const std::string& realFolder, const std::string& namedFolder, FileOwner owner) {
  if (realFolder.empty() || namedFolder.empty()) return kPlaceUnknown;
  if (const WriteReachScope* scope = WriteDoorMemory::Deciding(owner)) {
    const IWriteReach& reach = WriteDoorMemory::Reach(*scope);
    // A link is judged by where it lies as well as where it leads: one in a received folder that
    // leads into another project the process has open is no write of that project's.
    return reach.Reaches(realFolder) && (namedFolder == realFolder || reach.Reaches(namedFolder)) ? 0 : kOutsideReach;
  }
  // No operation at work (or the program's own file): nothing leads out of the folder named.
  return Within(realFolder, namedFolder) ? 0 : kOutsideReach;
}

// The folder that `local` names, made real (a missing folder as written, made absolute).
std::string NamedFolder(const std::string& local) { return RealPath(FolderToOpen(local)); }

// A folder opened to change entries in it, once the door has let it be: its descriptor, or -1 with
// errno (kOutsideReach when its real path is not reached, kPlaceUnknown when it cannot be read).
int OpenCheckedFolder(const std::string& local, FileOwner owner) {
  const std::string folder = FolderToOpen(local);
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return -1;
  std::string real = OpenedPath(dir.Get());
  if (real.empty() && !ShowsDescriptors()) real = RealPath(folder);
  if (const int refused = Refusal(real, NamedFolder(local), owner); refused != 0) return Fail(refused);
  return dir.Release();
}

// An open of an existing entry failed with `code`: kNotRegularFile where the entry is a FIFO (no
// reader: ENXIO), a socket or a device the system would not open, so that the writer can say what
// the file is; `code` otherwise.
int WhyNotOpened(int code, const struct stat* entry) {
  if (code == ENOENT || code == EEXIST || code == EISDIR || entry == nullptr) return code;
  if (S_ISFIFO(entry->st_mode) || S_ISSOCK(entry->st_mode) || S_ISCHR(entry->st_mode) || S_ISBLK(entry->st_mode))
    return kNotRegularFile;
  return code;
}

int WhyNotOpenedIn(int dir, const std::string& name, int code) {
  struct stat st {};
  return WhyNotOpened(code, ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? &st : nullptr);
}

int WhyNotOpenedAt(const std::string& path, int code) {
  struct stat st {};
  return WhyNotOpened(code, ::stat(path.c_str(), &st) == 0 ? &st : nullptr);
}

// `fd` is open for writing as `name` in `dir`, a file (`st`) with other names too: writing it in
// place would change what those names hold (a snapshot made by hard links, `cp -al`, another
// project's file linked in). It is replaced by a new file of its own at that name, with its
// permissions (and its owner, where the system lets this process give it), holding its bytes where
// `how` keeps them (an append, an in-place write): the other names keep theirs. The new file's
// descriptor, placed as `how` wants it, or -1 with errno; `fd` is closed either way.
int ReplaceSharedFile(Descriptor fd, int dir, const std::string& name, const struct stat& st, WriteOpen how,
                      struct stat& now) {
  const std::string temporary = save_record::SideName(name, "tmp", save_record::NewSaveId());
  Descriptor fresh(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fresh.Get() < 0) return -1;
  const auto refuse = [&](int code) {
    fresh.Reset();
    ::unlinkat(dir, temporary.c_str(), 0);
    return Fail(code);
  };
  if (how == WriteOpen::kAppend || how == WriteOpen::kInPlace) {
    Descriptor source(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat read {};
    if (source.Get() < 0) return refuse(errno);
    if (::fstat(source.Get(), &read) != 0) return refuse(errno);
    // Replaced meanwhile: the file opened for writing is no longer the one at that name.
    if (read.st_dev != st.st_dev || read.st_ino != st.st_ino) return refuse(ESTALE);
    if (const int code = CopyBytes(source.Get(), fresh.Get()); code != 0) return refuse(code);
  }
  // The owner stays where this process may give it (root; the group, to one of its members).
  if (::fchown(fresh.Get(), st.st_uid, st.st_gid) != 0 && ::fchown(fresh.Get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Otherwise the new file is this process's, as any file it makes.
  }
  if (::fchmod(fresh.Get(), st.st_mode & 0777) != 0) return refuse(errno);
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) return refuse(errno);
  fd.Reset();
  if (how == WriteOpen::kAppend) {
    const int flags = ::fcntl(fresh.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fresh.Get(), F_SETFL, flags | O_APPEND) != 0) return Fail(errno);
  } else if (::lseek(fresh.Get(), 0, SEEK_SET) < 0) {
    return Fail(errno);
  }
  if (::fstat(fresh.Get(), &now) != 0) return Fail(errno);
  return fresh.Release();
}

}  // namespace

// ---- reaches and scopes --------------------------------------------------------------------------

FoldersReach::FoldersReach(std::vector<std::string> folders) : folders_(std::move(folders)) {
  for (std::string& folder : folders_) folder = RealPath(folder);
  // A folder whose real path cannot be read is no folder the reach can tell: it reaches nothing.
  std::erase(folders_, std::string());
}

bool FoldersReach::Reaches(const std::string& realFolder) const {
  return std::find(folders_.begin(), folders_.end(), realFolder) != folders_.end();
}

AnyOfReaches::AnyOfReaches(std::vector<std::shared_ptr<const IWriteReach>> parts) : parts_(std::move(parts)) {
  std::erase(parts_, nullptr);
}

bool AnyOfReaches::Reaches(const std::string& realFolder) const {
  return std::any_of(parts_.begin(), parts_.end(),
                     [&](const auto& part) { return part->AtWork() && part->Reaches(realFolder); });
}

bool AnyOfReaches::AtWork() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const auto& part) { return part->AtWork(); });
}

std::uint64_t AnyOfReaches::Version() const {
  std::uint64_t version = 0;
  for (const auto& part : parts_) version = version * 1000003u + part->Version();
  return version;
}

void FollowingReach::Follow(std::shared_ptr<const IWriteReach> reach) {
  std::lock_guard<std::mutex> lock(mutex_);
  followed_ = std::move(reach);
  changes_.fetch_add(1);
}

std::shared_ptr<const IWriteReach> FollowingReach::Followed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return followed_;
}

bool FollowingReach::Reaches(const std::string& realFolder) const {
  const std::shared_ptr<const IWriteReach> followed = Followed();
  return followed != nullptr && followed->AtWork() && followed->Reaches(realFolder);
}

bool FollowingReach::AtWork() const {
  const std::shared_ptr<const IWriteReach> followed = Followed();
  return followed != nullptr && followed->AtWork();
}

std::uint64_t FollowingReach::Version() const {
  const std::shared_ptr<const IWriteReach> followed = Followed();
  return (changes_.load() << 32) ^ (followed != nullptr ? followed->Version() : 0);
}

WriteReachScope::WriteReachScope() : WriteReachScope(nullptr) {}

WriteReachScope::WriteReachScope(std::shared_ptr<const IWriteReach> reach) : reach_(std::move(reach)), outer_(innermost) {
  if (outer_ != nullptr) outer_->inner_ = this;
  innermost = this;
}

WriteReachScope::~WriteReachScope() {
  // Scopes go in the reverse order of their making as a rule; one that goes before a scope made
  // after it leaves the others as they were.
  if (inner_ != nullptr) {
    inner_->outer_ = outer_;
  } else {
    assert(innermost == this && "a scope goes on the thread that made it");
    innermost = outer_;
  }
  if (outer_ != nullptr) outer_->inner_ = inner_;
}

void WriteReachScope::Reset(std::shared_ptr<const IWriteReach> reach) {
  reach_ = std::move(reach);
  known_.clear();
}

std::shared_ptr<const IWriteReach> ReachOfThisThread() {
  const WriteReachScope* scope = innermost;
  return scope == nullptr ? nullptr : WriteDoorMemory::Held(*scope);
}

// ---- judging -------------------------------------------------------------------------------------

namespace {

// The verdict on a change whose real file is `real` in `realFolder`, named in `named`, in the
// folder `folder` (real or as named): admitted where the system says there is no such folder
// (nothing can be written there: the writer's own failure tells); otherwise by the reach, and
// refused where a real path could not be read.
DoorVerdict Judged(DoorVerdict verdict, const std::string& folder, const std::string& named, FileOwner owner) {
  if (FolderMissing(folder)) {
    verdict.admitted = true;
    return verdict;
  }
  const int refused = verdict.real.empty() ? kPlaceUnknown : Refusal(verdict.realFolder, named, owner);
  verdict.placeKnown = refused != kPlaceUnknown;
  verdict.admitted = refused == 0;
  return verdict;
}

}  // namespace

DoorVerdict JudgeWrite(const std::string& path, FileOwner owner) {
  DoorVerdict verdict;
  const std::string local = ToLocalPath(path);
  const std::string target = SaveTargetOf(local);
  verdict.real = RealPath(target);
  verdict.realFolder = RealPath(FolderToOpen(target));
  const std::string named = NamedFolder(local);
  verdict.throughLink = target != local || named != ShownPath(FolderToOpen(local));
  return Judged(std::move(verdict), FolderToOpen(target), named, owner);
}

DoorVerdict JudgeEntry(const std::string& path, FileOwner owner) {
  DoorVerdict verdict;
  const std::string local = ToLocalPath(path);
  const std::string folder = FolderToOpen(local);
  verdict.realFolder = RealPath(folder);
  if (!verdict.realFolder.empty()) verdict.real = JoinPath(verdict.realFolder, FileNameOf(local));
  verdict.throughLink = verdict.realFolder != ShownPath(folder);
  const std::string named = verdict.realFolder;
  return Judged(std::move(verdict), folder, named, owner);
}

void SetBeforeOpenForTesting(void (*hook)(const std::string& path)) { beforeOpen = hook; }

// ---- acting --------------------------------------------------------------------------------------

namespace {

// The folder `folder` opened to look at, without reading it. Where the operation keeps verdicts
// (`memory`), an absolute path is first resolved with no symbolic link allowed on the way
// (`direct`): the folder then lies where the path says for as long as it is the same folder.
int OpenFolderToLook(const std::string& folder, bool memory, bool* direct) {
  *direct = false;
  if (memory && !folder.empty() && folder.front() == '/' && resolvesWithoutLinks.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    if (fd >= 0) {
      *direct = true;
      return static_cast<int>(fd);
    }
    // A kernel (or a sandbox) without it: asked every time from now on. A link on the way (ELOOP)
    // or any other failure: the plain open finds the folder, or says why not.
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG)
      resolvesWithoutLinks.store(false, std::memory_order_relaxed);
  }
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The door's common way, for a file that is no link: its folder opened (every link on the way
// followed) and looked at through the descriptor before anything in it is opened, the file then
// opened by its name in that folder without following a link. The descriptor, -1 with errno, or
// kTakeTheLongWay when the file is a link (or the folder cannot be looked at this way). A file
// there that is no regular file (a FIFO, a device) is opened without waiting and closed again
// unwritten, or not opened at all (a FIFO without a reader): kNotRegularFile either way.
constexpr int kTakeTheLongWay = -2;

int OpenPlainFile(const std::string& local, WriteOpen how, mode_t mode, bool* made, FileOwner owner, struct stat& st) {
  const std::string name = FileNameOf(local);
  if (name.empty() || name == "." || name == "..") return kTakeTheLongWay;
  const std::string folder = FolderToOpen(local);
  WriteReachScope* scope = WriteDoorMemory::Deciding(owner);
  bool direct = false;
  Descriptor dir(OpenFolderToLook(folder, scope != nullptr, &direct));
  if (dir.Get() < 0) return kTakeTheLongWay;
  // Whatever is opened by its name in this folder and is no link lies where the folder lies: only
  // an operation's reach can refuse it (the rule without a project lets it be).
  if (scope != nullptr) {
    const int verdict = WriteDoorMemory::Verdict(*scope, folder, dir.Get(), direct);
    if (verdict < 0) return kTakeTheLongWay;
    if (verdict == 0) return Fail(kOutsideReach);
  }
  // Appends are made so from the open on: regular files never make a write wait, so the flags
  // stay as opened.
  const int base = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (how == WriteOpen::kAppend ? O_APPEND : 0);
  Descriptor fd;
  for (int attempt = 0; attempt < 8 && fd.Get() < 0; ++attempt) {
    if (how != WriteOpen::kCreateNew) {
      fd.Reset(::openat(dir.Get(), name.c_str(), base));
      if (fd.Get() >= 0) break;
      if (errno == ELOOP) return kTakeTheLongWay;
      if (errno != ENOENT) return Fail(WhyNotOpenedIn(dir.Get(), name, errno));
    }
    fd.Reset(::openat(dir.Get(), name.c_str(), base | O_CREAT | O_EXCL, mode));
    if (fd.Get() >= 0) {
      *made = true;
      break;
    }
    // Something there already: a link among others, which the long way judges by where it leads.
    if (how == WriteOpen::kCreateNew && errno == EEXIST) return kTakeTheLongWay;
    if (errno != EEXIST || how == WriteOpen::kCreateNew) return -1;
  }
  if (fd.Get() < 0) return -1;
  int refused = ::fstat(fd.Get(), &st) != 0 ? errno : !S_ISREG(st.st_mode) ? kNotRegularFile : 0;
  if (refused == 0 && !*made && st.st_nlink > 1) {
    const int fresh = ReplaceSharedFile(Descriptor(fd.Release()), dir.Get(), name, st, how, st);
    if (fresh >= 0) return fresh;
    refused = errno;
  }
  if (refused == 0 && how == WriteOpen::kTruncate && !*made && ::ftruncate(fd.Get(), 0) != 0) refused = errno;
  if (refused != 0) {
    fd.Reset();
    if (*made) ::unlinkat(dir.Get(), name.c_str(), 0);
    *made = false;
    return Fail(refused);
  }
  return fd.Release();
}

// The long way's file, opened through a link at `openedPath` (its real path) and found (`st`) to
// have other names: replaced in the folder it really lies in (ReplaceSharedFile), as long as that
// name is still this file.
int ReplaceSharedFileAt(Descriptor fd, const std::string& openedPath, const struct stat& st, WriteOpen how,
                        struct stat& now) {
  if (openedPath.empty()) return Fail(kPlaceUnknown);
  Descriptor dir(::open(FolderToOpen(openedPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return -1;
  const std::string name = FileNameOf(openedPath);
  struct stat there {};
  if (::fstatat(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != st.st_dev ||
      there.st_ino != st.st_ino)
    return Fail(ESTALE);
  return ReplaceSharedFile(std::move(fd), dir.Get(), name, st, how, now);
}

}  // namespace

int OpenForWriting(const std::string& path, WriteOpen how, mode_t mode, bool* created, FileOwner owner,
                   struct stat* opened) {
  if (created != nullptr) *created = false;
  const std::string local = ToLocalPath(path);
  {
    bool made = false;
    struct stat st {};
    const int fd = OpenPlainFile(local, how, mode, &made, owner, st);
    if (fd != kTakeTheLongWay) {
      if (created != nullptr) *created = made;
      if (opened != nullptr && fd >= 0) *opened = st;
      return fd;
    }
  }
  // Before anything is opened: a link (or a folder link) leading out, or lying where the
  // operation does not reach, is refused without touching what it leads to (opening a device or a
  // FIFO for writing can act on it).
  const DoorVerdict look = JudgeWrite(local, owner);
  if (!look.admitted) return Fail(look.Refusal());
  if (beforeOpen != nullptr) beforeOpen(local);
  const std::string named = NamedFolder(local);
  const int base = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  Descriptor fd;
  bool made = false;
  std::string where;
  // An existing file is opened as it is, looked at, and only then emptied. A new one is made by
  // exclusive create, which follows no link: at the real path the look found and judged, so that a
  // dangling link of the project inside its reach is written through as before.
  for (int attempt = 0; attempt < 8 && fd.Get() < 0; ++attempt) {
    if (how != WriteOpen::kCreateNew) {
      fd.Reset(::open(local.c_str(), base));
      if (fd.Get() >= 0) break;
      if (errno != ENOENT) return Fail(WhyNotOpenedAt(local, errno));
    }
    where = how == WriteOpen::kCreateNew ? local : look.real;
    fd.Reset(::open(where.c_str(), base | O_CREAT | O_EXCL, mode));
    if (fd.Get() >= 0) {
      made = true;
      break;
    }
    if (errno != EEXIST || how == WriteOpen::kCreateNew) return -1;
    // Made meanwhile by someone else: open it as it is.
  }
  if (fd.Get() < 0) return -1;
  const auto refuse = [&](int code) {
    const std::string openedPath = OpenedPath(fd.Get());
    fd.Reset();
    if (made && !openedPath.empty()) ::unlink(openedPath.c_str());
    return Fail(code);
  };
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(kNotRegularFile);
  int refused = 0;
  std::string openedPath;
  try {
    openedPath = OpenedPath(fd.Get());
    // Without /proc the look before the open judges; with it, what was opened is judged itself.
    if (openedPath.empty())
      refused = ShowsDescriptors() ? kPlaceUnknown : Refusal(look.realFolder, named, owner);
    else
      refused = Refusal(FolderToOpen(openedPath), named, owner);
  } catch (...) {
    // Refused memory: what this call made goes with it.
    fd.Reset();
    if (made) ::unlink(where.c_str());
    throw;
  }
  if (refused != 0) return refuse(refused);
  // Writes wait as usual from now on.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  int wanted = flags & ~O_NONBLOCK;
  if (how == WriteOpen::kAppend) wanted |= O_APPEND;
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, wanted) != 0) return refuse(errno);
  if (!made && st.st_nlink > 1) {
    const int fresh = ReplaceSharedFileAt(Descriptor(fd.Release()), openedPath, st, how, st);
    if (fresh < 0) return -1;
    fd.Reset(fresh);
  } else if (how == WriteOpen::kTruncate && !made && ::ftruncate(fd.Get(), 0) != 0) {
    return refuse(errno);
  }
  if (created != nullptr) *created = made;
  if (opened != nullptr) *opened = st;
  return fd.Release();
}

int RemoveEntry(const std::string& path, FileOwner owner) {
  const std::string local = ToLocalPath(path);
  const std::string name = FileNameOf(local);
  const Descriptor dir(OpenCheckedFolder(local, owner));
  if (dir.Get() < 0) return errno;
  return ::unlinkat(dir.Get(), name.c_str(), 0) == 0 ? 0 : errno;
}

int OpenEntriesFolder(const std::string& pathInFolder, FileOwner owner) {
  return OpenCheckedFolder(ToLocalPath(pathInFolder), owner);
}

int RemoveEntryIn(int folder, const char* name) {
  if (folder < 0) return EBADF;
  return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

int RenameEntryIn(int folder, const char* from, const char* to) {
  if (folder < 0) return EBADF;
  return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

int LinkEntryIn(int folder, const char* existing, const char* to) {
  if (folder < 0) return EBADF;
  return ::linkat(folder, existing, folder, to, 0) == 0 ? 0 : errno;
}

namespace {

// An entry of one folder made another's name (a rename, a hard link): both folders through the door.
template <typename Change>
int ChangeBetween(const std::string& from, const std::string& to, FileOwner owner, Change change) {
  const std::string localFrom = ToLocalPath(from);
  const std::string localTo = ToLocalPath(to);
  const std::string fromName = FileNameOf(localFrom);
  const std::string toName = FileNameOf(localTo);
  const Descriptor fromDir(OpenCheckedFolder(localFrom, owner));
  if (fromDir.Get() < 0) return errno;
  const Descriptor toDir(OpenCheckedFolder(localTo, owner));
  if (toDir.Get() < 0) return errno;
  return change(fromDir.Get(), fromName.c_str(), toDir.Get(), toName.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int RenameEntry(const std::string& from, const std::string& to, FileOwner owner) {
  return ChangeBetween(from, to, owner,
                       [](int fd, const char* a, int td, const char* b) { return ::renameat(fd, a, td, b); });
}

int LinkEntry(const std::string& existing, const std::string& newPath, FileOwner owner) {
  return ChangeBetween(existing, newPath, owner,
                       [](int fd, const char* a, int td, const char* b) { return ::linkat(fd, a, td, b, 0); });
}

int MakeFolderEntry(const std::string& path, mode_t mode, FileOwner owner) {
  std::string local = ToLocalPath(path);
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  const std::string name = FileNameOf(local);
  const Descriptor dir(OpenCheckedFolder(local, owner));
  if (dir.Get() < 0) return errno;
  return ::mkdirat(dir.Get(), name.c_str(), mode) == 0 ? 0 : errno;
}

}  // namespace platform
