#include "platform/WriteDoor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/AtomicSave.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"

namespace platform {

namespace {

// ---- the reaches of the projects at work ---------------------------------------------------------

std::shared_mutex& ScopesMutex() {
  static std::shared_mutex mutex;
  return mutex;
}
std::vector<const WriteReachScope*>& Scopes() {
  static std::vector<const WriteReachScope*> scopes;
  return scopes;
}

// Whether a change whose real file (or entry) lies in `realFolder` passes, for a path that names
// the folder `namedFolder` (as the caller wrote it, made real).
bool Admits(const std::string& realFolder, const std::string& namedFolder, FileOwner owner) {
  if (owner == FileOwner::kProject) {
    std::shared_lock lock(ScopesMutex());
    bool any = false;
    for (const WriteReachScope* scope : Scopes()) {
      const IWriteReach* reach = scope->Get();
      if (reach == nullptr) continue;
      any = true;
      if (reach->Reaches(realFolder)) return true;
    }
    if (any) return false;
  }
  // No project at work (or the program's own file): nothing leads out of the folder named.
  return Within(realFolder, namedFolder);
}

// The real path of what `fd` has open, as the kernel knows it; empty when it cannot tell.
std::string OpenedPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(n));
}

// The folder that `local` names, made real (a missing folder as written, made absolute).
std::string NamedFolder(const std::string& local) { return RealPath(FolderToOpen(local)); }

// A folder opened to change entries in it, once the door has let it be: its descriptor, or -1 with
// errno (kOutsideReach when its real path is not reached).
int OpenCheckedFolder(const std::string& local, FileOwner owner) {
  const std::string folder = FolderToOpen(local);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  bool admitted = false;
  try {
    std::string real = OpenedPath(dir);
    if (real.empty()) real = RealPath(folder);
    admitted = Admits(real, NamedFolder(local), owner);
  } catch (...) {
    ::close(dir);
    throw;
  }
  if (!admitted) {
    ::close(dir);
    errno = kOutsideReach;
    return -1;
  }
  return dir;
}

int Fail(int code) {
  errno = code;
  return -1;
}

}  // namespace

// ---- scopes --------------------------------------------------------------------------------------

FoldersReach::FoldersReach(std::vector<std::string> folders) : folders_(std::move(folders)) {
  for (std::string& folder : folders_) folder = RealPath(folder);
}

bool FoldersReach::Reaches(const std::string& realFolder) const {
  return std::find(folders_.begin(), folders_.end(), realFolder) != folders_.end();
}

WriteReachScope::WriteReachScope(std::shared_ptr<const IWriteReach> reach) : reach_(std::move(reach)) {
  std::unique_lock lock(ScopesMutex());
  Scopes().push_back(this);
}

WriteReachScope::~WriteReachScope() {
  std::unique_lock lock(ScopesMutex());
  auto& scopes = Scopes();
  scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
}

void WriteReachScope::Reset(std::shared_ptr<const IWriteReach> reach) {
  std::unique_lock lock(ScopesMutex());
  reach_ = std::move(reach);
  // A scope made empty by default joins the door once it has a reach.
  auto& scopes = Scopes();
  if (std::find(scopes.begin(), scopes.end(), this) == scopes.end()) scopes.push_back(this);
}

// ---- judging -------------------------------------------------------------------------------------

DoorVerdict JudgeWrite(const std::string& path, FileOwner owner) {
  DoorVerdict verdict;
  const std::string local = ToLocalPath(path);
  const std::string target = SaveTargetOf(local);
  verdict.real = RealPath(target);
  verdict.realFolder = RealPath(FolderToOpen(target));
  const std::string named = NamedFolder(local);
  verdict.throughLink = target != local || named != ShownPath(FolderToOpen(local));
  // Nothing can be written where there is no folder: the writer's own failure tells.
  if (!FolderExists(FolderToOpen(target))) {
    verdict.admitted = true;
    return verdict;
  }
  verdict.admitted = Admits(verdict.realFolder, named, owner);
  return verdict;
}

DoorVerdict JudgeEntry(const std::string& path, FileOwner owner) {
  DoorVerdict verdict;
  const std::string local = ToLocalPath(path);
  const std::string folder = FolderToOpen(local);
  verdict.realFolder = RealPath(folder);
  verdict.real = JoinPath(verdict.realFolder, FileNameOf(local));
  verdict.throughLink = verdict.realFolder != ShownPath(folder);
  if (!FolderExists(folder)) {
    verdict.admitted = true;
    return verdict;
  }
  verdict.admitted = Admits(verdict.realFolder, verdict.realFolder, owner);
  return verdict;
}

// ---- acting --------------------------------------------------------------------------------------

namespace {

// Where the folder `local` names, opened as `dir`, really lies: what the descriptor says, kept for
// the folders this thread wrote into last. The same folder (its device and inode) keeps the real
// path it was found at: a run's writer appends record after record to its files, and asking the
// kernel for the path each time (/proc/self/fd) costs more than the append. Only a folder moved
// with everything in it while it is written into (the program never moves one) would be known by
// the path it had; a folder swapped for another, or for a link, is another folder and is looked at
// anew.
std::string RealFolderOf(const std::string& local, int dir) {
  struct Known {
    std::string named;
    dev_t device = 0;
    ino_t inode = 0;
    std::string real;
  };
  constexpr std::size_t kKept = 8;
  thread_local std::vector<Known> known;
  struct stat st {};
  if (::fstat(dir, &st) != 0) return OpenedPath(dir);
  const std::string named = FolderToOpen(local);
  for (const Known& k : known)
    if (k.named == named && k.device == st.st_dev && k.inode == st.st_ino) return k.real;
  std::string real = OpenedPath(dir);
  if (real.empty()) return real;
  if (known.size() == kKept) known.erase(known.begin());
  known.push_back({named, st.st_dev, st.st_ino, real});
  return real;
}

// The door's common way, for a file that is no link: its folder opened (every link on the way
// followed) and looked at through the descriptor before anything in it is opened, the file then
// opened by its name in that folder without following a link. The descriptor, -1 with errno, or
// kTakeTheLongWay when the file is a link (or the folder cannot be looked at this way). A file
// there that is no regular file (a FIFO, a device) is opened without waiting and closed again
// unwritten; only one the project's own folder holds can be met so.
constexpr int kTakeTheLongWay = -2;

int OpenPlainFile(const std::string& local, WriteOpen how, mode_t mode, bool* made, FileOwner owner, struct stat& st) {
  const std::string name = FileNameOf(local);
  if (name.empty() || name == "." || name == "..") return kTakeTheLongWay;
  const int dir = ::open(FolderToOpen(local).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return kTakeTheLongWay;
  const auto done = [dir](int fd) {
    const int code = errno;
    ::close(dir);
    errno = code;
    return fd;
  };
  const std::string real = RealFolderOf(local, dir);
  if (real.empty()) return done(kTakeTheLongWay);
  // Whatever is opened by its name in this folder and is no link lies where the folder lies.
  if (!Admits(real, real, owner)) return done(Fail(kOutsideReach));
  // Appends are made so from the open on: regular files never make a write wait, so the flags
  // stay as opened.
  const int base = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (how == WriteOpen::kAppend ? O_APPEND : 0);
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (how != WriteOpen::kCreateNew) {
      fd = ::openat(dir, name.c_str(), base);
      if (fd >= 0) break;
      if (errno == ELOOP) return done(kTakeTheLongWay);
      if (errno != ENOENT) return done(-1);
    }
    fd = ::openat(dir, name.c_str(), base | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      *made = true;
      break;
    }
    // Something there already: a link among others, which the long way judges by where it leads.
    if (how == WriteOpen::kCreateNew && errno == EEXIST) return done(kTakeTheLongWay);
    if (errno != EEXIST || how == WriteOpen::kCreateNew) return done(-1);
  }
  if (fd < 0) return done(-1);
  int refused = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? kNotRegularFile : 0;
  if (refused == 0 && how == WriteOpen::kTruncate && !*made && ::ftruncate(fd, 0) != 0) refused = errno;
  if (refused != 0) {
    ::close(fd);
    if (*made) ::unlinkat(dir, name.c_str(), 0);
    *made = false;
    return done(Fail(refused));
  }
  return done(fd);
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
  // Before anything is opened: a link (or a folder link) leading out is refused without touching
  // what it leads to (opening a device or a FIFO for writing can act on it).
  const DoorVerdict look = JudgeWrite(local, owner);
  if (!look.admitted) return Fail(kOutsideReach);
  const std::string named = NamedFolder(local);
  const int base = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  bool made = false;
  std::string where;
  // An existing file is opened as it is, looked at, and only then emptied. A new one is made by
  // exclusive create, which follows no link: at the real path the look found, so that a dangling
  // link of the project inside its reach is written through as before.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (how != WriteOpen::kCreateNew) {
      fd = ::open(local.c_str(), base);
      if (fd >= 0) break;
      if (errno != ENOENT) return -1;
    }
    where = how == WriteOpen::kCreateNew ? local : SaveTargetOf(local);
    fd = ::open(where.c_str(), base | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      made = true;
      break;
    }
    if (errno != EEXIST || how == WriteOpen::kCreateNew) return -1;
    // Made meanwhile by someone else: open it as it is.
  }
  if (fd < 0) return -1;
  const auto refuse = [&](int code) {
    const std::string openedPath = OpenedPath(fd);
    ::close(fd);
    if (made && !openedPath.empty()) ::unlink(openedPath.c_str());
    return Fail(code);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(kNotRegularFile);
  bool admitted = false;
  try {
    const std::string openedPath = OpenedPath(fd);
    const std::string openedFolder = openedPath.empty() ? look.realFolder : FolderToOpen(openedPath);
    admitted = Admits(openedFolder, named, owner) || (openedPath.empty() && look.admitted);
  } catch (...) {
    // Refused memory: what this call made goes with it.
    ::close(fd);
    if (made) ::unlink(where.c_str());
    throw;
  }
  if (!admitted) return refuse(kOutsideReach);
  // Writes wait as usual from now on.
  const int flags = ::fcntl(fd, F_GETFL);
  int wanted = flags & ~O_NONBLOCK;
  if (how == WriteOpen::kAppend) wanted |= O_APPEND;
  if (flags < 0 || ::fcntl(fd, F_SETFL, wanted) != 0) return refuse(errno);
  if (how == WriteOpen::kTruncate && !made && ::ftruncate(fd, 0) != 0) return refuse(errno);
  if (created != nullptr) *created = made;
  if (opened != nullptr) *opened = st;
  return fd;
}

int RemoveEntry(const std::string& path, FileOwner owner) {
  const std::string local = ToLocalPath(path);
  const std::string name = FileNameOf(local);
  const int dir = OpenCheckedFolder(local, owner);
  if (dir < 0) return errno;
  const int result = ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
  ::close(dir);
  return result;
}

int OpenEntriesFolder(const std::string& pathInFolder, FileOwner owner) {
  return OpenCheckedFolder(ToLocalPath(pathInFolder), owner);
}

int RemoveEntryIn(int folder, const char* name) {
  if (folder < 0) return EBADF;
  return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

namespace {

// An entry of one folder made another's name (a rename, a hard link): both folders through the door.
template <typename Change>
int ChangeBetween(const std::string& from, const std::string& to, FileOwner owner, Change change) {
  const std::string localFrom = ToLocalPath(from);
  const std::string localTo = ToLocalPath(to);
  const std::string fromName = FileNameOf(localFrom);
  const std::string toName = FileNameOf(localTo);
  const int fromDir = OpenCheckedFolder(localFrom, owner);
  if (fromDir < 0) return errno;
  int toDir = -1;
  try {
    toDir = OpenCheckedFolder(localTo, owner);
  } catch (...) {
    ::close(fromDir);
    throw;
  }
  if (toDir < 0) {
    const int code = errno;
    ::close(fromDir);
    return code;
  }
  const int result = change(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0 ? 0 : errno;
  ::close(fromDir);
  ::close(toDir);
  return result;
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
  const int dir = OpenCheckedFolder(local, owner);
  if (dir < 0) return errno;
  const int result = ::mkdirat(dir, name.c_str(), mode) == 0 ? 0 : errno;
  ::close(dir);
  return result;
}

}  // namespace platform
